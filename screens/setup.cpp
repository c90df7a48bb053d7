// The match setup screen: seven options and who plays each side, over a turning preview of the
// chosen background.
#include "assets/assets.h"
#include "assets/image_rects.h"
#include "cpu/strength.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "render/label.h"
#include "rules/options.h"
#include "rules/rules.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
void DrawLabel(ScreenPoint at, ImageRect source) {
  DrawImagePart(at.X, at.Y, source.X, source.Y, source.W, source.H, Assets.ImgBgmString, 1, 0);
}

ImageRect OnOffLabel(uint8_t on) { return on == 1 ? LabelOn : LabelOff; }

void ApplySetupLeft() {
  switch (Menu.MenuCursor) {
    case 0: Setup.StartLevel -= StartLevelStep; break;
    case 1: Setup.HideNext = 0; break;
    case 2: Setup.BackgroundIndex -= 1; break;
    case 3:
      if (Setup.StartRows > 0) Setup.StartRows -= 1;
      if (Setup.StartRows == 0) Setup.StartRowsOn = 0;
      break;
    case 4: Setup.BgmIndex -= 1; break;
    case 5: Setup.AttackOff = 0; break;
    case 6: Setup.DoubleAttack = 0; break;
    case SetupSideRow[0]: Sides.Kind[0] -= 1; break;
    case SetupSideRow[1]: Sides.Kind[1] -= 1; break;
    default: break;
  }
  for (int& kind : Sides.Kind)
    if (kind < 0) kind = 0;
  if (Setup.StartRows < 0) Setup.StartRows = 0;
  if (Setup.StartLevel < 0) Setup.StartLevel = 0;
  if (Setup.BackgroundIndex < 0) Setup.BackgroundIndex = 0;
  if (Setup.BgmIndex < 0) Setup.BgmIndex = 0;
}

void ApplySetupRight() {
  switch (Menu.MenuCursor) {
    case 0: Setup.StartLevel += StartLevelStep; break;
    case 1: Setup.HideNext = 1; break;
    case 2: Setup.BackgroundIndex += 1; break;
    case 3:
      if (Setup.StartRows == 0) Setup.StartRowsOn = 1;
      Setup.StartRows += 1;
      break;
    case 4: Setup.BgmIndex += 1; break;
    // The two attack options exclude each other: switching one on switches the other off.
    case 5: Setup.AttackOff = 1; Setup.DoubleAttack = 0; break;
    case 6: Setup.DoubleAttack = 1; Setup.AttackOff = 0; break;
    case SetupSideRow[0]: Sides.Kind[0] += 1; break;
    case SetupSideRow[1]: Sides.Kind[1] += 1; break;
    default: break;
  }
  for (int& kind : Sides.Kind)
    if (kind > StrengthMost) kind = StrengthMost;
  if (Setup.StartRows > StartRowsMax) Setup.StartRows = StartRowsMax;
  if (Setup.StartLevel > StartLevelMax) Setup.StartLevel = StartLevelMax;
  if (Setup.BackgroundIndex > BackgroundIndexMax) Setup.BackgroundIndex = BackgroundIndexMax;
  if (Setup.BgmIndex > BgmIndexMax) Setup.BgmIndex = BgmIndexMax;
}

void StartMatch() {
  BeginMatch(0);
  MatchScreen.TrackLoaded = 0;
  App.ScreenState = ScreenMatch;
}
}  // namespace

void DrawSetupValues() {
  DrawMenuNumber(Setup.StartLevel, StartLevelAt.X, StartLevelAt.Y);
  DrawMenuNumber(Setup.BackgroundIndex, BackgroundIndexAt.X, BackgroundIndexAt.Y);
  if (Setup.StartRowsOn == 1) DrawMenuNumber(Setup.StartRows, StartRowsAt.X, StartRowsAt.Y);
}

void RunSetupScreen() {
  SetBlend(BlendAlpha, 255);
  DrawImageRotated(320, 240, 1.0, App.MenuAngle, Assets.ImgBg[Setup.BackgroundIndex], 0, 0);

  SetBlend(BlendAlpha, 128);
  DrawRectangle(0, 0, 640, 480, KitBlack, 1);
  DrawImagePart(SetupHeaderFrameAt.X, SetupHeaderFrameAt.Y, HelpHeaderFrame.X, HelpHeaderFrame.Y,
                HelpHeaderFrame.W, HelpHeaderFrame.H, Assets.ImgExtion, 1, 0);

  // Everything from here on is drawn additively; the first match frame inherits this blend.
  SetBlend(BlendAdd, 200);
  DrawImage(SetupPanelAt.X, SetupPanelAt.Y, Assets.ImgSettingI, 1);
  if (Setup.StartRowsOn == 0) DrawLabel(StartRowsAt, LabelOff);
  DrawSetupValues();
  DrawLabel(TrackNameAt, LabelTrackName(Setup.BgmIndex));
  DrawLabel(HideNextLabelAt, OnOffLabel(Setup.HideNext));
  DrawLabel(AttackOffLabelAt, OnOffLabel(Setup.AttackOff));
  DrawLabel(DoubleAttackLabelAt, OnOffLabel(Setup.DoubleAttack));
  for (int side = 0; side < 2; ++side) DrawLabel(SideLabelAt[side], LabelSideKind(Sides.Kind[side]));
  if (Menu.MenuCursor >= 0 && Menu.MenuCursor < SetupRows) {
    const ScreenPoint at = SetupHelpAt[Menu.MenuCursor];
    const ImageRect help = HelpPictures[Menu.MenuCursor];
    DrawImagePart(at.X, at.Y, help.X, help.Y, help.W, help.H, Assets.ImgExtion, 1, 0);
  }

  // Online, the host's options are the match's: the guest's Left and Right change nothing.
  if (OnlineScreens.Guest) Input.SideLatch = 1;
  // Left is tested first, so Left and Right together act as Left alone.
  if (IsKeyDown(KeyLeft) == 1 && Input.SideLatch == 0) {
    ApplySetupLeft();
    Input.SideLatch = 1;
  }
  if (IsKeyDown(KeyRight) == 1 && Input.SideLatch == 0) {
    ApplySetupRight();
    Input.SideLatch = 1;
  }

  if (DecidePressed()) {
    PlaySound(Assets.SeDecide, PlayBackground, 1);
    // Online, the start row says this side is ready; the session starts the match for both.
    if (Menu.MenuCursor == SetupStartRow && OnlineScreens.Active) OnlineScreens.StartChosen = 1;
    else if (Menu.MenuCursor == SetupStartRow) StartMatch();
    Menu.MenuCursor = 0;
    Input.DecideLatch = 1;
  }
  ReleaseDecideLatch();
  if (IsKeyDown(KeyLeft) != 1 && IsKeyDown(KeyRight) != 1) Input.SideLatch = 0;

  if (OnlineScreens.StartChosen)
    DrawLabelText(OnlineWaitAt.X, OnlineWaitAt.Y, LabelSmall, KitWhite, "Waiting for the other player");

  // Two columns: even rows on the left, odd rows on the right, by the row before this move.
  const int cursorX = (Menu.MenuCursor % 2 == 0) ? SetupCursorEvenX : SetupCursorOddX;
  UpdateMenuCursor(cursorX, SetupCursorY, SetupCursorSpacing, SetupRows);
}
