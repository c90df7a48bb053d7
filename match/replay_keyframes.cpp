// Keyframes of a replay: worlds saved as it is first re-played, and seeking from them.
#include "match/replay_keyframes.h"

#include "match/replay_run.h"

void TakeReplayKeyframes(MatchWorld& world, const ReplayRecording& replay, ReplayKeyframes& keyframes) {
  SetUpReplayedMatch(world, replay);
  keyframes.Count = 0;
  keyframes.FrameCount = replay.FrameCount;
  for (int frame = 0;; ++frame) {
    if (frame % KeyframeEvery == 0 && keyframes.Count < KeyframesMost)
      keyframes.Worlds[keyframes.Count++] = world;
    if (frame == replay.FrameCount) break;
    StepMatch(world, RecordedCommands(replay, frame));
  }
}

int SeekReplay(MatchWorld& world, const ReplayRecording& replay, const ReplayKeyframes& keyframes,
               int frame) {
  if (frame < 0) frame = 0;
  if (frame > replay.FrameCount) frame = replay.FrameCount;
  int nearest = frame / KeyframeEvery;
  if (nearest >= keyframes.Count) nearest = keyframes.Count - 1;
  if (nearest < 0) return -1;  // no keyframes taken: nothing to seek from
  world = keyframes.Worlds[nearest];
  for (int at = nearest * KeyframeEvery; at < frame; ++at)
    StepMatch(world, RecordedCommands(replay, at));
  return frame;
}
