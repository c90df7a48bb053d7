// Start-up, the frame loop and the screen table.
#include "app/frame_loop.h"

#include "assets/assets.h"
#include "input/input.h"
#include "kit/input.h"
#include "kit/draw.h"
#include "kit/window.h"
#include "rules/rules.h"
#include "screens/screens.h"

namespace {
struct ScreenEntry {
  int State;
  void (*Run)();
};

constexpr ScreenEntry ScreenTable[] = {
    {ScreenBoot, RunBootScreen},   {ScreenTitle, RunTitleScreen}, {ScreenSound, RunSoundScreen},
    {ScreenSetup, RunSetupScreen}, {ScreenMatch, RunMatchScreen},
};

void RunCurrentScreen() {
  for (const ScreenEntry& entry : ScreenTable) {
    if (entry.State == App.ScreenState) {
      entry.Run();
      return;
    }
  }
}
}  // namespace

int RunKelvaro() {
  SetWindowCaption("Kelvaro");
  SetWindowed(1);
  SetKitLog(0);
  if (KitStart() == -1) return -1;
  if (UseBackBuffer(BackBuffer) != 0) {
    KitEnd();
    return -1;
  }
  ResetField(1);
  ResetField(2);
  if (PumpMessages() == 0) {
    for (;;) {
      if (ClearFrame() != 0) break;
      RefreshKeyHold(Input.KeyHoldFrames);
      if (Input.KeyHoldFrames[KeyEscape] != 0) break;
      RunCurrentScreen();
      // The title's exit row has already ended the kit: no further frame work.
      if (App.KitShutDown) return 0;
      ApplyVolumes();
      App.MatchAngle += 0.0005;
      App.MenuAngle += 0.001;
      PresentFrame();
      if (PumpMessages() != 0) break;
    }
  }
  KitEnd();
  return 0;
}
