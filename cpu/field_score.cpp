// Bit rows of a stack, placing a piece on them and the features the computer player scores.
#include "cpu/field_score.h"

#include <bit>

#include "rules/options.h"

namespace {
constexpr int DangerRows = 6;        // rows 0..5: a block there is close to the end
constexpr uint16_t SpawnBoxBits = 0x78;  // columns 4..7, where a new piece's box stands
constexpr int SpawnBoxRows = PieceSize;
constexpr int SpawnBoxWeight = 4;

bool Filled(const StackBits& stack, int row, int column) {
  return (stack.Rows[row] >> (column - 1) & 1) != 0;
}
}  // namespace

StackBits StackOf(const Playfield& locked) {
  StackBits stack{};
  for (int row = 0; row < StackRows; ++row)
    for (int column = 1; column < FieldColumns; ++column)
      if (locked.Cells[row][column] != CellEmpty) stack.Rows[row] |= uint16_t(1u << (column - 1));
  return stack;
}

Playfield PlayfieldOf(const StackBits& stack) {
  Playfield field{};
  for (int row = 0; row < FieldRows; ++row) {
    field.Cells[row][0] = CellWall;
    for (int column = 1; column < FieldColumns; ++column)
      field.Cells[row][column] =
          row == FieldRows - 1 ? CellWall : (Filled(stack, row, column) ? CellBlock : CellEmpty);
  }
  return field;
}

int PlacePieceOnStack(StackBits& stack, const PieceMatrix& piece, int row, int column) {
  for (int r = 0; r < PieceSize; ++r)
    for (int j = 0; j < PieceSize; ++j) {
      const int fieldRow = row + r, fieldColumn = column + 1 + j;
      if (piece.Cells[r][j] == 0 || fieldRow < 0 || fieldRow >= StackRows || fieldColumn < 1 ||
          fieldColumn >= FieldColumns)
        continue;
      stack.Rows[fieldRow] |= uint16_t(1u << (fieldColumn - 1));
    }
  int removed = 0;
  // Full rows from the top down, each letting the rows above it move down, as the rules clear.
  for (int full = 0; full < StackRows; ++full) {
    if (stack.Rows[full] != FullStackRow) continue;
    for (int above = full; above >= 1; --above) stack.Rows[above] = stack.Rows[above - 1];
    stack.Rows[0] = 0;
    ++removed;
  }
  return removed;
}

int AttackForRows(int rows) {
  if (rows < 2 || Setup.AttackOff) return 0;
  return Setup.DoubleAttack ? 2 * rows - 2 : rows - 1;
}

FieldFeatures FeaturesOf(const StackBits& stack, int rowsCleared, int attackSent) {
  FieldFeatures features{};
  int32_t* value = features.Values;
  int heights[FieldColumns + 1] = {};
  for (int column = 1; column < FieldColumns; ++column) {
    int top = StackRows;
    while (top > 0 && Filled(stack, StackRows - top, column) == false) --top;
    heights[column] = top;
  }
  uint16_t covered = 0;  // columns with a block somewhere above the row being looked at
  for (int row = 0; row < StackRows; ++row) {
    const uint16_t bits = stack.Rows[row];
    const uint16_t holes = uint16_t(covered & ~bits & FullStackRow);
    value[FeatureHoles] += std::popcount(holes);
    value[FeatureHoleRows] += holes != 0;
    covered |= bits;
    // Walls on both sides count as filled: the row seen as 12 bits with both ends set.
    const uint32_t walled = (uint32_t(bits) << 1) | 1u | (1u << (FieldColumns));
    value[FeatureRowTransitions] += std::popcount((walled ^ (walled >> 1)) & 0x7FF);
    const uint16_t below = row + 1 < StackRows ? stack.Rows[row + 1] : FullStackRow;
    value[FeatureColumnTransitions] += std::popcount(uint16_t((bits ^ below) & FullStackRow));
    if (row < DangerRows) value[FeatureDanger] += std::popcount(bits);
    if (row < SpawnBoxRows) value[FeatureDanger] += SpawnBoxWeight * std::popcount(uint16_t(bits & SpawnBoxBits));
  }
  for (int column = 1; column < FieldColumns; ++column) {
    value[FeatureAggregateHeight] += heights[column];
    if (heights[column] > value[FeatureMaxHeight]) value[FeatureMaxHeight] = heights[column];
    if (column + 1 < FieldColumns) {
      const int step = heights[column] - heights[column + 1];
      value[FeatureBumpiness] += step < 0 ? -step : step;
    }
    // A well cell: open from above, with filled cells (or walls) on both sides; a run of them
    // weighs 1 + 2 + ... by depth, as a deep well wants one piece that may not come.
    int depth = 0;
    for (int row = 0; row < StackRows - heights[column]; ++row) {
      const bool leftFilled = column == 1 || Filled(stack, row, column - 1);
      const bool rightFilled = column == FieldColumns - 1 || Filled(stack, row, column + 1);
      depth = leftFilled && rightFilled ? depth + 1 : 0;
      value[FeatureWells] += depth;
    }
  }
  value[FeatureRowsCleared] = rowsCleared;
  value[FeatureAttackSent] = attackSent;
  return features;
}

int64_t ScoreOf(const FieldFeatures& features, const FieldWeights& weights) {
  int64_t score = 0;
  for (int feature = 0; feature < FieldFeatureCount; ++feature)
    score += int64_t(features.Values[feature]) * weights.Values[feature];
  return score;
}
