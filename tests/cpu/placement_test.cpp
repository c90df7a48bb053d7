// The placement finder against hand-made fields, and its paths replayed through the rules.
#include "cpu/placement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/match_fixture.h"

namespace {
bool SameMatrix(const PieceMatrix& a, const PieceMatrix& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The field cells a placement covers, as (row, column) pairs.
std::set<std::pair<int, int>> CellsOf(const Placement& placement) {
  std::set<std::pair<int, int>> cells;
  for (int r = 0; r < PieceSize; ++r)
    for (int j = 0; j < PieceSize; ++j)
      if (placement.Piece.Cells[r][j]) cells.insert({placement.Row + r, placement.Column + 1 + j});
  return cells;
}

struct Found {
  int count = 0;
  std::vector<Placement> list;
};

// Player 1's locked layer searched for the shape.
Found FindOnPlayerOne(const PieceMatrix& shape) {
  Found found;
  found.list.resize(PlacementMost);
  found.count = FindPlacements(Player(1).LockedLayer, shape, found.list.data(), PlacementMost);
  found.list.resize(found.count > 0 ? found.count : 0);
  return found;
}

// The placement covering exactly these cells, or nullptr.
const Placement* WithCells(const Found& found, const std::set<std::pair<int, int>>& cells) {
  for (const Placement& placement : found.list)
    if (CellsOf(placement) == cells) return &placement;
  return nullptr;
}

TEST(Placements, OpenFieldGivesEachShapeItsDistinctRestingPlaces) {
  StartMatch();
  SetStack(1, {});
  // By hand: on an empty floor every orientation reaches every column, so each distinct outline
  // rests once per column it fits: 11 - width places. The square has one outline of width 2 (9);
  // the bar one of width 1 and one of width 4 (10 + 7); the two four-way shapes and the three-way
  // shape have four outlines, widths 2, 3, 2, 3 (9 + 8 + 9 + 8); the two zigzags two outlines,
  // widths 2 and 3 (9 + 8). A half or full turn of the square, the bar or a zigzag gives an outline
  // already counted and is dropped.
  const int expected[7] = {9, 34, 17, 17, 34, 34, 17};
  for (int shape = 0; shape < 7; ++shape) {
    const Found found = FindOnPlayerOne(NormalShapes[shape]);
    EXPECT_EQ(found.count, expected[shape]) << "shape " << shape;
    std::set<std::set<std::pair<int, int>>> distinct;
    for (const Placement& placement : found.list) {
      const auto cells = CellsOf(placement);
      distinct.insert(cells);
      EXPECT_EQ(cells.rbegin()->first, 20) << "shape " << shape << " rests on the floor";
      for (const auto& cell : cells) EXPECT_TRUE(cell.second >= 1 && cell.second <= 10);
    }
    EXPECT_EQ(distinct.size(), found.list.size()) << "shape " << shape << ": each outline once";
  }
  // Of the square's four alike turns the one kept is the piece as dealt.
  for (const Placement& placement : FindOnPlayerOne(NormalShapes[0]).list)
    EXPECT_EQ(placement.Turns, 0);
}

// Ceiling over columns 1..4 at row 17, a two-row gap below it and a one-cell hole at row 20,
// column 2. The three-way shape standing with its point to the right fills the hole only if it
// slides in lying flat and turns once under the ceiling: standing up it cannot pass the ceiling.
// Standing with its point to the left it would need to turn one column off its place: a kick.
TEST(Placements, TurnUnderAnOverhangIsFoundAKickIsNot) {
  StartMatch();
  SetStack(1, {"X.XXXXXXXX", "..........", "..........", "XXXX......"});
  const Found found = FindOnPlayerOne(NormalShapes[5]);
  ASSERT_GT(found.count, 0);
  const Placement* turned = WithCells(found, {{18, 2}, {19, 2}, {19, 3}, {20, 2}});
  ASSERT_NE(turned, nullptr) << "the turn under the overhang";
  EXPECT_EQ(turned->Row, 17);
  EXPECT_EQ(turned->Column, 0);
  EXPECT_EQ(turned->Turns, 1);
  uint8_t path[PlacementPathMost];
  const int length =
      PathToPlacement(Player(1).LockedLayer, NormalShapes[5], *turned, path, PlacementPathMost);
  ASSERT_GT(length, 0);
  int lastShift = -1, lastTurn = -1;
  for (int step = 0; step < length; ++step) {
    if (path[step] == CommandLeft || path[step] == CommandRight) lastShift = step;
    if (path[step] == CommandTurn) lastTurn = step;
  }
  EXPECT_GT(lastTurn, lastShift) << "slides under first, then turns";
  EXPECT_EQ(WithCells(found, {{18, 2}, {19, 1}, {19, 2}, {20, 2}}), nullptr) << "needs a kick";
}

// A one-column shaft down column 1 to a one-row room at row 19, columns 1..4. The bar stands in
// the shaft, but lying down in the room means turning where its turn would reach the wall column;
// only a kick two columns right would lay it there.
TEST(Placements, BarAgainstTheWallDoesNotTurnIntoTheRoom) {
  StartMatch();
  SetStack(1, {".XXXXXXXXX", "....XXXXXX", ".XXXXXXXXX"});
  const Found found = FindOnPlayerOne(NormalShapes[6]);
  EXPECT_NE(WithCells(found, {{17, 1}, {18, 1}, {19, 1}, {20, 1}}), nullptr) << "down the shaft";
  EXPECT_EQ(WithCells(found, {{19, 1}, {19, 2}, {19, 3}, {19, 4}}), nullptr) << "needs a kick";
  for (const Placement& placement : found.list)
    for (const auto& cell : CellsOf(placement))
      EXPECT_TRUE(cell.second == 1 || cell.first <= 17) << "only the shaft goes below the top";
}

// A well two columns wide and eight rows deep. The eight-cell block goes down it only turned
// upright: 9 upright places (one per pair of neighbouring columns, the pair over the well falling
// to its floor) and 7 lying flat on the top.
TEST(Placements, AttackBlockTurnsUprightIntoANarrowWell) {
  StartMatch();
  SetStack(1, {"XXXX..XXXX", "XXXX..XXXX", "XXXX..XXXX", "XXXX..XXXX", "XXXX..XXXX", "XXXX..XXXX",
               "XXXX..XXXX", "XXXX..XXXX"});
  const Found found = FindOnPlayerOne(AttackShapes[2]);
  EXPECT_EQ(found.count, 16);
  const Placement* inWell =
      WithCells(found, {{17, 5}, {17, 6}, {18, 5}, {18, 6}, {19, 5}, {19, 6}, {20, 5}, {20, 6}});
  ASSERT_NE(inWell, nullptr);
  EXPECT_EQ(inWell->Turns % 2, 1);
  int belowTop = 0;
  for (const Placement& placement : found.list)
    if (CellsOf(placement).rbegin()->first > 12) ++belowTop;
  EXPECT_EQ(belowTop, 1) << "only the well goes below the top";
}

TEST(Placements, NothingWhenThePieceDoesNotFitAtTheSpawnPlace) {
  StartMatch();
  SetStack(1, {});
  uint8_t path[PlacementPathMost];
  Placement any;
  Player(1).LockedLayer.Cells[2][6] = CellBlock;  // under the square's lower right cell
  Placement out[PlacementMost];
  EXPECT_EQ(FindPlacements(Player(1).LockedLayer, NormalShapes[0], out, PlacementMost), -1);
  EXPECT_EQ(PathToPlacement(Player(1).LockedLayer, NormalShapes[0], any, path, PlacementPathMost),
            -1);
  // A block in the spawn box where the piece has no cell is no hindrance.
  Player(1).LockedLayer.Cells[2][6] = CellEmpty;
  Player(1).LockedLayer.Cells[0][4] = CellBlock;
  EXPECT_EQ(FindPlacements(Player(1).LockedLayer, NormalShapes[0], out, PlacementMost), 9);
}

TEST(Placements, PathRefusesATooSmallArrayAndAnUnreachableTarget) {
  StartMatch();
  SetStack(1, {});
  Placement out[PlacementMost];
  ASSERT_EQ(FindPlacements(Player(1).LockedLayer, NormalShapes[6], out, PlacementMost), 17);
  uint8_t path[PlacementPathMost];
  const int length =
      PathToPlacement(Player(1).LockedLayer, NormalShapes[6], out[0], path, PlacementPathMost);
  ASSERT_GT(length, 1);
  EXPECT_EQ(PathToPlacement(Player(1).LockedLayer, NormalShapes[6], out[0], path, length - 1), -1);
  Placement inWall = out[0];
  inWall.Column = -5;
  EXPECT_EQ(
      PathToPlacement(Player(1).LockedLayer, NormalShapes[6], inWall, path, PlacementPathMost), -1);
  // A cut list keeps the first ones.
  EXPECT_EQ(FindPlacements(Player(1).LockedLayer, NormalShapes[6], out, 5), 5);
}

// Every placement's path, taken step by step through the rules' own moves from the spawn place:
// each step is allowed and the piece ends at the placement, at rest.
TEST(Placements, EveryPathReplaysThroughTheRules) {
  struct FieldCase {
    const char* what;
    std::initializer_list<const char*> rows;
  };
  const FieldCase fields[] = {
      {"open", {}},
      {"overhang", {"X.XXXXXXXX", "..........", "..........", "XXXX......"}},
      {"shaft", {".XXXXXXXXX", "....XXXXXX", ".XXXXXXXXX"}},
      {"well", {"XXXX..XXXX", "XXXX..XXXX", "XXXX..XXXX", "XXXX..XXXX"}},
      {"jagged", {"XX.XXX.XXX", "X...X....X", "....X.....", "..XX...X..", "...X......"}},
  };
  const PieceMatrix* shapes[] = {&NormalShapes[0], &NormalShapes[1], &NormalShapes[2],
                                 &NormalShapes[3], &NormalShapes[4], &NormalShapes[5],
                                 &NormalShapes[6], &AttackShapes[0], &AttackShapes[3],
                                 &AttackShapes[4], &AttackShapes[6]};
  StartMatch();
  int replayed = 0;
  for (const FieldCase& field : fields) {
    for (int shape = 0; shape < int(std::size(shapes)); ++shape) {
      SetStack(1, field.rows);
      const Playfield locked = Player(1).LockedLayer;
      Placement out[PlacementMost];
      const int count = FindPlacements(locked, *shapes[shape], out, PlacementMost);
      ASSERT_GT(count, 0) << field.what << " shape " << shape;
      for (int p = 0; p < count; ++p) {
        const std::string where = std::string(field.what) + " shape " + std::to_string(shape) +
                                  " placement " + std::to_string(p);
        uint8_t path[PlacementPathMost];
        const int length = PathToPlacement(locked, *shapes[shape], out[p], path, PlacementPathMost);
        ASSERT_GE(length, 0) << where;
        PlacePiece(1, *shapes[shape], 0, 3);
        PlayerState& state = Player(1);
        for (int step = 0; step < length; ++step) {
          int row = state.PieceRow, column = state.PieceColumn;
          if (path[step] == CommandTurn) {
            ASSERT_EQ(RotatePiece(1), 0) << where << " step " << step;
            continue;
          }
          if (path[step] == CommandRight)
            ++column;
          else if (path[step] == CommandLeft)
            --column;
          else if (path[step] == CommandDown)
            ++row;
          else
            FAIL() << where << " step " << step << " is no single move: " << int(path[step]);
          ASSERT_EQ(PieceBlocked(1, row, column), 0) << where << " step " << step;
          MovePiece(1, row, column);
        }
        EXPECT_EQ(state.PieceRow, out[p].Row) << where;
        EXPECT_EQ(state.PieceColumn, out[p].Column) << where;
        EXPECT_TRUE(SameMatrix(state.CurrentPiece, out[p].Piece)) << where;
        EXPECT_EQ(PieceBlocked(1, state.PieceRow + 1, state.PieceColumn), 1) << where << " rests";
        EXPECT_TRUE(MatchInvariantsHold()) << where;
        ++replayed;
      }
    }
  }
  EXPECT_GT(replayed, 300);
}
}  // namespace
