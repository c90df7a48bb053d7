// A match's statistics, worked out by re-playing it: the golden match's figures agree with what its
// replay test counted through the sounds and the counters, and each kind of frame adds what it
// should.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/replay.h"
#include "match/statistics.h"
#include "rules/options.h"
#include "tests/support/match_fixture.h"

namespace {
std::string GoldenReplay() {
  return (std::filesystem::path(__FILE__).parent_path() / "../data/golden-match.kelvaro-replay")
      .string();
}

TEST(Statistics, TheGoldenMatchAddsUpToWhatItsReplayCounted) {
  static MatchStatistics seen;
  ASSERT_EQ(ReplayStatistics(GoldenReplay().c_str(), seen), 0);
  const PlayerStatistics& first = seen.Players[0];
  const PlayerStatistics& second = seen.Players[1];
  EXPECT_EQ(seen.Frames, 4369);
  EXPECT_EQ(seen.Winner, 2) << "player 1 topped out";
  // From level 10 (50 lines) to 78 lines; 23 clears, 4 of them of several rows, none of four.
  EXPECT_EQ(first.Lines + second.Lines, 78 - 50);
  int clears = 0, multiRow = 0;
  for (const PlayerStatistics& player : seen.Players) {
    int lines = 0;
    for (int rows = 1; rows <= ClearSizesMost; ++rows) {
      clears += player.Clears[rows];
      lines += rows * player.Clears[rows];
      if (rows >= 2) multiRow += player.Clears[rows];
    }
    EXPECT_EQ(lines, player.Lines);
  }
  EXPECT_EQ(clears, 23);
  EXPECT_EQ(multiRow, 4);
  EXPECT_EQ(first.Clears[4] + second.Clears[4], 0);
  // Double attacks: the attack pieces each side was dealt, as the replay test counted them.
  EXPECT_EQ(first.AttacksReceived, 8);
  EXPECT_EQ(second.AttacksReceived, 2);
  EXPECT_EQ(first.AttacksSent, second.AttacksReceived);
  EXPECT_EQ(second.AttacksSent, first.AttacksReceived);
  EXPECT_GT(first.Pieces, 30);
  EXPECT_GT(second.Pieces, 30);
  EXPECT_GT(first.DangerFrames, 0) << "the loser's stack reached the danger rows";
  EXPECT_GT(PiecesPerMinute(seen, 1), 0.0);
}

TEST(Statistics, AFileThatCannotBeUsedIsTwo) {
  static MatchStatistics seen;
  EXPECT_EQ(ReplayStatistics("/nonexistent/kelvaro.kelvaro-replay", seen), 2);
}

// One frame's change, as a table: a lock and what it cleared, sent and left behind.
TEST(Statistics, EachLockAddsItsClearAttackAndRun) {
  struct Case {
    const char* What;
    std::initializer_list<const char*> Stack;  // player 1's, rows from the bottom
    uint8_t AttackOff, DoubleAttack;
    int Rows, Sent, CleanRun;
  };
  // The vertical bar dropped into column 10 of a stack full but for that column.
  const Case cases[] = {
      {"a single", {"XXXXXXXXX."}, 0, 0, 1, 0, 1},
      {"a double sends one", {"XXXXXXXXX.", "XXXXXXXXX."}, 0, 0, 2, 1, 1},
      {"a double with double attacks sends two", {"XXXXXXXXX.", "XXXXXXXXX."}, 0, 1, 2, 2, 1},
      {"a four sends three", {"XXXXXXXXX.", "XXXXXXXXX.", "XXXXXXXXX.", "XXXXXXXXX."}, 0, 0, 4, 3, 1},
      {"attacks off send nothing", {"XXXXXXXXX.", "XXXXXXXXX."}, 1, 0, 2, 0, 1},
      {"a hole left ends the run", {"XXXXXXXXX.", "XXXX.XXXX.", "....X....."}, 0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    StartMatch();
    ::Setup.AttackOff = c.AttackOff;
    ::Setup.DoubleAttack = c.DoubleAttack;
    SetStack(1, c.Stack);
    PlacePiece(1, NormalShapes[6], 17, 7);  // the bar's cells in column 10, rows 17..20
    Player(1).Landed = 1;
    Player(1).LockCounter = 1000;  // it locks in the next frame
    MatchStatistics statistics;
    statistics.Players[0].CleanRun = 5;
    static MatchWorld before;
    before = World;
    StepMatch(World, CommandState{});
    AddFrameToStatistics(statistics, before, World);
    EXPECT_EQ(statistics.Players[0].Pieces, 1);
    EXPECT_EQ(statistics.Players[0].Lines, c.Rows);
    EXPECT_EQ(statistics.Players[0].Clears[c.Rows], 1);
    EXPECT_EQ(statistics.Players[0].AttacksSent, c.Sent);
    EXPECT_EQ(statistics.Players[1].AttacksReceived, c.Sent);
    EXPECT_EQ(statistics.Players[0].CleanRun, c.CleanRun == 0 ? 0 : 6);
    EXPECT_EQ(statistics.Players[1].Pieces, 0);
    ::Setup = SetupState{};
  }
}
}  // namespace
