// The online menu: a room on the match server (host one, join one by its code, find one in the
// list) when a server is set, and as ever host a match on a port or join one at an address typed
// on the keyboard.
#include <cstring>

#include "assets/assets.h"
#include "config/online_config.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "render/label.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
// The rows, in the order shown; the room rows only when a match server is set.
enum Row { HostRoomRow, JoinCodeRow, FindRow, HostRow, AddressRow, PortRow, BackRow };
constexpr Row RoomRows[] = {HostRoomRow, JoinCodeRow, FindRow, HostRow, AddressRow, PortRow, BackRow};
constexpr Row DirectRows[] = {HostRow, AddressRow, PortRow, BackRow};
constexpr int RowsX = 100, CursorX = 80;
constexpr int PanelLeft = 60, PanelRight = 580;
constexpr int KeyBackspace = 0x0E;
constexpr int KeyEnter = 0x1C;

// Where the rows stand: the direct rows keep their places when there is no server.
struct RowsLayout {
  const Row* Rows;
  int Count;
  int Y;
  int Spacing;
};

RowsLayout Layout() {
  if (MatchServerHost()[0] == '\0') return {DirectRows, 4, 180, 40};
  return {RoomRows, 7, 130, 34};
}

// The characters an address may be typed with, by the kit's key codes: on the Join row every
// letter types itself, z too (Enter joins there), and ';' gives the ':' of an IPv6 address (the
// port has its own row).
struct TypedKey {
  int Key;
  char Character;
};
constexpr TypedKey TypedKeys[] = {
    {0x02, '1'}, {0x03, '2'}, {0x04, '3'}, {0x05, '4'}, {0x06, '5'}, {0x07, '6'}, {0x08, '7'},
    {0x09, '8'}, {0x0A, '9'}, {0x0B, '0'}, {0x0C, '-'}, {0x34, '.'}, {0x27, ':'}, {0x10, 'q'},
    {0x11, 'w'}, {0x12, 'e'}, {0x13, 'r'}, {0x14, 't'}, {0x15, 'y'}, {0x16, 'u'}, {0x17, 'i'},
    {0x18, 'o'}, {0x19, 'p'}, {0x1E, 'a'}, {0x1F, 's'}, {0x20, 'd'}, {0x21, 'f'}, {0x22, 'g'},
    {0x23, 'h'}, {0x24, 'j'}, {0x25, 'k'}, {0x26, 'l'}, {0x2C, 'z'}, {0x2D, 'x'}, {0x2E, 'c'},
    {0x2F, 'v'}, {0x30, 'b'}, {0x31, 'n'}, {0x32, 'm'},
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

void Decide(Row row) {
  PlaySound(Assets.SeDecide, PlayBackground, 1);
  Input.DecideLatch = 1;
  if (row == HostRoomRow) OnlineMenu.Chosen = OnlineMenuHostRoom;
  if (row == JoinCodeRow && int(std::strlen(OnlineMenu.Code)) == RoomCodeDigits)
    OnlineMenu.Chosen = OnlineMenuJoinCode;
  if (row == FindRow) OnlineMenu.Chosen = OnlineMenuFind;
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
  DrawVeiledMenuBackdrop();

  const RowsLayout layout = Layout();
  if (Menu.MenuCursor >= layout.Count) Menu.MenuCursor = layout.Count - 1;
  const Row current = layout.Rows[Menu.MenuCursor];
  if (current == AddressRow)
    TypeInto(OnlineMenu.Address, OnlineMenuTextChars, false);
  else if (current == PortRow)
    TypeInto(OnlineMenu.Port, int(sizeof OnlineMenu.Port), true);
  else if (current == JoinCodeRow)
    TypeInto(OnlineMenu.Code, int(sizeof OnlineMenu.Code), true);

  ++OnlineMenu.Frames;
  const bool blink = (OnlineMenu.Frames / 16) % 2 == 0;  // a text cursor on the row being typed in
  // The heading and the rows' panel stand as the controls screen's do.
  DrawLabelText(ControlsHeadingAt.X, ControlsHeadingAt.Y, LabelLarge, LabelWhite, "Online");
  DrawPanel(PanelLeft, layout.Y - 16, PanelRight - PanelLeft,
            (layout.Count - 1) * layout.Spacing + 52);
  for (int i = 0; i < layout.Count; ++i) {
    const int y = layout.Y + i * layout.Spacing;
    const char* typing = layout.Rows[i] == current && blink ? "_" : "";
    switch (layout.Rows[i]) {
      case HostRoomRow: DrawLabelText(RowsX, y, LabelSmall, KitWhite, "Host a room"); break;
      case JoinCodeRow:
        DrawLabelTextFormatted(RowsX, y, LabelSmall, KitWhite, "Join with code: %s%s", OnlineMenu.Code,
                               typing);
        break;
      case FindRow: DrawLabelText(RowsX, y, LabelSmall, KitWhite, "Find a match"); break;
      case HostRow: DrawLabelText(RowsX, y, LabelSmall, KitWhite, "Host a match"); break;
      case AddressRow:
        DrawLabelTextFormatted(RowsX, y, LabelSmall, KitWhite, "Join: %s%s", OnlineMenu.Address, typing);
        break;
      case PortRow:
        DrawLabelTextFormatted(RowsX, y, LabelSmall, KitWhite, "Port: %s%s", OnlineMenu.Port, typing);
        break;
      case BackRow: DrawLabelText(RowsX, y, LabelSmall, KitWhite, "Back"); break;
    }
  }
  const int below = layout.Y + (layout.Count + 1) * layout.Spacing;
  if (MatchServerHost()[0] == '\0') {
    DrawLabelText(RowsX, below - 24, LabelSmall, LabelGrey,
                  "No match server set (online.conf): host or join by address");
    DrawLabelText(RowsX, below, LabelSmall, LabelGrey, "Type the address on the Join row, then Enter");
  } else {
    DrawLabelText(RowsX, below - 24, LabelSmall, LabelGrey,
                  "Type the address on the Join row, then Enter");
  }

  // On the Join row Z is a letter of the address: Enter joins. Elsewhere Z decides, as in every menu.
  const bool typing = current == AddressRow;
  if ((!typing && DecidePressed()) || (JustPressed(KeyEnter) && Input.DecideLatch == 0)) Decide(current);
  ReleaseDecideLatch();
  UpdateMenuCursor(CursorX, layout.Y, layout.Spacing, layout.Count);
}
