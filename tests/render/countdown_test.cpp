// The start countdown: band and line, blinking caption, start letters and the start sound.
#include <map>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "kit/draw.h"
#include "kit/sound.h"
#include "match/recording.h"
#include "render/render.h"
#include "rules/rules.h"
#include "rules/model.h"
#include "screens/screens.h"
#include "tests/support/drawing_fixture.h"

namespace {
// Adds to the drawing fixture a way to play the countdown frame by frame and then look up, by
// countdown value, which frame drew it.
class Countdown : public MatchDrawing {
 protected:
  // Drives the countdown as the match screen does, one fake frame per call; remembers the
  // CountdownFrames value of each frame.
  void RunWholeCountdown() {
    // CountdownPrevious trails CountdownFrames by one step, so the value -60 is still drawn before
    // the loop stops, and CountdownFrames is left at -61.
    while (Match.CountdownPrevious > -60) {
      ClearFrame();
      // Stored after ClearFrame, which moves the fake on to the frame that the calls below are
      // recorded under.
      FramesAt[Fake.Frame] = Match.CountdownFrames;
      DrawCountdown();
      // The countdown draws with alpha blending, so this checks at every value that the neutral
      // mode is back for whatever is drawn next.
      EXPECT_EQ(Fake.Blend, BlendNone) << "after countdown value " << Match.CountdownFrames;
      EXPECT_EQ(Fake.BlendAmount, 255);
      Match.CountdownPrevious = Match.CountdownFrames;
      Match.CountdownFrames -= 1;
    }
  }

  // The fake frame in which DrawCountdown ran with this CountdownFrames value.
  int FrameOf(int countdown) const {
    // Comparing a double with an int is exact here, because the values are whole numbers lowered
    // by one.
    for (const auto& [frame, value] : FramesAt)
      if (value == countdown) return frame;
    // A non-fatal failure, since the fatal assertions can't be used in a function that returns a
    // value; -1 then stands for no frame.
    ADD_FAILURE() << "countdown value " << countdown << " never drawn";
    return -1;
  }

  // Keyed by frame number, with the CountdownFrames value drawn in that frame.
  std::map<int, double> FramesAt;
};

// Recognises the caption by its destination corner (160, 144) among the partial image draws of one
// frame.
bool CaptionDrawnIn(int frame) {
  for (const KitCall& call : CallsOf(KitOp::DrawImagePart, frame))
    if (call.Args[0] == 160 && call.Args[1] == 144) return true;
  return false;
}

TEST_F(Countdown, RunsThreeHundredSixtyOneFramesAndPlaysTheStartSoundOnceAtZero) {
  RunWholeCountdown();
  // 300 down to -60 with both ends included makes 361 frames.
  EXPECT_EQ(FramesAt.size(), 361u);
  // Without a frame argument CallsOf searches the whole trace, so a second play in another frame
  // would be counted too.
  const auto plays = CallsOf(KitOp::PlaySound);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].Frame, FrameOf(0));
  EXPECT_EQ(plays[0].Args[0], Assets.SeBigen);
  EXPECT_EQ(plays[0].Args[1], PlayBackground);
  EXPECT_EQ(plays[0].Args[2], 1);
  EXPECT_EQ(Presentation.CaptionBlink, 0);
  EXPECT_EQ(Presentation.LetterAlpha, 0);
}

TEST_F(Countdown, BandAndLineShrinkTowardsTheCentre) {
  RunWholeCountdown();
  struct LineCase {
    int countdown, right, left;
  };
  // The half length is countdown / 300 * 320 and the end points are cut to whole pixels. At 1 it
  // is about 1.07, so 321.07 becomes 321 and 318.93 becomes 318; the two sides are therefore not
  // mirror images.
  const LineCase cases[] = {{300, 640, 0}, {150, 480, 160}, {1, 321, 318}, {299, 638, 1}};
  for (const LineCase& c : cases) {
    const int frame = FrameOf(c.countdown);
    const auto band = CallsOf(KitOp::DrawRectangle, frame);
    ASSERT_EQ(band.size(), 1u) << c.countdown;
    const long long box[6] = {0, 200, 640, 280, KitBlack, 1};
    for (int a = 0; a < 6; ++a) EXPECT_EQ(band[0].Args[a], box[a]);
    EXPECT_EQ(band[0].Blend, BlendAlpha);
    EXPECT_EQ(band[0].BlendAmount, 164);

    const auto lines = CallsOf(KitOp::DrawLineSegment, frame);
    // Two segments start at the centre (320, 240), the right one recorded first; the indexes below
    // rely on that order.
    ASSERT_EQ(lines.size(), 2u) << c.countdown;
    const long long right[6] = {320, 240, c.right, 240, KitWhite, 1};
    const long long left[6] = {320, 240, c.left, 240, KitWhite, 1};
    for (int a = 0; a < 6; ++a) {
      EXPECT_EQ(lines[0].Args[a], right[a]) << "countdown " << c.countdown;
      EXPECT_EQ(lines[1].Args[a], left[a]) << "countdown " << c.countdown;
    }
    EXPECT_EQ(lines[0].BlendAmount, 164);
    EXPECT_EQ(lines[1].BlendAmount, 164);
  }
  EXPECT_TRUE(CallsOf(KitOp::DrawRectangle, FrameOf(0)).empty()) << "no band once at 0";
  // The last band is drawn at value 1, so the half length keeps that value through the frames from
  // 0 to -60.
  EXPECT_DOUBLE_EQ(Presentation.CountdownHalfLength, 1.0 / 300.0 * 320.0);
}

