// The match screen: music, background, both players' play step, the finish and its menu.
#include "assets/assets.h"
#include "assets/image_rects.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/random.h"
#include "kit/sound.h"
#include "match/recording.h"
#include "match/world.h"
#include "render/label.h"
#include "render/layout.h"
#include "render/render.h"
#include "rules/model.h"
#include "rules/rules.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "screens/statistics_page.h"

namespace {
constexpr int FieldsOverlayAlpha = 164;
constexpr int DemoStrengths[2] = {4, 5};
// The demo's caption: one line on a panel, centred at the bottom below the fields' frame.
constexpr char DemoCaption[] = "DEMO - press any key";
constexpr int DemoCaptionCentreX = 320, DemoCaptionY = 452, DemoCaptionMargin = 18;
constexpr KitColor FinishLabelColour = 0xd4e7ff;  // the colour of the finish menu's two labels

void DrawSheetPart(int x, int y, ImageRect source) {
  DrawImagePart(x, y, source.X, source.Y, source.W, source.H, Assets.ImgSG, 1, 0);
}

// Starts the chosen track when it is not sounding; it then repeats from its loop start by itself.
void KeepMatchMusic() {
  StopSound(Assets.BgmTitle);
  if (MatchScreen.TrackLoaded == 0) {
    LoadMatchTrack(Setup.BgmIndex);
    MatchScreen.TrackLoaded = 1;
  }
  const int track = Assets.BgmTrack[Setup.BgmIndex];
  if (IsSoundPlaying(track) == 0) {
    SetLoopStart(Loading.TrackLoopStart[Setup.BgmIndex], track);
    PlaySound(track, PlayBackground, 1);
  }
}

void EndRecordingBeforeThisFrame() { World.Record = MatchScreen.RecordBeforeFrame; }
}  // namespace

void LeaveMatchToTitle() {
  FinishMatchRecording();
  StopComputerPlayers();
  Menu.TitleFade = 255;
  App.ScreenState = ScreenTitle;
  Input.DecideLatch = 1;
  // The cursor stays on this menu's row 1, so the title opens with it on its second row.
  DeleteSound(Assets.BgmTrack[Setup.BgmIndex], 0);
}

namespace {
// Back from the demo to the title as it was: the cursor on its first row, the key that ended the
// demo acting on nothing there, and the game's own matches recorded again.
void LeaveDemo() {
  LeaveMatchToTitle();
  MatchRecordingEnabled = Demo.KeptRecording;
  Demo = DemoState{};
  Menu.MenuCursor = 0;
  Input.CursorLatch = 0;
  Input.SideLatch = 1;
}

// Who plays each side of the match starting now, and where each side's command comes from: a
// person alone against the computer may use either key set and either pad.
void StartSidePlayers() {
  const int first = Demo.Running ? DemoStrengths[0] : Sides.Kind[0];
  const int second = Demo.Running ? DemoStrengths[1] : Sides.Kind[1];
  StartComputerPlayers(first, second);
  const bool alone = ComputerPlays(1) != ComputerPlays(2);
  for (int player = 1; player <= 2; ++player) {
    int& source = Input.CommandSource[player - 1];
    if (ComputerPlays(player))
      source = CommandGivenBefore;
    else
      source = alone ? CommandFromAnyLocalKeys : CommandFromLocalKeys;
  }
}

// Leaves the blend at BlendAlpha 255 for the next frame's background, which is opaque and drawn
// without transparency: it looks the same in any blend at full strength.
void DrawDemoCaption() {
  const int width = LabelTextWidth(LabelSmall, DemoCaption);
  const int left = DemoCaptionCentreX - width / 2;
  DrawPanel(left - DemoCaptionMargin, DemoCaptionY - 6, width + 2 * DemoCaptionMargin,
            LabelTextHeight(LabelSmall) + 12);
  DrawLabelText(left, DemoCaptionY, LabelSmall, LabelWhite, DemoCaption);
}

// The Statistics row: the match's recording ends as it stood before this frame and is saved,
// unless an earlier visit did so already, and the page re-plays the saved file. The match on screen
// stays as it is, in its finish menu, for Back.
void OpenMatchStatistics() {
  if (!MatchScreen.ReplayEnded) {
    MatchScreen.ReplayEnded = 1;
    if (MatchRecordingActive) EndRecordingBeforeThisFrame();
    FinishMatchRecording(MatchScreen.ReplayPath, int(sizeof MatchScreen.ReplayPath),
                         MatchScreen.ReplayNotSaved, int(sizeof MatchScreen.ReplayNotSaved));
  }
  if (MatchScreen.ReplayPath[0] != '\0')
    OpenStatisticsPage(MatchScreen.ReplayPath, ScreenMatch);
  else
    OpenStatisticsPageWithout(MatchScreen.ReplayNotSaved, ScreenMatch);
}

void RunFinishMenu() {
  // Online, the session's finish choice is the two rows' alone: the page would stop the session's
  // frames, so the statistics row is offered in local play only.
  const bool withStatistics = OnlineScreens.Active == 0;
  // The Statistics row comes last, so Retry and Title keep rows 0 and 1, and the title still opens
  // on its second row after a match (LeaveMatchToTitle).
  const int rows = withStatistics ? FinishRowsWithStatistics : FinishRows;
  DrawRectangle(0, FinishBandY1, 640, withStatistics ? FinishBandWithStatisticsY2 : FinishBandY2, KitBlack, 1);
  DrawTextFormatted(RetryTextAt.X, RetryTextAt.Y, KitWhite, "Retry?");
  for (int row = 0; row < FinishRows; ++row)
    DrawSheetPart(FinishRowLabelsAt[row].X, FinishRowLabelsAt[row].Y, SheetFinishRows[row]);
  if (withStatistics)
    DrawLabelText(FinishStatisticsLabelAt.X, FinishStatisticsLabelAt.Y, LabelSmall, FinishLabelColour,
                  "Statistics");
  UpdateMenuCursor(FinishCursorX, FinishCursorY, FinishCursorSpacing, rows);
  if (OnlineScreens.FinishChoice == 1)
    DrawLabelText(OnlineWaitAt.X, OnlineWaitAt.Y, LabelSmall, KitWhite, "Waiting for the other player");
  if (!DecidePressed()) return;
  // Online, the session acts on the choice: a retry needs both players, the title ends the session.
  if (OnlineScreens.Active) {
    if (OnlineScreens.FinishChoice == 0) OnlineScreens.FinishChoice = Menu.MenuCursor == 0 ? 1 : 2;
    Input.DecideLatch = 1;
    return;
  }
  if (Menu.MenuCursor == 0) {
    EndRecordingBeforeThisFrame();
    BeginMatch(1);
    RunCountdownStep();  // the rest of this frame is the new match's countdown step
    Input.DecideLatch = 1;
  } else if (Menu.MenuCursor == 1) {
    EndRecordingBeforeThisFrame();
    LeaveMatchToTitle();
  } else if (Menu.MenuCursor == FinishStatisticsRow) {
    OpenMatchStatistics();
  }
}

// The screens' part of a match start, after the match's own set-up: the menu cursor and title
// flash and the three menu latches back to their start values, and no replay of the new match yet
// for its statistics. A loaded track stays loaded: a retry's music runs on.
void ResetScreensForMatch() {
  Menu = MenuState{};
  MatchScreen.ReplayEnded = 0;
  MatchScreen.ReplayPath[0] = '\0';
  MatchScreen.ReplayNotSaved[0] = '\0';
  const InputState start{};
  Input.CursorLatch = start.CursorLatch;
  Input.SideLatch = start.SideLatch;
  Input.DecideLatch = start.DecideLatch;
}
}  // namespace

