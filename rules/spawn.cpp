// Dealing: the next piece from the normal or attack table, and the spawn of a piece into play.
#include <cstdint>

#include "kit/random.h"
#include "rules/rules.h"

void GenerateNextPiece(int player) {
  PlayerState& state = Player(player);
  // Every deal reseeds from the generator and the deal clock; the sum wraps like the kit's 32-bit
  // seed.
  const uint32_t drawn = uint32_t(RandomUpTo(999));
  const uint32_t now = uint32_t(ReadDealClock());
  SeedRandom(int32_t(drawn + now));
  int index = RandomUpTo(6);
  if (index < 0 || index > 6) index = 0;  // the kit promises 0..6; never index past the table
  state.NextPiece = state.PendingAttack > 0 ? AttackShapes[index] : NormalShapes[index];
}

int32_t SpawnPiece(int player) {
  PlayerState& state = Player(player);
  state.CurrentPiece = state.NextPiece;
  state.PieceColumn = 3;
  state.PieceRow = 0;
  // The table follows PendingAttack before this spawn lowers it: attacks enter one spawn later.
  GenerateNextPiece(player);
  for (int r = 0; r < PieceSize; ++r) {
    for (int j = 0; j < PieceSize; ++j) {
      const int row = state.PieceRow + r;
      const int column = state.PieceColumn + 1 + j;
      const int32_t locked = state.LockedLayer.Cells[row][column];
      const int32_t pieceCell = state.CurrentPiece.Cells[r][j];
      state.CompositeLayer.Cells[row][column] = locked + pieceCell;
      // The write stops at the first cell where a piece cell meets a locked one, which is left
      // holding the sum: the field shows where the new piece met the stack.
      if (pieceCell != 0 && locked != CellEmpty) {
        state.ToppedOut = 1;
        return 1;
      }
    }
  }
  if (state.PendingAttack > 0) --state.PendingAttack;
  return 0;
}
