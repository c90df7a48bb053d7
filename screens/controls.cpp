// The controls screen: each player's four actions with their keys, rebound by choosing an action
// and pressing its new key.
#include "assets/assets.h"
#include "assets/image_rects.h"
#include "config/player_config.h"
#include "input/input.h"
#include "input/key_names.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "render/label.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

ControlsScreenState ControlsScreen;

namespace {
constexpr int BlinkFrames = 16;
// A row's text stands 2 pixels above its cursor line, so that its capitals are centred on the
// cursor; the action follows the player's name in a column of its own.
constexpr int RowTextRaise = 2;
constexpr int ActionNameX = ControlsNameX + 84;
// The panel the rows stand on, from above the first row to below the back row.
constexpr int PanelLeft = 60, PanelTop = ControlsRowsY - 16, PanelRight = 580;
constexpr int PanelBottom = ControlsRowsY + ControlsBackRow * ControlsRowSpacing + 32;
constexpr KitColor PlayerColours[2] = {LabelPlayerOne, LabelPlayerTwo};

constexpr const char* ActionNames[ActionCount] = {"Move right", "Move left", "Move down", "Turn"};

bool JustPressed(int key) { return Input.KeyHoldFrames[key] == 1; }

int RowY(int row) { return ControlsRowsY + row * ControlsRowSpacing; }
int RowTextY(int row) { return RowY(row) - RowTextRaise; }

// The first key pressed this frame that a player may bind, or -1.
int NewlyPressedKey() {
  for (int key = 0; key < 256; ++key)
    if (JustPressed(key) && KeyNameOf(key) != nullptr) return key;
  return -1;
}

// While a row waits for its key: Escape keeps the old key, a bindable key becomes the action's
// (swapped with the action that held it) and is saved at once. The key that ends the wait is not
// taken by the menu as well: Z does not decide, Up and Down do not move the cursor.
void AwaitNewKey() {
  const int row = ControlsScreen.Waiting;
  if (JustPressed(KeyEscape)) {
    ControlsScreen.Waiting = -1;
    PlaySound(Assets.SeCursor, PlayBackground, 1);
    return;
  }
  const int key = NewlyPressedKey();
  if (key < 0) return;
  BindKey(Bindings, row / ActionCount + 1, row % ActionCount, key);
  SaveControls();
  ControlsScreen.Waiting = -1;
  PlaySound(Assets.SeDecide, PlayBackground, 1);
  Input.DecideLatch = 1;
  Input.CursorLatch = 0;
}

void Decide() {
  PlaySound(Assets.SeDecide, PlayBackground, 1);
  Input.DecideLatch = 1;
  if (Menu.MenuCursor == ControlsBackRow) {
    App.ScreenState = ScreenTitle;
    Menu.TitleFade = 255;
    Menu.MenuCursor = 0;
    return;
  }
  ControlsScreen.Waiting = Menu.MenuCursor;
  ControlsScreen.TakesEscape = 1;
}

void DrawRows() {
  DrawLabelText(ControlsHeadingAt.X, ControlsHeadingAt.Y, LabelLarge, LabelWhite, "Controls");
  DrawPanel(PanelLeft, PanelTop, PanelRight - PanelLeft, PanelBottom - PanelTop);
  const bool blink = (ControlsScreen.Frames / BlinkFrames) % 2 == 0;
  for (int row = 0; row < ControlsActionRows; ++row) {
    const int player = row / ActionCount + 1;
    const int action = row % ActionCount;
    DrawLabelTextFormatted(ControlsNameX, RowTextY(row), LabelSmall, PlayerColours[player - 1], "Player %d",
                           player);
    DrawLabelText(ActionNameX, RowTextY(row), LabelSmall, LabelWhite, ActionNames[action]);
    if (row == ControlsScreen.Waiting) {
      if (blink) DrawLabelText(ControlsKeyX, RowTextY(row), LabelSmall, LabelGold, "press a key");
      continue;
    }
    const char* name = KeyNameOf(Bindings.Key[player - 1][action]);
    DrawLabelText(ControlsKeyX, RowTextY(row), LabelSmall, LabelWhite, name ? name : "?");
  }
  DrawLabelText(ControlsNameX, RowTextY(ControlsBackRow), LabelSmall, LabelWhite, "Back");
  const char* const help[2][2] = {
      {"Z: choose an action, then press its new key.", "The menus keep the arrows, Z and Escape."},
      {"Press the new key for this action,", "or Escape to keep the old one."}};
  const int waiting = ControlsScreen.Waiting >= 0 ? 1 : 0;
  for (int line = 0; line < 2; ++line)
    DrawLabelText(ControlsHelpAt.X, ControlsHelpAt.Y + 20 * line, LabelSmall, LabelGrey, help[waiting][line]);
}
}  // namespace

int ControlsScreenTakesEscape() {
  return App.ScreenState == ScreenControls && ControlsScreen.TakesEscape != 0 ? 1 : 0;
}

void RunControlsScreen() {
  DrawVeiledMenuBackdrop();
  ++ControlsScreen.Frames;

  if (ControlsScreen.Waiting >= 0)
    AwaitNewKey();
  else if (DecidePressed())
    Decide();
  // The Escape that cancelled a wait stays the screen's until it is let go.
  if (ControlsScreen.Waiting < 0 && Input.KeyHoldFrames[KeyEscape] == 0) ControlsScreen.TakesEscape = 0;
  ReleaseDecideLatch();

  DrawRows();
  if (ControlsScreen.Waiting >= 0) {
    // The cursor stays on the waiting row: Up and Down may be the new key.
    DrawImagePart(ControlsCursorX, RowY(ControlsScreen.Waiting), SheetCursor.X, SheetCursor.Y,
                  SheetCursor.W, SheetCursor.H, Assets.ImgSG, 1, 0);
  } else {
    UpdateMenuCursor(ControlsCursorX, ControlsRowsY, ControlsRowSpacing, ControlsRows);
  }
}
