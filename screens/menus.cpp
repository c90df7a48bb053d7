// The boot screen, the title menu, the sound settings, the menu cursor and the menu numbers.
#include <charconv>

#include "assets/assets.h"
#include "assets/image_rects.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "kit/window.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "screens/theatre.h"

namespace {
constexpr int TitleFadeStep = 4;
constexpr int VolumeStep = 10;
constexpr int VolumeMax = 100;
constexpr int MenuOverlayAlpha = 200;  // logo and labels of the title
constexpr int VeilAlpha = 128;         // dark veil of the sound screen
constexpr int VersusComputerStrength = 3;  // the title's match against the computer, at first
constexpr int DemoAfterIdleFrames = 30 * 60;  // 30 seconds on the title without a key

// The menus' turning background, centred on the screen, in the blend in force.
void DrawMenuBackground(double angle) {
  DrawImageRotated(320, 240, 1.0, angle, Assets.ImgTop, 0, 0);
}

void DrawSheetPart(ScreenPoint at, ImageRect source, int image) {
  DrawImagePart(at.X, at.Y, source.X, source.Y, source.W, source.H, image, 1, 0);
}

// Keeps the title music going; the match track of the chosen index is stopped first (after a
// match it has been released already, and the kit ignores the stale handle).
void KeepTitleMusic() {
  if (IsSoundPlaying(Assets.BgmTitle) != 0) return;
  StopSound(Assets.BgmTrack[Setup.BgmIndex]);
  PlaySound(Assets.BgmTitle, PlayBackground, 1);
}

int ClampVolume(int volume) {
  if (volume < 0) return 0;
  if (volume > VolumeMax) return VolumeMax;
  return volume;
}

void LowerVolume() {
  if (Menu.MenuCursor == 0) Volume.BgmVolume = ClampVolume(Volume.BgmVolume - VolumeStep);
  if (Menu.MenuCursor == 1) Volume.SeVolume = ClampVolume(Volume.SeVolume - VolumeStep);
}

void RaiseVolume() {
  if (Menu.MenuCursor == 0) Volume.BgmVolume = ClampVolume(Volume.BgmVolume + VolumeStep);
  if (Menu.MenuCursor == 1) Volume.SeVolume = ClampVolume(Volume.SeVolume + VolumeStep);
}
}  // namespace

void DrawVeiledMenuBackdrop() {
  SetBlend(BlendAlpha, 255);
  DrawImageRotated(320, 240, 1.0, App.MenuAngle, Assets.ImgTop, 0, 0);
  SetBlend(BlendAlpha, 160);
  DrawRectangle(0, 0, 640, 480, KitBlack, 1);
  SetBlend(BlendAlpha, 255);
}

void UpdateMenuCursor(int x, int y, int spacing, int rows) {
  if (Input.CursorLatch == 1) {
    if (IsKeyDown(KeyUp) == 1) {
      Menu.MenuCursor -= 1;
      Input.CursorLatch = 0;
      PlaySound(Assets.SeCursor, PlayBackground, 1);
    }
    if (IsKeyDown(KeyDown) == 1) {
      Menu.MenuCursor += 1;
      Input.CursorLatch = 0;
      PlaySound(Assets.SeCursor, PlayBackground, 1);
    }
  }
  if (IsKeyDown(KeyUp) != 1 && IsKeyDown(KeyDown) != 1) Input.CursorLatch = 1;
  if (Menu.MenuCursor < 0) Menu.MenuCursor = 0;
  if (Menu.MenuCursor > rows - 1) Menu.MenuCursor = rows - 1;
  DrawImagePart(x, y + Menu.MenuCursor * spacing, SheetCursor.X, SheetCursor.Y, SheetCursor.W,
                SheetCursor.H, Assets.ImgSG, 1, 0);
}

void DrawMenuNumber(int value, int x, int y) {
  char digits[16];
  std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  int position = 0;
  for (const char* c = digits; c < written.ptr; ++c) {
    // A negative number never reaches here; its sign would have no digit image.
    if (*c < '0' || *c > '9') continue;
    DrawImage(x + MenuDigitSize.W * position, y, Assets.ImgSetNamCells[*c - '0'], 1);
    ++position;
  }
}

