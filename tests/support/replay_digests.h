// Test support: where a straight re-play of a replay stands after each frame, to compare seeks
// and viewers against.
#pragma once
#include <cstdint>
#include <vector>

#include "match/replay_file.h"

// Sets World up at the replay's start (SetUpReplayedMatch) and steps it through every frame,
// with whatever drawing the caller has; returns WorldDigest after 0, 1, ... FrameCount frames.
std::vector<uint64_t> StraightReplayDigests(const ReplayRecording& replay);
