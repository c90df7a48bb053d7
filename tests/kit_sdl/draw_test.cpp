// Drawing through the real SDL backend, read back from the back buffer: blend equations,
// transparency, rotation, mirroring, rectangles, lines and text.
#include <cmath>

#include "kit/sdl/backend.h"
#include "kit/sdl/raster.h"
#include "tests/kit_sdl/kit_fixture.h"

namespace {
constexpr double kQuarterTurn = 1.5707963267948966;

uint32_t Rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// What a draw of src over dst with the effective strength a (0..1) must give in each mode.
uint32_t Blended(int mode, double a, uint32_t dst, uint32_t src) {
  auto channel = [&](int d, int s) {
    double v = mode == BlendAdd ? d + s * a : s * a + d * (1.0 - a);
    return int(std::lround(std::fmin(v, 255.0)));
  };
  return Rgb(channel(RedOf(dst), RedOf(src)), channel(GreenOf(dst), GreenOf(src)),
             channel(BlueOf(dst), BlueOf(src)));
}

std::vector<uint32_t> Solid(int w, int h, uint32_t argb) {
  return std::vector<uint32_t>(size_t(w) * size_t(h), argb);
}

struct BlendCase {
  int Mode;
  int Amount;
  uint32_t Dst;
  uint32_t Src;
};

const BlendCase BlendCases[] = {
    {BlendNone, 255, 0xc86432, 0x0adc82},  {BlendNone, 77, 0xc86432, 0x0adc82},
    {BlendAlpha, 77, 0xc86432, 0x0adc82},  {BlendAlpha, 200, 0x102030, 0xf0e0d0},
    {BlendAlpha, 255, 0xc86432, 0x0adc82}, {BlendAlpha, 0, 0xc86432, 0x0adc82},
    {BlendAlpha, 1, 0x000000, 0xffffff},   {BlendAdd, 200, 0xc86432, 0x64dc1e},
    {BlendAdd, 128, 0x102030, 0x405060},   {BlendAdd, 0, 0xc86432, 0x64dc1e},
    {BlendAdd, 255, 0xffffff, 0xffffff},
};

double StrengthOf(const BlendCase& c) { return c.Mode == BlendNone ? 1.0 : c.Amount / 255.0; }
}  // namespace

TEST_F(KitTest, RectanglesFollowEachBlendEquation) {
  for (const BlendCase& c : BlendCases) {
    Fill(c.Dst);
    SetBlend(c.Mode, c.Amount);
    DrawRectangle(10, 10, 20, 20, c.Src, 1);
    EXPECT_TRUE(ColorNear(Pixel(15, 15), Blended(c.Mode, StrengthOf(c), c.Dst, c.Src)))
        << "mode " << c.Mode << " amount " << c.Amount;
  }
}

TEST_F(KitTest, ImagesLinesAndTextFollowEachBlendEquation) {
  for (const BlendCase& c : BlendCases) {
    int solid = LoadImage(
        WritePng(PathOf("c.png"), 8, 8, Solid(8, 8, 0xff000000u | c.Src), false).c_str(), 0);
    ASSERT_GT(solid, 0);
    uint32_t expected = Blended(c.Mode, StrengthOf(c), c.Dst, c.Src);
    for (int transparent = 0; transparent < 2; ++transparent) {
      Fill(c.Dst);
      SetBlend(c.Mode, c.Amount);
      EXPECT_EQ(DrawImage(100, 100, solid, transparent), 0);
      EXPECT_TRUE(ColorNear(Pixel(104, 104), expected)) << "image, mode " << c.Mode;
      Fill(c.Dst);
      SetBlend(c.Mode, c.Amount);
      EXPECT_EQ(DrawImageRotated(200, 200, 1.0, 0.7, solid, transparent, 0), 0);
      EXPECT_TRUE(ColorNear(Pixel(200, 200), expected)) << "rotated image, mode " << c.Mode;
    }
    Fill(c.Dst);
    SetBlend(c.Mode, c.Amount);
    DrawLineSegment(10, 30, 50, 30, c.Src, 1);
    EXPECT_TRUE(ColorNear(Pixel(30, 30), expected)) << "line, mode " << c.Mode;
  }
}

