// Collision, shifting, soft drop and turning, one frame at a time through the play frame.
#include <gtest/gtest.h>

#include <cstring>

#include "input/input.h"
#include "kit/fake/fake_kit.h"
#include "kit/input.h"
#include "tests/support/match_fixture.h"

namespace {
// Compares the stored cell values as well as their positions.
bool SameMatrix(const PieceMatrix& a, const PieceMatrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Where the set cells of a matrix stand: -1 when they do not all share one column (or row).
int OnlyColumn(const PieceMatrix& m) {
  // An empty matrix also gives -1, since found is never set. For a piece lying in one row, the
  // second set cell already has a different column and ends the search with -1.
  int found = -1;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m.Cells[r][c]) {
        if (found != -1 && found != c) return -1;
        found = c;
      }
  return found;
}
int OnlyRow(const PieceMatrix& m) {
  // The counterpart of OnlyColumn: a standing piece gives -1 here and its column there, so the two
  // together tell how the piece is turned.
  int found = -1;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m.Cells[r][c]) {
        if (found != -1 && found != r) return -1;
        found = r;
      }
  return found;
}

// PieceBlocked judges the place passed to it, not the one where the piece stands. That lets
// callers try a move before making it.
TEST(Collision, PieceBlockedTestsOnlySetCellsAgainstTheLockedLayer) {
  StartMatch();
  SetStack(1, {"X........."});  // a block at row 20, column 1
  struct Case {
    int shape, row, column, blocked;
    const char* what;
  };
  // A matrix cell lands in field row PieceRow + r and field column PieceColumn + c + 1. The
  // vertical piece fills matrix column 2, so column -2 puts it in field column 1, -3 in wall
  // column 0, and 8 in column 11. From row 17 it covers rows 17 to 20; from row 18 it would reach
  // floor row 21.
  const Case cases[] = {
      {6, 0, -2, 0, "vertical piece in column 1, empty box cells over the wall"},
      {6, 0, -3, 1, "vertical piece in the wall column"},
      {6, 0, 7, 0, "vertical piece in column 10"},
      {6, 0, 8, 1, "vertical piece past column 10"},
      {6, 17, 3, 0, "vertical piece standing on the floor"},
      {6, 18, 3, 1, "vertical piece in the floor"},
      {6, 17, -2, 1, "vertical piece on the block in row 20"},
      {6, 16, -2, 0, "vertical piece resting on that block"},
      {0, 19, 3, 1, "square one row into the floor"},
      {0, 18, 3, 0, "square on the floor, empty box row 3 below the grid"},
      {6, -1, 3, 1, "a cell above row 0 counts as occupied"},
  };
  for (const Case& c : cases) {
    PlacePiece(1, NormalShapes[c.shape], 0, 3);
    EXPECT_EQ(PieceBlocked(1, c.row, c.column), c.blocked) << c.what;
  }
}

// Right is tried before left, and each is tested from where the piece then stands. A successful
// shift sets ShiftCounter to 10, while a refused one leaves it at 0, so a blocked piece can move
// as soon as room appears.
TEST(Movement, RightAndLeftTogether) {
  struct Case {
    const char* stack;  // row 20
    int expectedColumn, expectedShiftCounter;
    const char* what;
  };
  // The square stands at PieceColumn 3: field columns 5 and 6 of rows 19 and 20.
  const Case cases[] = {
      {"..........", 3, 10, "room on both sides: right and back left in one frame"},
      {"......X...", 2, 10, "right side blocked: the piece moves left"},
      {"...X......", 3, 10, "left blocked where it stood: right, then left into the freed place"},
      {"...X..X...", 3, 0, "both sides blocked: no move"},
  };
  for (const Case& c : cases) {
    StartMatch();
    SetStack(1, {c.stack});
    PlacePiece(1, NormalShapes[0], 18, 3);
    HoldKey(KeyD, true);
    HoldKey(KeyA, true);
    // Calling the input step directly leaves out gravity and the countdown of a full frame, so
    // ShiftCounter is read just as the shift left it. Players count from 1, but Commands.Player
    // counts from 0.
    HandlePlayerInput(1, Commands.Player[0]);
    EXPECT_EQ(Player(1).PieceColumn, c.expectedColumn) << c.what;
    EXPECT_EQ(Player(1).ShiftCounter, c.expectedShiftCounter) << c.what;
    EXPECT_TRUE(MatchInvariantsHold()) << c.what;
  }
}