TEST_F(Countdown, CaptionShowsUntilSixtyThenOnlyAtEvenValues) {
  RunWholeCountdown();
  for (int value = 300; value >= 60; --value)
    EXPECT_TRUE(CaptionDrawnIn(FrameOf(value))) << "countdown " << value;
  // The blink follows the parity of the countdown: 59 is blank, 58 shows the caption, 1 is blank.
  for (int value = 59; value >= 1; --value)
    EXPECT_EQ(CaptionDrawnIn(FrameOf(value)), value % 2 == 0) << "countdown " << value;
  for (int value = 0; value >= -60; --value)
    EXPECT_FALSE(CaptionDrawnIn(FrameOf(value))) << "countdown " << value;

  // 58 is the first value in the blinking stretch that shows the caption, so exactly one partial
  // image is expected.
  const auto caption = CallsOf(KitOp::DrawImagePart, FrameOf(58));
  ASSERT_EQ(caption.size(), 1u);
  const long long part[9] = {160, 144, 0, 96, 320, 96, Assets.ImgSG2, 1, 0};
  for (int a = 0; a < 9; ++a) EXPECT_EQ(caption[0].Args[a], part[a]);
  EXPECT_EQ(caption[0].Blend, BlendAlpha);
  EXPECT_EQ(caption[0].BlendAmount, 164);
}

TEST_F(Countdown, StartLettersSpreadAndFade) {
  RunWholeCountdown();
  struct LetterCase {
    int countdown;
    int x[5];
    int alpha;
  };
  // With n frames since 0, letter i stands at 160 + 63 * i + (i - 2) * n, so the middle letter
  // stays at 286. At -10 the first is at 160 - 20 = 140. Alpha is 255 - 5 * n, held at 0 from -51
  // on.
  const LetterCase cases[] = {
      {0, {160, 223, 286, 349, 412}, 255},
      {-1, {158, 222, 286, 350, 414}, 250},
      {-10, {140, 213, 286, 359, 432}, 205},
      {-50, {60, 173, 286, 399, 512}, 5},
      {-51, {58, 172, 286, 400, 514}, 0},
      {-60, {40, 163, 286, 409, 532}, 0},
  };
  for (const LetterCase& c : cases) {
    const auto letters = CallsOf(KitOp::DrawImage, FrameOf(c.countdown));
    ASSERT_EQ(letters.size(), 5u) << c.countdown;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(letters[i].Args[0], c.x[i]) << "countdown " << c.countdown << " letter " << i;
      EXPECT_EQ(letters[i].Args[1], 182);
      EXPECT_EQ(letters[i].Args[2], Assets.ImgSG2Cells[i]);
      EXPECT_EQ(letters[i].Args[3], 1);
      EXPECT_EQ(letters[i].Blend, BlendAlpha);
      EXPECT_EQ(letters[i].BlendAmount, c.alpha) << "countdown " << c.countdown;
    }
  }
  EXPECT_TRUE(CallsOf(KitOp::DrawImage, FrameOf(1)).empty()) << "no letters before 0";
  // The letters are still drawn once their alpha is 0: 61 values from 0 to -60, five letters each.
  EXPECT_EQ(CallsOf(KitOp::DrawImage).size(), 61u * 5u);
}
TEST_F(Countdown, ARetryStartsTheCountdownOverFromTheMatchReset) {
  RunWholeCountdown();
  MatchRecordingEnabled = 0;  // nothing of this test is saved as a replay
  BeginMatch(1);
  // The switch is global, so it is put back for the tests that run after this one.
  MatchRecordingEnabled = 1;
  FramesAt.clear();
  // Taken after BeginMatch, so calls made during the reset don't count towards the second run.
  const int firstRunCalls = int(Fake.Trace.size());
  RunWholeCountdown();

  // The trace was not cleared, so this total covers both runs.
  EXPECT_EQ(CallsOf(KitOp::PlaySound).size(), 2u) << "once per match";
  std::vector<KitCall> secondRun(Fake.Trace.begin() + firstRunCalls, Fake.Trace.end());
  int captions = 0, letterDraws = 0, fullAlphaLetters = 0;
  for (const KitCall& call : secondRun) {
    if (call.Op == KitOp::DrawImagePart && call.Args[0] == 160) ++captions;
    if (call.Op == KitOp::DrawImage) {
      ++letterDraws;
      if (call.BlendAmount == 255) ++fullAlphaLetters;
    }
  }
  EXPECT_EQ(captions, 241 + 29) << "300..60 every frame, then the even values 58..2";
  EXPECT_EQ(letterDraws, 61 * 5);
  // Alpha 255 occurs at value 0 alone, which gives one set of five; letters still faded from the
  // first run would give none.
  EXPECT_EQ(fullAlphaLetters, 5) << "the letters start opaque again";
}
}  // namespace
