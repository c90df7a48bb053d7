// Gravity, resting, the lock delay, both players' steps in one frame and the speed curve.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/assets.h"
#include "kit/fake/fake_kit.h"
#include "kit/input.h"
#include "tests/support/match_fixture.h"

namespace {
// The frames (from 1) in which the given sound played.
std::vector<int> FramesOfSound(int handle, int lastFrame) {
  std::vector<int> frames;
  for (int frame = 1; frame <= lastFrame; ++frame)
    for (int played : SoundsInFrame(frame))
      if (played == handle) frames.push_back(frame);
  return frames;
}

TEST(Gravity, FirstRowFallsInThe101stFrameAtLevelZero) {
  StartMatch();
  std::vector<int> fallFrames;
  int row = Player(1).PieceRow;
  for (int frame = 1; frame <= 210; ++frame) {
    PlayFrame();
    ASSERT_EQ(Player(2).PieceRow, Player(1).PieceRow);
    if (Player(1).PieceRow != row) fallFrames.push_back(frame);
    row = Player(1).PieceRow;
    ASSERT_TRUE(MatchInvariantsHold()) << "frame " << frame;
  }
  EXPECT_EQ(fallFrames, (std::vector<int>{101, 202}));
}

TEST(Gravity, FirstFrameAfterAResetStillUsesTheResetSpeed) {
  StartMatch();
  Player(1).FallCounter = 50;  // passes the reset FallInterval of 50, not level 0's 100
  PlayFrame();
  EXPECT_EQ(Player(1).PieceRow, 1);
  EXPECT_EQ(Player(1).FallCounter, 0);
  EXPECT_EQ(Player(1).FallInterval, 100);  // UpdateSpeed at the end of the frame
}

TEST(Gravity, RestingPieceLocksInIts61stRestingFrameAndShiftsKeepTheCount) {
  struct Case {
    int shiftFrame;  // 0: no shift
    int shiftKey;
    const char* what;
  };
  const Case cases[] = {
      {0, 0, "left alone"},
      {31, KeyD, "shifted right along the floor after 30 resting frames"},
      {31, KeyW, "turned in place after 30 resting frames"},
  };
  for (const Case& c : cases) {
    StartMatch();
    SetStack(1, {});
    PlacePiece(1, NormalShapes[0], 18, 3);
    const int spawnsBefore = int(CallsOf(KitOp::SeedRandom).size());
    for (int frame = 1; frame <= 61; ++frame) {
      HoldKey(c.shiftKey, frame == c.shiftFrame);
      PlayFrame();
      ASSERT_TRUE(MatchInvariantsHold()) << c.what << " frame " << frame;
      if (frame == 60) {
        EXPECT_EQ(Player(1).PieceRow, 18) << c.what << ": not locked before the 61st frame";
        EXPECT_EQ(Player(1).LockCounter, 60) << c.what;
      }
    }
    EXPECT_EQ(FramesOfSound(Assets.SeSet, 61), (std::vector<int>{1})) << c.what;
    EXPECT_EQ(FramesOfSound(Assets.SeLock, 61), (std::vector<int>{61})) << c.what;
    EXPECT_EQ(int(CallsOf(KitOp::SeedRandom).size()) - spawnsBefore, 1) << c.what;
    EXPECT_EQ(Player(1).PieceRow, 0) << c.what << ": the next piece is in play";
    EXPECT_EQ(Player(1).LockCounter, 0) << c.what;
    const int left = c.shiftKey == KeyD ? 6 : 5;  // the square locked where it last stood
    EXPECT_EQ(Player(1).LockedLayer.Cells[20][left], 1) << c.what;
    EXPECT_EQ(Player(1).LockedLayer.Cells[20][left + 1], 1) << c.what;
  }
}

TEST(Gravity, OnlyAGravityStepClearsTheLockCount) {
  StartMatch();
  SetStack(1, {"....X....."});  // a one-cell ledge under the square's left column
  PlacePiece(1, NormalShapes[0], 17, 3);
  PlayFrames(30);
  ASSERT_EQ(Player(1).LockCounter, 30);
  HoldKey(KeyD, true);
  PlayFrame();  // shifted off the ledge: room below, but FallCounter 31 is not past 100 yet
  HoldKey(KeyD, false);
  EXPECT_EQ(Player(1).PieceColumn, 4);
  EXPECT_EQ(Player(1).PieceRow, 17);
  EXPECT_EQ(Player(1).LockCounter, 30);
  PlayFrames(69);  // the 100th frame: still no fall
  EXPECT_EQ(Player(1).PieceRow, 17);
  PlayFrame();  // the 101st: a gravity step, which clears the count
  EXPECT_EQ(Player(1).PieceRow, 18);
  EXPECT_EQ(Player(1).LockCounter, 0);
}

TEST(Gravity, ComingToRestPlaysSetOnceUnlessLandedIsStillSet) {
  struct Case {
    int row;        // the square rests at row 18
    uint8_t landed;
    bool holdDown;
    bool expectSet;
    const char* what;
  };
  const Case cases[] = {
      {17, 0, true, true, "brought to rest by a down step: SeSet in the same frame"},
      {17, 1, true, true, "a down step clears Landed, so SeSet plays"},
      {18, 0, false, true, "resting from the start"},
      {18, 1, false, false, "resting from the start with the last piece's Landed still set"},
      {18, 1, true, false, "a refused down step leaves Landed set"},
  };
  for (const Case& c : cases) {
    StartMatch();
    SetStack(1, {});
    PlacePiece(1, NormalShapes[0], c.row, 3);
    Player(1).Landed = c.landed;
    HoldKey(KeyS, c.holdDown);
    PlayFrame();
    EXPECT_EQ(Player(1).PieceRow, 18) << c.what;
    EXPECT_EQ(FramesOfSound(Assets.SeSet, 1), c.expectSet ? std::vector<int>{1} : std::vector<int>{})
        << c.what;
    EXPECT_EQ(Player(1).Landed, 1) << c.what;
    EXPECT_EQ(Player(1).LockCounter, 1) << c.what;
    HoldKey(KeyS, true);
    PlayFrames(5);  // held down while resting: no lock, no second SeSet
    EXPECT_EQ(FramesOfSound(Assets.SeSet, 6).size(), c.expectSet ? 1u : 0u) << c.what;
    EXPECT_EQ(Player(1).PieceRow, 18) << c.what;
  }
}

TEST(Gravity, AGravityDropClearsLandedSoTheNextPieceSoundsItsOwnRest) {
  StartMatch();
  Match.MatchLines = 245;  // level 49: a row every 6 frames
  SetStack(1, {});
  PlacePiece(1, NormalShapes[0], 18, 3);
  Player(1).Landed = 1;
  Player(1).LockCounter = 60;
  Player(1).NextPiece = NormalShapes[0];
  PlayFrame();  // the resting square locks; the next one enters with Landed still set
  ASSERT_EQ(Player(1).PieceRow, 0);
  ASSERT_EQ(Player(1).Landed, 1);
  int restFrame = 0;
  for (int frame = 2; frame <= 200 && restFrame == 0; ++frame) {
    PlayFrame();
    if (Player(1).PieceRow == 16 && Player(1).LockCounter > 0) restFrame = frame;
  }
  ASSERT_NE(restFrame, 0) << "the second square never came to rest on the first";
  // It fell by gravity alone, and each gravity step cleared Landed: its rest sounds again.
  EXPECT_EQ(FramesOfSound(Assets.SeSet, restFrame), (std::vector<int>{restFrame}));
  EXPECT_EQ(Player(1).Landed, 1);
}

TEST(Gravity, TheLockTestRunsAlsoWhenThePieceHasRoomBelow) {
  // A count already past the delay locks the piece in this frame's step even though it was just
  // shifted off its ledge and has room below: the lock test does not ask whether it rests.
  StartMatch();
  SetStack(1, {"....X....."});
  PlacePiece(1, NormalShapes[0], 17, 3);  // the square rests on the one-cell ledge
  Player(1).Landed = 1;
  Player(1).LockCounter = 61;
  Player(1).FallCounter = 61;
  Player(1).FallInterval = 100;  // level 0's: no gravity step this frame
  HoldKey(KeyD, true);
  PlayFrame();
  EXPECT_EQ(Player(1).LockedLayer.Cells[18][6], CellBlock) << "not locked where it hung";
  EXPECT_EQ(Player(1).LockedLayer.Cells[18][7], CellBlock);
  EXPECT_EQ(Player(1).LockedLayer.Cells[19][6], CellBlock);
  EXPECT_EQ(Player(1).LockedLayer.Cells[20][6], CellEmpty);
  EXPECT_EQ(FramesOfSound(Assets.SeLock, 1), (std::vector<int>{1}));
  EXPECT_EQ(Player(1).PieceRow, 0);
  EXPECT_EQ(Player(1).LockCounter, 0);
}

TEST(Gravity, BothPlayersLockInOneFramePlayerOneFirst) {
  StartMatch();
  for (int player = 1; player <= 2; ++player) {
    SetStack(player, {"XXXX..XXXX", "XXXX..XXXX"});
    PlacePiece(player, NormalShapes[0], 18, 3);
    Player(player).Landed = 1;
    Player(player).LockCounter = 60;
    Player(player).FallCounter = 60;
    Player(player).NextPiece = NormalShapes[6];
  }
  const int linesBefore = Match.MatchLines;
  PlayFrame();
  EXPECT_EQ(Match.MatchLines, linesBefore + 4);
  // Player 1's double reached player 2 before player 2's deal in this frame ...
  EXPECT_TRUE(IsShapeOf(Player(2).NextPiece, AttackShapes));
  EXPECT_EQ(Player(2).PendingAttack, 0);
  // ... while player 2's double waits for player 1's next spawn.
  EXPECT_TRUE(IsShapeOf(Player(1).NextPiece, NormalShapes));
  EXPECT_EQ(Player(1).PendingAttack, 1);
  EXPECT_EQ(SoundsInFrame(1), (std::vector<int>{Assets.SeBanish, Assets.SeVanish, Assets.SeLock,
                                                 Assets.SeBanish, Assets.SeVanish, Assets.SeLock}));
  EXPECT_TRUE(MatchInvariantsHold());
}

TEST(Gravity, BothPlayersCanTopOutInOneFrameAndPlayThenStops) {
  StartMatch();
  for (int player = 1; player <= 2; ++player) {
    SetStack(player, {});
    Player(player).LockedLayer.Cells[3][5] = CellBlock;  // inside the spawn box
    Player(player).LockedLayer.Cells[3][6] = CellBlock;
    Player(player).LockedLayer.Cells[3][7] = CellBlock;
    PlacePiece(player, NormalShapes[0], 18, 3);
    Player(player).Landed = 1;
    Player(player).LockCounter = 60;
    Player(player).NextPiece = NormalShapes[6];  // its last cell meets the block at row 3
  }
  PlayFrame();
  EXPECT_EQ(Player(1).ToppedOut, 1);
  EXPECT_EQ(Player(2).ToppedOut, 1);
  EXPECT_EQ(Player(1).CompositeLayer.Cells[3][6], 2);
  EXPECT_EQ(FramesOfSound(Assets.SeLock, 1).size(), 2u);
  ASSERT_TRUE(MatchInvariantsHold());
  const MatchState frozen = Match;
  HoldKey(KeyS, true);
  HoldKey(KeyLeft, true);
  PlayFrames(200);
  EXPECT_EQ(std::memcmp(&frozen.Players[0].CompositeLayer, &Match.Players[0].CompositeLayer,
                        sizeof(Playfield)), 0);
  EXPECT_EQ(std::memcmp(&frozen.Players[1].CompositeLayer, &Match.Players[1].CompositeLayer,
                        sizeof(Playfield)), 0);
  EXPECT_EQ(Match.Players[0].PieceRow, frozen.Players[0].PieceRow);
  EXPECT_TRUE(MatchInvariantsHold());
}

TEST(Speed, UpdateSpeedFollowsTheLevelTable) {
  struct Case {
    int level, fallInterval, lockDelay, storedLevel;
  };
  const Case cases[] = {
      {0, 100, 60, 0},  {10, 80, 60, 10}, {25, 50, 60, 25},  {47, 6, 60, 47},  {48, 5, 60, 48},
      {49, 5, 60, 49},  {50, 60, 60, 50}, {51, 48, 59, 51},  {52, 36, 58, 52}, {53, 24, 57, 53},
      {54, 12, 56, 54}, {55, 4, 55, 55},  {60, 4, 50, 60},   {99, 4, 11, 99},  {120, 4, 11, 99},
      {-3, 100, 60, 0},
  };
  for (const Case& c : cases) {
    StartMatch();
    Match.MatchLevel = c.level;
    UpdateSpeed();
    for (int player = 1; player <= 2; ++player) {
      EXPECT_EQ(Player(player).FallInterval, c.fallInterval) << "level " << c.level;
      EXPECT_EQ(Player(player).LockDelay, c.lockDelay) << "level " << c.level;
    }
    EXPECT_EQ(Match.MatchLevel, c.storedLevel) << "level " << c.level;
  }
}

TEST(Speed, BelowLevelFiftyTheLockDelayKeepsItsValue) {
  StartMatch();
  Match.MatchLevel = 60;
  UpdateSpeed();
  Match.MatchLevel = 10;
  UpdateSpeed();
  EXPECT_EQ(Player(1).FallInterval, 80);
  EXPECT_EQ(Player(1).LockDelay, 50);
  EXPECT_EQ(Player(2).LockDelay, 50);
}

TEST(Speed, ALevelReachedByAClearChangesTheSpeedFromTheNextFrame) {
  StartMatch();
  Match.MatchLines = 249;  // one line short of level 50
  SetStack(1, {"XXXX.XXXXX"});
  PlacePiece(1, NormalShapes[6], 17, 2);  // fills column 5 of rows 17..20
  Player(1).Landed = 1;
  Player(1).LockCounter = 60;
  PlayFrame();
  EXPECT_EQ(Match.MatchLines, 250);
  EXPECT_EQ(Player(1).FallInterval, 5);  // this frame still ran at level 49
  EXPECT_EQ(Player(1).LockDelay, 60);
  PlayFrame();
  EXPECT_EQ(Match.MatchLevel, 50);
  EXPECT_EQ(Player(1).FallInterval, 60);
  EXPECT_EQ(Player(2).FallInterval, 60);
}
}  // namespace