TEST_F(KitTest, TransparentUsesTheImagesAlphaAndOpaqueIgnoresIt) {
  // Columns of alpha 0, 64, 128, 255 over the same colour.
  const int alphas[] = {0, 64, 128, 255};
  std::vector<uint32_t> pixels;
  for (int a : alphas) pixels.push_back(uint32_t(a) << 24 | 0x20c040u);
  int image = LoadImage(WritePng(PathOf("alpha.png"), 4, 1, pixels, true).c_str(), 0);
  ASSERT_GT(image, 0);
  const uint32_t dst = 0x8040f0;
  struct Case {
    int Mode, Amount;
  } cases[] = {{BlendNone, 255}, {BlendAlpha, 128}, {BlendAdd, 200}};
  for (const Case& c : cases) {
    double strength = c.Mode == BlendNone ? 1.0 : c.Amount / 255.0;
    Fill(dst);
    SetBlend(c.Mode, c.Amount);
    DrawImage(10, 10, image, 1);
    DrawImage(10, 20, image, 0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(ColorNear(Pixel(10 + i, 10), Blended(c.Mode, strength * alphas[i] / 255.0, dst, 0x20c040), 2))
          << "transparent, mode " << c.Mode << " alpha " << alphas[i];
      EXPECT_TRUE(ColorNear(Pixel(10 + i, 20), Blended(c.Mode, strength, dst, 0x20c040)))
          << "opaque, mode " << c.Mode << " alpha " << alphas[i];
    }
  }
}

TEST_F(KitTest, TransparentSkipsPureBlackOfAnImageWithoutAlpha) {
  std::vector<uint32_t> pixels = {0xff000000u, 0xffff0000u, 0xff000000u, 0xff010000u};
  int image = LoadImage(WritePng(PathOf("keyed.png"), 4, 1, pixels, false).c_str(), 0);
  ASSERT_GT(image, 0);
  Fill(0x3366aa);
  DrawImage(10, 10, image, 1);
  DrawImage(10, 20, image, 0);
  DrawImageRotated(52, 30, 1.0, 0.0, image, 1, 0);  // covers x 50..53 of row 29
  EXPECT_EQ(Pixel(10, 10), 0x3366aau);
  EXPECT_EQ(Pixel(11, 10), 0xff0000u);
  EXPECT_EQ(Pixel(12, 10), 0x3366aau);
  EXPECT_EQ(Pixel(13, 10), 0x010000u) << "only pure black is skipped";
  EXPECT_EQ(Pixel(10, 20), 0x000000u);
  EXPECT_EQ(Pixel(12, 20), 0x000000u);
  EXPECT_EQ(Pixel(50, 29), 0x3366aau);
  EXPECT_EQ(Pixel(51, 29), 0xff0000u);
  // Blending with the black skipped: the red pixel is half drawn, the black ones not at all.
  Fill(0x000080);
  SetBlend(BlendAlpha, 128);
  DrawImage(10, 10, image, 1);
  EXPECT_EQ(Pixel(10, 10), 0x000080u);
  EXPECT_TRUE(ColorNear(Pixel(11, 10), Blended(BlendAlpha, 128 / 255.0, 0x000080, 0xff0000)));
}

TEST_F(KitTest, RotationIsClockwiseAboutTheCentreAndScaled) {
  // Left half blue, right half red: a quarter turn clockwise brings the red end below the centre.
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) pixels.push_back(x < 20 ? 0xff0000ffu : 0xffff0000u);
  int image = LoadImage(WritePng(PathOf("bar.png"), 40, 10, pixels, false).c_str(), 0);
  ASSERT_GT(image, 0);
  DrawImageRotated(200, 200, 1.0, kQuarterTurn, image, 0, 0);
  EXPECT_EQ(Pixel(200, 215), 0xff0000u);
  EXPECT_EQ(Pixel(200, 185), 0x0000ffu);
  EXPECT_EQ(Pixel(215, 200), 0x000000u) << "the bar now stands upright";
  ClearFrame();
  DrawImageRotated(200, 200, 2.0, kQuarterTurn, image, 0, 0);
  EXPECT_EQ(Pixel(200, 235), 0xff0000u);
  EXPECT_EQ(Pixel(200, 165), 0x0000ffu);
  EXPECT_EQ(Pixel(200, 245), 0x000000u) << "twice as long: 80 pixels";
  ClearFrame();
  DrawImageRotated(200, 200, 1.0, 0.0, image, 0, 1);
  EXPECT_EQ(Pixel(185, 200), 0xff0000u) << "mirrored: red on the left";
  EXPECT_EQ(Pixel(215, 200), 0x0000ffu);
  ClearFrame();
  DrawImageRotated(200, 200, 1.0, 0.0, image, 0, 0);
  EXPECT_EQ(Pixel(180, 195), 0x0000ffu) << "unturned, the top left sits at the centre less half";
  EXPECT_EQ(Pixel(219, 204), 0xff0000u);
  EXPECT_EQ(Pixel(179, 195), 0x000000u);
  EXPECT_EQ(Pixel(220, 204), 0x000000u);
}

