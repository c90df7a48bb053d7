// The computer player through the real frame function: it only ever sets its side's command, it
// reacts and presses at its strength's pace, looks ahead only where the previews are shown, plays
// well at its best, and its route map leads each piece to where it chose.
#include "cpu/computer_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/placement.h"
#include "cpu/strength.h"
#include "input/input.h"
#include "app/frame_loop.h"
#include "match/world.h"
#include "rules/options.h"
#include "screens/screen_state.h"
#include "tests/support/match_fixture.h"

namespace {
// A started match whose commands come from the computer on the sides given (0: nobody presses).
void StartComputerMatch(int strength1, int strength2) {
  StartMatch();
  Input.CommandSource[0] = Input.CommandSource[1] = CommandGivenBefore;
  Commands = CommandState{};
  StartComputerPlayers(strength1, strength2);
}

struct FrameSeen {
  uint8_t Command[2];
  uint64_t Digest;
};
}  // namespace

// Whatever the computer does, the match takes from it only the command bits: the same commands
// given to the same start without a computer player give the same match, frame by frame, shared
// generator included.
TEST(ComputerPlayer, OnlyEverSetsTheCommandBits) {
  StartComputerMatch(5, 2);
  const MatchWorld start = World;
  const int32_t readsBefore = DealClock.Count;  // the deals of the match start came before
  std::vector<FrameSeen> seen;
  for (int frame = 0; frame < 3000 && Player(1).ToppedOut == 0 && Player(2).ToppedOut == 0;
       ++frame) {
    PlayFrame();
    seen.push_back({{Commands.Player[0], Commands.Player[1]}, MatchDigest()});
  }
  int pressed = 0;
  for (const FrameSeen& frame : seen) pressed += frame.Command[0] != 0 || frame.Command[1] != 0;
  ASSERT_GT(pressed, 300) << "both computer players pressed keys";
  const std::vector<int32_t> clockReads(ClockLog.Reads + readsBefore,
                                        ClockLog.Reads + DealClock.Count);

  StopComputerPlayers();
  World = start;
  GiveDealClockValues(clockReads.data(), int32_t(clockReads.size()));
  for (size_t frame = 0; frame < seen.size(); ++frame) {
    CommandState given;
    given.Player[0] = seen[frame].Command[0];
    given.Player[1] = seen[frame].Command[1];
    RunFrameWork(given);
    ASSERT_EQ(MatchDigest(), seen[frame].Digest) << "frame " << frame;
  }
}

// Each strength waits its reaction after a new piece before its first key, and no new key goes
// down sooner than its pace allows after the one before, nor later when it has keys to press: the
// closest two presses stand exactly its pace apart. Holding a key is free.
TEST(ComputerPlayer, ReactsAndPressesAtItsStrengthsPace) {
  for (int strength = StrengthLeast; strength <= StrengthMost; ++strength) {
    StartComputerMatch(strength, 0);
    const ComputerStrength& pace = Strengths[strength];
    Playfield seenLocked = Player(1).LockedLayer;
    int sinceSpawn = 0, sincePress = 1 << 20, firstKeys = 0, leastReaction = 1 << 20;
    int leastGap = 1 << 20;
    uint8_t last = 0;
    bool keyed = false;
    for (int frame = 0; frame < 4000 && Player(1).ToppedOut == 0; ++frame) {
      const bool newPiece = std::memcmp(&seenLocked, &Player(1).LockedLayer, sizeof seenLocked) != 0;
      if (newPiece || frame == 0) {
        seenLocked = Player(1).LockedLayer;
        sinceSpawn = 0;
        keyed = false;
      }
      PlayFrame();
      const uint8_t command = Commands.Player[0];
      if (command != 0 && !keyed) {
        keyed = true;
        ++firstKeys;
        leastReaction = std::min(leastReaction, sinceSpawn);
      }
      if ((command & ~last) != 0) {
        EXPECT_GE(sincePress, pace.FramesPerPress) << "strength " << strength << " frame " << frame;
        leastGap = std::min(leastGap, sincePress);
        sincePress = 0;
      }
      ++sincePress;
      ++sinceSpawn;
      last = command;
    }
    EXPECT_GT(firstKeys, 20) << "strength " << strength;
    EXPECT_EQ(leastReaction, pace.ReactionFrames) << "strength " << strength;
    EXPECT_EQ(leastGap, pace.FramesPerPress) << "strength " << strength << " presses at its pace";
  }
}

