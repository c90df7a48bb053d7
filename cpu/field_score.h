// How good a field is for the computer player: the stack as bit rows, a placement's effect on it,
// and the features and weights that score what it leaves.
#pragma once
#include <cstdint>

#include "rules/model.h"
#include "rules/rules.h"  // AttackForRows: what a clear sends, the rules' own count

// The play rows 0..20 of a stack, one bit per column (bit 0 is column 1): small enough to copy for
// every placement the search tries.
inline constexpr int StackRows = FieldRows - 1;
inline constexpr uint16_t FullStackRow = 0x3FF;
struct StackBits {
  uint16_t Rows[StackRows];
};

// The features of a field, each a whole number; more of any is worse except the rows cleared and
// the attack sent. The order is the order of the weight table.
enum FieldFeature {
  FeatureHoles,              // empty cells with a block somewhere above them
  FeatureHoleRows,           // rows holding at least one hole
  FeatureAggregateHeight,    // the ten column heights added up
  FeatureMaxHeight,          // the highest column
  FeatureBumpiness,          // height steps between neighbouring columns, added up
  FeatureWells,              // each well cell counts its depth in its well (1 + 2 + ...)
  FeatureRowTransitions,     // filled/empty changes along each row, the walls counting as filled
  FeatureColumnTransitions,  // filled/empty changes down each column, the floor counting as filled
  FeatureRowsCleared,        // rows the placements cleared
  FeatureAttackSent,         // attack pieces the placements sent
  FeatureDanger,             // blocks in the top rows, the spawn box's cells counting four times
  FieldFeatureCount
};

struct FieldFeatures {
  int32_t Values[FieldFeatureCount];
};

// The weight of each feature, in hundredths: a field's score is the sum of feature times weight.
struct FieldWeights {
  int32_t Values[FieldFeatureCount];
};

// The locked layer's play area as bits (any cell other than empty counts). Caller: the computer
// player, once per new piece.
StackBits StackOf(const Playfield& locked);

// A playfield with the rules' walls and floor around the stack, for the placement search on a
// field that exists only in the computer player's head.
Playfield PlayfieldOf(const StackBits& stack);

// Sets the piece's cells at (row, column) as the rules place it and removes the full rows as the
// rules do (everything above a removed row moves down one). Returns the rows removed. The caller
// gives a resting place from the placement search, so no cell of the piece is outside the play area.
int PlacePieceOnStack(StackBits& stack, const PieceMatrix& piece, int row, int column);


// The features of the stack with the rows cleared and the attack sent to reach it.
FieldFeatures FeaturesOf(const StackBits& stack, int rowsCleared, int attackSent);

// The score of a field under weights: higher is better.
int64_t ScoreOf(const FieldFeatures& features, const FieldWeights& weights);
