// The frame pacer's logic against an injected clock: deadlines, catching up, resync, no drift, and
// the check that decides whether vsync can be trusted.
#include <gtest/gtest.h>

#include "kit/sdl/pacer.h"

namespace {
constexpr int64_t kMs = 1000000;
constexpr int64_t kStart = 5 * PacerNanosPerSecond;

// Every reading of the clock costs SpinCost; every sleep lasts what was asked plus Oversleep.
struct FakeClock {
  int64_t Now = kStart;
  int64_t SpinCost = 2000;
  int64_t Oversleep = 100000;
  int Sleeps = 0;
};

int64_t FakeNow(void* context) {
  auto* clock = static_cast<FakeClock*>(context);
  int64_t now = clock->Now;
  clock->Now += clock->SpinCost;
  return now;
}

void FakeSleep(void* context, int64_t nanos) {
  auto* clock = static_cast<FakeClock*>(context);
  clock->Now += nanos + clock->Oversleep;
  ++clock->Sleeps;
}

// The exact time of frame k after the start.
int64_t DeadlineOf(int64_t start, int64_t k) { return start + k * PacerNanosPerSecond / 60; }
}  // namespace

class PacerTest : public ::testing::Test {
 protected:
  void SetUp() override { PacerStart(Pacer, Clock.Now, false); }
  // One frame: some work, then the wait.
  int64_t Frame(int64_t work) {
    Clock.Now += work;
    PacerWaitForDeadline(Pacer, PacerClock{FakeNow, FakeSleep, &Clock});
    return Clock.Now;
  }
  FakeClock Clock;
  FramePacer Pacer;
};

TEST_F(PacerTest, EachFrameEndsAtItsOwnDeadlineWithoutDrift) {
  for (int64_t k = 1; k <= 6000; ++k) {
    int64_t woke = Frame(5 * kMs);
    ASSERT_GE(woke, DeadlineOf(kStart, k)) << "frame " << k;
    ASSERT_LE(woke, DeadlineOf(kStart, k) + 2 * Clock.SpinCost) << "frame " << k;
  }
  // 6000 frames of 1/60 s: exactly 100 s, the fraction of a nanosecond never lost.
  EXPECT_EQ(PacerNextDeadline(Pacer), kStart + 100 * PacerNanosPerSecond + PacerNanosPerSecond / 60);
  EXPECT_EQ(Clock.Sleeps, 6000) << "most of each wait is slept, not spun";
}

TEST_F(PacerTest, ASleepThatWakesLateOnlyDelaysItsOwnFrame) {
  Clock.Oversleep = 3 * kMs;  // longer than the spun part
  int64_t woke = Frame(1 * kMs);
  EXPECT_GT(woke, DeadlineOf(kStart, 1));
  Clock.Oversleep = 100000;
  for (int64_t k = 2; k <= 10; ++k) {
    woke = Frame(1 * kMs);
    EXPECT_LE(woke - DeadlineOf(kStart, k), 2 * Clock.SpinCost) << "frame " << k;
  }
}

TEST_F(PacerTest, TheSpinLastsAsLongAsTheSleepsWakeLateAndNoLonger) {
  // Sleeps that wake 30 us late: the spin shrinks from its most to that and its margin, and every
  // frame still ends on its deadline.
  Clock.Oversleep = 30000;
  EXPECT_EQ(PacerSpinNanos(Pacer), PacerSpinNanosMost);
  int64_t k = 1;
  for (; k <= 600; ++k) {
    const int64_t woke = Frame(5 * kMs);
    ASSERT_GE(woke, DeadlineOf(kStart, k)) << "frame " << k;
    ASSERT_LE(woke, DeadlineOf(kStart, k) + 2 * Clock.SpinCost) << "frame " << k;
  }
  const int64_t settled = PacerSpinNanos(Pacer);
  EXPECT_GE(settled, Clock.Oversleep + PacerSpinMarginNanos);
  EXPECT_LE(settled, Clock.Oversleep + Clock.SpinCost + PacerSpinMarginNanos);
  // One sleep far later than that: the next spins are the longest again, then shrink once more.
  Clock.Oversleep = 3 * kMs;
  Frame(1 * kMs);
  ++k;
  Clock.Oversleep = 30000;
  EXPECT_EQ(PacerSpinNanos(Pacer), PacerSpinNanosMost);
  // It fades by a 64th a frame: a few frames on, most of it is still there.
  for (int frame = 0; frame < 5; ++frame, ++k) Frame(5 * kMs);
  EXPECT_GT(PacerSpinNanos(Pacer), settled + (PacerSpinNanosMost - settled) / 2);
  for (int frame = 0; frame < 600; ++frame, ++k) {
    const int64_t woke = Frame(5 * kMs);
    ASSERT_LE(woke, DeadlineOf(kStart, k) + 2 * Clock.SpinCost) << "frame " << k;
  }
  EXPECT_EQ(PacerSpinNanos(Pacer), settled);
}

