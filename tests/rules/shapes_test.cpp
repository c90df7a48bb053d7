// The fourteen shapes and their four turns, pinned to pictures written out here: a wrong cell in
// either table, or a wrong turn, shows whatever the rest of the rules do with it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/match_fixture.h"

namespace {
// A box as its four rows, top first, joined by '|': 'X' a cell of the piece, '.' an empty one.
std::string Picture(const PieceMatrix& piece) {
  std::string text;
  for (int r = 0; r < PieceSize; ++r) {
    if (r) text += '|';
    for (int c = 0; c < PieceSize; ++c) text += piece.Cells[r][c] ? 'X' : '.';
  }
  return text;
}

struct ShapeTurns {
  const char* name;
  const char* turns[4];  // as dealt, then after one, two and three quarter turns clockwise
};

constexpr ShapeTurns Normal[7] = {
    {"normal 0", {"....|.XX.|.XX.|....", "....|.XX.|.XX.|....", "....|.XX.|.XX.|....", "....|.XX.|.XX.|...."}},
    {"normal 1", {"....|.XX.|.X..|.X..", "....|XXX.|..X.|....", "..X.|..X.|.XX.|....", "....|.X..|.XXX|...."}},
    {"normal 2", {"....|..X.|.XX.|.X..", "....|XX..|.XX.|....", "..X.|.XX.|.X..|....", "....|.XX.|..XX|...."}},
    {"normal 3", {"....|.X..|.XX.|..X.", "....|.XX.|XX..|....", ".X..|.XX.|..X.|....", "....|..XX|.XX.|...."}},
    {"normal 4", {"....|.XX.|..X.|..X.", "....|..X.|XXX.|....", ".X..|.X..|.XX.|....", "....|.XXX|.X..|...."}},
    {"normal 5", {"....|..X.|.XXX|....", "....|.X..|.XX.|.X..", "....|XXX.|.X..|....", "..X.|.XX.|..X.|...."}},
    {"normal 6", {"..X.|..X.|..X.|..X.", "....|....|XXXX|....", ".X..|.X..|.X..|.X..", "....|XXXX|....|...."}},
};

constexpr ShapeTurns Attack[7] = {
    {"attack 0", {"....|XX..|..X.|.X..", "..X.|X.X.|.X..|....", "..X.|.X..|..XX|....", "....|..X.|.X.X|.X.."}},
    {"attack 1", {"....|...X|.XXX|.X..", "....|XX..|.X..|.XX.", "..X.|XXX.|X...|....", ".XX.|..X.|..XX|...."}},
    {"attack 2", {"....|XXXX|XXXX|....", ".XX.|.XX.|.XX.|.XX.", "....|XXXX|XXXX|....", ".XX.|.XX.|.XX.|.XX."}},
    {"attack 3", {"..X.|..X.|XXXX|..X.", ".X..|.X..|XXXX|.X..", ".X..|XXXX|.X..|.X..", "..X.|XXXX|..X.|..X."}},
    {"attack 4", {"X..X|.XX.|.XX.|X..X", "X..X|.XX.|.XX.|X..X", "X..X|.XX.|.XX.|X..X", "X..X|.XX.|.XX.|X..X"}},
    {"attack 5", {"XXXX|X..X|X..X|....", ".XXX|...X|...X|.XXX", "....|X..X|X..X|XXXX", "XXX.|X...|X...|XXX."}},
    {"attack 6", {".XX.|X..X|X..X|.XX.", ".XX.|X..X|X..X|.XX.", ".XX.|X..X|X..X|.XX.", ".XX.|X..X|X..X|.XX."}},
};

// Deals the shape, then turns it four times in an open field through the real turn, checking the
// table entry and every turn against the pictures.
void ExpectShapeAndTurns(const PieceMatrix& shape, const ShapeTurns& expected) {
  StartMatch();
  SetStack(1, {});
  PlacePiece(1, shape, 8, 3);
  EXPECT_EQ(Picture(Player(1).CurrentPiece), expected.turns[0]) << expected.name << " as dealt";
  for (int turn = 1; turn <= 4; ++turn) {
    ASSERT_EQ(RotatePiece(1), 0) << expected.name << " turn " << turn << " refused in an open field";
    EXPECT_EQ(Picture(Player(1).CurrentPiece), expected.turns[turn % 4])
        << expected.name << " after " << turn << " turns";
    EXPECT_TRUE(MatchInvariantsHold()) << expected.name << " after " << turn << " turns";
  }
}

TEST(Shapes, NormalShapesAndTheirTurns) {
  for (int index = 0; index < 7; ++index) ExpectShapeAndTurns(NormalShapes[index], Normal[index]);
}

TEST(Shapes, AttackShapesAndTheirTurns) {
  for (int index = 0; index < 7; ++index) ExpectShapeAndTurns(AttackShapes[index], Attack[index]);
}
}  // namespace
