// Saved match worlds along a replay, taken as it is first re-played, so that any frame of it can be
// reached by loading the nearest earlier one and re-playing the few frames after it.
#pragma once
#include <cstdint>

#include "match/replay_file.h"
#include "match/world.h"

// Match frames between two keyframes: five seconds, so a seek re-plays 299 frames at the most.
inline constexpr int KeyframeEvery = 300;
// The longest replay (an hour) has one at its start and one every five seconds after it: 721
// worlds of sizeof(MatchWorld) (about 7 KB), 4.8 MB in all, in fixed storage; a ten-minute replay
// touches a sixth of it.
inline constexpr int KeyframesMost = ReplayMaxFrames / KeyframeEvery + 1;

struct ReplayKeyframes {
  int32_t Count = 0;       // Worlds[k] is the world after k * KeyframeEvery frames, k < Count
  int32_t FrameCount = 0;  // the frames of the replay they were taken from
  MatchWorld Worlds[KeyframesMost];
};

// Sets world up where the replay started and re-plays all of it, keeping the world every
// KeyframeEvery frames (the start included); world is left after the last frame. Nothing is drawn
// or heard: the caller has made drawing and sound quiet, or has no kit started. Callers: the
// replay viewer when it opens a replay, the benchmark, tests. Relies on replay having been read
// whole (ReadReplayFile).
void TakeReplayKeyframes(MatchWorld& world, const ReplayRecording& replay, ReplayKeyframes& keyframes);

// Puts world where it stood after frame frames of the replay (clamped to 0..FrameCount): the
// keyframe at or before it loaded, the frames after it re-played, nothing drawn or heard (quiet
// as above). Returns the frame reached. Callers: the replay viewer, the benchmark, tests; relies on
// keyframes taken from this very replay.
int SeekReplay(MatchWorld& world, const ReplayRecording& replay, const ReplayKeyframes& keyframes,
               int frame);
