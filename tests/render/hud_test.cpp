// Attack gauges, counters, flashes and danger warnings of the match screen.
#include <string>

#include "assets/assets.h"
#include "kit/draw.h"
#include "render/render.h"
#include "rules/model.h"
#include "tests/support/drawing_fixture.h"

namespace {
const KitColor White = 0xFFFFFF;
const KitColor Red = 0xFF0000;
const KitColor Blue = 0x0000FF;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class Hud : public MatchDrawing {};

// --- attack gauges ---

TEST_F(Hud, AttackMarksGrowRightForPlayerOneAndLeftForPlayerTwo) {
  Player(1).PendingAttack = 3;
  Player(2).PendingAttack = 19;
  DrawAttackGauges();
  const auto marks = CallsOf(KitOp::DrawImage);
  // Player 1's 3 marks come first and player 2's 19 follow, which is why the second loop starts at
  // index 3.
  ASSERT_EQ(marks.size(), 22u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(marks[i].Args[0], 224 + 10 * i);
    EXPECT_EQ(marks[i].Args[1], 336);
  }
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(marks[3 + i].Args[0], 406 - 10 * i);
    EXPECT_EQ(marks[3 + i].Args[1], 96);
  }
  EXPECT_EQ(marks.back().Args[0], 226) << "player 2's 19th mark is the leftmost";
  for (const KitCall& mark : marks) {
    EXPECT_EQ(mark.Args[2], Assets.ImgAttack);
    EXPECT_EQ(mark.Args[3], 1) << "marks are drawn with transparency";
  }
  // The gauges leave the blend mode alone and are drawn in whichever one is in force.
  EXPECT_TRUE(CallsOf(KitOp::SetBlend).empty());
}

TEST_F(Hud, NoAttackMarksForZeroOrLess) {
  Player(1).PendingAttack = 0;
  Player(2).PendingAttack = -4;
  DrawAttackGauges();
  EXPECT_TRUE(CallsOf(KitOp::DrawImage).empty());
}

// --- counters ---

struct CounterCase {
  int lines, level;
  const char* shownLines;
  const char* shownLevel;
  int keptLines, keptLevel;
};

// Drawing also writes the held values back into the match, so the kept columns check the model and
// the shown columns check the digits.
TEST_F(Hud, CountersAreZeroPaddedAndHeldAtTheirLimits) {
  const CounterCase cases[] = {
      {7, 3, "0007", "03", 7, 3},
      {0, 0, "0000", "00", 0, 0},
      {9999, 99, "9999", "99", 9999, 99},
      {12345, 120, "9999", "99", 9999, 99},
      {10000, 100, "9999", "99", 9999, 99},
      {485, 97, "0485", "97", 485, 97},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines, level " + std::to_string(c.level));
    // The cases share one fixture, so the digits of the case before must be dropped or the count
    // of 6 fails.
    Fake.Trace.clear();
    Match.MatchLines = c.lines;
    Match.MatchLevel = c.level;
    DrawCounters();
    EXPECT_EQ(Match.MatchLines, c.keptLines);
    EXPECT_EQ(Match.MatchLevel, c.keptLevel);

    const auto digits = CallsOf(KitOp::DrawImage);
    // Four line digits are recorded first, then two level digits; the loops below index by that
    // order.
    ASSERT_EQ(digits.size(), 6u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(digits[i].Args[0], 304 + 8 * i);
      EXPECT_EQ(digits[i].Args[1], 200);
      // Subtracting '0' turns the expected character into a cell index: for 485 the text is
      // "0485", so i = 2 gives '8' and cell 8.
      EXPECT_EQ(digits[i].Args[2], Assets.ImgSmallNumCells[c.shownLines[i] - '0']) << i;
      EXPECT_EQ(digits[i].Args[3], 1);
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(digits[4 + i].Args[0], 304 + 16 * i);
      EXPECT_EQ(digits[4 + i].Args[1], 240);
      EXPECT_EQ(digits[4 + i].Args[2], Assets.ImgRageNumCells[c.shownLevel[i] - '0']) << i;
      EXPECT_EQ(digits[4 + i].Args[3], 1);
    }
    for (const KitCall& call : digits) {
      EXPECT_EQ(call.Blend, BlendAlpha);
      EXPECT_EQ(call.BlendAmount, 255);
    }
  }
}

// The second draw starts from values already held at the limits and must leave them there.
TEST_F(Hud, CountersStayClampedOnTheNextFrame) {
  Match.MatchLines = 12345;
  Match.MatchLevel = 120;
  DrawCounters();
  DrawCounters();
  EXPECT_EQ(Match.MatchLines, 9999);
  EXPECT_EQ(Match.MatchLevel, 99);
}

