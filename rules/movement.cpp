// Collision, shifting, soft drop and turning of the falling piece, with the per-frame input.
#include <cstdint>

#include "rules/field_drawing.h"
#include "rules/rules.h"

namespace {
bool Asked(uint8_t command, uint8_t bit) { return (command & bit) != 0; }

// Adds sign times every piece cell to the layer at (row, column); box cells outside the grid are
// skipped (they are always empty).
void AddPieceToLayer(Playfield& field, const PieceMatrix& piece, int row, int column, int sign) {
  for (int r = 0; r < PieceSize; ++r) {
    for (int j = 0; j < PieceSize; ++j) {
      const int fieldRow = row + r;
      const int fieldColumn = column + 1 + j;
      if (fieldRow < 0 || fieldRow >= FieldRows || fieldColumn < 0 || fieldColumn >= FieldColumns)
        continue;
      field.Cells[fieldRow][fieldColumn] += sign * piece.Cells[r][j];
    }
  }
}
}  // namespace

int32_t MatrixBlockedOn(const Playfield& field, const PieceMatrix& piece, int row, int column) {
  for (int r = 0; r < PieceSize; ++r)
    for (int j = 0; j < PieceSize; ++j)
      if (piece.Cells[r][j] != 0 && CellAt(field, row + r, column + 1 + j) != CellEmpty) return 1;
  return 0;
}

PieceMatrix TurnedClockwise(const PieceMatrix& piece) {
  PieceMatrix turned{};
  for (int r = 0; r < PieceSize; ++r)
    for (int c = 0; c < PieceSize; ++c) turned.Cells[r][c] = piece.Cells[PieceSize - 1 - c][r];
  return turned;
}

int32_t PieceBlocked(int player, int row, int column) {
  const PlayerState& state = Player(player);
  return MatrixBlockedOn(state.LockedLayer, state.CurrentPiece, row, column);
}

void MovePiece(int player, int row, int column) {
  PlayerState& state = Player(player);
  AddPieceToLayer(state.CompositeLayer, state.CurrentPiece, state.PieceRow, state.PieceColumn, -1);
  state.PieceRow = row;
  state.PieceColumn = column;
  AddPieceToLayer(state.CompositeLayer, state.CurrentPiece, state.PieceRow, state.PieceColumn, 1);
  DrawPlayfield(player);
}

int32_t RotatePiece(int player) {
  PlayerState& state = Player(player);
  const PieceMatrix kept = state.CurrentPiece;
  const PieceMatrix turned = TurnedClockwise(kept);
  // No kicks: a turn that does not fit where the piece stands is simply refused.
  if (MatrixBlockedOn(state.LockedLayer, turned, state.PieceRow, state.PieceColumn)) return 1;
  state.CurrentPiece = turned;
  AddPieceToLayer(state.CompositeLayer, kept, state.PieceRow, state.PieceColumn, -1);
  AddPieceToLayer(state.CompositeLayer, turned, state.PieceRow, state.PieceColumn, 1);
  DrawPlayfield(player);
  return 0;
}

void HandlePlayerInput(int player, uint8_t command) {
  PlayerState& state = Player(player);
  if (state.ShiftCounter == 0) {
    if (Asked(command, CommandRight) &&
        PieceBlocked(player, state.PieceRow, state.PieceColumn + 1) == 0) {
      MovePiece(player, state.PieceRow, state.PieceColumn + 1);
      state.ShiftCounter = state.ShiftDelay;
    }
    // Left is tried in the same frame even after a move right: both together cancel out.
    if (Asked(command, CommandLeft) &&
        PieceBlocked(player, state.PieceRow, state.PieceColumn - 1) == 0) {
      MovePiece(player, state.PieceRow, state.PieceColumn - 1);
      state.ShiftCounter = state.ShiftDelay;
    }
  }
  if (Asked(command, CommandDown) &&
      PieceBlocked(player, state.PieceRow + 1, state.PieceColumn) == 0) {
    MovePiece(player, state.PieceRow + 1, state.PieceColumn);
    // A short hold-off after each down step keeps the piece from sliding sideways while dropping.
    state.ShiftCounter = 3;
    state.Landed = 0;
  }
  if (state.RotateLatch == 0 && Asked(command, CommandTurn)) {
    RotatePiece(player);
    state.RotateLatch = 1;
  }
}

void UpdateInputLatches(const CommandState& commands) {
  for (int player = 1; player <= 2; ++player) {
    PlayerState& state = Player(player);
    if (state.ShiftCounter > 0) --state.ShiftCounter;
    if (!Asked(commands.Player[player - 1], CommandTurn)) state.RotateLatch = 0;
    DrawPlayfield(player);
  }
}
