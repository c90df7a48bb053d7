// Dealing and spawning: generator order, the partial write of a failed spawn, attack runs.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/fake/fake_kit.h"
#include "kit/random.h"
#include "tests/support/match_fixture.h"

namespace {
bool SameMatrix(const PieceMatrix& a, const PieceMatrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Spawn, ResetDealsTwoNormalPiecesAndPutsTheFirstAtTheSpawnPlace) {
  StartMatch();
  for (int player = 1; player <= 2; ++player) {
    const PlayerState& state = Player(player);
    EXPECT_EQ(state.PendingAttack, 0);
    EXPECT_EQ(state.ToppedOut, 0);
    EXPECT_EQ(state.PieceRow, 0);
    EXPECT_EQ(state.PieceColumn, 3);
    EXPECT_TRUE(IsShapeOf(state.CurrentPiece, NormalShapes));
    EXPECT_TRUE(IsShapeOf(state.NextPiece, NormalShapes));
  }
  EXPECT_TRUE(MatchInvariantsHold());
}

// The deal reads no clock of its own: a live match's clock value is the one the screens gave as
// the frame began.
TEST(Spawn, EveryDealDrawsOneNumberReseedsFromItAndTheClockThenDrawsTheShape) {
  StartMatch();
  Fake.ClockMs = 5;
  DealClock.LiveNow = 123456;
  Player(1).PendingAttack = 0;
  GenerateNextPiece(1);
  const auto& trace = Fake.Trace;
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].Op, KitOp::RandomUpTo);
  EXPECT_EQ(trace[0].Args[0], 999);
  EXPECT_EQ(trace[1].Op, KitOp::SeedRandom);
  EXPECT_EQ(trace[1].Args[0], trace[0].Result + 123456);
  EXPECT_EQ(trace[2].Op, KitOp::RandomUpTo);
  EXPECT_EQ(trace[2].Args[0], 6);
  EXPECT_TRUE(SameMatrix(Player(1).NextPiece, NormalShapes[trace[2].Result]));
}

TEST(Spawn, ReseedWrapsWhenTheClockIsNearItsTop) {
  StartMatch();
  DealClock.LiveNow = 0x7fffffff;
  GenerateNextPiece(2);
  const auto seeds = CallsOf(KitOp::SeedRandom);
  const auto draws = CallsOf(KitOp::RandomUpTo);
  ASSERT_EQ(seeds.size(), 1u);
  EXPECT_EQ(uint32_t(seeds[0].Args[0]), uint32_t(draws[0].Result) + 0x7fffffffu);
}

TEST(Spawn, AttackPendingDealsFromTheAttackTable) {
  StartMatch();
  Player(1).PendingAttack = 3;
  GenerateNextPiece(1);
  const auto draws = CallsOf(KitOp::RandomUpTo);
  ASSERT_EQ(draws.size(), 2u);
  // The drawn index picks the same entry of the attack table as it would of the normal one.
  EXPECT_TRUE(SameMatrix(Player(1).NextPiece, AttackShapes[draws[1].Result]));
  EXPECT_EQ(Player(1).PendingAttack, 3);  // only a spawn lowers it
}

TEST(Spawn, FailedSpawnWritesUpToTheOverlapAndKeepsPendingAttack) {
  StartMatch();
  SetStack(1, {});
  PlayerState& state = Player(1);
  state.LockedLayer.Cells[1][6] = CellBlock;  // under matrix cell (1, 2) of the vertical piece
  state.CompositeLayer = state.LockedLayer;
  // Mark the spawn box so cells left unwritten can be told apart.
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < 4; ++j) state.CompositeLayer.Cells[r][4 + j] = -7;
  state.NextPiece = NormalShapes[6];
  state.PendingAttack = 2;

  EXPECT_EQ(SpawnPiece(1), 1);
  EXPECT_EQ(state.ToppedOut, 1);
  EXPECT_EQ(state.PendingAttack, 2);
  EXPECT_TRUE(IsShapeOf(state.NextPiece, AttackShapes));  // dealt before the test, from PendingAttack 2
  const int expected[4][4] = {
      {0, 0, 1, 0},
      {0, 0, 2, -7},
      {-7, -7, -7, -7},
      {-7, -7, -7, -7},
  };
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(state.CompositeLayer.Cells[r][4 + j], expected[r][j]) << r << "," << j;
  EXPECT_EQ(Player(2).ToppedOut, 0);
}

