// The computer player's picture of a field: placing and clearing as the rules do, the attack the
// rules send, and the features it scores, on hand-made stacks.
#include "cpu/field_score.h"

#include <gtest/gtest.h>

#include <vector>

#include "cpu/placement.h"
#include "rules/options.h"
#include "tests/support/match_fixture.h"

namespace {
// A stack from text rows, the last row given being row 20 ('X' a block, '.' empty).
StackBits StackFrom(std::initializer_list<const char*> rowsFromTop) {
  StackBits stack{};
  int row = StackRows - int(rowsFromTop.size());
  for (const char* text : rowsFromTop) {
    for (int column = 1; column < FieldColumns; ++column)
      if (text[column - 1] == 'X') stack.Rows[row] |= uint16_t(1u << (column - 1));
    ++row;
  }
  return stack;
}

// Rough fields for the placement check, each set through the tests' own stack setter (rows from
// the bottom up).
constexpr int RoughFieldCount = 4;
void SetRoughField(int index) {
  switch (index) {
    case 0: SetStack(1, {}); break;
    case 1: SetStack(1, {"XXXXXXXXX.", "XXXXXXXXX.", "XXXXXXXXX.", "XXXXXXXXX."}); break;
    case 2: SetStack(1, {"X.XXXXXXXX", "XXXXX.XXXX", "XXXXXXXX.X", ".XXXXXXXXX"}); break;
    default: SetStack(1, {"XXXXX.XXXX", "XXXX.XXX.X", "XXXX.XXXXX", "..X...X..."}); break;
  }
}
}  // namespace

// Every placement of every shape on a few rough fields: the bits after PlacePieceOnStack equal the
// locked layer the rules leave after LockPiece, and the rows removed equal the lines they count.
TEST(FieldScore, PlacingAndClearingMatchTheRulesLock) {
  std::vector<Placement> found(PlacementMost);
  for (int f = 0; f < RoughFieldCount; ++f) {
    for (int shape = 0; shape < 14; ++shape) {
      const PieceMatrix& piece = shape < 7 ? NormalShapes[shape] : AttackShapes[shape - 7];
      StartMatch();
      SetRoughField(f);
      const int count = FindPlacements(Player(1).LockedLayer, piece, found.data(), PlacementMost);
      ASSERT_GT(count, 0);
      for (int i = 0; i < count; ++i) {
        SetRoughField(f);
        Match.MatchLines = 0;
        StackBits stack = StackOf(Player(1).LockedLayer);
        const int rows = PlacePieceOnStack(stack, found[i].Piece, found[i].Row, found[i].Column);
        PlacePiece(1, found[i].Piece, found[i].Row, found[i].Column);
        LockPiece(1);
        const StackBits locked = StackOf(Player(1).LockedLayer);
        ASSERT_EQ(std::vector<uint16_t>(stack.Rows, stack.Rows + StackRows),
                  std::vector<uint16_t>(locked.Rows, locked.Rows + StackRows))
            << "field " << f << " shape " << shape << " placement " << i;
        ASSERT_EQ(rows, Match.MatchLines) << "field " << f << " shape " << shape;
      }
    }
  }
}

TEST(FieldScore, TheAttackForRowsIsWhatTheRulesSend) {
  struct Case {
    uint8_t AttackOff, DoubleAttack;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}}) {
    for (int rows = 1; rows <= 4; ++rows) {
      StartMatch();
      ::Setup.AttackOff = c.AttackOff;
      ::Setup.DoubleAttack = c.DoubleAttack;
      SetStack(1, {});
      for (int row = 0; row < rows; ++row)
        for (int column = 1; column < FieldColumns; ++column)
          Player(1).LockedLayer.Cells[20 - row][column] = CellBlock;
      Player(2).PendingAttack = 0;
      ClearFullRows(1);
      EXPECT_EQ(AttackForRows(rows), Player(2).PendingAttack)
          << "rows " << rows << " off " << int(c.AttackOff) << " double " << int(c.DoubleAttack);
    }
  }
  ::Setup = SetupState{};
}

TEST(FieldScore, FeaturesOfHandMadeStacks) {
  struct Case {
    const char* Name;
    std::initializer_list<const char*> Rows;
    // holes, hole rows, aggregate height, max height, bumpiness, wells, row and column
    // transitions, danger
    int Expected[FieldFeatureCount - 2];
  };
  // The walls count as filled, so an empty row changes once at each wall; the floor counts as
  // filled, so an empty column changes once at the bottom.
  const Case cases[] = {
      {"empty", {}, {0, 0, 0, 0, 0, 0, 2 * StackRows, 10, 0}},
      {"one flat row with a gap",
       {"XXXX.XXXXX"},
       // The gap is a well cell (depth 1); heights 1 except 0 at column 5; each column changes
       // once, above its block or at the floor.
       {0, 0, 9, 1, 2, 1, 2 * (StackRows - 1) + 2, 10, 0}},
      {"a hole under a block",
       {"X.........", ".........."},
       // Column 1 is two high with one hole, and changes three times: above the block, below it
       // and at the floor.
       {1, 1, 2, 2, 2, 0, 2 * StackRows, 3 + 9, 0}},
      {"a well two deep against the wall",
       {".X........", ".X........"},
       {0, 0, 2, 2, 4, 1 + 2, 2 * (StackRows - 2) + 2 * 4, 10, 0}},
  };
  for (const Case& c : cases) {
    const FieldFeatures features = FeaturesOf(StackFrom(c.Rows), 3, 2);
    const int order[] = {FeatureHoles,     FeatureHoleRows,       FeatureAggregateHeight,
                         FeatureMaxHeight, FeatureBumpiness,      FeatureWells,
                         FeatureRowTransitions, FeatureColumnTransitions, FeatureDanger};
    for (int i = 0; i < FieldFeatureCount - 2; ++i)
      EXPECT_EQ(features.Values[order[i]], c.Expected[i]) << c.Name << ", feature " << order[i];
    EXPECT_EQ(features.Values[FeatureRowsCleared], 3) << c.Name;
    EXPECT_EQ(features.Values[FeatureAttackSent], 2) << c.Name;
  }
}

TEST(FieldScore, DangerCountsTheTopRowsAndTheSpawnBoxFourTimes) {
  StackBits stack{};
  stack.Rows[0] = 1u << 0;   // column 1, row 0: top rows only
  stack.Rows[2] = 1u << 4;   // column 5, row 2: top rows and the spawn box
  stack.Rows[5] = 1u << 9;   // column 10, row 5: the last danger row
  stack.Rows[6] = 1u << 5;   // row 6: below the danger rows
  EXPECT_EQ(FeaturesOf(stack, 0, 0).Values[FeatureDanger], 1 + (1 + 4) + 1);
}

TEST(FieldScore, TheScoreIsTheWeightedSum) {
  FieldFeatures features{};
  FieldWeights weights{};
  for (int i = 0; i < FieldFeatureCount; ++i) {
    features.Values[i] = i + 1;
    weights.Values[i] = i % 2 == 0 ? -(i + 2) : 3;
  }
  int64_t expected = 0;
  for (int i = 0; i < FieldFeatureCount; ++i) expected += int64_t(i + 1) * weights.Values[i];
  EXPECT_EQ(ScoreOf(features, weights), expected);
}