// The wait of ten frames starts with the move itself, so a held key moves the piece in frames 1,
// 11, 21 and so on. There is no longer first delay.
TEST(Movement, HeldSidewaysMovesInTheFirstFrameThenEveryTenth) {
  StartMatch();
  SetStack(1, {});
  PlacePiece(1, NormalShapes[0], 0, 0);  // room for eight steps right
  HoldKey(KeyD, true);
  std::vector<int> moveFrames;
  int column = Player(1).PieceColumn;
  for (int frame = 1; frame <= 45; ++frame) {
    PlayFrame();
    if (Player(1).PieceColumn != column) moveFrames.push_back(frame);
    column = Player(1).PieceColumn;
  }
  EXPECT_EQ(moveFrames, (std::vector<int>{1, 11, 21, 31, 41}));
}

// Each down step replaces the running sideways wait with a shorter one. The shift in frame 1 alone
// would allow the next in frame 11, but the down step in frame 5 brings it to frame 8. While S is
// held, every frame renews that wait, so no sideways move gets through in frames 2 to 5.
TEST(Movement, SidewaysWaitsThreeFramesAfterTheLastDownStep) {
  StartMatch();
  SetStack(1, {});
  PlacePiece(1, NormalShapes[0], 0, 0);
  HoldKey(KeyD, true);
  HoldKey(KeyS, true);
  std::vector<int> sideFrames;
  int column = Player(1).PieceColumn;
  for (int frame = 1; frame <= 12; ++frame) {
    if (frame == 6) HoldKey(KeyS, false);  // last down step in frame 5
    PlayFrame();
    if (Player(1).PieceColumn != column) sideFrames.push_back(frame);
    column = Player(1).PieceColumn;
  }
  EXPECT_EQ(sideFrames, (std::vector<int>{1, 8}));
  EXPECT_EQ(Player(1).PieceRow, 5);  // one row per frame while S was held
}

TEST(Movement, RefusedDownStepChangesNothing) {
  StartMatch();
  SetStack(2, {});
  PlacePiece(2, NormalShapes[0], 18, 3);  // on the floor
  // Landed and ShiftCounter get the values that an accepted down step would change: it clears
  // Landed and starts a sideways wait. Comparing the whole state then reveals either side effect.
  Player(2).Landed = 1;
  Player(2).ShiftCounter = 0;
  const PlayerState before = Player(2);
  HoldKey(KeyDown, true);
  HandlePlayerInput(2, Commands.Player[1]);
  EXPECT_EQ(std::memcmp(&before, &Player(2), sizeof before), 0);
}

// A turn takes matrix cell (r, c) to (c, 3 - r). Column 2 thus becomes row 2, then column 1, then
// row 1, and column 2 again, so the piece shifts within its box but is back in place after four
// turns.
TEST(Rotation, VerticalPieceRunsThroughItsFourTurns) {
  StartMatch();
  SetStack(1, {});
  PlacePiece(1, NormalShapes[6], 5, 3);
  ASSERT_EQ(OnlyColumn(Player(1).CurrentPiece), 2);
  const int expectedColumn[4] = {-1, 1, -1, 2};
  const int expectedRow[4] = {2, -1, 1, -1};
  for (int turn = 0; turn < 4; ++turn) {
    EXPECT_EQ(RotatePiece(1), 0);
    EXPECT_EQ(OnlyColumn(Player(1).CurrentPiece), expectedColumn[turn]) << "turn " << turn + 1;
    EXPECT_EQ(OnlyRow(Player(1).CurrentPiece), expectedRow[turn]) << "turn " << turn + 1;
    EXPECT_TRUE(MatchInvariantsHold());
  }
  EXPECT_TRUE(SameMatrix(Player(1).CurrentPiece, NormalShapes[6]));
}

