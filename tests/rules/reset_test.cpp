// The match reset of the rules' variables, the match start of the screens' own, and the rebuild of
// the fields with start rows.
#include <gtest/gtest.h>

#include <cstring>

#include "input/input.h"
#include "kit/fake/fake_kit.h"
#include "kit/input.h"
#include "match/recording.h"
#include "render/render.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "tests/support/match_fixture.h"
#include "tests/support/fresh_program.h"

namespace {
// Every match variable, the rules' and the screens', away from its start value.
void ScribbleOverTheMatchVariables() {
  ::Setup.StartLevel = 7;
  ::Setup.StartRows = 4;
  ::Setup.DoubleAttack = 1;
  Match.MatchLines = 999;
  Match.MatchLevel = 77;
  Match.CountdownFrames = -5;
  Match.CountdownPrevious = -4;
  // Both players get values that differ from the ones expected after a reset, so a field the reset
  // forgets shows up as a failure. RowFlash[5], PieceRow and PieceColumn are markers of the
  // opposite kind: ResetMatch has to leave them as they are.
  for (int player = 1; player <= 2; ++player) {
    PlayerState& state = Player(player);
    state.ToppedOut = 1;
    state.PendingAttack = 9;
    state.FallCounter = 33;
    state.FallInterval = 4;
    state.LockCounter = 12;
    state.LockDelay = 11;
    state.Landed = 1;
    state.ShiftCounter = 7;
    state.ShiftDelay = 99;
    state.RotateLatch = 1;
    state.DangerFade = 200;
    state.RowFlash[5] = 17;
    state.PieceRow = 6;
    state.PieceColumn = 5;
  }
  // The 3 is what the first test later reads back as LetterAlpha, to show that ResetMatch did not
  // touch the screens' variables.
  Presentation = PresentationState{0, 9, 0, 3, 1.0};
  Menu.MenuCursor = 1;
  Menu.TitleFade = 0;
  Input.CursorLatch = Input.SideLatch = Input.DecideLatch = 1;
  Flow.FinishTimer = -120;
  Flow.BannerSlide = 0;
  Flow.BannerAlpha = 255;
  MatchScreen.TrackLoaded = 1;
}

TEST(Reset, ResetMatchPutsTheRulesVariablesBackAndLeavesTheScreensOwn) {
  StartMatch();
  ScribbleOverTheMatchVariables();
  // This is a copy, not a reference, because the reset writes into the same PlayerState. It is
  // taken after the scribble, so it holds piece row 6 and column 5.
  const PlayerState before = Player(1);

  ResetMatch();

  // The lines start at five times the start level, here 7 * 5 = 35, while the level itself starts
  // at 0 whatever the setup says. The expected 35 therefore also depends on ResetMatch keeping
  // Setup.StartLevel.
  EXPECT_EQ(Match.MatchLines, 35);
  EXPECT_EQ(Match.MatchLevel, 0);
  EXPECT_EQ(Match.CountdownFrames, 300.0);
  EXPECT_EQ(Match.CountdownPrevious, 300.0);
  for (int player = 1; player <= 2; ++player) {
    const PlayerState& state = Player(player);
    EXPECT_EQ(state.ToppedOut, 0);
    EXPECT_EQ(state.PendingAttack, 0);
    EXPECT_EQ(state.FallCounter, 0);
    EXPECT_EQ(state.FallInterval, 50);
    EXPECT_EQ(state.LockCounter, 0);
    EXPECT_EQ(state.LockDelay, 60);
    EXPECT_EQ(state.Landed, 0);
    EXPECT_EQ(state.ShiftCounter, 0);
    EXPECT_EQ(state.ShiftDelay, 10);
    EXPECT_EQ(state.RotateLatch, 0);
    EXPECT_EQ(state.DangerFade, 0);
    EXPECT_EQ(state.RowFlash[5], 17);  // flashes, fields and pieces are the field reset's
  }
  // The locked field and the current piece are compared byte for byte, since dealing and clearing
  // belong to ResetField.
  EXPECT_EQ(std::memcmp(&before.LockedLayer, &Player(1).LockedLayer, sizeof(Playfield)), 0);
  EXPECT_EQ(std::memcmp(&before.CurrentPiece, &Player(1).CurrentPiece, sizeof(PieceMatrix)), 0);
  EXPECT_EQ(before.PieceRow, Player(1).PieceRow);
  EXPECT_EQ(before.PieceColumn, Player(1).PieceColumn);
  EXPECT_EQ(::Setup.StartRows, 4);
  EXPECT_EQ(::Setup.DoubleAttack, 1);
  // The screens' match variables are the match start's, not the rules'.
  EXPECT_EQ(Presentation.LetterAlpha, 3);
  EXPECT_EQ(Menu.MenuCursor, 1);
  EXPECT_EQ(Input.DecideLatch, 1);
  EXPECT_EQ(Flow.FinishTimer, -120);
}

TEST(Reset, TheMatchStartPutsTheScreensVariablesBackAfterTheRulesResets) {
  StartMatch();
  ScribbleOverTheMatchVariables();
  MatchRecordingEnabled = 0;  // nothing of this test is saved as a replay
  BeginMatch(0);
  // The switch is a global that outlives this test, so it is turned on again before the first
  // check.
  MatchRecordingEnabled = 1;

  EXPECT_EQ(Match.MatchLines, 35);
  EXPECT_EQ(Player(2).FallCounter, 0);
  EXPECT_EQ(Presentation.CountdownHalfLength, 320.0);
  EXPECT_EQ(Presentation.CaptionBlink, 1);
  EXPECT_EQ(Presentation.LetterAlpha, 255);
  EXPECT_EQ(Presentation.ShownLevel, 0);
  EXPECT_EQ(Presentation.LevelFlash, 255);
  EXPECT_EQ(Menu.MenuCursor, 0);
  EXPECT_EQ(Menu.TitleFade, 255);
  EXPECT_EQ(Input.CursorLatch, 0);
  EXPECT_EQ(Input.SideLatch, 0);
  EXPECT_EQ(Input.DecideLatch, 0);
  EXPECT_EQ(Flow.FinishTimer, 60);
  EXPECT_EQ(Flow.BannerSlide, 240);
  EXPECT_EQ(Flow.BannerAlpha, 0);
  EXPECT_EQ(MatchScreen.TrackLoaded, 1);  // the music of a retry runs on
  // ResetMatch alone would leave the scribbled 17 in row 5, so 255 in every row shows that the
  // field resets ran as well.
  for (int row = 0; row < FieldRows; ++row) EXPECT_EQ(Player(1).RowFlash[row], 255);
  EXPECT_TRUE(MatchInvariantsHold());
}

// The random and clock calls of the trace, as (operation, argument) pairs.
std::vector<std::pair<KitOp, long long>> GeneratorCalls() {
  // A seed is made from a draw and the clock, so its argument is replaced by 0 and the expected
  // list can be written without knowing it. Clock reads stay in the list so that an unexpected one
  // breaks the comparison.
  std::vector<std::pair<KitOp, long long>> calls;
  for (const KitCall& call : Fake.Trace)
    if (call.Op == KitOp::RandomUpTo || call.Op == KitOp::SeedRandom || call.Op == KitOp::NowMilliseconds)
      calls.push_back({call.Op, call.Op == KitOp::SeedRandom ? 0 : call.Args[0]});
  return calls;
}

TEST(Reset, StartRowsDrawOneNumberPerCellThenBothDealsPlayerOneFirst) {
  struct Case {
    uint8_t on;
    int rows;
    int firstRandomRow;  // 21 when no start rows
  };
  // Start rows fill upwards from row 20, just above the floor in row 21, so 3 rows begin at 21 - 3
  // = 18 and 13 rows at 8. With the flag off, the 5 rows of the last case count for nothing.
  const Case cases[] = {{1, 3, 18}, {1, 13, 8}, {1, 0, 21}, {0, 5, 21}};
  for (const Case& c : cases) {
    StartFreshProgram();
    ::Setup.StartRowsOn = c.on;
    ::Setup.StartRows = c.rows;
    ResetMatch();
    // Cleared after ResetMatch, so the trace holds the calls of the two field resets alone.
    Fake.Trace.clear();
    ResetField(1);
    ResetField(2);

    // Each start row has ten cells between the walls: 3 rows give 30 draws per field, and 13 rows
    // give 130.
    const int cellsPerField = (21 - c.firstRandomRow) * 10;
    std::vector<std::pair<KitOp, long long>> expected;
    for (int player = 1; player <= 2; ++player) {
      for (int cell = 0; cell < cellsPerField; ++cell) expected.push_back({KitOp::RandomUpTo, 2});
      // Two deals fill the current and the next piece, at three generator calls each. With 3 start
      // rows, a field thus makes 30 + 6 = 36 calls and both fields 72.
      for (int deal = 0; deal < 2; ++deal) {
        expected.push_back({KitOp::RandomUpTo, 999});
        expected.push_back({KitOp::SeedRandom, 0});  // with the clock the screens gave: none read
        expected.push_back({KitOp::RandomUpTo, 6});
      }
    }
    // An ASSERT, because the cell loop below indexes the draws by count and would run past their
    // end if some were missing.
    ASSERT_EQ(GeneratorCalls(), expected) << "start rows " << c.rows;

    // Each draw lands in its cell, row by row, in both layers; everything else is empty or wall.
    std::vector<long long> draws;
    // The argument 2 marks a cell's draw; the deals draw with 999 and 6.
    for (const KitCall& call : CallsOf(KitOp::RandomUpTo))
      if (call.Args[0] == 2) draws.push_back(call.Result);
    for (int player = 1; player <= 2; ++player) {
      // Player two's cells follow all of player one's, so with 3 start rows they begin at draw 30.
      size_t next = size_t(player - 1) * size_t(cellsPerField);
      const PlayerState& state = Player(player);
      for (int row = 0; row < FieldRows; ++row) {
        for (int column = 0; column < FieldColumns; ++column) {
          int expectedCell = 0;
          // The wall is tested first because a wall cell uses no draw; taking one there would
          // shift every later cell.
          if (column == 0 || row == 21) expectedCell = CellWall;
          else if (row >= c.firstRandomRow) expectedCell = int(draws[next++]);
          EXPECT_EQ(state.LockedLayer.Cells[row][column], expectedCell) << row << "," << column;
        }
      }
    }
    EXPECT_TRUE(MatchInvariantsHold()) << "start rows " << c.rows;
  }
}

TEST(Reset, TheSecondFieldResetLightsEveryRowOfBothFields) {
  StartMatch();
  // The flashes are put out first, so that a 255 seen later can only come from the field resets.
  for (int player = 1; player <= 2; ++player)
    for (int& flash : Player(player).RowFlash) flash = 0;
  Presentation.LevelFlash = 0;
  ResetField(1);
  // Player one's reset alone lights nothing; the flashes of both fields wait for player two's, so
  // the order of the two calls matters.
  EXPECT_EQ(Player(1).RowFlash[10], 0);
  EXPECT_EQ(Presentation.LevelFlash, 0);
  ResetField(2);
  for (int player = 1; player <= 2; ++player)
    for (int row = 0; row < FieldRows; ++row) EXPECT_EQ(Player(player).RowFlash[row], 255);
  EXPECT_EQ(Presentation.LevelFlash, 0) << "the level flash is lit by the match start";
}

TEST(Reset, RetryAfterAPlayedMatchStartsAfresh) {
  StartMatch();
  ::Setup.StartLevel = 3;
  ::Setup.StartRowsOn = 1;
  ::Setup.StartRows = 6;
  HoldKey(KeyS, true);
  HoldKey(KeyDown, true);
  PlayFrames(600);
  // Set by hand after the play, so the reset has attacks and lines to clear however the 600 frames
  // went.
  Player(1).PendingAttack = 4;
  Player(2).PendingAttack = 7;
  Match.MatchLines = 80;

  // ResetMatch comes before the field resets: a deal takes the attack table while PendingAttack is
  // above 0, and the pieces checked below must be normal ones.
  ResetMatch();
  ResetField(1);
  ResetField(2);
  // Start level 3 gives 3 * 5 = 15, with nothing left of the 80.
  EXPECT_EQ(Match.MatchLines, 15);
  for (int player = 1; player <= 2; ++player) {
    EXPECT_EQ(Player(player).PendingAttack, 0);
    EXPECT_EQ(Player(player).ToppedOut, 0);
    EXPECT_TRUE(IsShapeOf(Player(player).CurrentPiece, NormalShapes));
    EXPECT_TRUE(IsShapeOf(Player(player).NextPiece, NormalShapes));
    // Six start rows take rows 15 to 20, so rows 0 to 14 must be empty, with no block left from
    // the match before.
    for (int row = 0; row < 15; ++row)
      for (int column = 1; column <= 10; ++column) EXPECT_EQ(Player(player).LockedLayer.Cells[row][column], 0);
  }
  EXPECT_TRUE(MatchInvariantsHold());
}
}  // namespace