TEST(Spawn, LockedBlocksOnlyUnderEmptyMatrixCellsDoNotStopTheSpawn) {
  // A start-row block (2) under an empty cell of the new piece is no overlap either, though the
  // cell then holds more than 1.
  for (const int blockValue : {CellBlock, CellStartBlock}) {
    StartMatch();
    // The square covers matrix (1..2, 1..2): fill every other cell of the box.
    SetStack(1, {});
    PlayerState& state = Player(1);
    for (int r = 0; r < 4; ++r)
      for (int j = 0; j < 4; ++j)
        if (NormalShapes[0].Cells[r][j] == 0) state.LockedLayer.Cells[r][4 + j] = blockValue;
    state.CompositeLayer = state.LockedLayer;
    state.NextPiece = NormalShapes[0];
    EXPECT_EQ(SpawnPiece(1), 0) << "block value " << blockValue;
    EXPECT_EQ(state.ToppedOut, 0) << "block value " << blockValue;
    for (int r = 0; r < 4; ++r)
      for (int j = 0; j < 4; ++j)
        EXPECT_EQ(state.CompositeLayer.Cells[r][4 + j], NormalShapes[0].Cells[r][j] ? 1 : blockValue);
    EXPECT_TRUE(MatchInvariantsHold());
  }
}

TEST(Spawn, AStartRowBlockUnderAPieceCellIsAnOverlap) {
  StartMatch();
  SetStack(1, {});
  PlayerState& state = Player(1);
  state.LockedLayer.Cells[2][5] = CellStartBlock;  // under matrix cell (2, 1) of the square
  state.CompositeLayer = state.LockedLayer;
  state.NextPiece = NormalShapes[0];
  EXPECT_EQ(SpawnPiece(1), 1);
  EXPECT_EQ(state.ToppedOut, 1);
  EXPECT_EQ(state.CompositeLayer.Cells[2][5], CellStartBlock + 1);
}

TEST(Spawn, AttackPiecesEnterOneSpawnLaterAndRunAsLongAsPendingAttack) {
  StartMatch();
  PlayerState& state = Player(2);
  ASSERT_TRUE(IsShapeOf(state.NextPiece, NormalShapes));
  state.PendingAttack = 2;
  struct Expected {
    bool currentIsAttack, nextIsAttack;
    int pendingAfter;
  };
  // The next piece dealt before the attack arrived stays normal; two attack pieces follow.
  const Expected spawns[] = {
      {false, true, 1}, {true, true, 0}, {true, false, 0}, {false, false, 0},
  };
  for (const Expected& spawn : spawns) {
    SetStack(2, {});
    ASSERT_EQ(SpawnPiece(2), 0);
    EXPECT_EQ(IsShapeOf(state.CurrentPiece, AttackShapes), spawn.currentIsAttack);
    EXPECT_EQ(IsShapeOf(state.NextPiece, AttackShapes), spawn.nextIsAttack);
    EXPECT_EQ(state.PendingAttack, spawn.pendingAfter);
  }
}

TEST(Spawn, AnAttackRaisedDuringARunLengthensIt) {
  StartMatch();
  PlayerState& state = Player(1);
  state.PendingAttack = 1;
  int attackPiecesDealt = 0;
  for (int spawn = 0; spawn < 6; ++spawn) {
    if (spawn == 1) state.PendingAttack += 2;  // the opponent clears three rows meanwhile
    SetStack(1, {});
    ASSERT_EQ(SpawnPiece(1), 0);
    if (IsShapeOf(state.NextPiece, AttackShapes)) ++attackPiecesDealt;
  }
  EXPECT_EQ(attackPiecesDealt, 3);
  EXPECT_EQ(state.PendingAttack, 0);
}
}  // namespace

namespace {
TEST(DealClock, LoggedReadsGivenBackDealTheSamePiecesFromTheSameGeneratorState) {
  StartMatch();
  MersenneState start{};
  SaveRandomState(&start);
  StartDealClockLog();
  PieceMatrix live[12];
  for (int deal = 0; deal < 12; ++deal) {
    DealClock.LiveNow += 7 * deal + 1;  // the clock moves between deals as in play
    GenerateNextPiece(1 + deal % 2);
    live[deal] = Player(1 + deal % 2).NextPiece;
  }
  ASSERT_EQ(DealClock.Count, 12);
  const DealClockState logged = DealClock;
  static DealClockLog loggedValues;  // a quarter of a megabyte: kept off the stack
  loggedValues = ClockLog;

  LoadRandomState(&start);
  DealClock.LiveNow = 5;  // the given values are dealt, whatever the frame's clock
  GiveDealClockValues(loggedValues.Reads, logged.Count);
  for (int deal = 0; deal < 12; ++deal) {
    GenerateNextPiece(1 + deal % 2);
    EXPECT_TRUE(SameMatrix(Player(1 + deal % 2).NextPiece, live[deal])) << "deal " << deal;
  }
  EXPECT_TRUE(CallsOf(KitOp::NowMilliseconds).empty()) << "no deal reads the kit's clock";
  EXPECT_EQ(DealClock.Overflowed, 0);
  GenerateNextPiece(1);  // one deal more than the log holds
  EXPECT_EQ(DealClock.Overflowed, 1);
}
}  // namespace