TEST_F(KitTest, ImagePartsCanBeMirroredAndAreCutToTheImage) {
  std::vector<uint32_t> pixels = {0xff110000u, 0xff220000u, 0xff330000u, 0xff440000u};
  int image = LoadImage(WritePng(PathOf("row.png"), 4, 1, pixels, false).c_str(), 0);
  ASSERT_GT(image, 0);
  Fill(0x0000ff);
  DrawImagePart(100, 100, 1, 0, 3, 1, image, 0, 0);
  DrawImagePart(100, 101, 1, 0, 3, 1, image, 0, 1);
  DrawImagePart(100, 102, -1, 0, 3, 1, image, 0, 0);
  DrawImagePart(100, 103, -1, 0, 3, 1, image, 0, 1);
  const uint32_t expected[4][4] = {
      {0x220000, 0x330000, 0x440000, 0x0000ff},
      {0x440000, 0x330000, 0x220000, 0x0000ff},
      {0x0000ff, 0x110000, 0x220000, 0x0000ff},  // the column left of the image is not drawn
      {0x220000, 0x110000, 0x0000ff, 0x0000ff},
  };
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(Pixel(100 + x, 100 + row), expected[row][x]) << "row " << row << " x " << x;
}

TEST_F(KitTest, RectanglesAreHalfOpenWithCornersInAnyOrder) {
  const uint32_t white = MakeColor(255, 255, 255);
  struct Case {
    int X1, Y1, X2, Y2;
  } cases[] = {{10, 20, 14, 23}, {14, 23, 10, 20}, {14, 20, 10, 23}};
  for (const Case& c : cases) {
    ClearFrame();
    DrawRectangle(c.X1, c.Y1, c.X2, c.Y2, white, 1);
    for (int y = 18; y < 26; ++y)
      for (int x = 8; x < 16; ++x) {
        bool inside = x >= 10 && x < 14 && y >= 20 && y < 23;
        EXPECT_EQ(Pixel(x, y), inside ? 0xffffffu : 0u) << x << "," << y;
      }
  }
  // A border is one pixel wide, inside the same half-open bounds; blended, each pixel once.
  Fill(0x000000);
  SetBlend(BlendAlpha, 128);
  DrawRectangle(30, 30, 36, 35, white, 0);
  uint32_t edge = Pixel(33, 30);
  EXPECT_TRUE(ColorNear(edge, Blended(BlendAlpha, 128 / 255.0, 0, 0xffffff)));
  for (int y = 28; y < 37; ++y)
    for (int x = 28; x < 38; ++x) {
      bool inBox = x >= 30 && x < 36 && y >= 30 && y < 35;
      bool border = inBox && (x == 30 || x == 35 || y == 30 || y == 34);
      EXPECT_EQ(Pixel(x, y), border ? edge : 0u) << x << "," << y;
    }
  // Empty rectangles draw nothing; huge ones are cut to the picture.
  ClearFrame();
  SetBlend(BlendNone, 255);
  DrawRectangle(50, 50, 50, 60, white, 1);
  EXPECT_EQ(Pixel(50, 55), 0u);
  DrawRectangle(-2000000000, -2000000000, 2000000000, 2000000000, white, 0);
  EXPECT_EQ(Pixel(0, 0), 0u) << "the border lies outside the picture";
  DrawRectangle(-2000000000, -2000000000, 2000000000, 2000000000, white, 1);
  EXPECT_EQ(Pixel(639, 479), 0xffffffu);
}

