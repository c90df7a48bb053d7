// The match screen: music, background, both players' play step, the finish and its menu.
#include "assets/assets.h"
#include "assets/image_rects.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "match/recording.h"
#include "render/layout.h"
#include "render/render.h"
#include "rules/model.h"
#include "rules/rules.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
constexpr int FieldsOverlayAlpha = 164;
constexpr int FinishTimerStart = 60;
constexpr int FinishTimerMenu = -120;
constexpr int SlideFirstTimer = -1;   // the banners slide while the timer is -1 ...
constexpr int SlideLastTimer = -59;   // ... down to -59
constexpr int BannerAlphaStep = 4;
constexpr int BannerRisePerFrame = 4;
constexpr double CountdownEndPrevious = -60.0;
constexpr int DemoStrengths[2] = {4, 5};
constexpr ScreenPoint DemoCaptionAt = {236, 456};

void DrawSheetPart(int x, int y, ImageRect source) {
  DrawImagePart(x, y, source.X, source.Y, source.W, source.H, Assets.ImgSG, 1, 0);
}

// Starts the chosen track when it is not sounding; it then repeats from its loop start by itself.
void KeepMatchMusic() {
  StopSound(Assets.BgmTitle);
  if (Flow.TrackLoaded == 0) {
    LoadMatchTrack(Setup.BgmIndex);
    Flow.TrackLoaded = 1;
  }
  const int track = Assets.BgmTrack[Setup.BgmIndex];
  if (IsSoundPlaying(track) == 0) {
    SetLoopStart(Loading.TrackLoopStart[Setup.BgmIndex], track);
    PlaySound(track, PlayBackground, 1);
  }
}

// The win and lose banners at height y: the player who topped out loses; both may have.
void DrawResultBanners(int y) {
  const bool firstOut = Player(1).ToppedOut == 1;
  const bool secondOut = Player(2).ToppedOut == 1;
  if (firstOut && secondOut) {
    DrawSheetPart(BothLoseRightX, y, SheetLoseBanner);
    DrawSheetPart(LoseBannerX[0], y, SheetLoseBanner);
  } else if (firstOut) {
    DrawSheetPart(WinBannerX[1], y, SheetWinBanner);
    DrawSheetPart(LoseBannerX[0], y, SheetLoseBanner);
  } else {
    DrawSheetPart(WinBannerX[0], y, SheetWinBanner);
    DrawSheetPart(LoseBannerX[1], y, SheetLoseBanner);
  }
}

// Set when a match starts inside a match frame (a retry): the rest of that frame belongs to the new
// match only through its countdown step, which a replay runs again as the match's start.
int MatchStartedInThisFrame = 0;

void RetryMatch() {
  BeginMatch(1);
  MatchStartedInThisFrame = 1;
  Input.DecideLatch = 1;
}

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

void RunFinishMenu() {
  DrawRectangle(0, FinishBandY1, 640, FinishBandY2, KitBlack, 1);
  DrawTextFormatted(RetryTextAt.X, RetryTextAt.Y, KitWhite, "Retry?");
  for (int row = 0; row < FinishRows; ++row)
    DrawSheetPart(FinishRowLabelsAt[row].X, FinishRowLabelsAt[row].Y, SheetFinishRows[row]);
  UpdateMenuCursor(FinishCursorX, FinishCursorY, FinishCursorSpacing, FinishRows);
  if (OnlineScreens.FinishChoice == 1)
    DrawTextFormatted(OnlineWaitAt.X, OnlineWaitAt.Y, KitWhite, "Waiting for the other player");
  if (!DecidePressed()) return;
  // Online, the session acts on the choice: a retry needs both players, the title ends the session.
  if (OnlineScreens.Active) {
    if (OnlineScreens.FinishChoice == 0) OnlineScreens.FinishChoice = Menu.MenuCursor == 0 ? 1 : 2;
    Input.DecideLatch = 1;
    return;
  }
  if (Menu.MenuCursor == 0)
    RetryMatch();
  else if (Menu.MenuCursor == 1)
    LeaveMatchToTitle();
}

