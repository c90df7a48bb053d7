// The placement finder: where a piece can come to rest by the real movement rules, and how.
#pragma once
#include <cstdint>

#include "rules/model.h"

// Where a piece comes to rest: PieceRow and PieceColumn as the rules keep them (matrix column j
// lies on field column Column + 1 + j), the quarter turns clockwise from the piece as dealt, and
// the piece so turned.
struct Placement {
  int32_t Row = 0;
  int32_t Column = 0;
  int32_t Turns = 0;
  PieceMatrix Piece{};
};

// Where a falling piece stands: its row and column as the rules keep them and its quarter turns
// clockwise from the piece as dealt. A new piece stands at the spawn spot.
struct PieceSpot {
  int32_t Row = 0;
  int32_t Column = 3;
  int32_t Turns = 0;
};

// The most placements a piece can have: one per searched state (rows 0..21, columns -3..10, four
// turns); a caller's array of this size never cuts the list short.
inline constexpr int PlacementMost = FieldRows * 14 * 4;

// The longest path the search can give: no state is visited twice.
inline constexpr int PlacementPathMost = PlacementMost;

// Fills out with every resting place of the piece reachable from the spawn place (row 0, column 3,
// as dealt) by one-column shifts, one-row drops and clockwise turns in place without kicks, each
// tested against the locked field as the rules test it. A resting place is one from which a drop
// is blocked; places with the same cells count once, with the fewest turns. Returns the count,
// cut at capacity (PlacementMost never cuts), or -1 when the piece does not fit at the spawn place.
// Uses fixed storage of its own: not for two threads at once. Caller: the computer player, for each
// new piece.
int FindPlacements(const Playfield& locked, const PieceMatrix& piece, Placement* out, int capacity);

// FindPlacements from wherever the piece stands now (dealt is the piece as dealt, from turned by
// from.Turns): -1 when the piece does not fit at from. Caller: the computer player, when gravity
// has taken its piece past the way to its chosen placement.
int FindPlacementsFrom(const Playfield& locked, const PieceMatrix& dealt, PieceSpot from,
                       Placement* out, int capacity);

// Writes into moves the per-step command bits (one of CommandRight, CommandLeft, CommandDown,
// CommandTurn each) of a shortest way from the spawn place to the target's row, column and turns,
// by the same search as FindPlacements. Returns the number of steps, or -1 when the piece does not
// fit at the spawn place, the target is not reachable, or the path is longer than capacity.
// Caller: the computer player, to press the keys that take the piece to its chosen placement.
int PathToPlacement(const Playfield& locked, const PieceMatrix& piece, const Placement& target,
                    uint8_t* moves, int capacity);

// The number of steps (shifts, drops, turns, as the search takes them) from every spot to one
// placement, worked out backwards from the placement; -1 where it cannot be reached.
struct RouteMap {
  int16_t StepsLeft[PlacementMost];
};

// Fills map for the piece (as dealt) and the target placement on the locked field. Caller: the
// computer player, once per chosen placement; it then steps to a spot one step nearer each time.
void MapRouteTo(const Playfield& locked, const PieceMatrix& dealt, const Placement& target,
                RouteMap& map);

// Steps left from spot to the map's placement: 0 there, -1 when the spot is blocked, outside the
// search or cut off from it.
int StepsLeftFrom(const RouteMap& map, PieceSpot spot);