TEST_F(KitTest, LinesAreOnePixelWideWithoutTheirEndPixel) {
  const uint32_t white = MakeColor(255, 255, 255);
  DrawLineSegment(10, 50, 20, 50, white, 1);
  for (int x = 8; x < 23; ++x) EXPECT_EQ(Pixel(x, 50), x >= 10 && x < 20 ? 0xffffffu : 0u) << x;
  EXPECT_EQ(Pixel(15, 49), 0u);
  EXPECT_EQ(Pixel(15, 51), 0u);
  DrawLineSegment(320, 240, 300, 240, white, 1);  // leftwards, as the countdown draws it
  EXPECT_EQ(Pixel(320, 240), 0xffffffu);
  EXPECT_EQ(Pixel(301, 240), 0xffffffu);
  EXPECT_EQ(Pixel(300, 240), 0u);
  DrawLineSegment(100, 100, 105, 105, white, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Pixel(100 + i, 100 + i), 0xffffffu) << i;
  EXPECT_EQ(Pixel(105, 105), 0u);
  DrawLineSegment(-5000, 300, 5000, 300, white, 1);  // far ends are cut, the rest drawn
  EXPECT_EQ(Pixel(0, 300), 0xffffffu);
  EXPECT_EQ(Pixel(639, 300), 0xffffffu);
  EXPECT_EQ(Pixel(0, 301), 0u);
  DrawLineSegment(10, 400, 30, 400, white, 3);
  EXPECT_EQ(Pixel(20, 399), 0xffffffu);
  EXPECT_EQ(Pixel(20, 401), 0xffffffu);
  EXPECT_EQ(Pixel(20, 402), 0u);
}

TEST_F(KitTest, TextIsSixteenPixelsHighAtEightPixelPitch) {
  const uint32_t white = MakeColor(255, 255, 255);
  ASSERT_EQ(DrawTextFormatted(100, 100, white, "%s%d", "|W", 7), 0);
  // Lit pixels of each character cell stay within its 8 x 16 cell.
  int top = 1000, bottom = -1;
  for (int y = 90; y < 130; ++y)
    for (int x = 90; x < 140; ++x) {
      if (Pixel(x, y) == 0) continue;
      EXPECT_TRUE(x >= 100 && x < 124 && y >= 100 && y < 116) << x << "," << y;
      if (x < 108) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  EXPECT_GE(bottom - top + 1, 13) << "the bar fills most of the 16-pixel line";
  // The same glyph drawn twice sits exactly 8 pixels further on.
  ClearFrame();
  DrawTextFormatted(200, 200, white, "WW");
  DrawTextFormatted(200, 216, white, "W\nW");
  int lit = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t first = Pixel(200 + x, 200 + y);
      EXPECT_EQ(first, Pixel(208 + x, 200 + y)) << x << "," << y;
      EXPECT_EQ(first, Pixel(200 + x, 232 + y)) << "a new line starts 16 pixels down";
      lit += first != 0;
    }
  EXPECT_GT(lit, 20);
  // The colour given is the colour drawn.
  ClearFrame();
  DrawTextFormatted(0, 0, MakeColor(255, 0, 0), "M");
  int reddest = 0;
  const std::vector<uint32_t>& picture = Picture();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t c = picture[size_t(y) * 640 + size_t(x)];
      EXPECT_EQ(GreenOf(c) | BlueOf(c), 0);
      reddest = std::max(reddest, RedOf(c));
    }
  EXPECT_GE(reddest, 250);
}

TEST_F(KitTest, ColoursPackRedGreenBlueAndClearFrameLeavesTheBlend) {
  EXPECT_EQ(MakeColor(1, 2, 3), 0x010203u);
  EXPECT_EQ(MakeColor(256 + 5, -1, 255), 0x05ffffu);
  EXPECT_EQ(MakeColor(255, 255, 255), KitWhite);
  EXPECT_EQ(MakeColor(0, 0, 0), KitBlack);
  SetBlend(BlendAdd, 99);
  Fill(0x123456);
  SetBlend(BlendAdd, 99);
  EXPECT_EQ(ClearFrame(), 0);
  EXPECT_EQ(Pixel(320, 240), 0u);
  EXPECT_EQ(Kit.Blend, BlendAdd);
  EXPECT_EQ(Kit.BlendAmount, 99);
  SetBlend(BlendAlpha, 999);
  EXPECT_EQ(Kit.BlendAmount, 255);
  SetBlend(BlendAlpha, -4);
  EXPECT_EQ(Kit.BlendAmount, 0);
}