// The screens' part of a match start, after the rules' resets (which read none of it): the match
// drawing's fades, the menu cursor and title flash, the three menu latches and the finish banners
// back to their start values. A loaded track stays loaded: a retry's music runs on.
void ResetScreensForMatch() {
  Presentation = PresentationState{};
  Menu = MenuState{};
  const InputState start{};
  Input.CursorLatch = start.CursorLatch;
  Input.SideLatch = start.SideLatch;
  Input.DecideLatch = start.DecideLatch;
  const uint8_t trackLoaded = Flow.TrackLoaded;
  Flow = MatchFlowState{};
  Flow.TrackLoaded = trackLoaded;
}

void RunFinish() {
  DrawSheetPart(FinishBannerAt.X, FinishBannerAt.Y, SheetFinishBanner);
  if (Flow.FinishTimer == FinishTimerStart) PlaySound(Assets.SeFinish, PlayBackground, 1);
  if (Flow.FinishTimer <= SlideFirstTimer && Flow.FinishTimer >= SlideLastTimer) {
    SetBlend(BlendAlpha, Flow.BannerAlpha);
    DrawResultBanners(BannerRestY + Flow.BannerSlide + BannerRisePerFrame * Flow.FinishTimer);
    Flow.BannerAlpha += BannerAlphaStep;
    if (Flow.BannerAlpha > 255) Flow.BannerAlpha = 255;
    SetBlend(BlendAlpha, 255);
  }
  if (Flow.FinishTimer < SlideLastTimer) DrawResultBanners(BannerRestY);
  if (Flow.FinishTimer > FinishTimerMenu) Flow.FinishTimer -= 1;
  if (Flow.FinishTimer == FinishTimerMenu) {
    // The demo shows the result, then gives the title back instead of asking for a retry.
    if (Demo.Running)
      LeaveDemo();
    else
      RunFinishMenu();
  }
}
}  // namespace

void RunMatchPlayStep() {
  if (Player(2).PendingAttack > MostAttackMarks) Player(2).PendingAttack = MostAttackMarks;
  if (Player(1).PendingAttack > MostAttackMarks) Player(1).PendingAttack = MostAttackMarks;
  HandlePlayerInput(1);
  HandlePlayerInput(2);
  StepGravityAndLock();
}

void RunMatchScreen() {
  // The Z press that started the match (or the retry) is forgotten once it is released.
  if (IsKeyDown(KeyZ) != 1) Input.DecideLatch = 0;
  KeepMatchMusic();

  // In the first frame after the setup screen this still uses the setup's additive blend.
  DrawImageRotated(320, 240, 1.0, App.MatchAngle, Assets.ImgBg[Setup.BackgroundIndex], 0, 0);
  SetBlend(BlendAlpha, FieldsOverlayAlpha);
  DrawImage(0, 0, Assets.ImgFields, 1);
  SetBlend(BlendAlpha, 255);

  Match.MatchLevel = Match.MatchLines / 5;

  const bool nobodyOut = Player(1).ToppedOut == 0 && Player(2).ToppedOut == 0;
  if (nobodyOut && Match.CountdownPrevious < 0.0) RunMatchPlayStep();

  UpdateInputLatches();
  DrawAttackGauges();
  DrawCounters();
  DrawFlashes();
  DrawDangerWarnings();

  if (Player(1).ToppedOut == 1 || Player(2).ToppedOut == 1) RunFinish();

  RunCountdownStep();

  if (!MatchStartedInThisFrame) RecordMatchFrame();
  MatchStartedInThisFrame = 0;

  if (Demo.Running) {
    DrawTextFormatted(DemoCaptionAt.X, DemoCaptionAt.Y, KitWhite, "DEMO - press any key");
    if (AnyKeyOrButtonDown()) LeaveDemo();
  }
}

void RunCountdownStep() {
  if (Match.CountdownPrevious > CountdownEndPrevious) {
    DrawCountdown();
    Match.CountdownPrevious = Match.CountdownFrames;
    Match.CountdownFrames -= 1.0;
  }
}

void BeginMatch(int byRetry) {
  FinishMatchRecording();  // a retry ends the match before it
  if (MatchRecordingEnabled) StartMatchRecording(byRetry);
  ResetMatch();
  ResetField(1);
  ResetField(2);
  ResetScreensForMatch();
  StartSidePlayers();
}

void StartDemo() {
  Demo.Running = 1;
  Demo.KeptRecording = MatchRecordingEnabled;
  MatchRecordingEnabled = 0;
  BeginMatch(0);
  Flow.TrackLoaded = 0;
  App.ScreenState = ScreenMatch;
}