TEST_F(Hud, CaptionsAndLabelsComeFromTheirSheetRectangles) {
  SetBlend(BlendAdd, 17);  // whatever was in force before
  // The SetBlend call above is recorded as well, and would otherwise be taken for the first call
  // of DrawCounters.
  Fake.Trace.clear();
  DrawCounters();
  const auto sets = CallsOf(KitOp::SetBlend);
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets[0].Args[0], BlendAlpha);
  EXPECT_EQ(sets[0].Args[1], 255);
  EXPECT_EQ(Fake.Trace.front().Op, KitOp::SetBlend) << "the mode is set before anything is drawn";

  const auto parts = CallsOf(KitOp::DrawImagePart);
  ASSERT_EQ(parts.size(), 4u);
  // Each row gives the destination corner, the source corner, the width and height, the image and
  // two flags.
  const long long expected[4][9] = {
      {224, 288, 0, 232, 32, 24, Assets.ImgSG, 1, 0},
      {376, 136, 40, 232, 40, 24, Assets.ImgSG, 1, 0},
      {304, 192, 80, 0, 32, 8, Assets.ImgSmallNum, 1, 0},
      {308, 224, 160, 0, 40, 16, Assets.ImgRageNum, 1, 0},
  };
  for (int i = 0; i < 4; ++i)
    for (int a = 0; a < 9; ++a) EXPECT_EQ(parts[i].Args[a], expected[i][a]) << Describe(parts[i]);
}

TEST_F(Hud, ANegativeLineCountNeverPicksACellOutsideTheDigits) {
  Match.MatchLines = -5;
  Match.MatchLevel = -1;
  DrawCounters();
  // Checks that each image is one of the twenty digit cells, without fixing which digits a
  // negative count shows.
  for (const KitCall& call : CallsOf(KitOp::DrawImage)) {
    bool isDigit = false;
    for (int d = 0; d < 10; ++d)
      isDigit = isDigit || call.Args[2] == Assets.ImgSmallNumCells[d] ||
                call.Args[2] == Assets.ImgRageNumCells[d];
    EXPECT_TRUE(isDigit) << Describe(call);
  }
}

// --- row and level flashes ---

// Runs DrawFlashes once per frame for the given number of frames.
void RunFlashFrames(int frames) {
  for (int i = 0; i < frames; ++i) {
    // Moves to the next fake frame first, so the first DrawFlashes of a test is recorded in frame
    // 1.
    ClearFrame();
    DrawFlashes();
  }
}

// A bar is drawn at the current value, which then drops by 9. The 29th bar has 255 - 9 * 28 = 3,
// the next value is -6, and drawing stops.
TEST_F(Hud, AClearedBottomRowFlashesTwentyNineFramesFadingByNine) {
  Player(1).RowFlash[20] = 255;
  // Six frames more than the flash lasts, to show that nothing is drawn after it ends.
  RunFlashFrames(35);
  const auto bars = CallsOf(KitOp::DrawRectangle);
  ASSERT_EQ(bars.size(), 29u);
  for (int i = 0; i < 29; ++i) {
    const KitCall& bar = bars[i];
    EXPECT_EQ(bar.Frame, i + 1);
    EXPECT_EQ(bar.Args[0], 32);
    // A row's top edge is 32 + 16 * row, so row 20 spans 352 to 368.
    EXPECT_EQ(bar.Args[1], 352);
    EXPECT_EQ(bar.Args[2], 192);
    EXPECT_EQ(bar.Args[3], 368);
    EXPECT_EQ(bar.Args[4], White);
    EXPECT_EQ(bar.Args[5], 1);
    EXPECT_EQ(bar.Blend, BlendAlpha);
    EXPECT_EQ(bar.BlendAmount, 255 - 9 * i);
  }
  EXPECT_EQ(bars.back().BlendAmount, 3);
  EXPECT_EQ(Player(1).RowFlash[20], -6) << "the flash rests below zero until set again";
  EXPECT_EQ(Fake.Blend, BlendAlpha);
  EXPECT_EQ(Fake.BlendAmount, 255);
}

TEST_F(Hud, HiddenRowsAndTheFloorNeverFlash) {
  for (int row : {0, 1, 2, 21}) {
    Player(1).RowFlash[row] = 255;
    Player(2).RowFlash[row] = 255;
  }
  RunFlashFrames(3);
  EXPECT_TRUE(CallsOf(KitOp::DrawRectangle).empty());
  // Rows outside 3 to 20 are skipped altogether: their values are not even faded.
  for (int row : {0, 1, 2, 21}) {
    EXPECT_EQ(Player(1).RowFlash[row], 255);
    EXPECT_EQ(Player(2).RowFlash[row], 255);
  }
}