TEST_F(KitTest, TurnedImagesMatchAPixelByPixelReference) {
  // Every source pixel its own colour, so any pixel taken from the wrong place shows.
  const int w = 37, h = 23;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels.push_back(0xff000000u | uint32_t(x * 6 + 10) << 16 | uint32_t(y * 10 + 10) << 8 | 0x80u);
  int image = LoadImage(WritePng(PathOf("grid.png"), w, h, pixels, false).c_str(), 0);
  ASSERT_GT(image, 0);
  // Transparent: no pixel of the image is pure black, so each shows whole, but gathered and
  // blended in stretches (a row at the largest scale spans more than one).
  const struct {
    double Scale, Angle;
    int Mirrored, Transparent;
  } cases[] = {{1.0, 0.3, 0, 0}, {2.5, -1.1, 0, 0}, {0.7, 2.0, 1, 0},  {3.0, 3.0, 0, 0},
               {1.0, 4.5, 0, 0}, {1.0, 12.6, 1, 0}, {10.0, 0.2, 0, 1}, {4.0, 1.0, 1, 1}};
  for (const auto& c : cases) {
    ClearFrame();
    DrawImageRotated(300, 200, c.Scale, c.Angle, image, c.Transparent, c.Mirrored);
    const std::vector<uint32_t>& drawn = Picture();
    int compared = 0, differing = 0;
    for (int py = 100; py < 300; ++py)
      for (int px = 200; px < 400; ++px) {
        double dx = px + 0.5 - 300, dy = py + 0.5 - 200;
        double u = (c.Mirrored ? -1 : 1) * (dx * std::cos(c.Angle) + dy * std::sin(c.Angle)) / c.Scale + w / 2.0;
        double v = (-dx * std::sin(c.Angle) + dy * std::cos(c.Angle)) / c.Scale + h / 2.0;
        int sx = int(std::floor(u)), sy = int(std::floor(v));
        uint32_t expected = sx >= 0 && sx < w && sy >= 0 && sy < h ? pixels[size_t(sy * w + sx)] & 0xffffffu : 0u;
        ++compared;
        differing += drawn[size_t(py) * 640 + size_t(px)] != expected;
      }
    // Only pixel centres that fall within a hair of a source edge may round the other way.
    EXPECT_LT(differing, compared / 500)
        << "scale " << c.Scale << " angle " << c.Angle << " transparent " << c.Transparent;
  }
}

TEST_F(KitTest, TurnedImagesTakeTheSamePixelsInEveryBuildOfTheGather) {
  // Every source pixel its own colour, and an image wider than the picture's rows run, so that a
  // lane stepped one pixel wrong, a lost carry or a row taken from the wrong place shows. The
  // processor's build (eight pixels a step where it has AVX2) must give the portable loop's picture
  // exactly, whichever way the positions step.
  const int w = 301, h = 203;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels.push_back(0xff000000u | uint32_t(y) << 12 | uint32_t(x) << 1 | 1u);
  int image = LoadImage(WritePng(PathOf("unique.png"), w, h, pixels, false).c_str(), 0);
  ASSERT_GT(image, 0);
  const struct {
    double Scale, Angle;
    int Mirrored, Blend;
  } cases[] = {{1.0, 0.0, 0, BlendNone},      {1.0, 0.7, 0, BlendNone},   {1.0, -0.7, 1, BlendNone},
               {1.0, 2.4, 0, BlendNone},      {1.0, 3.9, 1, BlendNone},   {1.0, 5.5, 0, BlendNone},
               {0.37, 1.3, 0, BlendNone},     {2.9, -2.2, 1, BlendNone},  {1.0, 1e-7, 0, BlendNone},
               {1.0, kQuarterTurn, 0, BlendNone}, {1.3, 0.9, 0, BlendAlpha}, {0.8, -1.9, 1, BlendAdd}};
  for (const auto& c : cases) {
    std::vector<uint32_t> drawn[2];
    for (int plain = 0; plain < 2; ++plain) {
      RasterUsePlainGathers(plain != 0);
      ClearFrame();
      SetBlend(c.Blend, 200);
      DrawImageRotated(317, 229, c.Scale, c.Angle, image, 0, c.Mirrored);
      drawn[plain] = Picture();
    }
    RasterUsePlainGathers(false);
    int differing = 0, covered = 0;
    for (size_t i = 0; i < drawn[0].size(); ++i) {
      differing += drawn[0][i] != drawn[1][i];
      covered += drawn[1][i] != 0;
    }
    EXPECT_EQ(differing, 0) << "scale " << c.Scale << " angle " << c.Angle << " mirrored " << c.Mirrored;
    EXPECT_GT(covered, 5000) << "scale " << c.Scale << " angle " << c.Angle;
  }
}

