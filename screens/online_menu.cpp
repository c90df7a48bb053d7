// The online menu: host a match on a port, or join one at an address typed on the keyboard.
#include <cstring>

#include "assets/assets.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
constexpr int HostRow = 0, AddressRow = 1, PortRow = 2, BackRow = 3, Rows = 4;
constexpr int RowsX = 100, RowsY = 180, RowSpacing = 40, CursorX = 80;
constexpr int VeilAlpha = 160;
constexpr int KeyBackspace = 0x0E;
constexpr int KeyEnter = 0x1C;

// The characters an address may be typed with, by the kit's key codes: on the Join row every
// letter types itself, z too (Enter joins there); ':' is not needed: the port has its own row.
struct TypedKey {
  int Key;
  char Character;
};
constexpr TypedKey TypedKeys[] = {
    {0x02, '1'}, {0x03, '2'}, {0x04, '3'}, {0x05, '4'}, {0x06, '5'}, {0x07, '6'}, {0x08, '7'},
    {0x09, '8'}, {0x0A, '9'}, {0x0B, '0'}, {0x0C, '-'}, {0x34, '.'}, {0x10, 'q'}, {0x11, 'w'},
    {0x12, 'e'}, {0x13, 'r'}, {0x14, 't'}, {0x15, 'y'}, {0x16, 'u'}, {0x17, 'i'}, {0x18, 'o'},
    {0x19, 'p'}, {0x1E, 'a'}, {0x1F, 's'}, {0x20, 'd'}, {0x21, 'f'}, {0x22, 'g'}, {0x23, 'h'},
    {0x24, 'j'}, {0x25, 'k'}, {0x26, 'l'}, {0x2C, 'z'}, {0x2D, 'x'}, {0x2E, 'c'}, {0x2F, 'v'}, {0x30, 'b'},
    {0x31, 'n'}, {0x32, 'm'},
};

bool JustPressed(int key) { return Input.KeyHoldFrames[key] == 1; }

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

// Adds the characters pressed this frame to text (digits only when digitsOnly), and takes one
// away on Backspace; text never grows past capacity - 1 characters.
void TypeInto(char* text, int capacity, bool digitsOnly) {
  int length = int(std::strlen(text));
  if (JustPressed(KeyBackspace) && length > 0) text[--length] = '\0';
  for (const TypedKey& typed : TypedKeys) {
    if (!JustPressed(typed.Key) || length >= capacity - 1) continue;
    if (digitsOnly && !IsDigit(typed.Character)) continue;
    text[length++] = typed.Character;
    text[length] = '\0';
  }
}

bool PortIsUsable() {
  const int port = OnlineMenuPort();
  return port >= 1 && port <= 65535;
}

void Decide() {
  PlaySound(Assets.SeDecide, PlayBackground, 1);
  Input.DecideLatch = 1;
  const int row = Menu.MenuCursor;
  if (row == HostRow && PortIsUsable()) OnlineMenu.Chosen = OnlineMenuHost;
  if (row == AddressRow && OnlineMenu.Address[0] != '\0' && PortIsUsable())
    OnlineMenu.Chosen = OnlineMenuJoin;
  if (row == BackRow) {
    App.ScreenState = ScreenTitle;
    Menu.TitleFade = 255;
    Menu.MenuCursor = 0;
  }
}
}  // namespace

int OnlineMenuPort() {
  int port = 0;
  for (const char* digit = OnlineMenu.Port; *digit != '\0'; ++digit) port = port * 10 + (*digit - '0');
  return port;
}

void RunOnlineMenuScreen() {
  SetBlend(BlendAlpha, 255);
  DrawImageRotated(320, 240, 1.0, App.MenuAngle, Assets.ImgTop, 0, 0);
  SetBlend(BlendAlpha, VeilAlpha);
  DrawRectangle(0, 0, 640, 480, KitBlack, 1);
  SetBlend(BlendAlpha, 255);

  if (Menu.MenuCursor == AddressRow)
    TypeInto(OnlineMenu.Address, OnlineMenuTextChars, false);
  else if (Menu.MenuCursor == PortRow)
    TypeInto(OnlineMenu.Port, int(sizeof OnlineMenu.Port), true);

  ++OnlineMenu.Frames;
  const bool blink = (OnlineMenu.Frames / 16) % 2 == 0;  // a text cursor on the row being typed in
  DrawTextFormatted(RowsX, RowsY - 2 * RowSpacing, KitWhite, "Online");
  DrawTextFormatted(RowsX, RowsY + HostRow * RowSpacing, KitWhite, "Host a match");
  DrawTextFormatted(RowsX, RowsY + AddressRow * RowSpacing, KitWhite, "Join: %s%s",
                    OnlineMenu.Address, Menu.MenuCursor == AddressRow && blink ? "_" : "");
  DrawTextFormatted(RowsX, RowsY + PortRow * RowSpacing, KitWhite, "Port: %s%s", OnlineMenu.Port,
                    Menu.MenuCursor == PortRow && blink ? "_" : "");
  DrawTextFormatted(RowsX, RowsY + BackRow * RowSpacing, KitWhite, "Back");
  DrawTextFormatted(RowsX, RowsY + (Rows + 1) * RowSpacing, KitWhite,
                    "Type the address on the Join row, then Enter");

  // On the Join row Z is a letter of the address: Enter joins. Elsewhere Z decides, as in every menu.
  const bool typing = Menu.MenuCursor == AddressRow;
  if ((!typing && DecidePressed()) || (JustPressed(KeyEnter) && Input.DecideLatch == 0)) Decide();
  ReleaseDecideLatch();
  UpdateMenuCursor(CursorX, RowsY, RowSpacing, Rows);
}
