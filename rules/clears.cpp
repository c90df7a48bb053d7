// Locking a piece into the stack, clearing full rows, counting lines and sending attacks.
#include <cstdint>
#include <limits>

#include "assets/assets.h"
#include "kit/sound.h"
#include "rules/options.h"
#include "rules/rules.h"

namespace {
inline constexpr int LastPlayRow = 20;
inline constexpr int MaxPendingAttack = 15;

// Copies the playing area (columns 1..10 of every row) from one layer to the other; the wall
// column is never touched and the floor row holds 9 in both.
void CopyPlayingArea(const Playfield& from, Playfield& to) {
  for (int row = 0; row < FieldRows; ++row)
    for (int column = 1; column < FieldColumns; ++column) to.Cells[row][column] = from.Cells[row][column];
}

bool RowFull(const Playfield& field, int row) {
  for (int column = 1; column < FieldColumns; ++column)
    if (field.Cells[row][column] == CellEmpty) return false;
  return true;
}

// Topmost full row of the playing area, or -1.
int TopmostFullRow(const Playfield& field) {
  for (int row = 0; row <= LastPlayRow; ++row)
    if (RowFull(field, row)) return row;
  return -1;
}

// Removes the row and lets everything above it move down one row; row 0 is left empty so a block
// there is not doubled into row 1.
void RemoveRow(Playfield& field, int removed) {
  for (int column = 1; column < FieldColumns; ++column) field.Cells[removed][column] = CellEmpty;
  for (int row = removed; row >= 1; --row)
    for (int column = 1; column < FieldColumns; ++column)
      field.Cells[row][column] = field.Cells[row - 1][column];
  for (int column = 1; column < FieldColumns; ++column) field.Cells[0][column] = CellEmpty;
}

// Raises the player's PendingAttack, never past the cap of 15.
void AddAttack(PlayerState& target, int32_t pieces) {
  int32_t pending = target.PendingAttack + pieces;
  if (pending > MaxPendingAttack) pending = MaxPendingAttack;
  target.PendingAttack = pending;
}
}  // namespace

int32_t AttackForRows(int rows) {
  if (rows < 2 || Setup.AttackOff != 0) return 0;
  return Setup.DoubleAttack ? 2 * rows - 2 : rows - 1;
}

void LockPiece(int player) {
  PlayerState& state = Player(player);
  CopyPlayingArea(state.CompositeLayer, state.LockedLayer);
  ClearFullRows(player);
  CopyPlayingArea(state.LockedLayer, state.CompositeLayer);
}

void ClearFullRows(int player) {
  PlayerState& state = Player(player);
  int32_t removed = 0;
  // The topmost full row goes first and only rows above it move, so the full rows below keep
  // their places and every flash marks a row that was full at the lock.
  for (int row = TopmostFullRow(state.LockedLayer); row >= 0; row = TopmostFullRow(state.LockedLayer)) {
    RemoveRow(state.LockedLayer, row);
    ++removed;
    state.RowFlash[row] = 255;
  }
  if (Match.MatchLines <= std::numeric_limits<int32_t>::max() - removed)
    Match.MatchLines += removed;
  else
    Match.MatchLines = std::numeric_limits<int32_t>::max();
  if (removed == 0) return;
  if (removed >= 2 && Setup.AttackOff == 0) {
    if (removed < 4) PlaySound(Assets.SeBanish, PlayBackground, 1);
    if (removed == 4) PlaySound(Assets.SeQuad, PlayBackground, 1);
    AddAttack(Player(Opponent(player)), AttackForRows(removed));
  }
  PlaySound(Assets.SeVanish, PlayBackground, 1);
}