TEST_F(KitTest, ATurnedImageKeepsItsPlaceAmongTheDrawsAroundIt) {
  // Two images of one size: white, and blue with a pure black left half (seen through when drawn
  // transparent). The white one goes first at half strength over black, then the blue one as the
  // case says: the white shows wherever the blue one leaves it, and nowhere else.
  const int side = 200;
  std::vector<uint32_t> halves = Solid(side, side, 0xff2040c0u);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side / 2; ++x) halves[size_t(y * side + x)] = 0xff000000u;
  const std::vector<uint32_t> whole = Solid(side, side, 0xffffffffu);
  int white = LoadImage(WritePng(PathOf("white.png"), side, side, whole, false).c_str(), 0);
  int blue = LoadImage(WritePng(PathOf("blue.png"), side, side, halves, false).c_str(), 0);
  ASSERT_GT(white, 0);
  ASSERT_GT(blue, 0);
  const uint32_t grey = Blended(BlendAlpha, 128 / 255.0, 0, 0xffffff);
  const uint32_t blueOnGrey = Blended(BlendAlpha, 128 / 255.0, grey, 0x2040c0);
  const uint32_t blackOnGrey = Blended(BlendAlpha, 128 / 255.0, grey, 0);
  const uint32_t blueAdded = Blended(BlendAdd, 1.0, grey, 0x2040c0);
  const struct {
    const char* Name;
    int Mode, Amount, Transparent;
    double Angle;       // of the blue one; the white one is drawn at 0
    uint32_t Middle;    // (330, 240): the blue half
    uint32_t LeftSide;  // (250, 240): the pure black half
    uint32_t Corner;    // (415, 145): the blue half, unless turned away from that corner
  } cases[] = {
      {"opaque, same place and angle", BlendNone, 255, 0, 0.0, 0x2040c0, 0x000000, 0x2040c0},
      {"opaque, another angle", BlendNone, 255, 0, 0.8, 0x2040c0, 0x000000, grey},
      {"transparent, same angle", BlendNone, 255, 1, 0.0, 0x2040c0, grey, 0x2040c0},
      {"half strength, same angle", BlendAlpha, 128, 0, 0.0, blueOnGrey, blackOnGrey, blueOnGrey},
      {"added, same angle", BlendAdd, 255, 0, 0.0, blueAdded, grey, blueAdded},
  };
  for (const auto& c : cases) {
    ClearFrame();
    SetBlend(BlendAlpha, 128);
    DrawImageRotated(320, 240, 1.0, 0.0, white, 0, 0);
    SetBlend(c.Mode, c.Amount);
    DrawImageRotated(320, 240, 1.0, c.Angle, blue, c.Transparent, 0);
    EXPECT_TRUE(ColorNear(Pixel(330, 240), c.Middle)) << c.Name;
    EXPECT_TRUE(ColorNear(Pixel(250, 240), c.LeftSide)) << c.Name;
    EXPECT_TRUE(ColorNear(Pixel(415, 145), c.Corner)) << c.Name;
  }

  // A rectangle drawn after a turned image lies over it.
  ClearFrame();
  SetBlend(BlendNone, 255);
  DrawImageRotated(320, 240, 1.0, 0.3, white, 0, 0);
  DrawRectangle(300, 220, 340, 260, 0xff0000, 1);
  EXPECT_EQ(Pixel(320, 240), 0xff0000u);
  EXPECT_EQ(Pixel(400, 240), 0xffffffu);
  // A turned image as the frame's last draw is in the window after the present.
  DrawImageRotated(320, 240, 0.5, 0.0, blue, 0, 0);
  ASSERT_EQ(PresentFrame(), 0);
  std::vector<uint32_t> shown(size_t(640) * 480, 0x777777u);
  ASSERT_EQ(ReadShownPicture(shown.data()), 0);
  EXPECT_EQ(shown[size_t(240) * 640 + 330], 0x2040c0u);
  EXPECT_EQ(shown[size_t(240) * 640 + 400], 0xffffffu);
  // Cleared after it: nothing of it is left.
  DrawImageRotated(320, 240, 1.0, 0.0, white, 0, 0);
  ClearFrame();
  EXPECT_EQ(Pixel(320, 240), 0u);
}

