// The course of a match for its picture: one sample a second of play, each with both players'
// highest stack and the attacks they sent, pairs merged once the samples are full; worked out from
// a scripted match stepped frame by frame, as a replay's re-play does.
#include <gtest/gtest.h>

#include "match/statistics.h"
#include "match/world.h"
#include "rules/options.h"
#include "tests/support/match_fixture.h"

namespace {
// Steps the match on screen one frame with no commands and adds the frame to statistics.
void StepAndAdd(MatchStatistics& statistics) {
  static MatchWorld before;  // 10 KB: kept off the stack
  before = World;
  StepMatch(World, CommandState{});
  AddFrameToStatistics(statistics, before, World);
}

// Player 1's stack of the given rows of blocks (full but for column 10, so nothing clears);
// player 2's field is left empty.
void StackOfRows(int rows) {
  static const char* const Row = "XXXXXXXXX.";
  switch (rows) {
    case 0: SetStack(1, {}); return;
    case 3: SetStack(1, {Row, Row, Row}); return;
    case 7: SetStack(1, {Row, Row, Row, Row, Row, Row, Row}); return;
    default: FAIL() << "no fixture of " << rows << " rows";
  }
}

// Keeps both falling pieces where they are: their fall counters never reach a fall.
void HoldPiecesUp() { Player(1).FallCounter = Player(2).FallCounter = 0; }

TEST(StatisticsSeries, OneSampleASecondOfPlayWithEachSecondsHighestStack) {
  StartMatch();
  SetStack(2, {});
  MatchStatistics statistics;
  // Second 1: three rows; second 2: seven rows for ten frames, then three; a few frames more.
  struct Stretch {
    int Frames, Rows;
  };
  const Stretch stretches[] = {{60, 3}, {10, 7}, {50, 3}, {5, 0}};
  for (const Stretch& stretch : stretches) {
    StackOfRows(stretch.Rows);
    for (int frame = 0; frame < stretch.Frames; ++frame) {
      HoldPiecesUp();
      StepAndAdd(statistics);
    }
  }
  const StatisticsSeries& series = statistics.Series;
  EXPECT_EQ(statistics.PlayFrames, 125);
  ASSERT_EQ(series.Count, 3) << "two whole seconds and a part";
  EXPECT_EQ(series.FramesPerSample, 60);
  EXPECT_EQ(series.FramesInLast, 5);
  EXPECT_EQ(series.Height[0][0], 3);
  EXPECT_EQ(series.Height[1][0], 7) << "a second's sample keeps its highest stack";
  EXPECT_EQ(series.Height[2][0], 0);
  for (int sample = 0; sample < 3; ++sample) EXPECT_EQ(series.Height[sample][1], 0);
  EXPECT_EQ(HighestStack(statistics, 1), 7);
  EXPECT_EQ(HighestStack(statistics, 2), 0);
}

TEST(StatisticsSeries, AClearsAttackIsCountedInTheSecondItIsSent) {
  StartMatch();
  ::Setup.DoubleAttack = 1;
  MatchStatistics statistics;
  for (int frame = 0; frame < 70; ++frame) {
    HoldPiecesUp();
    StepAndAdd(statistics);
  }
  // A double in frame 71, with double attacks: two attack pieces for player 2.
  SetStack(1, {"XXXXXXXXX.", "XXXXXXXXX."});
  PlacePiece(1, NormalShapes[6], 17, 7);  // the bar's cells in column 10, rows 17..20
  Player(1).Landed = 1;
  Player(1).LockCounter = 1000;  // it locks in the next frame
  StepAndAdd(statistics);
  ::Setup = SetupState{};
  const StatisticsSeries& series = statistics.Series;
  ASSERT_EQ(series.Count, 2);
  EXPECT_EQ(series.Sent[0][0], 0);
  EXPECT_EQ(series.Sent[1][0], 2);
  EXPECT_EQ(series.Sent[1][1], 0);
  EXPECT_EQ(statistics.Players[0].AttacksSent, 2) << "the series adds up to the figure";
}

TEST(StatisticsSeries, CountdownAndFinishFramesAreNoPartOfIt) {
  StartMatch();
  Match.CountdownFrames = 200.0;
  Match.CountdownPrevious = 201.0;
  MatchStatistics statistics;
  // A block in the danger rows all along (row 9, column 1).
  Player(1).LockedLayer.Cells[9][1] = CellBlock;
  Player(1).CompositeLayer.Cells[9][1] = CellBlock;
  for (int frame = 0; frame < 100; ++frame) StepAndAdd(statistics);
  EXPECT_EQ(statistics.PlayFrames, 0);
  EXPECT_EQ(statistics.Series.Count, 0) << "the countdown is not play";
  // A stack in the danger rows during the countdown is no time in danger either.
  EXPECT_EQ(statistics.Players[0].DangerFrames, 0);
  // Nor is the finish after a top-out.
  SkipCountdown();
  Player(2).ToppedOut = 1;
  for (int frame = 0; frame < 100; ++frame) StepAndAdd(statistics);
  EXPECT_EQ(statistics.PlayFrames, 0);
  EXPECT_EQ(statistics.Series.Count, 0) << "the finish is not play";
  EXPECT_EQ(statistics.Players[0].DangerFrames, 0);
}

// The merging alone, by length of play: samples stay between half full and full, and the peaks
// and the attacks' sums survive every merge.
TEST(StatisticsSeries, LongMatchesMergePairsOfSamplesKeepingPeaksAndSums) {
  struct Case {
    int PlayFrames;
    int Count, FramesPerSample;
  };
  const Case cases[] = {
      {1, 1, 60},
      {60, 1, 60},
      {61, 2, 60},
      {SeriesSamplesMost * 60, SeriesSamplesMost, 60},
      {SeriesSamplesMost * 60 + 1, SeriesSamplesMost / 2 + 1, 120},
      {SeriesSamplesMost * 120 + 1, SeriesSamplesMost / 2 + 1, 240},
      {216000, 225, 960},  // an hour, the most a replay holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.PlayFrames);
    StartMatch();
    SetStack(1, {});
    SetStack(2, {});
    static MatchWorld before, after;
    before = World;
    after = World;
    MatchStatistics statistics;
    const int peakFrame = c.PlayFrames / 2;
    for (int frame = 0; frame < c.PlayFrames; ++frame) {
      // One block in column 1 at row 20 - frame % 5 in player 2's field; player 1 gets a stack of
      // 12 rows in the one frame at the middle of play. Nothing locks: the pieces stay up.
      const bool peak = frame == peakFrame;
      after.Rules.Players[0].LockedLayer.Cells[9][1] = peak ? CellBlock : CellEmpty;
      for (int row = 16; row <= 20; ++row)
        after.Rules.Players[1].LockedLayer.Cells[row][1] = row == 20 - frame % 5 ? CellBlock : CellEmpty;
      AddFrameToStatistics(statistics, before, after);
    }
    const StatisticsSeries& series = statistics.Series;
    EXPECT_EQ(statistics.PlayFrames, c.PlayFrames);
    EXPECT_EQ(series.Count, c.Count);
    EXPECT_EQ(series.FramesPerSample, c.FramesPerSample);
    EXPECT_EQ((series.Count - 1) * series.FramesPerSample + series.FramesInLast, c.PlayFrames)
        << "the samples cover every frame of play once";
    EXPECT_EQ(HighestStack(statistics, 1), 12);
    int peaks = 0;
    for (int sample = 0; sample < series.Count; ++sample) peaks += series.Height[sample][0] == 12;
    EXPECT_EQ(peaks, 1);
    EXPECT_EQ(series.Height[peakFrame / series.FramesPerSample][0], 12) << "in its own sample";
    EXPECT_EQ(HighestStack(statistics, 2), c.PlayFrames >= 5 ? 5 : c.PlayFrames);
  }
}
}  // namespace
