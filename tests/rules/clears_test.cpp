// Locking, row clears, the line count and the attack sent to the opponent.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "assets/assets.h"
#include "kit/fake/fake_kit.h"
#include "screens/screen_state.h"
#include "tests/support/match_fixture.h"

namespace {
// A row of the locked layer as the fixtures write it.
std::string LockedRow(int player, int row) {
  // Columns 1 to 10 are the open field. A cell value other than 0, 1 or 2 becomes '?', so an
  // unexpected value fails the comparison instead of passing as a block.
  std::string text;
  for (int column = 1; column <= 10; ++column) {
    const int cell = Player(player).LockedLayer.Cells[row][column];
    text += cell == 0 ? '.' : cell == 1 ? 'X' : cell == 2 ? 'S' : '?';
  }
  return text;
}

// Zeroes the flashes of both players, so that a 255 found after the lock under test can only come
// from that lock.
void ClearRowFlash() {
  for (int player = 1; player <= 2; ++player)
    for (int& flash : Player(player).RowFlash) flash = 0;
}

TEST(Clears, RowsSeventeenAndNineteenGoRowEighteenStays) {
  StartMatch();
  // The first string is row 20 and each following one lies a row higher, so the gaps in column 5
  // are in rows 19 and 17. Row 18 stays open at columns 2 to 9 even with the piece in it.
  SetStack(1, {"XXXXXXXXX.", "XXXX.XXXXX", "X........X", "SSSS.SSSSS"});
  PlacePiece(1, NormalShapes[6], 16, 2);  // column 5, rows 16..19, resting on row 20
  ClearRowFlash();
  const int lines = Match.MatchLines;
  LockPiece(1);
  EXPECT_EQ(Match.MatchLines, lines + 2);
  // Flashes are kept under the row numbers from before the shift: 17 and 19, although other rows
  // stand there once the field has closed up.
  for (int row = 0; row < FieldRows; ++row)
    EXPECT_EQ(Player(1).RowFlash[row], (row == 17 || row == 19) ? 255 : 0) << "row " << row;
  EXPECT_EQ(LockedRow(1, 20), "XXXXXXXXX.");
  EXPECT_EQ(LockedRow(1, 19), "X...X....X");  // the old row 18 with the piece's cell
  EXPECT_EQ(LockedRow(1, 18), "....X.....");  // the piece's top cell from row 16
  for (int row = 0; row <= 17; ++row) EXPECT_EQ(LockedRow(1, row), "..........") << "row " << row;
  // LockPiece spawns nothing, so after it the two layers must agree over the whole grid, walls and
  // floor included.
  EXPECT_EQ(std::memcmp(&Player(1).LockedLayer, &Player(1).CompositeLayer, sizeof(Playfield)), 0);
  EXPECT_EQ(Player(2).PendingAttack, 1);
  EXPECT_EQ(SoundsPlayed(), (std::vector<int>{Assets.SeBanish, Assets.SeVanish}));
}

// An attack is one less than the rows cleared, doubled under DoubleAttack, and the opponent's
// total is capped at 15: four doubled rows on top of 12 give 12 + 6 = 18, stored as 15. AttackOff
// leaves the total alone and drops the first sound, but not SeVanish. Without it, two or three
// rows play SeBanish, four play SeQuad, and other counts have no first sound.
TEST(Clears, AttackTable) {
  enum Sound { None, Banish, Quad };
  struct Case {
    int player, rows;
    uint8_t attackOff, doubleAttack;
    int pendingBefore, pendingAfter;
    Sound first;  // the sound before SeVanish
  };
  const Case cases[] = {
      {1, 0, 0, 0, 0, 0, None},    {1, 1, 0, 0, 0, 0, None},    {1, 2, 0, 0, 0, 1, Banish},
      {1, 3, 0, 0, 0, 2, Banish},  {1, 4, 0, 0, 0, 3, Quad},    {1, 5, 0, 0, 0, 4, None},
      {1, 6, 0, 0, 0, 5, None},    {1, 2, 0, 1, 0, 2, Banish},  {1, 3, 0, 1, 0, 4, Banish},
      {1, 4, 0, 1, 0, 6, Quad},    {1, 5, 0, 1, 0, 8, None},    {1, 4, 0, 1, 12, 15, Quad},
      {1, 4, 0, 0, 14, 15, Quad},  {1, 2, 0, 0, 15, 15, Banish}, {1, 2, 1, 0, 3, 3, None},
      {1, 4, 1, 0, 0, 0, None},    {2, 3, 0, 0, 1, 3, Banish},  {2, 4, 0, 1, 0, 6, Quad},
  };
  for (const Case& c : cases) {
    StartMatch();
    ::Setup.AttackOff = c.attackOff;
    ::Setup.DoubleAttack = c.doubleAttack;
    SetStack(c.player, {});
    // Mixes both block values within each row, because a row is full when no cell is empty,
    // whatever kind of block fills it.
    for (int row = 20; row > 20 - c.rows; --row)
      for (int column = 1; column <= 10; ++column)
        Player(c.player).LockedLayer.Cells[row][column] = (row + column) % 3 ? CellBlock : CellStartBlock;
    // This block sits right above the full rows and must drop by exactly their number. With four
    // rows it starts in row 16 and ends in row 20; with none it is in row 20 from the start.
    Player(c.player).LockedLayer.Cells[20 - c.rows][3] = CellBlock;  // a row that is not full
    Player(c.player).CompositeLayer = Player(c.player).LockedLayer;
    Player(Opponent(c.player)).PendingAttack = c.pendingBefore;
    // Starting from zero shows that a clear never adds to the count of the player who made it.
    Player(c.player).PendingAttack = 0;
    ClearRowFlash();
    const int lines = Match.MatchLines;
    LockPiece(c.player);

    const std::string what = "player " + std::to_string(c.player) + ", " + std::to_string(c.rows) +
                             " rows, off " + std::to_string(c.attackOff) + ", double " +
                             std::to_string(c.doubleAttack) + ", from " + std::to_string(c.pendingBefore);
    EXPECT_EQ(Player(Opponent(c.player)).PendingAttack, c.pendingAfter) << what;
    EXPECT_EQ(Player(c.player).PendingAttack, 0) << what;
    EXPECT_EQ(Match.MatchLines, lines + c.rows) << what;
    std::vector<int> sounds;
    if (c.first == Banish) sounds.push_back(Assets.SeBanish);
    if (c.first == Quad) sounds.push_back(Assets.SeQuad);
    if (c.rows > 0) sounds.push_back(Assets.SeVanish);
    EXPECT_EQ(SoundsPlayed(), sounds) << what;
    for (int row = 0; row < FieldRows; ++row)
      EXPECT_EQ(Player(c.player).RowFlash[row], row > 20 - c.rows && row <= 20 ? 255 : 0) << what;
    EXPECT_EQ(LockedRow(c.player, 20), "..X.......") << what;  // the row that was not full
  }
}

// Row 0 has no row above it to copy from, so it must be emptied explicitly. Otherwise the block in
// row 0 would appear in both row 0 and row 1 after the shift.
TEST(Clears, RowZeroIsEmptiedWhenTheRowsAboveMoveDown) {
  StartMatch();
  SetStack(1, {"XXXXXXXXXX"});
  Player(1).LockedLayer.Cells[0][1] = CellBlock;
  Player(1).LockedLayer.Cells[1][2] = CellBlock;
  Player(1).CompositeLayer = Player(1).LockedLayer;
  LockPiece(1);
  EXPECT_EQ(LockedRow(1, 0), "..........");
  EXPECT_EQ(LockedRow(1, 1), "X.........");
  EXPECT_EQ(LockedRow(1, 2), ".X........");
  EXPECT_EQ(LockedRow(1, 20), "..........");
}

// Here the cleared row is row 0 itself, so no row moves down at all and only the emptying can
// remove it.
TEST(Clears, AFullTopRowIsClearedToo) {
  StartMatch();
  SetStack(1, {});
  for (int column = 1; column <= 10; ++column) Player(1).LockedLayer.Cells[0][column] = CellBlock;
  Player(1).CompositeLayer = Player(1).LockedLayer;
  LockPiece(1);
  EXPECT_EQ(LockedRow(1, 0), "..........");
  EXPECT_EQ(Player(1).RowFlash[0], 255);
}

TEST(Clears, LockThenSpawnKeepsWallsFloorAndTheLayersInStep) {
  StartMatch();
  SetStack(1, {"XXXXXXXX..", "XXXXXXXX.."});
  PlacePiece(1, NormalShapes[0], 18, 7);  // fills columns 9 and 10 of both rows
  LockPiece(1);
  EXPECT_EQ(Player(1).RowFlash[19], 255);
  EXPECT_EQ(SpawnPiece(1), 0);
  EXPECT_TRUE(MatchInvariantsHold());
  // The new piece belongs to the composite layer only; the locked layer stays empty after both
  // full rows are gone.
  for (int row = 15; row <= 20; ++row) EXPECT_EQ(LockedRow(1, row), "..........");
}

TEST(Clears, PendingAttacksAboveNineteenAreCutBeforeThePlayStep) {
  // The cap of 15 keeps play below 19; the cut holds whatever else set them. The gauges of the
  // same frame draw the cut counts.
  StartMatch();
  Player(1).PendingAttack = 40;
  Player(2).PendingAttack = 20;
  PlayFrame();
  EXPECT_EQ(Player(1).PendingAttack, 19);
  EXPECT_EQ(Player(2).PendingAttack, 19);
  // Each pending attack draws one mark, so two gauges cut to 19 give 38. Uncut counts would give
  // 60.
  int marks = 0;
  for (const KitCall& call : CallsOf(KitOp::DrawImage))
    if (call.Args[2] == Assets.ImgAttack) ++marks;
  EXPECT_EQ(marks, 38);
}

// Three rows on top of INT_MAX - 1 would overflow a signed int, which is undefined in C++, so the
// sum has to be limited before it is stored.
TEST(Clears, TheLineCountStopsAtItsTopInsteadOfWrapping) {
  StartMatch();
  Match.MatchLines = INT_MAX - 1;
  SetStack(1, {"XXXXXXXXXX", "XXXXXXXXXX", "XXXXXXXXXX"});
  LockPiece(1);
  EXPECT_EQ(Match.MatchLines, INT_MAX);
}
}  // namespace