TEST_F(KitTest, AClearLeavesBlackWhateverTheTurnedImageAfterItLeaves) {
  const int side = 100;
  const std::vector<uint32_t> whole = Solid(side, side, 0xff30c060u);
  int image = LoadImage(WritePng(PathOf("green.png"), side, side, whole, false).c_str(), 0);
  ASSERT_GT(image, 0);
  const uint32_t halfGreen = Blended(BlendAlpha, 128 / 255.0, 0, 0x30c060);
  const struct {
    const char* Name;
    int Cx, Cy, Mode, Amount;
    double Scale, Angle;
    uint32_t Centre;  // (320, 240)
    int Lit;          // pixels of the image on the picture, about
  } cases[] = {
      {"opaque, turned", 320, 240, BlendNone, 255, 1.0, 0.5, 0x30c060, side * side},
      {"half strength", 320, 240, BlendAlpha, 128, 1.0, 0.5, halfGreen, side * side},
      {"across the left edge", 0, 240, BlendNone, 255, 1.0, 0.2, 0x000000, side * side / 2},
      {"off the picture", -500, -500, BlendNone, 255, 1.0, 0.5, 0x000000, 0},
      {"no size", 320, 240, BlendNone, 255, 0.0, 0.5, 0x000000, 0},
  };
  for (const auto& c : cases) {
    Fill(0xffffff);
    ClearFrame();
    SetBlend(c.Mode, c.Amount);
    DrawImageRotated(c.Cx, c.Cy, c.Scale, c.Angle, image, 0, 0);
    const std::vector<uint32_t>& picture = Picture();
    int lit = 0;
    for (uint32_t pixel : picture) lit += pixel != 0;
    EXPECT_TRUE(ColorNear(picture[size_t(240) * 640 + 320], c.Centre)) << c.Name;
    // Whatever the image does not cover is black: only its own pixels are lit.
    EXPECT_NEAR(lit, c.Lit, side * 2) << c.Name;
  }
}

TEST(RasterIndexed, APictureKeptByPaletteDrawsAsTheSamePictureKeptWhole) {
  // Wider than a gathered stretch, with pure black for the see-through draws. Each draw into two
  // pictures that start alike, from the pixels stored whole and from the same pixels stored as
  // indices, must leave them alike: indices of 16 bits, for more colours than a byte could index,
  // and indices of a byte, for fewer.
  const int w = 300, h = 260;
  for (int byteIndexed = 0; byteIndexed < 2; ++byteIndexed) {
    std::vector<uint32_t> whole;
    std::vector<uint32_t> palette;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> byteIndices;
    const uint32_t shades = byteIndexed ? 20u : 3u;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool black = (x / 20 + y / 20) % 5 == 0;
        const uint32_t colour = black ? 0xff000000u
                                      : 0xff000000u | uint32_t(x) / shades << 16 |
                                            uint32_t(y) / shades << 8 | 0x40u;
        whole.push_back(colour);
        size_t index = 0;
        while (index < palette.size() && palette[index] != colour) ++index;
        if (index == palette.size()) palette.push_back(colour);
        indices.push_back(uint16_t(index));
        byteIndices.push_back(uint8_t(index));
      }
    if (byteIndexed)
      ASSERT_LE(palette.size(), 256u);
    else
      ASSERT_GT(palette.size(), 256u);
    // A part of each, as the cells of a picture are.
    const int partX = 7, partY = 5, partW = w - 20, partH = h - 9;
    const size_t first = size_t(partY) * w + partX;
    const RasterSource direct{whole.data() + first, w, partW, partH, false};
    RasterSource indexed{nullptr, w, partW, partH, false, nullptr, palette.data()};
    if (byteIndexed)
      indexed.ByteIndices = byteIndices.data() + first;
    else
      indexed.Indices = indices.data() + first;
    const RasterBlend blends[] = {{0, 255}, {1, 150}, {2, 90}};
    std::vector<uint32_t> drawn[2];
    int differing = 0, drawsCompared = 0;
    auto compare = [&](const char* what, const auto& draw) {
      for (int kind = 0; kind < 2; ++kind) {
        drawn[kind].assign(size_t(640) * 480, 0x336699u);
        draw(RasterTarget{drawn[kind].data(), 640, 480}, kind == 0 ? direct : indexed);
      }
      ++drawsCompared;
      if (drawn[0] != drawn[1]) {
        ++differing;
        ADD_FAILURE() << what << (byteIndexed ? ", indices of a byte" : ", indices of 16 bits");
      }
    };
    for (const RasterBlend& blend : blends)
      for (int transparent = 0; transparent < 2; ++transparent)
        for (int mirrored = 0; mirrored < 2; ++mirrored) {
          compare("copy", [&](const RasterTarget& target, const RasterSource& source) {
            RasterCopy(target, source, -13, 200, transparent != 0, mirrored != 0, blend);
          });
          for (double angle : {0.0, 0.6, -2.5, 4.0})
            for (int plain = 0; plain < 2; ++plain) {
              RasterUsePlainGathers(plain != 0);
              compare("turned", [&](const RasterTarget& target, const RasterSource& source) {
                RasterCopyRotated(target, source, 310.0, 230.0, 1.7, angle, transparent != 0,
                                  mirrored != 0, blend, true);
              });
            }
          RasterUsePlainGathers(false);
        }
    EXPECT_EQ(differing, 0) << "of " << drawsCompared << " draws";
    // And the draws drew: the source's colours are on the picture.
    int lit = 0;
    for (uint32_t pixel : drawn[1]) lit += pixel != 0x336699u && pixel != 0;
    EXPECT_GT(lit, 50000);
  }
}

