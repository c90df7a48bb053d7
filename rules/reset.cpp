// The match reset of every subsystem's match variables, and the rebuild of one player's field.
#include "input/input.h"
#include "kit/random.h"
#include "render/render.h"
#include "rules/rules.h"
#include "screens/screen_state.h"

namespace {
void ResetPlayerTimers(PlayerState& state) {
  state.ToppedOut = 0;
  state.PendingAttack = 0;
  state.FallCounter = 0;
  state.FallInterval = 50;
  state.LockCounter = 0;
  state.LockDelay = 60;
  state.Landed = 0;
  state.ShiftCounter = 0;
  state.ShiftDelay = 10;
  state.RotateLatch = 0;
  state.DangerFade = 0;
}
}  // namespace

void ResetMatch() {
  Match.MatchLines = Setup.StartLevel * 5;
  Match.MatchLevel = 0;
  ResetPlayerTimers(Player(1));
  ResetPlayerTimers(Player(2));
  Match.CountdownFrames = 300.0;
  Match.CountdownPrevious = 300.0;
  Presentation.CountdownHalfLength = 320.0;
  Presentation.CaptionBlink = 1;
  Presentation.LetterAlpha = 255;
  Presentation.ShownLevel = 0;
  Presentation.LevelFlash = 255;
  Menu.MenuCursor = 0;
  Menu.TitleFade = 255;
  Input.CursorLatch = 0;
  Input.SideLatch = 0;
  Input.DecideLatch = 0;
  Flow.FinishTimer = 60;
  Flow.BannerSlide = 240;
  Flow.BannerAlpha = 0;
}

void ResetField(int player) {
  PlayerState& state = Player(player);
  const int firstStartRow = FieldRows - 1 - Setup.StartRows;
  for (int row = 0; row < FieldRows; ++row) {
    for (int column = 0; column < FieldColumns; ++column) {
      int32_t cell = CellEmpty;
      if (column == 0 || row == FieldRows - 1)
        cell = CellWall;
      else if (Setup.StartRowsOn && row >= firstStartRow)
        cell = RandomUpTo(2);  // empty, a block or a start block, one draw per cell in order
      state.LockedLayer.Cells[row][column] = cell;
      state.CompositeLayer.Cells[row][column] = cell;
    }
  }
  // Both resets run together, player 1 first: the second one lights every row of both fields.
  if (player == 2) {
    for (int row = 0; row < FieldRows; ++row) {
      Player(1).RowFlash[row] = 255;
      Player(2).RowFlash[row] = 255;
    }
    Presentation.LevelFlash = 255;
  }
  GenerateNextPiece(player);
  SpawnPiece(player);
  DrawPlayfield(player);
}