TEST_F(PacerTest, AFewFramesBehindCatchesUpOnTheSameSchedule) {
  Frame(5 * kMs);
  // One slow frame of 45 ms: frame 2 ends after the deadlines of frames 2 and 3 have passed.
  int64_t woke = Frame(45 * kMs);
  EXPECT_GT(woke, DeadlineOf(kStart, 3));
  woke = Frame(1 * kMs);  // frame 3: still late, no wait
  EXPECT_GT(woke, DeadlineOf(kStart, 3));
  woke = Frame(1 * kMs);  // frame 4: back on the original schedule
  EXPECT_GE(woke, DeadlineOf(kStart, 4));
  EXPECT_LE(woke, DeadlineOf(kStart, 4) + 2 * Clock.SpinCost);
}

TEST_F(PacerTest, FarBehindStartsANewScheduleInsteadOfBursting) {
  Frame(5 * kMs);
  int64_t hitch = Frame(250 * kMs);  // 15 frames late: no catching up
  int64_t woke = Frame(1 * kMs);
  EXPECT_GE(woke, hitch + PacerNanosPerSecond / 60) << "the next frame waits a whole frame";
  EXPECT_LE(woke, hitch + PacerNanosPerSecond / 60 + 2 * Clock.SpinCost + 1 * kMs);
  int64_t next = Frame(1 * kMs);
  EXPECT_NEAR(double(next - woke), double(PacerNanosPerSecond / 60), double(2 * Clock.SpinCost));
}

TEST_F(PacerTest, ResyncAfterAPauseWaitsAFullFrameFromNow) {
  Frame(1 * kMs);
  Clock.Now += 10 * PacerNanosPerSecond;  // the window was inactive
  int64_t resumed = Clock.Now;
  PacerResync(Pacer, resumed);
  int64_t woke = Frame(1 * kMs);
  EXPECT_GE(woke, resumed + PacerNanosPerSecond / 60);
  EXPECT_LE(woke, resumed + PacerNanosPerSecond / 60 + 2 * Clock.SpinCost);
}

TEST(PacerVsyncTest, SteadySixtyHertzIsTrustedAndShortIntervalsAreNot) {
  FramePacer pacer;
  PacerStart(pacer, kStart, true);
  EXPECT_EQ(pacer.Mode, PacingMeasuring);
  int64_t now = kStart;
  for (int k = 0; k <= PacerVsyncFramesToTrust; ++k) {
    now += 16667000 + (k % 3 - 1) * 300000;
    EXPECT_FALSE(PacerNoteVsyncPresent(pacer, now));
  }
  EXPECT_EQ(pacer.Mode, PacingVsync);
  // Heavy frames that miss a refresh do not count against it.
  EXPECT_FALSE(PacerNoteVsyncPresent(pacer, now += 33 * kMs));
  // Three presents in a row much faster than 60 Hz: the display changed; back to the timer.
  EXPECT_FALSE(PacerNoteVsyncPresent(pacer, now += 7 * kMs));
  EXPECT_FALSE(PacerNoteVsyncPresent(pacer, now += 7 * kMs));
  EXPECT_TRUE(PacerNoteVsyncPresent(pacer, now += 7 * kMs));
  EXPECT_EQ(pacer.Mode, PacingTimer);
  EXPECT_EQ(PacerNextDeadline(pacer), now + PacerNanosPerSecond / 60);
}