TEST_F(KitTest, ACopyOverAHeldTurnedDrawGivesThePixelsOfTheTwoDrawnOneAfterTheOther) {
  // The copy that follows a held turned draw is drawn row by row within it; each picture must be
  // the one drawn with the turned draw finished first (read back in between, which settles it).
  const int w = 300, h = 260;
  std::vector<uint32_t> turned, overlay;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) turned.push_back(0xff000000u | uint32_t(x / 10 * 8) << 16 | uint32_t(y / 10 * 9) << 8 | 0x20u);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x)
      overlay.push_back(uint32_t((x * 3 + y) % 256) << 24 | uint32_t(y) << 16 | uint32_t(x) << 8 | 0x90u);
  const int background = LoadImage(WritePng(PathOf("turned.png"), w, h, turned, false).c_str(), 0);
  const int over = LoadImage(WritePng(PathOf("over.png"), 200, 150, overlay, true).c_str(), 0);
  ASSERT_GT(background, 0);
  ASSERT_GT(over, 0);
  const struct {
    const char* Name;
    bool Clear;
    int TurnedBlend, Cx, Cy;
    double Scale, Angle;
    int CopyBlend, Amount, X, Y, Transparent, Mirrored, Part;
  } cases[] = {
      {"over a cleared turned draw", true, BlendNone, 320, 240, 1.0, 0.4, BlendAlpha, 164, 100, 80, 1, 0, 0},
      {"across the top edge", true, BlendNone, 320, 240, 1.7, -1.2, BlendAlpha, 255, 300, -60, 1, 0, 0},
      {"across the bottom edge, mirrored", false, BlendNone, 320, 240, 1.0, 2.0, BlendNone, 255, -50, 400, 1, 1, 0},
      {"a part, added", true, BlendNone, 320, 240, 1.0, 0.1, BlendAdd, 120, 20, 200, 1, 0, 1},
      {"over a blended turned draw", false, BlendAlpha, 200, 300, 0.8, 3.0, BlendAlpha, 200, 400, 300, 0, 0, 0},
      {"the turned draw off the picture", true, BlendNone, -900, -900, 1.0, 0.3, BlendAlpha, 164, 10, 10, 1, 0, 0},
      {"the turned draw in a few rows only", true, BlendNone, 320, 240, 0.2, 0.0, BlendAlpha, 164, 0, 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> drawn[2];
    for (int settledFirst = 0; settledFirst < 2; ++settledFirst) {
      SetBlend(BlendNone, 255);
      Fill(0x446688);
      if (c.Clear) ClearFrame();
      SetBlend(c.TurnedBlend, 150);
      DrawImageRotated(c.Cx, c.Cy, c.Scale, c.Angle, background, 0, 0);
      if (settledFirst) Picture();
      SetBlend(c.CopyBlend, c.Amount);
      if (c.Part)
        DrawImagePart(c.X, c.Y, 30, 20, 120, 100, over, c.Transparent, c.Mirrored);
      else if (c.Mirrored)
        DrawImagePart(c.X, c.Y, 0, 0, 200, 150, over, c.Transparent, 1);
      else
        DrawImage(c.X, c.Y, over, c.Transparent);
      drawn[settledFirst] = Picture();
    }
    EXPECT_EQ(drawn[0], drawn[1]) << c.Name;
  }
}
