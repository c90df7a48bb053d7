// Keyframes of a replay: a seek from them, back or on, lands on the very world a straight re-play
// reaches at that frame.
#include "match/replay_keyframes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "match/replay_run.h"
#include "match/world.h"
#include "tests/support/fresh_program.h"
#include "tests/support/replay_digests.h"

namespace {
ReplayRecording Golden;
ReplayKeyframes Taken;

std::string GoldenReplay() {
  return (std::filesystem::path(__FILE__).parent_path() / "../data/golden-match.kelvaro-replay")
      .string();
}

TEST(ReplayKeyframes, ASeekBackOrOnLandsWhereAStraightRePlayStands) {
  ResetEverything();
  char why[256] = "";
  ASSERT_EQ(0, ReadReplayFile(GoldenReplay().c_str(), Golden, why, int(sizeof why))) << why;
  ASSERT_EQ(4369, Golden.FrameCount);
  const std::vector<uint64_t> straight = StraightReplayDigests(Golden);

  ResetEverything();
  TakeReplayKeyframes(World, Golden, Taken);
  EXPECT_EQ(4369 / KeyframeEvery + 1, Taken.Count);
  EXPECT_EQ(straight.back(), WorldDigest(World)) << "left after the last frame";
  for (int k = 0; k < Taken.Count; ++k)
    EXPECT_EQ(straight[size_t(k) * KeyframeEvery], WorldDigest(Taken.Worlds[k])) << "keyframe " << k;

  // On, back, on past keyframes, onto them and beside them, and to both ends.
  const struct {
    int Target;
    int Reached;
  } seeks[] = {{2500, 2500}, {1000, 1000}, {299, 299},   {300, 300},   {301, 301},   {0, 0},
               {4369, 4369}, {4368, 4368}, {4200, 4200}, {4201, 4201}, {5000, 4369}, {-7, 0},
               {3600, 3600}, {1, 1}};
  for (const auto& seek : seeks) {
    SCOPED_TRACE(seek.Target);
    EXPECT_EQ(seek.Reached, SeekReplay(World, Golden, Taken, seek.Target));
    EXPECT_EQ(straight[size_t(seek.Reached)], WorldDigest(World));
    EXPECT_EQ(uint32_t(seek.Reached), World.Frame);
  }
  // Stepping on from a seek goes the straight way too.
  SeekReplay(World, Golden, Taken, 1234);
  for (int frame = 1234; frame < 1300; ++frame) StepMatch(World, RecordedCommands(Golden, frame));
  EXPECT_EQ(straight[1300], WorldDigest(World));
}
}  // namespace
