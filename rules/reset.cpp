// The match reset of the rules' own variables, and the rebuild of one player's field.
#include <algorithm>
#include <iterator>

#include "kit/random.h"
#include "rules/field_drawing.h"
#include "rules/options.h"
#include "rules/rules.h"

namespace {
// What the field reset owns and the match reset keeps: the layers, the pieces with their place and
// the row flashes.
void KeepFieldAndPieces(PlayerState& fresh, const PlayerState& now) {
  fresh.LockedLayer = now.LockedLayer;
  fresh.CompositeLayer = now.CompositeLayer;
  std::copy(std::begin(now.RowFlash), std::end(now.RowFlash), std::begin(fresh.RowFlash));
  fresh.CurrentPiece = now.CurrentPiece;
  fresh.NextPiece = now.NextPiece;
  fresh.PieceRow = now.PieceRow;
  fresh.PieceColumn = now.PieceColumn;
}
}  // namespace

void ResetMatch() {
  MatchState fresh{};
  for (int i = 0; i < 2; ++i) KeepFieldAndPieces(fresh.Players[i], Match.Players[i]);
  fresh.MatchLines = Setup.StartLevel * 5;  // the start level counts as lines already cleared
  Match = fresh;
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
  }
  GenerateNextPiece(player);
  SpawnPiece(player);
  DrawPlayfield(player);
}