TEST_F(Hud, TwoClearedRowsFadeInStepAndPlayerTwoFlashesOnTheRight) {
  Player(2).RowFlash[3] = 255;
  Player(2).RowFlash[4] = 255;
  RunFlashFrames(2);
  const auto bars = CallsOf(KitOp::DrawRectangle);
  ASSERT_EQ(bars.size(), 4u);
  // Both rows are drawn in one frame before the next begins, so the tops alternate while the alpha
  // changes every second bar, from 255 to 246.
  const long long tops[4] = {80, 96, 80, 96};
  const int alphas[4] = {255, 255, 246, 246};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bars[i].Args[0], 448);
    EXPECT_EQ(bars[i].Args[1], tops[i]);
    EXPECT_EQ(bars[i].Args[2], 608);
    EXPECT_EQ(bars[i].Args[3], tops[i] + 16);
    EXPECT_EQ(bars[i].BlendAmount, alphas[i]);
  }
}

// The rows form the outer order and the players the inner one. Player 2's row 10 is therefore
// drawn before player 1's row 15, whose top is 32 + 16 * 15 = 272.
TEST_F(Hud, RowsFlashTopToBottomPlayerOneFirst) {
  Player(2).RowFlash[10] = 255;
  Player(1).RowFlash[10] = 100;
  Player(1).RowFlash[15] = 255;
  DrawFlashes();
  const auto bars = CallsOf(KitOp::DrawRectangle);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].Args[0], 32);
  EXPECT_EQ(bars[0].BlendAmount, 100);
  EXPECT_EQ(bars[1].Args[0], 448);
  EXPECT_EQ(bars[2].Args[1], 272);
}

// A flash starts when MatchLevel differs from ShownLevel, which is 0 at first. The alpha drops by
// 5 a frame from 255, so the 51st box has 5 and the flash ends when the value reaches 0.
TEST_F(Hud, ALevelChangeFlashesTheCountersFiftyOneFramesWithoutRestarting) {
  Match.MatchLevel = 1;
  for (int frame = 1; frame <= 70; ++frame) {
    // ShownLevel changes only when the flash ends and takes the level of that moment, so this
    // change neither restarts the fade nor causes a second flash in frames 52 to 70.
    if (frame == 20) Match.MatchLevel = 2;  // a change while the flash runs
    ClearFrame();
    DrawFlashes();
    if (frame == 50) {
      EXPECT_EQ(Presentation.ShownLevel, 0);
    }
    if (frame == 51) {
      EXPECT_EQ(Presentation.ShownLevel, 2) << "the flash ends on the level then current";
      // The fade value is refilled at the end, ready for the next level change.
      EXPECT_EQ(Presentation.LevelFlash, 255);
    }
  }
  const auto boxes = CallsOf(KitOp::DrawRectangle);
  ASSERT_EQ(boxes.size(), 51u);
  for (int i = 0; i < 51; ++i) {
    EXPECT_EQ(boxes[i].Frame, i + 1);
    EXPECT_EQ(boxes[i].Args[0], 304);
    EXPECT_EQ(boxes[i].Args[1], 192);
    EXPECT_EQ(boxes[i].Args[2], 335);
    EXPECT_EQ(boxes[i].Args[3], 255);
    EXPECT_EQ(boxes[i].Args[4], White);
    EXPECT_EQ(boxes[i].Blend, BlendAlpha);
    EXPECT_EQ(boxes[i].BlendAmount, 255 - 5 * i);
  }
  EXPECT_EQ(Fake.Blend, BlendAlpha);
  EXPECT_EQ(Fake.BlendAmount, 255);
}

TEST_F(Hud, TheNextLevelChangeFlashesAgain) {
  Match.MatchLevel = 1;
  // Exactly long enough to finish the first flash, so level 1 is the shown level when the next
  // change comes.
  RunFlashFrames(51);
  Fake.Trace.clear();
  Match.MatchLevel = 2;
  RunFlashFrames(60);
  EXPECT_EQ(CallsOf(KitOp::DrawRectangle).size(), 51u);
  EXPECT_EQ(Presentation.ShownLevel, 2);
}

// --- danger warnings ---

