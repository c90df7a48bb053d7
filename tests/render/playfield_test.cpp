// The field blocks and next-piece previews of both players.
#include "assets/assets.h"
#include "kit/draw.h"
#include "render/render.h"
#include "rules/model.h"
#include "screens/screen_state.h"
#include "tests/support/drawing_fixture.h"

namespace {
// Tests that put cells straight into a player's layers or next piece, call DrawPlayfield and read
// the DrawImage calls back from the fake kit's trace. Each case pairs a cell with the top left
// pixel expected for it: x is 16 * (column - 1) from 32 for player 1 or 448 for player 2, and y is
// 32 + 16 * row. Row 7, column 4 of player 1 thus gives 80, 144.
struct FieldCase {
  int player;
  int row, column, value;
  int x, y;
};

class Playfield : public MatchDrawing {};

TEST_F(Playfield, EachOccupiedCellIsOneOpaqueBlockOfThePlayersColour) {
  const FieldCase cases[] = {
      {1, 0, 1, 1, 32, 32},   {1, 20, 10, 2, 176, 352}, {1, 7, 4, 9, 80, 144},
      {2, 0, 1, 1, 448, 32},  {2, 20, 10, 1, 592, 352}, {2, 12, 6, 2, 528, 224},
  };
  for (const FieldCase& c : cases) {
    Fake.Trace.clear();
    // Empties both fields and previews, so the previous case's cell cannot add a second draw.
    Match = MatchState{};
    Player(c.player).CompositeLayer.Cells[c.row][c.column] = c.value;
    // The wall column and the floor row hold blocks too, but are never drawn.
    Player(c.player).CompositeLayer.Cells[5][0] = CellWall;
    Player(c.player).CompositeLayer.Cells[21][3] = CellWall;
    DrawPlayfield(c.player);
    const auto draws = CallsOf(KitOp::DrawImage);
    ASSERT_EQ(draws.size(), 1u) << "player " << c.player << " row " << c.row;
    EXPECT_EQ(draws[0].Args[0], c.x);
    EXPECT_EQ(draws[0].Args[1], c.y);
    // The picture follows the player, not the cell's value: values 1, 2 and 9 of player 1 all
    // expect ImgBlock[0].
    EXPECT_EQ(draws[0].Args[2], Assets.ImgBlock[c.player - 1]);
    EXPECT_EQ(draws[0].Args[3], 0) << "blocks are opaque";
    EXPECT_TRUE(CallsOf(KitOp::SetBlend).empty()) << "the field sets no blend mode";
  }
}

TEST_F(Playfield, PreviewCellsStandBesideTheFieldsUnlessHidden) {
  // An S-like piece: cells (1,1), (1,2), (2,0), (2,1).
  for (PieceMatrix* piece : {&Player(1).NextPiece, &Player(2).NextPiece}) {
    *piece = PieceMatrix{};
    piece->Cells[1][1] = piece->Cells[1][2] = piece->Cells[2][0] = piece->Cells[2][1] = 1;
  }
  DrawPlayfield(1);
  DrawPlayfield(2);
  const auto draws = CallsOf(KitOp::DrawImage);
  ASSERT_EQ(draws.size(), 8u);
  // Row by row within each piece, player 1 first. Cell (0,0) would stand at 224, 192 for player 1
  // and 352, 192 for player 2, so (1,2) of player 1 is at 256, 208.
  const long long expected[8][3] = {
      {240, 208, Assets.ImgBlock[0]}, {256, 208, Assets.ImgBlock[0]},
      {224, 224, Assets.ImgBlock[0]}, {240, 224, Assets.ImgBlock[0]},
      {368, 208, Assets.ImgBlock[1]}, {384, 208, Assets.ImgBlock[1]},
      {352, 224, Assets.ImgBlock[1]}, {368, 224, Assets.ImgBlock[1]},
  };
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(draws[i].Args[0], expected[i][0]) << i;
    EXPECT_EQ(draws[i].Args[1], expected[i][1]) << i;
    EXPECT_EQ(draws[i].Args[2], expected[i][2]) << i;
    EXPECT_EQ(draws[i].Args[3], 0) << i;
  }

  Fake.Trace.clear();
  ::Setup.HideNext = 1;  // the global options, not gtest's Setup()
  // Both next pieces are still filled here, so a single draw shows that the option, not an empty
  // piece, suppresses them.
  Player(1).CompositeLayer.Cells[3][3] = CellBlock;
  DrawPlayfield(1);
  DrawPlayfield(2);
  const auto hidden = CallsOf(KitOp::DrawImage);
  ASSERT_EQ(hidden.size(), 1u) << "with the previews hidden only the field is drawn";
  EXPECT_EQ(hidden[0].Args[0], 64);
  EXPECT_EQ(hidden[0].Args[1], 80);
}
}  // namespace
