// A recorded match set up where it started and re-played from its recorded commands.
#include "match/replay_run.h"

void SetUpReplayedMatch(MatchWorld& world, const ReplayRecording& replay) {
  MatchRecordingEnabled = 0;
  MatchStart start;
  start.Setup = replay.Setup;
  start.Generator = &replay.StartGenerator;
  start.ClockMode = DealClockGiven;
  start.ClockValues = replay.ClockReads;
  start.ClockValueCount = replay.ClockReadCount;
  start.ByRetry = replay.StartedByRetry;
  SetUpMatch(world, start);
  if (replay.StartedByRetry == 0) return;
  if (&world == &World) {
    RunCountdownStep();
    return;
  }
  // The countdown step acts on the match on screen: a world aside is brought in for it.
  ExchangeWithWorld(world);
  RunCountdownStep();
  ExchangeWithWorld(world);
}

CommandState RecordedCommands(const ReplayRecording& replay, int frame) {
  CommandState commands;
  commands.Player[0] = uint8_t(replay.Commands[frame] & CommandBits);
  commands.Player[1] = uint8_t(replay.Commands[frame] >> 4 & CommandBits);
  return commands;
}

int AddReplayedFramesToStatistics(MatchWorld& world, const ReplayRecording& replay, int first,
                                  int last, MatchStatistics& out) {
  static MatchWorld before;  // 10 KB: kept off the stack
  if (last > replay.FrameCount) last = replay.FrameCount;
  int frame = first;
  for (; frame < last; ++frame) {
    before = world;
    StepMatch(world, RecordedCommands(replay, frame));
    AddFrameToStatistics(out, before, world);
  }
  return frame;
}

void ComputeReplayStatistics(MatchWorld& world, const ReplayRecording& replay, MatchStatistics& out) {
  SetUpReplayedMatch(world, replay);
  out = MatchStatistics{};
  AddReplayedFramesToStatistics(world, replay, 0, replay.FrameCount, out);
  FinishStatistics(out, world);
}
