// Rollback through the real match frame: a match whose remote commands come late, in pieces and
// sometimes not at all for a while ends exactly as the same commands played at once; re-plays
// neither draw nor sound; and every frame can be re-played from any of the last eight.
#include "net/rollback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "kit/fake/fake_kit.h"
#include "match/world.h"
#include "render/layout.h"
#include "rules/model.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "tests/support/match_fixture.h"

namespace {
constexpr uint32_t MatchClockStart = 123456;

void StartOnlineStyleMatch() {
  StartMatch();
  StartMatchDealClock(MatchClockStart);
}

// The digest after every 60th frame of the match played with both commands known at once.
std::map<uint32_t, uint64_t> PlayedAtOnce(const std::vector<uint8_t>& first,
                                          const std::vector<uint8_t>& second) {
  StartOnlineStyleMatch();
  std::map<uint32_t, uint64_t> digests;
  for (uint32_t frame = 0; frame < first.size(); ++frame) {
    CommandState commands;
    commands.Player[0] = first[frame];
    commands.Player[1] = second[frame];
    StepMatch(World, commands);
    if ((frame + 1) % DigestEveryFrames == 0) digests[frame + 1] = MatchDigest();
  }
  return digests;
}

int CallsSince(size_t mark, KitOp op) {
  int count = 0;
  for (size_t i = mark; i < Fake.Trace.size(); ++i) count += Fake.Trace[i].Op == op;
  return count;
}

// Match steps drawn since mark: each draws player 1's caption once, a quiet one never.
int StepsDrawnSince(size_t mark) {
  int count = 0;
  for (size_t i = mark; i < Fake.Trace.size(); ++i) {
    const KitCall& call = Fake.Trace[i];
    count += call.Op == KitOp::DrawImagePart && call.Args[0] == LayoutOf(1).CaptionX &&
             call.Args[1] == LayoutOf(1).CaptionY;
  }
  return count;
}

// One online match frame as the online screen shows it: the screens' half of the frame around
// the rollback's.
int RunShownOnlineFrame() {
  BeginMatchFrame();
  const int outcome = RunRollbackFrame();
  EndMatchFrame(Rollback.LastStep);
  return outcome;
}
}  // namespace

// The local side is player 1 with an input delay; the peer's commands arrive 0 to 11 frames late,
// in packets of 1 to 5 frames, sometimes repeated: the guesses go wrong, the match rolls back and
// holds, and yet every confirmed digest is the one of the match played with everything known.
TEST(Rollback, LateRemoteCommandsEndInTheSameMatch) {
  struct Case {
    int InputDelay;
    uint32_t Seed;
  };
  for (const Case& c : {Case{2, 1}, Case{0, 2}, Case{6, 3}}) {
    SCOPED_TRACE(c.InputDelay);
    constexpr int Frames = 2400;
    const std::vector<uint8_t> typed = HeldCommands(c.Seed, Frames);
    const std::vector<uint8_t> remote = HeldCommands(c.Seed + 100, Frames + 64);
    std::vector<uint8_t> local(size_t(Frames), 0);
    for (int frame = c.InputDelay; frame < Frames; ++frame)
      local[size_t(frame)] = typed[size_t(frame - c.InputDelay)];
    const std::map<uint32_t, uint64_t> expected =
        PlayedAtOnce(local, std::vector<uint8_t>(remote.begin(), remote.begin() + Frames));

    StartOnlineStyleMatch();
    StartRollback(1, c.InputDelay);
    std::mt19937 random(c.Seed + 200);
    std::map<uint32_t, uint64_t> seen;
    int shown = 0;
    while (Rollback.Frame < uint32_t(Frames)) {
      // A held frame already has its command: the person's next one waits for the next frame.
      const uint32_t before = Rollback.LocalUpTo;
      AddLocalCommand(typed[size_t(shown)]);
      if (Rollback.LocalUpTo != before) ++shown;
      // What has arrived by now: everything up to a few frames ago, in small packets.
      const int lateness = int(random() % 12);
      const int64_t arrived = int64_t(Rollback.Frame) - lateness;
      while (int64_t(Rollback.RemoteUpTo) < arrived) {
        const bool repeat = random() % 4 == 0 && Rollback.RemoteUpTo > 2;  // some come twice
        const uint32_t first = Rollback.RemoteUpTo - (repeat ? 2 : 0);
        const int count = 1 + int(random() % 5);
        AddRemoteCommands(first, count, remote.data() + first);
      }
      Rollback.RemoteAdvantage = LocalAdvantage();
      const size_t mark = Fake.Trace.size();
      const int outcome = RunShownOnlineFrame();
      ASSERT_EQ(CallsSince(mark, KitOp::DrawImageRotated), 1) << "one background per frame shown";
      if (Rollback.Frame > 0) {
        ASSERT_EQ(StepsDrawnSince(mark), 1) << "one match picture per frame shown";
      }
      if (outcome != OnlineFrameRan) {
        ASSERT_EQ(CallsSince(mark, KitOp::PlaySound), 0) << "a frame shown again is not heard again";
      }
      ConfirmedDigest digest;
      while (TakeConfirmedDigest(digest)) seen[digest.Frame] = digest.Value;
      Fake.Trace.clear();
    }
    AddRemoteCommands(Rollback.RemoteUpTo, 32, remote.data() + Rollback.RemoteUpTo);
    RunRollbackFrame();
    ConfirmedDigest digest;
    while (TakeConfirmedDigest(digest)) seen[digest.Frame] = digest.Value;

    for (const auto& [frame, value] : expected)
      ASSERT_EQ(seen.count(frame), 1u) << "frame " << frame;
    for (const auto& [frame, value] : expected) EXPECT_EQ(seen[frame], value) << "frame " << frame;
    EXPECT_GT(Rollback.Rollbacks, 50) << "wrong guesses were re-played";
    EXPECT_GT(Rollback.HeldFrames, 0) << "the match held when the peer was far behind";
    EXPECT_LE(Rollback.LastRollbackLength, RollbackFramesMost);
  }
}