void DrawMatchBackground() {
  // In the first frame after the setup screen this still uses the setup's additive blend.
  DrawImageRotated(320, 240, 1.0, App.MatchAngle, Assets.ImgBg[Setup.BackgroundIndex], 0, 0);
  SetBlend(BlendAlpha, FieldsOverlayAlpha);
  DrawImage(0, 0, Assets.ImgFields, 1);
  SetBlend(BlendAlpha, 255);
}

void BeginMatchFrame() {
  // The Z press that started the match (or the retry) is forgotten once it is released.
  if (IsKeyDown(KeyZ) != 1) Input.DecideLatch = 0;
  KeepMatchMusic();
  DrawMatchBackground();
  MatchScreen.RecordBeforeFrame = World.Record;
  // A live match's deals take the clock as the frame began: the rules read none themselves.
  if (DealClock.Mode == DealClockLive) DealClock.LiveNow = NowMilliseconds();
}

void EndMatchFrame(int stepResult) {
  if (stepResult == MatchStepFinishMenu) {
    // The demo shows the result, then gives the title back instead of asking for a retry.
    if (Demo.Running)
      LeaveDemo();
    else
      RunFinishMenu();
  }
  if (Demo.Running) {
    DrawDemoCaption();
    if (AnyKeyOrButtonDown()) LeaveDemo();
  }
}

void RunMatchScreen(const CommandState& commands) {
  BeginMatchFrame();
  EndMatchFrame(StepMatch(World, commands));
}

void BeginMatchAs(const MatchStart& start) {
  SetUpMatch(World, start);
  ResetScreensForMatch();
  StartSidePlayers();
}

void BeginMatch(int byRetry) {
  MatchStart start;
  start.Setup = Setup;
  start.ByRetry = uint8_t(byRetry ? 1 : 0);
  start.Recorded = uint8_t(MatchRecordingEnabled ? 1 : 0);
  start.LiveClock = NowMilliseconds();
  BeginMatchAs(start);
}

void StartDemo() {
  Demo.Running = 1;
  Demo.KeptRecording = MatchRecordingEnabled;
  MatchRecordingEnabled = 0;
  BeginMatch(0);
  MatchScreen.TrackLoaded = 0;
  App.ScreenState = ScreenMatch;
}
