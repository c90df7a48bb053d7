// Start-up, the frame loop and the screen table.
#include "app/frame_loop.h"

#include <cstdio>
#include <iterator>

#include "app/online_options.h"

#include "assets/assets.h"
#include "assets/image_rects.h"
#include "config/online_config.h"
#include "config/player_config.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "kit/input.h"
#include "kit/draw.h"
#include "kit/random.h"
#include "kit/window.h"
#include "match/recording.h"
#include "match/world.h"
#include "screens/online.h"
#include "rules/rules.h"
#include "screens/screens.h"
#include "screens/statistics_page.h"

namespace {
struct ScreenEntry {
  int State;
  void (*Run)();
};

constexpr ScreenEntry ScreenTable[] = {
    {ScreenBoot, RunBootScreen},   {ScreenTitle, RunTitleScreen}, {ScreenSound, RunSoundScreen},
    {ScreenSetup, RunSetupScreen},
    {ScreenOnlineMenu, RunOnlineMenuScreen},
    {ScreenControls, RunControlsScreen},
    {ScreenStatistics, RunStatisticsScreen},
};

// Gives the window the icon set the build writes beside the game; the kit shows what it can.
void ShowWindowIcons() {
  constexpr int kIconCount = int(std::size(IconSizes));
  char names[kIconCount][32];
  const char* paths[kIconCount];
  for (int i = 0; i < kIconCount; ++i) {
    std::snprintf(names[i], sizeof names[i], "icons\\kelvaro-%d.png", IconSizes[i]);
    paths[i] = names[i];
  }
  SetWindowIcons(paths, kIconCount);
}

void RunCurrentScreen() {
  for (const ScreenEntry& entry : ScreenTable) {
    if (entry.State == App.ScreenState) {
      entry.Run();
      return;
    }
  }
}
}  // namespace

int RunFrameWork(const CommandState& given) {
  if (ClearFrame() != 0) return FrameEndsLoop;
  RefreshKeyHold(Input.KeyHoldFrames);
  if (Input.KeyHoldFrames[KeyEscape] != 0 && ControlsScreenTakesEscape() == 0) return FrameEndsLoop;
  if (SessionRunning()) {
    // An online session owns the screens it shows and the players' commands.
    if (RunSessionFrame() != 0) return FrameEndsLoop;
  } else {
    CommandState commands = given;
    if (App.ScreenState == ScreenMatch) GiveComputerCommands(commands);
    TakePlayerCommands(commands);
    Commands = commands;
    if (App.ScreenState == ScreenMatch)
      RunMatchScreen(commands);
    else
      RunCurrentScreen();
    if (OnlineMenu.Chosen != 0) StartSessionFromMenu();
  }
  // The title's exit row has already ended the kit: no further frame work.
  if (App.KitShutDown) return FrameEndedKit;
  ApplyVolumes();
  App.MatchAngle += 0.0005;
  App.MenuAngle += 0.001;
  return FrameGoesOn;
}

int RunFrame() {
  const int outcome = RunFrameWork(CommandState{});
  if (outcome != FrameGoesOn) return outcome;
  PresentFrame();
  return PumpMessages() != 0 ? FrameEndsLoop : FrameGoesOn;
}

int StartKitWindow(const char* caption) {
  SetWindowCaption(caption);
  SetWindowed(1);
  SetKitLog(0);
  if (KitStart() == -1) return -1;
  if (UseBackBuffer(BackBuffer) != 0) {
    KitEnd();
    return -1;
  }
  return 0;
}

int RunKelvaro() {
  if (StartKitWindow("Kelvaro") != 0) return -1;
  BindWorldGenerator();  // the match world carries the generator on from the kit's seeding
  ShowWindowIcons();
  LoadPlayerConfig();
  LoadOnlineConfig();
  ApplyWindowChoice();
  DealClock.LiveNow = NowMilliseconds();
  ResetField(1);
  ResetField(2);
  if (PumpMessages() == 0) {
    for (;;) {
      const int outcome = RunFrame();
      if (outcome == FrameEndedKit) return 0;
      if (outcome == FrameEndsLoop) break;
      KeepWindowChoice();
    }
  }
  // Escape or a closed window in a match: the match is cut short and saved as it stands.
  FinishMatchRecording();
  if (SessionRunning()) EndSession();
  KitEnd();
  return 0;
}
