// Label text and panels over the fake kit: one draw from the label sheet per glyph, at the pen the
// advances give, in the colour nearest to the one asked for; panels from the sheet's pieces.
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/image_rects.h"
#include "kit/draw.h"
#include "render/label.h"
#include "tests/support/drawing_fixture.h"
#include "tests/support/label_reading.h"

namespace {
class Label : public MatchDrawing {};

TEST_F(Label, AColourIsShownInTheNearestOfTheSheetsColours) {
  const struct {
    KitColor Asked;
    int Ink;
  } cases[] = {
      {KitWhite, LabelInkWhite},       {LabelWhite, LabelInkWhite},         {0xffd454, LabelInkGold},
      {0xffff00, LabelInkGold},        {0x808080, LabelInkGrey},            {0xa0a0a0, LabelInkGrey},
      {0xff8000, LabelInkPlayerOne},   {LabelPlayerOne, LabelInkPlayerOne}, {0x0000ff, LabelInkPlayerTwo},
      {LabelPlayerTwo, LabelInkPlayerTwo}, {0xff0000, LabelInkRed},         {LabelRed, LabelInkRed},
  };
  for (const auto& c : cases) EXPECT_EQ(LabelInkOf(c.Asked), c.Ink) << std::hex << c.Asked;
}

// One cell per glyph, blanks and anything unprintable only moving the pen; the width drawn is the
// width measured, and the blend is the caller's.
TEST_F(Label, TextIsOneGlyphCellPerCharacterAtItsPen) {
  SetBlend(BlendAdd, 200);
  Fake.Trace.clear();
  const char text[] = "Go 2\x01!";
  const int drawn = DrawLabelText(30, 40, LabelLarge, LabelGold, text);
  EXPECT_EQ(drawn, LabelTextWidth(LabelLarge, text));
  const auto draws = CallsOf(KitOp::DrawImagePart);
  ASSERT_EQ(draws.size(), 4u) << "G, o, 2 and !: the blank and the unprintable draw nothing";
  const char shown[4] = {'G', 'o', '2', '!'};
  const int advance[4] = {0, LabelGlyphAdvance[1]['G' - 32],
                          LabelGlyphAdvance[1]['o' - 32] + LabelGlyphAdvance[1][0],
                          LabelGlyphAdvance[1]['2' - 32] + LabelGlyphAdvance[1][0]};
  int pen = 30;
  for (int i = 0; i < 4; ++i) {
    pen += advance[i];
    const ImageRect cell = LabelGlyphCell(LabelLarge, LabelInkGold, shown[i]);
    EXPECT_EQ(draws[i].Args[0], pen) << shown[i];
    EXPECT_EQ(draws[i].Args[1], 40);
    EXPECT_EQ(draws[i].Args[2], cell.X);
    EXPECT_EQ(draws[i].Args[3], cell.Y);
    EXPECT_EQ(draws[i].Args[4], cell.W);
    EXPECT_EQ(draws[i].Args[5], cell.H);
    EXPECT_EQ(draws[i].Args[6], Assets.ImgBgmString);
    EXPECT_EQ(draws[i].Args[7], 1) << "drawn by the glyph's alpha";
    EXPECT_EQ(draws[i].Blend, BlendAdd);
  }
  const std::vector<LabelRun> runs = LabelTextsOf(Fake.Frame);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Text, "Go 2 !");
  EXPECT_TRUE(CallsOf(KitOp::SetBlend).empty());
  EXPECT_TRUE(CallsOf(KitOp::DrawTextFormatted).empty());
  EXPECT_EQ(DrawLabelText(0, 0, LabelSmall, KitWhite, nullptr), 0);
  EXPECT_EQ(LabelTextWidth(LabelSmall, nullptr), 0);
  EXPECT_EQ(LabelTextWidth(LabelSmall, ""), 2 * LabelGlyphPadX[0]);
  EXPECT_EQ(LabelTextHeight(LabelSmall), 20);
  EXPECT_EQ(LabelTextHeight(LabelLarge), 36);
}

TEST_F(Label, FormattedTextIsCutAt127Characters) {
  Fake.Trace.clear();
  const std::string long_text(200, 'x');
  DrawLabelTextFormatted(0, 0, LabelSmall, KitWhite, "%s%d", long_text.c_str(), 7);
  EXPECT_EQ(CallsOf(KitOp::DrawImagePart).size(), 127u);
  Fake.Trace.clear();
  EXPECT_EQ(DrawLabelTextFormatted(5, 6, LabelSmall, KitWhite, "Lines %d", 42),
            LabelTextWidth(LabelSmall, "Lines 42"));
  ASSERT_EQ(LabelTextsOf(Fake.Frame).size(), 1u);
  EXPECT_EQ(LabelTextsOf(Fake.Frame)[0].Text, "Lines 42");
}

// A panel is its four corners, edge pieces along its sides up to them and a fill between, drawn
// once each; it leaves the blend at BlendAlpha 255. A panel too small for its corners is a plain
// rim over the same fill.
TEST_F(Label, APanelIsItsPiecesRoundItsFill) {
  SetBlend(BlendAdd, 100);
  Fake.Trace.clear();
  const int x = 50, y = 60, w = 150, h = 100;
  DrawPanel(x, y, w, h);
  std::vector<std::vector<int>> covered(480, std::vector<int>(640, 0));
  for (const KitCall& call : CallsOf(KitOp::DrawImagePart)) {
    EXPECT_EQ(call.Args[6], Assets.ImgBgmString);
    EXPECT_EQ(call.Blend, BlendAlpha);
    EXPECT_EQ(call.BlendAmount, 255);
    for (long long py = call.Args[1]; py < call.Args[1] + call.Args[5]; ++py)
      for (long long px = call.Args[0]; px < call.Args[0] + call.Args[4]; ++px) ++covered[py][px];
  }
  const auto fills = CallsOf(KitOp::DrawRectangle);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].BlendAmount, LabelPanelFillAlpha);
  for (long long py = fills[0].Args[1]; py < fills[0].Args[3]; ++py)
    for (long long px = fills[0].Args[0]; px < fills[0].Args[2]; ++px) ++covered[py][px];
  int twice = 0, missed = 0, outside = 0;
  for (int py = 0; py < 480; ++py)
    for (int px = 0; px < 640; ++px) {
      const bool in = px >= x && px < x + w && py >= y && py < y + h;
      twice += covered[py][px] > 1;
      missed += in && covered[py][px] == 0;
      outside += !in && covered[py][px] > 0;
    }
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(Fake.Blend, BlendAlpha);
  EXPECT_EQ(Fake.BlendAmount, 255);

  Fake.Trace.clear();
  DrawPanel(10, 10, 20, 40);
  EXPECT_TRUE(CallsOf(KitOp::DrawImagePart).empty());
  EXPECT_EQ(CallsOf(KitOp::DrawRectangle).size(), 2u);
  EXPECT_EQ(Fake.BlendAmount, 255);
}
}  // namespace