// The strengths that look ahead weigh the next piece only while the previews are shown: with them
// hidden, each new piece costs one placement list and no more.
TEST(ComputerPlayer, LooksAtTheNextPieceOnlyWhereThePreviewsAreShown) {
  struct Case {
    int Strength;
    uint8_t HideNext;
    bool WeighsNext;
  };
  for (const Case c : {Case{5, 0, true}, Case{5, 1, false}, Case{4, 0, true}, Case{3, 0, false}}) {
    StartComputerMatch(c.Strength, 0);
    ::Setup.HideNext = c.HideNext;
    SetStack(1, {});
    std::vector<Placement> found(PlacementMost);
    const int placements =
        FindPlacements(Player(1).LockedLayer, Player(1).CurrentPiece, found.data(), PlacementMost);
    const int64_t before = ComputerPlacementsScored();
    PlayFrames(20);  // the piece is thought over, not yet locked
    const int64_t scored = ComputerPlacementsScored() - before;
    if (c.WeighsNext)
      EXPECT_GT(scored, placements * 4) << "strength " << c.Strength;
    else
      EXPECT_EQ(scored, placements) << "strength " << c.Strength << " hide " << int(c.HideNext);
    ::Setup = SetupState{};
  }
}

// At its best, two computer players with attacks off keep clearing rows for minutes on end.
TEST(ComputerPlayer, TheStrongestKeepsItsFieldClear) {
  StartComputerMatch(StrengthMost, StrengthMost);
  ::Setup.AttackOff = 1;
  PlayFrames(6000);
  EXPECT_EQ(Player(1).ToppedOut, 0);
  EXPECT_EQ(Player(2).ToppedOut, 0);
  EXPECT_GE(Match.MatchLines, 40);
  ::Setup = SetupState{};
}

// Stepping always to a neighbour one step nearer, from the spawn, reaches every placement the
// search found, in exactly as many steps as its shortest path.
TEST(RouteMap, EveryPlacementIsReachedOneStepNearerEachTime) {
  StartMatch();
  SetStack(1, {"XXXX..XXXX", "XXX...XX.X", "X.......XX", "X.X.....XX", "X.X......."});
  std::vector<Placement> found(PlacementMost);
  RouteMap map;
  for (int shape = 0; shape < 14; ++shape) {
    const PieceMatrix& dealt = shape < 7 ? NormalShapes[shape] : AttackShapes[shape - 7];
    const int count = FindPlacements(Player(1).LockedLayer, dealt, found.data(), PlacementMost);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
      MapRouteTo(Player(1).LockedLayer, dealt, found[i], map);
      uint8_t path[PlacementPathMost];
      const int length = PathToPlacement(Player(1).LockedLayer, dealt, found[i], path, PlacementPathMost);
      PieceSpot spot{};
      ASSERT_EQ(StepsLeftFrom(map, spot), length) << "shape " << shape << " placement " << i;
      for (int steps = length; steps > 0; --steps) {
        const PieceSpot next[4] = {{spot.Row, spot.Column, (spot.Turns + 1) % 4},
                                   {spot.Row, spot.Column + 1, spot.Turns},
                                   {spot.Row, spot.Column - 1, spot.Turns},
                                   {spot.Row + 1, spot.Column, spot.Turns}};
        bool moved = false;
        for (const PieceSpot& to : next) {
          if (StepsLeftFrom(map, to) != steps - 1) continue;
          // The step is one the rules allow: the piece fits where it goes.
          PieceMatrix turned = dealt;
          for (int t = 0; t < to.Turns; ++t) turned = TurnedClockwise(turned);
          ASSERT_EQ(MatrixBlockedOn(Player(1).LockedLayer, turned, to.Row, to.Column), 0);
          spot = to;
          moved = true;
          break;
        }
        ASSERT_TRUE(moved) << "shape " << shape << " placement " << i << " stuck " << steps;
      }
      EXPECT_EQ(spot.Row, found[i].Row);
      EXPECT_EQ(spot.Column, found[i].Column);
      EXPECT_EQ(spot.Turns, found[i].Turns);
    }
  }
  // A spot outside the search, a blocked one and an unreachable one have no route.
  MapRouteTo(Player(1).LockedLayer, NormalShapes[0], found[0], map);
  EXPECT_EQ(StepsLeftFrom(map, PieceSpot{30, 3, 0}), -1);
  EXPECT_EQ(StepsLeftFrom(map, PieceSpot{20, 3, 0}), -1);
  EXPECT_EQ(StepsLeftFrom(map, PieceSpot{0, 3, 7}), -1);
}
