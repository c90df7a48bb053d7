// Find a match: the match server's open rooms listed newest first, to join one with Z.
#include <cstdio>

#include "assets/assets.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/sound.h"
#include "net/link.h"
#include "render/label.h"
#include "screens/online.h"
#include "screens/online_rooms.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
// Draws one frame of the open rooms and acts on the player's choice. The rows are read afresh from
// Session.Rooms each frame, so the list may grow or shrink between frames. Menu.MenuCursor doubles
// as the index into the listed rooms, with Back on the row just after the last one shown. Z is
// handled before the cursor moves, so it acts on the row the player last saw marked, unless the
// list has shrunk past it.
constexpr int RowsShown = 8;
constexpr int RowsX = 70, RowsY = 120, RowSpacing = 32, CursorX = 50;
constexpr int PanelX = 40, PanelY = 60, PanelWidth = 560, PanelHeight = 400;

// "level 10, rows 3, attacks off": the host's setup in short, what changes a match the most.
void SetupInShort(const SetupState& setup, char (&text)[64]) {
  // snprintf returns the length it wanted, which can exceed the buffer, so each later part is
  // added only while used is below 64. "level 10" gives 8, and ", rows 3" makes it 16, leaving 48.
  int used = std::snprintf(text, sizeof text, "level %d", setup.StartLevel);
  if (setup.StartRowsOn && used < int(sizeof text))
    used += std::snprintf(text + used, sizeof text - size_t(used), ", rows %d", setup.StartRows);
  if (setup.AttackOff && used < int(sizeof text))
    used += std::snprintf(text + used, sizeof text - size_t(used), ", attacks off");
  if (setup.DoubleAttack && used < int(sizeof text))
    used += std::snprintf(text + used, sizeof text - size_t(used), ", double attacks");
  if (setup.HideNext && used < int(sizeof text))
    std::snprintf(text + used, sizeof text - size_t(used), ", no previews");
}
}  // namespace

void RunRoomsListScreen() {
  App.ScreenState = ScreenRooms;
  const RoomsState& rooms = Session.Rooms;
  SetBlend(BlendAlpha, 255);
  DrawImageRotated(320, 240, 1.0, App.MenuAngle, Assets.ImgTop, 0, 0);
  DrawPanel(PanelX, PanelY, PanelWidth, PanelHeight);
  DrawLabelText(RowsX, PanelY + 12, LabelLarge, KitWhite, "Find a match");
  const int shown = rooms.ListedCount < RowsShown ? rooms.ListedCount : RowsShown;
  // With three rooms shown, Back is row 3; with none it is row 0.
  const int backRow = shown;
  // Done before Z is read, so a cursor left past the end falls on Back and not on a room that is
  // gone.
  if (Menu.MenuCursor > backRow) Menu.MenuCursor = backRow;  // the list grew shorter
  const int64_t now = LinkNowMs();
  for (int row = 0; row < shown; ++row) {
    const ListedRoom& room = rooms.Listed[row];
    // The wait as told when the room was heard, plus the whole seconds since: 50 s heard 25900 ms
    // ago gives 75, shown as 1:15.
    const int64_t waited = room.SecondsWaited + (now - room.HeardMs) / 1000;
    char setup[64];
    SetupInShort(room.Setup, setup);
    DrawLabelTextFormatted(RowsX, RowsY + row * RowSpacing, LabelSmall, KitWhite,
                           "%06u  %-36s %2d:%02d", unsigned(room.Code), setup, int(waited / 60),
                           int(waited % 60));
  }
  if (shown == 0)
    DrawLabelText(RowsX, RowsY - RowSpacing / 2, LabelSmall, KitWhite, "No open rooms yet");
  DrawLabelText(RowsX, RowsY + backRow * RowSpacing, LabelSmall, KitWhite, "Back");
  DrawLabelText(RowsX, PanelY + PanelHeight - 28, LabelSmall, KitWhite,
                "Z on a room joins it; the list follows the server");
  if (DecidePressed()) {
    PlaySound(Assets.SeDecide, PlayBackground, 1);
    // Both choices below return before ReleaseDecideLatch, so the latch is still set when the next
    // frame starts.
    Input.DecideLatch = 1;
    if (Menu.MenuCursor == backRow) {
      EndSession();
      App.ScreenState = ScreenOnlineMenu;
      Menu.MenuCursor = 0;
      return;
    }
    JoinListedRoom(Menu.MenuCursor);
    return;
  }
  ReleaseDecideLatch();
  UpdateMenuCursor(CursorX, RowsY, RowSpacing, backRow + 1);
}
