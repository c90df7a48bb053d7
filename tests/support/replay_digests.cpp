// Test support: the digests of a straight re-play, frame by frame.
#include "tests/support/replay_digests.h"

#include "match/replay_run.h"
#include "match/world.h"

std::vector<uint64_t> StraightReplayDigests(const ReplayRecording& replay) {
  std::vector<uint64_t> digests;
  SetUpReplayedMatch(World, replay);
  digests.push_back(WorldDigest(World));
  for (int frame = 0; frame < replay.FrameCount; ++frame) {
    StepMatch(World, RecordedCommands(replay, frame));
    digests.push_back(WorldDigest(World));
  }
  return digests;
}