// The square fills the middle four cells of the box, which a turn maps onto each other.
// RotatePiece still returns 0, its result for an accepted turn, so an unchanged shape does not
// mean a refusal.
TEST(Rotation, SquareTurnsIntoItselfAndTheTurnCounts) {
  StartMatch();
  SetStack(1, {});
  PlacePiece(1, NormalShapes[0], 5, 3);
  EXPECT_EQ(RotatePiece(1), 0);
  EXPECT_TRUE(SameMatrix(Player(1).CurrentPiece, NormalShapes[0]));
}

TEST(Rotation, RefusedTurnsChangeNothingButStillSetTheLatch) {
  PieceMatrix lying{};  // the vertical piece after one turn: matrix row 2
  for (int c = 0; c < 4; ++c) lying.Cells[2][c] = 1;
  struct Case {
    PieceMatrix shape;
    int row, column, blockRow, blockColumn;
    const char* what;
  };
  // The turned piece is tested at the same PieceRow and PieceColumn, with no nudge sideways or
  // upwards to make it fit. At column -2 it would cover field columns -1 to 2, and at column 7
  // columns 8 to 11. In the last case it would lie in row 7, columns 4 to 7, and meet the block in
  // column 4, which the standing piece in column 6 does not touch.
  const Case cases[] = {
      {NormalShapes[6], 5, -2, -1, -1, "standing in column 1: the turn would reach the wall column"},
      {NormalShapes[6], 5, 7, -1, -1, "standing in column 10: the turn would pass column 10"},
      {lying, 18, 3, -1, -1, "lying on the floor: the turn would reach the floor row"},
      {NormalShapes[6], 5, 3, 7, 4, "a locked cell where the turned piece would lie"},
  };
  for (const Case& c : cases) {
    StartMatch();
    SetStack(1, {});
    if (c.blockRow >= 0) Player(1).LockedLayer.Cells[c.blockRow][c.blockColumn] = CellBlock;
    PlacePiece(1, c.shape, c.row, c.column);
    ASSERT_TRUE(MatchInvariantsHold()) << c.what;
    const PlayerState before = Player(1);
    HoldKey(KeyW, true);
    HandlePlayerInput(1, Commands.Player[0]);
    PlayerState after = Player(1);
    EXPECT_EQ(after.RotateLatch, 1) << c.what;
    // With the one permitted difference put back, the comparison covers everything else in the
    // player's state, including the piece, its place and both layers.
    after.RotateLatch = before.RotateLatch;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.what;
    // The direct call does not look at the latch that the key press has just set, so the 1 comes
    // from the turn being refused.
    EXPECT_EQ(RotatePiece(1), 1) << c.what;
  }
}

TEST(Rotation, HeldTurnTurnsOnceAndAgainOnlyAfterARelease) {
  StartMatch();
  SetStack(2, {});
  PlacePiece(2, NormalShapes[6], 5, 3);
  struct Step {
    bool key;
    int padBits;
    int expectedRow;  // OnlyRow of the piece after the frame; -1 while standing
  };
  // Keyboard and pad act alike; the latch opens only when both are up.
  const Step steps[] = {
      {true, 0, 2}, {true, 0, 2}, {true, PadUp, 2}, {false, PadUp, 2},
      {false, 0, 2}, {false, PadUp, -1}, {true, PadUp, -1}, {false, 0, -1}, {true, 0, 1},
  };
  int frame = 0;
  for (const Step& step : steps) {
    ++frame;
    HoldKey(KeyUp, step.key);
    SetPad(2, step.padBits);
    HandlePlayerInput(2, Commands.Player[1]);
    // Only this call reopens the latch, and it runs after the input step, so a release takes
    // effect for the next press.
    UpdateInputLatches(Commands);
    EXPECT_EQ(OnlyRow(Player(2).CurrentPiece), step.expectedRow) << "step " << frame;
  }
}

