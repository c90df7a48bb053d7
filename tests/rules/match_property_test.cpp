// Whole matches through the real rules: random input sequences and a scripted two-player match,
// with every invariant checked after every frame.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "assets/assets.h"
#include "kit/fake/fake_kit.h"
#include "kit/input.h"
#include "screens/screen_state.h"
#include "tests/support/match_fixture.h"

namespace {
struct Options {
  int startLevel;
  int startRows;
  uint8_t attackOff, doubleAttack;
};

void StartMatchWith(const Options& options) {
  StartMatch();
  ::Setup.StartLevel = options.startLevel;
  ::Setup.StartRows = options.startRows;
  ::Setup.StartRowsOn = options.startRows > 0 ? 1 : 0;
  ::Setup.AttackOff = options.attackOff;
  ::Setup.DoubleAttack = options.doubleAttack;
  ResetMatch();
  ResetField(1);
  ResetField(2);
  SkipCountdown();
  Fake.Trace.clear();
}

constexpr int PlayerKeys[2][4] = {{KeyD, KeyA, KeyS, KeyW}, {KeyRight, KeyLeft, KeyDown, KeyUp}};

TEST(MatchProperty, RandomInputNeverBreaksTheFieldOrTheCounters) {
  std::mt19937 script(20240611u);
  int topOuts = 0, linesCleared = 0;
  for (int sequence = 0; sequence < 2000; ++sequence) {
    Options options{};
    options.startLevel = int(script() % 4) == 0 ? int(script() % 100) : int(script() % 12);
    options.startRows = int(script() % 14);
    const int attackMode = int(script() % 3);
    options.attackOff = attackMode == 1;
    options.doubleAttack = attackMode == 2;
    StartMatchWith(options);
    Fake.Record = false;
    const int linesAtStart = Match.MatchLines;
    int framesAfterTopOut = 0;
    for (int frame = 1; frame <= 300 && framesAfterTopOut < 3; ++frame) {
      for (int player = 0; player < 2; ++player) {
        for (int action = 0; action < 4; ++action)
          if (script() % 4 == 0) FakeSetKey(PlayerKeys[player][action], script() % (action == 2 ? 2 : 3) == 0);
        if (script() % 16 == 0) Fake.Pads[player + 1] = int(script() % 16);
      }
      Fake.ClockStepPerFrame = 15 + int(script() % 3);
      PlayFrame();
      ASSERT_TRUE(MatchInvariantsHold()) << "sequence " << sequence << " frame " << frame;
      if (Player(1).ToppedOut || Player(2).ToppedOut) ++framesAfterTopOut;
    }
    topOuts += framesAfterTopOut > 0;
    linesCleared += Match.MatchLines - linesAtStart;
  }
  // The sequences reach the paths that matter: clears and top-outs both happen.
  EXPECT_GT(topOuts, 0);
  EXPECT_GT(linesCleared, 0);
}

// A small player for the scripted match: at each new piece it picks the column where the piece,
// as it stands, would come to rest deepest, walks there and drops.
struct ScriptedPlayer {
  int lastSpawnSerial = -1;
  int targetColumn = 3;
};

int RestingRow(int player, int column) {
  const PlayerState& state = Player(player);
  if (PieceBlocked(player, state.PieceRow, column)) return -1;
  int row = state.PieceRow;
  while (!PieceBlocked(player, row + 1, column)) ++row;
  return row;
}

void SteerScripted(int player, ScriptedPlayer& scripted, int spawnSerial) {
  const PlayerState& state = Player(player);
  const int* keys = PlayerKeys[player - 1];
  if (spawnSerial != scripted.lastSpawnSerial) {
    scripted.lastSpawnSerial = spawnSerial;
    int best = state.PieceColumn, bestRow = -1;
    for (int column = -3; column <= 9; ++column) {
      const int row = RestingRow(player, column);
      if (row > bestRow) bestRow = row, best = column;
    }
    scripted.targetColumn = best;
  }
  FakeSetKey(keys[0], state.PieceColumn < scripted.targetColumn);
  FakeSetKey(keys[1], state.PieceColumn > scripted.targetColumn);
  FakeSetKey(keys[2], state.PieceColumn == scripted.targetColumn);
  FakeSetKey(keys[3], false);
}

TEST(MatchProperty, ScriptedTwoPlayerMatchRunsFromResetToATopOut) {
  StartMatchWith({10, 5, 0, 1});
  ScriptedPlayer scripted[2];
  int spawns[2] = {0, 0};
  int frame = 0;
  int mostPending = 0;
  const int linesAtStart = Match.MatchLines;
  while (!Player(1).ToppedOut && !Player(2).ToppedOut && frame < 30000) {
    for (int player = 1; player <= 2; ++player) SteerScripted(player, scripted[player - 1], spawns[player - 1]);
    const size_t traceBefore = Fake.Trace.size();
    PlayFrame();
    ++frame;
    ASSERT_TRUE(MatchInvariantsHold()) << "frame " << frame;
    // Each lock deals exactly one piece and plays SeLock after it.
    for (size_t i = traceBefore; i < Fake.Trace.size(); ++i) {
      const KitCall& call = Fake.Trace[i];
      if (call.Op == KitOp::PlaySound && call.Args[0] == Assets.SeLock) {
        // Which player locked: the one whose piece is back at the spawn place.
        for (int player = 1; player <= 2; ++player)
          if (Player(player).PieceRow == 0 && Player(player).LockCounter == 0 && Player(player).PieceColumn == 3)
            ++spawns[player - 1];
      }
    }
    for (int player = 1; player <= 2; ++player)
      mostPending = std::max(mostPending, Player(player).PendingAttack);
    Fake.Trace.clear();
  }
  ASSERT_TRUE(Player(1).ToppedOut || Player(2).ToppedOut) << "no top-out in " << frame << " frames";
  EXPECT_GT(Match.MatchLines, linesAtStart) << "the scripted players cleared no row";
  EXPECT_GT(mostPending, 0) << "no attack was sent";

  // Play has stopped: both fields stay as they are while the latches run on.
  const MatchState atTopOut = Match;
  FakeSetKey(KeyS, true);
  FakeSetKey(KeyDown, true);
  PlayFrames(120);
  for (int player = 0; player < 2; ++player) {
    EXPECT_EQ(std::memcmp(&atTopOut.Players[player].LockedLayer, &Match.Players[player].LockedLayer,
                          sizeof(Playfield)), 0);
    EXPECT_EQ(std::memcmp(&atTopOut.Players[player].CompositeLayer, &Match.Players[player].CompositeLayer,
                          sizeof(Playfield)), 0);
  }
  EXPECT_TRUE(MatchInvariantsHold());
}
}  // namespace