TEST(PacerVsyncTest, VsyncThatDoesNotGiveSixtyHertzFallsBackToTheTimer) {
  struct Case {
    const char* Name;
    int64_t Intervals[6];
  } cases[] = {
      {"120 Hz display", {8333000, 8333000, 8333000, 8333000, 8333000, 8333000}},
      {"a timer that imitates vsync", {16 * kMs, 600000, 69 * kMs, 2 * kMs, 16 * kMs, 16 * kMs}},
      {"no wait at all", {100000, 100000, 100000, 100000, 100000, 100000}},
  };
  for (const Case& c : cases) {
    FramePacer pacer;
    PacerStart(pacer, kStart, true);
    int64_t now = kStart;
    PacerNoteVsyncPresent(pacer, now);
    bool dropped = false;
    for (int64_t interval : c.Intervals) dropped = dropped || PacerNoteVsyncPresent(pacer, now += interval);
    EXPECT_TRUE(dropped) << c.Name;
    EXPECT_EQ(pacer.Mode, PacingTimer) << c.Name;
  }
  // A display slower than 60 Hz is given up on after a while, not at its first long frame.
  FramePacer slow;
  PacerStart(slow, kStart, true);
  int64_t now = kStart;
  int presents = 0;
  while (!PacerNoteVsyncPresent(slow, now += 33 * kMs)) ++presents;
  EXPECT_GT(presents, 10);
  EXPECT_EQ(slow.Mode, PacingTimer);
}

namespace {
constexpr int64_t kRefresh = 16666667;

// A pacer that has trusted vsync after a second of steady 60 Hz presents; now is the last present.
FramePacer TrustedVsyncPacer(int64_t& now) {
  FramePacer pacer;
  PacerStart(pacer, kStart, true);
  now = kStart;
  for (int k = 0; k <= PacerVsyncFramesToTrust; ++k) PacerNoteVsyncPresent(pacer, now += kRefresh);
  EXPECT_EQ(pacer.Mode, PacingVsync);
  return pacer;
}
}  // namespace

TEST(PacerVsyncTest, TrustedVsyncIsLeftWhenTheDisplayStopsGivingSixtyHertz) {
  struct Case {
    const char* Name;
    int64_t Interval;
  } cases[] = {
      {"window moved to a 50 Hz display", 20000000},
      {"each present waits two refreshes", 2 * kRefresh},
      {"window moved to a 120 Hz display", kRefresh / 2},
      {"window moved to a 144 Hz display", 6944444},
      {"window moved to a 30 Hz display", 33333333},
  };
  for (const Case& c : cases) {
    int64_t now = 0;
    FramePacer pacer = TrustedVsyncPacer(now);
    int presents = 0;
    bool dropped = false;
    while (!dropped && presents < 10 * PacerVsyncWindow) {
      ++presents;
      dropped = PacerNoteVsyncPresent(pacer, now += c.Interval);
    }
    EXPECT_TRUE(dropped) << c.Name;
    EXPECT_LE(presents, PacerVsyncWindow) << c.Name << ": left within a second's presents";
    EXPECT_EQ(pacer.Mode, PacingTimer) << c.Name;
    EXPECT_EQ(PacerNextDeadline(pacer), now + PacerNanosPerSecond / 60)
        << c.Name << ": the timer starts a schedule from the last present";
  }
}

TEST(PacerVsyncTest, HeavyFramesNowAndThenKeepTrustedVsync) {
  struct Case {
    const char* Name;
    int Period;      // every Period-th present of a cycle...
    int HeavyCount;  // ...the first HeavyCount of it are heavy
    int64_t HeavyInterval;
  } cases[] = {
      {"one frame that misses a refresh", 1000000, 1, 2 * kRefresh},
      {"one long hitch", 1000000, 1, 250000000},
      {"every tenth frame misses a refresh", 10, 1, 2 * kRefresh},
      {"a second of loading with a few slow steps", 120, 20, 3 * kRefresh},
  };
  for (const Case& c : cases) {
    int64_t now = 0;
    FramePacer pacer = TrustedVsyncPacer(now);
    bool dropped = false;
    for (int k = 0; k < 1200 && !dropped; ++k) {
      bool heavy = k % c.Period < c.HeavyCount;
      // Refreshes jitter a little around 1/60 s.
      int64_t interval = heavy ? c.HeavyInterval : kRefresh + (k % 3 - 1) * 400000;
      dropped = PacerNoteVsyncPresent(pacer, now += interval);
    }
    EXPECT_FALSE(dropped) << c.Name;
    EXPECT_EQ(pacer.Mode, PacingVsync) << c.Name;
  }
}