// The rollback self-check: every frame of long random matches re-plays from 1 to 8 frames back,
// quietly, and must come back to the same match, screens' finish and recording included.
TEST(Rollback, EveryFrameComesBackFromAnyOfTheLastEight) {
  for (uint32_t seed : {11u, 12u}) {
    constexpr int Frames = 6000;
    const std::vector<uint8_t> first = HeldCommands(seed, Frames);
    const std::vector<uint8_t> second = HeldCommands(seed + 50, Frames);
    StartOnlineStyleMatch();
    StartRollback(2, 0);
    std::mt19937 random(seed);
    int replayed = 0;
    for (int frame = 0; frame < Frames; ++frame) {
      AddLocalCommand(second[size_t(frame)]);
      AddRemoteCommands(uint32_t(frame), 1, &first[size_t(frame)]);
      Rollback.RemoteAdvantage = LocalAdvantage();
      ASSERT_EQ(RunRollbackFrame(), OnlineFrameRan);
      replayed += SelfCheckRollback(random());
      ASSERT_EQ(Rollback.SelfCheckFailures, 0) << "frame " << frame;
    }
    EXPECT_GT(replayed, Frames * 4) << "re-plays of 1 to 8 frames";
    EXPECT_TRUE(Player(1).ToppedOut || Player(2).ToppedOut) << "the finish was re-played too";
  }
}

// The local command takes effect after the input delay, and a held frame keeps it: the delay
// does not grow while the peer is silent.
TEST(Rollback, TheInputDelayStaysWhatWasChosen) {
  StartOnlineStyleMatch();
  StartRollback(1, 3);
  for (int frame = 0; frame < 20; ++frame) {
    AddLocalCommand(uint8_t(frame % 15 + 1));
    RunRollbackFrame();
  }
  EXPECT_EQ(Rollback.Frame, uint32_t(RollbackFramesMost)) << "the match held after 8 guesses";
  EXPECT_EQ(Rollback.LocalUpTo, Rollback.Frame + 3 + 1);
  EXPECT_EQ(Rollback.Local[0], 0);
  EXPECT_EQ(Rollback.Local[3], 1) << "the first command acts three frames later";
}

// The delay of the keys follows the round trip: half of it in whole frames, never under the
// default nor over the most the rollback is built for; an unknown round trip keeps the default.
TEST(Rollback, TheInputDelayFollowsTheRoundTrip) {
  struct Case {
    int RoundTripMs, Frames;
  };
  for (const Case c : {Case{-1, 2}, Case{0, 2}, Case{40, 2}, Case{67, 3}, Case{100, 3},
                       Case{150, 5}, Case{200, 6}, Case{500, 6}, Case{100000, 6}}) {
    EXPECT_EQ(InputDelayForRoundTrip(c.RoundTripMs), c.Frames) << c.RoundTripMs << " ms";
  }
}
