// Replays: the recorded inputs fed to the same match screen that played them.
#include "app/replay.h"

#include <cinttypes>
#include <cstdio>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "kit/input.h"
#include "kit/random.h"
#include "kit/window.h"
#include "match/recording.h"
#include "match/replay_file.h"
#include "match/replay_run.h"
#include "match/statistics.h"
#include "match/world.h"
#include "rules/model.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
// The replay being played: large, so it lives for the whole program.
ReplayRecording Loaded;

constexpr int FastForwardFrames = 4;  // match frames per shown frame while Right is held

int LoadOrSay(const char* path) {
  char why[512];
  if (ReadReplayFile(path, Loaded, why, int(sizeof why)) == 0) return 0;
  std::fprintf(stderr, "kelvaro: cannot use the replay %s: %s\n", path, why);
  return -1;
}

// Puts the program where the recorded match started, with no computer playing: the recorded
// commands are the players, whoever they were.
void StartReplayedMatch(const ReplayRecording& replay) {
  SetUpReplayedMatch(World, replay);
  StopComputerPlayers();
  App.ScreenState = ScreenMatch;
}
}  // namespace

int CheckReplay(const char* path) {
  if (LoadOrSay(path) != 0) return 2;
  ResetProgramState();
  StartReplayedMatch(Loaded);
  int checked = 0;
  // With the kit never started there is no frame to clear or show: each frame is the match step
  // alone, the same rules code with nothing drawn or heard.
  for (int frame = 0; frame < Loaded.FrameCount; ++frame) {
    StepMatch(World, RecordedCommands(Loaded, frame));
    if ((frame + 1) % ReplayDigestEvery != 0) continue;
    const uint64_t digest = MatchDigest();
    if (digest != Loaded.Digests[checked]) {
      std::fprintf(stderr, "kelvaro: the replay %s goes another way at frame %d\n", path, frame + 1);
      return 1;
    }
    ++checked;
  }
  const uint64_t digest = MatchDigest();
  std::printf("frames %d digest %016" PRIx64 "\n", Loaded.FrameCount, digest);
  if (digest != Loaded.Digests[Loaded.DigestCount - 1]) {
    std::fprintf(stderr, "kelvaro: the replay %s ends another way after frame %d\n", path,
                 Loaded.FrameCount);
    return 1;
  }
  if (DealClock.Overflowed) {
    std::fprintf(stderr, "kelvaro: the replay %s holds fewer clock values than its deals read\n",
                 path);
    return 1;
  }
  return 0;
}

int ShowReplay(const char* path) {
  if (LoadOrSay(path) != 0) return 2;
  ResetProgramState();
  if (StartKitWindow("Kelvaro replay") != 0) return -1;
  LoadAllAssets();
  StartReplayedMatch(Loaded);
  Input.CommandSource[0] = Input.CommandSource[1] = CommandGivenBefore;
  // The game's own frame function runs each match frame, with the recorded commands given before
  // it; while Right is held, several run for each frame shown.
  int outcome = PumpMessages() == 0 ? FrameGoesOn : FrameEndsLoop;
  for (int frame = 0; frame < Loaded.FrameCount && outcome == FrameGoesOn;) {
    const int steps = Input.KeyHoldFrames[KeyRight] != 0 ? FastForwardFrames : 1;
    for (int step = 0; step < steps && frame < Loaded.FrameCount && outcome == FrameGoesOn;
         ++step, ++frame) {
      outcome = RunFrameWork(RecordedCommands(Loaded, frame));
    }
    if (outcome != FrameGoesOn) break;
    PresentFrame();
    if (PumpMessages() != 0) break;
  }
  if (outcome != FrameEndedKit) KitEnd();
  return 0;
}

int ReplayStatistics(const char* path, MatchStatistics& out) {
  if (LoadOrSay(path) != 0) return 2;
  ResetProgramState();
  StopComputerPlayers();
  ComputeReplayStatistics(World, Loaded, out);
  return 0;
}

int PrintReplayStatistics(const char* path) {
  static MatchStatistics statistics;
  static StatisticsFigure figures[StatisticsFiguresMost];
  if (ReplayStatistics(path, statistics) != 0) return 2;
  ListStatisticsFigures(statistics, figures);
  for (const StatisticsFigure& figure : figures) std::printf("%s %s\n", figure.Name, figure.Value);
  return 0;
}
