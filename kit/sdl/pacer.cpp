// Frame pacing against absolute deadlines, and the check that decides whether vsync can be trusted.
#include "kit/sdl/pacer.h"

#include <algorithm>
#include <bit>
#include <ctime>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {
constexpr int64_t kFrameNanos = PacerNanosPerSecond / PacerFramesPerSecond;  // for tolerances only
// A vsynced present interval within these bounds counts as one 60 Hz refresh.
constexpr int64_t kVsyncShortest = 15000000;
constexpr int64_t kVsyncLongest = 18500000;
// Tolerated frames slower than a refresh (heavy frames) before vsync is judged not to give 60 Hz.
constexpr int kVsyncSlowFramesAllowed = 30;
// Once trusted, a few much too short intervals in a row leave vsync at once: a faster display runs
// the whole game fast, and a heavy frame never makes an interval shorter.
constexpr int kVsyncFastStreakAllowed = 3;
constexpr int64_t kVsyncFastest = 14000000;
constexpr uint64_t kVsyncWindowBits =
    PacerVsyncWindow >= 64 ? ~uint64_t(0) : (uint64_t(1) << PacerVsyncWindow) - 1;

int64_t FrameOffset(int64_t frames) {
  // Exact k / 60 s in nanoseconds: whole seconds first so that the product cannot overflow.
  return (frames / PacerFramesPerSecond) * PacerNanosPerSecond +
         (frames % PacerFramesPerSecond) * PacerNanosPerSecond / PacerFramesPerSecond;
}

// Keeps the wake-up lateness: the latest, or the fading larger one seen before it.
void NoteWakeLateness(FramePacer& pacer, int64_t lateness) {
  const int64_t faded = pacer.WakeLateness - pacer.WakeLateness / 64;
  pacer.WakeLateness = std::clamp<int64_t>(std::max(lateness, faded), 0, PacerSpinNanosMost);
}

void SwitchToTimer(FramePacer& pacer, int64_t nowNanos) {
  pacer.Mode = PacingTimer;
  PacerResync(pacer, nowNanos);
}

int64_t SystemNow(void*) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * PacerNanosPerSecond + now.tv_nsec;
}

void SystemSleep(void*, int64_t nanos) {
  if (nanos <= 0) return;
  timespec wait{};
  wait.tv_sec = time_t(nanos / PacerNanosPerSecond);
  wait.tv_nsec = long(nanos % PacerNanosPerSecond);
  clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);
}
}  // namespace

void PacerStart(FramePacer& pacer, int64_t nowNanos, bool tryVsync) {
  pacer = FramePacer{};
  pacer.Mode = tryVsync ? PacingMeasuring : PacingTimer;
  PacerResync(pacer, nowNanos);
}

void PacerResync(FramePacer& pacer, int64_t nowNanos) {
  pacer.OriginNanos = nowNanos;
  pacer.FramesSinceOrigin = 0;
  pacer.LastPresentNanos = -1;
  pacer.FastVsyncStreak = 0;
  pacer.OffVsyncHistory = 0;
}

int64_t PacerNextDeadline(const FramePacer& pacer) {
  return pacer.OriginNanos + FrameOffset(pacer.FramesSinceOrigin + 1);
}

int64_t PacerWaitForDeadline(FramePacer& pacer, const PacerClock& clock) {
  int64_t deadline = PacerNextDeadline(pacer);
  int64_t start = clock.NowNanos(clock.Context);
  if (start - deadline > PacerMaxLagFrames * kFrameNanos) {
    // Too far behind to catch up without a visible burst: the schedule starts again from now.
    PacerResync(pacer, start);
    return 0;
  }
  int64_t now = start;
  const int64_t spin = PacerSpinNanos(pacer);
  while (now < deadline) {
    int64_t remaining = deadline - now;
    if (remaining > spin) {
      const int64_t wake = deadline - spin;
      clock.SleepNanos(clock.Context, remaining - spin);
      now = clock.NowNanos(clock.Context);
      NoteWakeLateness(pacer, now - wake);
      continue;
    }
    now = clock.NowNanos(clock.Context);
  }
  ++pacer.FramesSinceOrigin;
  return now - start;
}

int64_t PacerSpinNanos(const FramePacer& pacer) {
  return std::min(PacerSpinNanosMost, pacer.WakeLateness + PacerSpinMarginNanos);
}

bool PacerNoteVsyncPresent(FramePacer& pacer, int64_t nowNanos) {
  if (pacer.Mode == PacingTimer) return false;
  int64_t last = pacer.LastPresentNanos;
  pacer.LastPresentNanos = nowNanos;
  if (last < 0) return false;
  int64_t interval = nowNanos - last;
  if (pacer.Mode == PacingMeasuring) {
    if (interval < kVsyncShortest) {
      SwitchToTimer(pacer, nowNanos);
      return true;
    }
    if (interval <= kVsyncLongest) {
      if (++pacer.GoodVsyncFrames >= PacerVsyncFramesToTrust) pacer.Mode = PacingVsync;
    } else if (++pacer.SlowVsyncFrames > kVsyncSlowFramesAllowed) {
      SwitchToTimer(pacer, nowNanos);
      return true;
    }
    return false;
  }
  // Trusted vsync: a run of short intervals means the display changed (or stopped waiting).
  if (interval < kVsyncFastest) {
    if (++pacer.FastVsyncStreak >= kVsyncFastStreakAllowed) {
      SwitchToTimer(pacer, nowNanos);
      return true;
    }
  } else {
    pacer.FastVsyncStreak = 0;
  }
  // Intervals away from one refresh, either way, for much of the last second mean the display no
  // longer gives 60 Hz (moved to a 50 Hz screen, or each present waits two refreshes).
  bool off = interval < kVsyncShortest || interval > kVsyncLongest;
  pacer.OffVsyncHistory = ((pacer.OffVsyncHistory << 1) | (off ? 1u : 0u)) & kVsyncWindowBits;
  if (std::popcount(pacer.OffVsyncHistory) >= PacerVsyncOffToLeave) {
    SwitchToTimer(pacer, nowNanos);
    return true;
  }
  return false;
}

PacerClock SystemPacerClock() { return PacerClock{SystemNow, SystemSleep, nullptr}; }

void PacerTightenSleeps() {
#ifdef __linux__
  prctl(PR_SET_TIMERSLACK, 1000UL);
#endif
}