TEST_F(Hud, DangerWarningIsDrawnOncePerLockedBlockInTheTopTenRows) {
  PlayerState& first = Player(1);
  first.DangerFade = 100;
  first.LockedLayer.Cells[5][1] = CellBlock;
  first.LockedLayer.Cells[5][2] = CellBlock;
  first.LockedLayer.Cells[5][3] = CellBlock;
  first.LockedLayer.Cells[8][4] = CellBlock;
  first.LockedLayer.Cells[9][5] = CellStartBlock;  // start rows never warn
  first.LockedLayer.Cells[10][6] = CellBlock;      // below the top ten rows
  first.LockedLayer.Cells[4][0] = CellWall;
  DrawDangerWarnings();

  const auto pictures = CallsOf(KitOp::DrawImagePart);
  const auto bars = CallsOf(KitOp::DrawRectangle);
  ASSERT_EQ(pictures.size(), 4u);
  ASSERT_EQ(bars.size(), 4u);
  // The fade drops by 2 after the first block of a row. Row 5 draws at 100, 98 and 98, row 8 draws
  // at 98 and then lowers the fade to 96.
  const int alphas[4] = {100, 98, 98, 98};  // the fade drops once per qualifying row
  for (int i = 0; i < 4; ++i) {
    const long long picture[9] = {208, 64, 0, 272, 128, 32, Assets.ImgSG, 1, 0};
    for (int a = 0; a < 9; ++a) EXPECT_EQ(pictures[i].Args[a], picture[a]);
    EXPECT_EQ(pictures[i].Blend, BlendAdd);
    EXPECT_EQ(pictures[i].BlendAmount, alphas[i]);
    // The bar stays at 80 to 96 whichever row holds the block, so several blocks draw over the
    // same place and add up under BlendAdd.
    const long long bar[6] = {32, 80, 192, 96, Red, 1};
    for (int a = 0; a < 6; ++a) EXPECT_EQ(bars[i].Args[a], bar[a]);
    EXPECT_EQ(bars[i].Blend, BlendAdd);
    EXPECT_EQ(bars[i].BlendAmount, alphas[i]);
  }
  EXPECT_EQ(first.DangerFade, 96);
  // Player 2 has no block in the searched rows, so that fade is not stepped.
  EXPECT_EQ(Player(2).DangerFade, 0);
  EXPECT_EQ(Fake.Blend, BlendNone);
  EXPECT_EQ(Fake.BlendAmount, 255);
}

TEST_F(Hud, PlayerTwosWarningIsBlueOnTheRight) {
  Player(2).DangerFade = 40;
  // Row 0 lies above the rows that can flash, yet it counts for the warning.
  Player(2).LockedLayer.Cells[0][10] = CellBlock;
  DrawDangerWarnings();
  const auto pictures = CallsOf(KitOp::DrawImagePart);
  const auto bars = CallsOf(KitOp::DrawRectangle);
  ASSERT_EQ(pictures.size(), 1u);
  ASSERT_EQ(bars.size(), 1u);
  const long long picture[9] = {304, 80, 16, 272, 128, 32, Assets.ImgSG, 1, 0};
  for (int a = 0; a < 9; ++a) EXPECT_EQ(pictures[0].Args[a], picture[a]);
  const long long bar[6] = {448, 80, 608, 96, Blue, 1};
  for (int a = 0; a < 6; ++a) EXPECT_EQ(bars[0].Args[a], bar[a]);
  EXPECT_EQ(bars[0].BlendAmount, 40);
  EXPECT_EQ(Player(2).DangerFade, 38);
}

TEST_F(Hud, AStartRowBlockAloneDrawsNoWarningAndKeepsTheFade) {
  Player(1).DangerFade = 77;
  Player(1).LockedLayer.Cells[9][1] = CellStartBlock;
  Player(2).LockedLayer.Cells[9][1] = CellStartBlock;
  DrawDangerWarnings();
  EXPECT_TRUE(CallsOf(KitOp::DrawImagePart).empty());
  EXPECT_TRUE(CallsOf(KitOp::DrawRectangle).empty());
  EXPECT_EQ(Player(1).DangerFade, 77);
  // The blend mode is set back to none even when no warning was drawn.
  EXPECT_EQ(Fake.Blend, BlendNone);
}

// The fade is used first and stepped afterwards. It begins at 0, which is drawn once; a step that
// would leave it at zero or below refills it to 255. From there it falls by 2 to 1, since 255 - 2
// * 127 = 1, and repeats every 128 calls.
TEST_F(Hud, DangerFadeRunsASawToothThatNeverReturnsToZero) {
  // One block in one row makes the fade step once per call and draws a single bar to read it from.
  Player(2).LockedLayer.Cells[6][3] = CellBlock;
  std::vector<int> used;
  // 260 calls cover two full periods, with refills at 129 and 257.
  for (int frame = 0; frame < 260; ++frame) {
    Fake.Trace.clear();
    DrawDangerWarnings();
    const auto bars = CallsOf(KitOp::DrawRectangle);
    ASSERT_EQ(bars.size(), 1u);
    used.push_back(bars[0].BlendAmount);
  }
  EXPECT_EQ(used[0], 0);
  EXPECT_EQ(used[1], 255);
  EXPECT_EQ(used[2], 253);
  EXPECT_EQ(used[128], 1);
  EXPECT_EQ(used[129], 255);
  EXPECT_EQ(used[256], 1);
  EXPECT_EQ(used[257], 255);
  // Starts at 1 because the very first warning is drawn with the initial 0.
  for (size_t i = 1; i < used.size(); ++i) EXPECT_NE(used[i], 0) << "frame " << i;
}
}  // namespace
