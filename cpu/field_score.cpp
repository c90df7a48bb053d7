// Bit rows of a stack, placing a piece on them and the features the computer player scores.
#include "cpu/field_score.h"

#include "rules/options.h"

namespace {
constexpr int DangerRows = 6;        // rows 0..5: a block there is close to the end
constexpr uint16_t SpawnBoxBits = 0x78;  // columns 4..7, where a new piece's box stands
constexpr int SpawnBoxRows = PieceSize;
constexpr int SpawnBoxWeight = 4;

bool Filled(const StackBits& stack, int row, int column) {
  return (stack.Rows[row] >> (column - 1) & 1) != 0;
}

// Set bits of a row: a table, as a machine without a counting instruction would otherwise call a
// library routine for each.
struct BitCountTable {
  uint8_t Counts[1 << 11];
  constexpr BitCountTable() : Counts() {
    for (int bits = 1; bits < (1 << 11); ++bits) Counts[bits] = uint8_t(Counts[bits >> 1] + (bits & 1));
  }
};
constexpr BitCountTable BitCounts;

// Counts the set bits among the low eleven (a row's ten cells, or its eleven wall-to-wall seams).
int BitCount(uint16_t bits) { return BitCounts.Counts[bits & 0x7FF]; }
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

FieldFeatures FeaturesOf(const StackBits& stack, int rowsCleared, int attackSent) {
  FieldFeatures features{};
  int32_t* value = features.Values;
  int heights[FieldColumns - 1] = {};
  int wellDepth[FieldColumns - 1] = {};
  uint16_t covered = 0;  // columns with a block somewhere above the row being looked at
  for (int row = 0; row < StackRows; ++row) {
    const uint16_t bits = stack.Rows[row];
    const uint16_t holes = uint16_t(covered & ~bits & FullStackRow);
    value[FeatureHoles] += BitCount(holes);
    value[FeatureHoleRows] += holes != 0;
    // The row as twelve bits with both walls set: bit k is column k, 0 and 11 the walls.
    const uint32_t walled = (uint32_t(bits) << 1) | 1u | (1u << FieldColumns);
    value[FeatureRowTransitions] += BitCount(uint16_t((walled ^ (walled >> 1)) & 0x7FF));
    const uint16_t below = row + 1 < StackRows ? stack.Rows[row + 1] : FullStackRow;
    value[FeatureColumnTransitions] += BitCount(uint16_t((bits ^ below) & FullStackRow));
    if (row < DangerRows) value[FeatureDanger] += BitCount(bits);
    if (row < SpawnBoxRows) value[FeatureDanger] += SpawnBoxWeight * BitCount(uint16_t(bits & SpawnBoxBits));
    // A well cell: open from above, with filled cells (or walls) on both sides; a run of them
    // weighs 1 + 2 + ... by depth, as a deep well wants one piece that may not come.
    const uint16_t open = uint16_t(~(covered | bits) & FullStackRow);
    const uint16_t wells = uint16_t(open & walled & (walled >> 2));
    for (int column = 0; column < FieldColumns - 1; ++column) {
      if (wells >> column & 1) {
        value[FeatureWells] += ++wellDepth[column];
      } else if (open >> column & 1) {
        wellDepth[column] = 0;
      }
    }
    uint16_t topped = uint16_t(bits & ~covered);  // columns whose highest block is in this row
    for (int column = 0; topped != 0; ++column, topped >>= 1)
      if (topped & 1) heights[column] = StackRows - row;
    covered |= bits;
  }
  for (int column = 0; column < FieldColumns - 1; ++column) {
    value[FeatureAggregateHeight] += heights[column];
    if (heights[column] > value[FeatureMaxHeight]) value[FeatureMaxHeight] = heights[column];
    if (column + 1 < FieldColumns - 1) {
      const int step = heights[column] - heights[column + 1];
      value[FeatureBumpiness] += step < 0 ? -step : step;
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