TEST(Movement, PadBitsDriveTheirOwnPlayerOnly) {
  struct Case {
    int bits, rowChange, columnChange;
  };
  const Case cases[] = {{PadRight, 0, 1}, {PadLeft, 0, -1}, {PadDown, 1, 0}};
  for (const Case& c : cases) {
    for (int player = 1; player <= 2; ++player) {
      StartMatch();
      SetStack(1, {});
      SetStack(2, {});
      PlacePiece(1, NormalShapes[0], 5, 3);
      PlacePiece(2, NormalShapes[0], 5, 3);
      SetPad(player, c.bits);
      // Both players' commands are handled in each case, so a bit that reached the wrong player
      // would show up as a move of the other piece.
      HandlePlayerInput(1, Commands.Player[0]);
      HandlePlayerInput(2, Commands.Player[1]);
      const int other = Opponent(player);
      EXPECT_EQ(Player(player).PieceRow, 5 + c.rowChange) << "pad " << player << " bits " << c.bits;
      EXPECT_EQ(Player(player).PieceColumn, 3 + c.columnChange) << "pad " << player << " bits " << c.bits;
      EXPECT_EQ(Player(other).PieceRow, 5);
      EXPECT_EQ(Player(other).PieceColumn, 3);
      EXPECT_TRUE(MatchInvariantsHold());
    }
  }
}

// All six keys go through the same two input calls, and the other player's piece must stay at row
// 5, column 3.
TEST(Movement, KeysDriveTheirOwnPlayer) {
  struct Case {
    int key, player, rowChange, columnChange;
  };
  const Case cases[] = {
      {KeyD, 1, 0, 1}, {KeyA, 1, 0, -1}, {KeyS, 1, 1, 0},
      {KeyRight, 2, 0, 1}, {KeyLeft, 2, 0, -1}, {KeyDown, 2, 1, 0},
  };
  for (const Case& c : cases) {
    StartMatch();
    SetStack(1, {});
    SetStack(2, {});
    PlacePiece(1, NormalShapes[0], 5, 3);
    PlacePiece(2, NormalShapes[0], 5, 3);
    HoldKey(c.key, true);
    HandlePlayerInput(1, Commands.Player[0]);
    HandlePlayerInput(2, Commands.Player[1]);
    EXPECT_EQ(Player(c.player).PieceRow, 5 + c.rowChange) << "key " << c.key;
    EXPECT_EQ(Player(c.player).PieceColumn, 3 + c.columnChange) << "key " << c.key;
    EXPECT_EQ(Player(Opponent(c.player)).PieceRow, 5) << "key " << c.key;
    EXPECT_EQ(Player(Opponent(c.player)).PieceColumn, 3) << "key " << c.key;
  }
}

TEST(Movement, MovesAndTurnsDrawTheFieldAtOnce) {
  StartMatch();
  SetStack(1, {});
  PlacePiece(1, NormalShapes[6], 5, 3);
  // MovePiece takes the new row and column themselves, not offsets: this is one step down from row
  // 5.
  MovePiece(1, 6, 3);
  const size_t afterMove = Fake.Trace.size();
  EXPECT_GT(afterMove, 0u);  // the field's blocks were drawn
  EXPECT_EQ(RotatePiece(1), 0);
  EXPECT_GT(Fake.Trace.size(), afterMove);
  const size_t afterTurn = Fake.Trace.size();
  // From row 6 the piece now lies in row 8, clear of this block. Its next turn would stand in
  // field column 3 + 1 + 1 = 5, rows 6 to 9, and hit the block in row 7.
  Player(1).LockedLayer.Cells[7][5] = CellBlock;  // where the next turn (matrix column 1) would go
  EXPECT_EQ(RotatePiece(1), 1);
  EXPECT_EQ(Fake.Trace.size(), afterTurn);  // a refused turn draws nothing
}

}  // namespace