void DrawVolumeValues() {
  DrawMenuNumber(Volume.BgmVolume, BgmVolumeAt.X, BgmVolumeAt.Y);
  DrawMenuNumber(Volume.SeVolume, SeVolumeAt.X, SeVolumeAt.Y);
}

void RunBootScreen() {
  if (Loading.AssetsLoaded == 0) LoadAllAssets();
  App.ScreenState = ScreenTitle;
  Loading.LoadProgress = 0;
}

void RunTitleScreen() {
  // Drawn once in the blend left by the previous frame, then again opaque over itself.
  DrawMenuBackground(App.MenuAngle);
  KeepTitleMusic();
  SetBlend(BlendNone, 255);
  DrawMenuBackground(App.MenuAngle);

  SetBlend(BlendAdd, Menu.TitleFade);
  DrawRectangle(0, 0, 640, 480, KitWhite, 1);

  SetBlend(BlendAlpha, MenuOverlayAlpha);
  DrawSheetPart(TitleLogoAt, SheetLogo, Assets.ImgSG);
  for (int row = 0; row < TitleRows; ++row)
    DrawSheetPart(TitleRowLabelsAt[row], SheetTitleRows[row], Assets.ImgSG);

  bool versusComputer = false;
  if (DecidePressed()) {
    PlaySound(Assets.SeDecide, PlayBackground, 1);
    int chosen = Menu.MenuCursor;
    Menu.MenuCursor = 0;
    Input.DecideLatch = 1;
    if (chosen == TitleSetupRow) App.ScreenState = ScreenSetup;
    if (chosen == TitleSoundRow) App.ScreenState = ScreenSound;
    if (chosen == TitleVersusComputerRow) {
      Sides.Kind[0] = 0;
      if (Sides.Kind[1] == 0) Sides.Kind[1] = VersusComputerStrength;
      App.ScreenState = ScreenSetup;
      versusComputer = true;
    }
    if (chosen == TitleOnlineRow) App.ScreenState = ScreenOnlineMenu;
    if (chosen == TitleControlsRow) App.ScreenState = ScreenControls;
    if (chosen == TitleReplaysRow) OpenTheatre(nullptr);
    if (chosen == TitleExitRow) {
      // The exit row: the kit is closed here and the frame loop ends straight after this screen,
      // so nothing more is drawn or played on a closed kit.
      KitEnd();
      App.KitShutDown = 1;
      return;
    }
  }
  ReleaseDecideLatch();

  UpdateMenuCursor(TitleCursorX, TitleCursorY, TitleCursorSpacing, TitleRows);
  // One person against the computer: the setup opens on its start row (set after the title's
  // cursor has kept to its own rows), so a second Z starts the match.
  if (versusComputer) Menu.MenuCursor = SetupStartRow;

  Menu.TitleFade -= TitleFadeStep;
  if (Menu.TitleFade < 0) Menu.TitleFade = 0;

  Demo.IdleFrames = AnyKeyOrButtonDown() ? 0 : Demo.IdleFrames + 1;
  if (Demo.IdleFrames >= DemoAfterIdleFrames && App.ScreenState == ScreenTitle) StartDemo();
}

void RunSoundScreen() {
  DrawMenuBackground(App.MenuAngle);
  SetBlend(BlendNone, 255);
  DrawMenuBackground(-App.MenuAngle);

  SetBlend(BlendAlpha, VeilAlpha);
  DrawRectangle(0, 0, 640, 480, KitBlack, 1);

  SetBlend(BlendNone, 255);
  for (int row = 0; row < SoundRows; ++row)
    DrawSheetPart(SoundRowLabelsAt[row], LabelSoundRows[row], Assets.ImgBgmString);
  DrawVolumeValues();

  HandleSideKeys(LowerVolume, RaiseVolume);

  if (DecidePressed()) {
    // Only the last row leaves; a volume row just sends the cursor back to the top.
    if (Menu.MenuCursor == 2) App.ScreenState = ScreenTitle;
    Menu.TitleFade = 255;
    Menu.MenuCursor = 0;
    PlaySound(Assets.SeDecide, PlayBackground, 1);
    Input.DecideLatch = 1;
  }
  ReleaseDecideLatch();

  UpdateMenuCursor(SoundCursorX, SoundCursorY, SoundCursorSpacing, SoundRows);
}
