// Label text, panels and the paused label through the real SDL backend, headless, from the label
// sheet the build generated: each glyph lands where its cell says, panels join without a seam, and
// the paused window's word is large and centred.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "assets/image_rects.h"
#include "kit/draw.h"
#include "kit/image.h"
#include "kit/sdl/backend.h"
#include "kit/window.h"
#include "render/label.h"
#include "render/layout.h"

namespace {
// A caption of this test process alone: its own copy lock, apart from the game's and from the
// other tests', which ctest runs side by side.
const std::string Caption = "Kelvaro label test " + std::to_string(getpid());

uint32_t Rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
int Red(uint32_t c) { return int(c >> 16 & 255); }
int Green(uint32_t c) { return int(c >> 8 & 255); }
int Blue(uint32_t c) { return int(c & 255); }

bool Near(uint32_t a, uint32_t b, int tolerance) {
  return std::abs(Red(a) - Red(b)) <= tolerance && std::abs(Green(a) - Green(b)) <= tolerance &&
         std::abs(Blue(a) - Blue(b)) <= tolerance;
}

class LabelPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetWindowCaption(Caption.c_str());
    SetWindowed(1);
    ASSERT_EQ(KitStart(), 0);
    ASSERT_EQ(UseBackBuffer(BackBuffer), 0);
    const std::string sheet = std::string(KELVARO_ASSET_DIR) + "/gpr/bgmstring.gpr";
    Assets.ImgBgmString = LoadImage(sheet.c_str(), 0);
    ASSERT_GT(Assets.ImgBgmString, 0);
    // The sheet's own pixels, straight RGBA, to tell what each glyph must look like.
    SDL_Surface* loaded = IMG_Load(sheet.c_str());
    ASSERT_NE(loaded, nullptr);
    Sheet = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(Sheet, nullptr);
  }

  void TearDown() override {
    if (Sheet) SDL_FreeSurface(Sheet);
    KitEnd();
    Assets = AssetHandles{};
    std::error_code ignored;
    std::filesystem::remove(CopyLockPath(Caption), ignored);
  }

  // The sheet's pixel as straight red, green, blue and alpha.
  const uint8_t* SheetAt(int x, int y) const {
    return static_cast<const uint8_t*>(Sheet->pixels) + y * Sheet->pitch + x * 4;
  }

  std::vector<uint32_t> Frame() {
    std::vector<uint32_t> pixels(640 * 480);
    EXPECT_EQ(ReadBackBuffer(pixels.data()), 0);
    return pixels;
  }

  void FillFrame(uint32_t colour) {
    SetBlend(BlendNone, 255);
    DrawRectangle(0, 0, 640, 480, colour, 1);
  }

  SDL_Surface* Sheet = nullptr;
};

// Each glyph of a word is its cell of the sheet drawn by its alpha over the frame, at the pen the
// advances give, and nothing else of the frame changes. The kit's plain text is something else.
TEST_F(LabelPicture, EachGlyphIsItsCellAtItsPen) {
  const uint32_t ground = Rgb(40, 60, 80);
  for (int size : {LabelSmall, LabelLarge})
    for (KitColor colour : {LabelWhite, LabelPlayerTwo}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", colour " + std::to_string(colour));
      FillFrame(ground);
      SetBlend(BlendAlpha, 255);
      const int x = 100, y = 200;
      EXPECT_EQ(DrawLabelText(x, y, size, colour, "Hi"), LabelTextWidth(size, "Hi"));
      const std::vector<uint32_t> frame = Frame();
      const int ink = LabelInkOf(colour);
      const ImageRect cells[2] = {LabelGlyphCell(size, ink, 'H'), LabelGlyphCell(size, ink, 'i')};
      const int pens[2] = {x, x + LabelGlyphAdvance[size]['H' - LabelFirstGlyph]};
      // What the two overlapping cells give over the ground, drawn in order.
      std::vector<uint32_t> expected(640 * 480, ground);
      int lit = 0;
      for (int glyph = 0; glyph < 2; ++glyph)
        for (int dy = 0; dy < cells[glyph].H; ++dy)
          for (int dx = 0; dx < cells[glyph].W; ++dx) {
            const uint8_t* p = SheetAt(cells[glyph].X + dx, cells[glyph].Y + dy);
            uint32_t& under = expected[size_t(y + dy) * 640 + size_t(pens[glyph] + dx)];
            auto over = [&](int source, int destination) { return (source * p[3] + destination * (255 - p[3]) + 127) / 255; };
            under = Rgb(over(p[0], Red(under)), over(p[1], Green(under)), over(p[2], Blue(under)));
            lit += p[3] == 255;
          }
      EXPECT_GT(lit, 20);
      int differing = 0;
      for (size_t i = 0; i < expected.size(); ++i) differing += !Near(frame[i], expected[i], 2);
      EXPECT_EQ(differing, 0);

      FillFrame(ground);
      DrawTextFormatted(x, y, KitWhite, "Hi");
      const std::vector<uint32_t> plain = Frame();
      int unlike = 0;
      for (size_t i = 0; i < plain.size(); ++i) unlike += !Near(plain[i], frame[i], 8);
      EXPECT_GT(unlike, 20) << "the kit's plain text looks the same";
    }
}

// A panel's middle and the inside of every edge piece are one fill; its rim stands at its edges.
TEST_F(LabelPicture, APanelIsOneFillInsideItsRim) {
  const uint32_t ground = Rgb(120, 120, 120);
  FillFrame(ground);
  const int x = 150, y = 100, w = 233, h = 141;  // not whole numbers of edge pieces
  DrawPanel(x, y, w, h);
  const std::vector<uint32_t> frame = Frame();
  auto at = [&](int px, int py) { return frame[size_t(py) * 640 + size_t(px)]; };
  const uint32_t middle = at(x + w / 2, y + h / 2);
  auto blend = [](int fill, int under) {
    return (fill * LabelPanelFillAlpha + under * (255 - LabelPanelFillAlpha) + 127) / 255;
  };
  EXPECT_TRUE(Near(middle, Rgb(blend(LabelPanelFillRed, 120), blend(LabelPanelFillGreen, 120),
                               blend(LabelPanelFillBlue, 120)), 2));
  const int inside[][2] = {{x + w / 2, y + 12}, {x + w / 2, y + h - 13}, {x + 12, y + h / 2},
                           {x + w - 13, y + h / 2}, {x + w - 20, y + 12}, {x + 17, y + h - 13}};
  for (const auto& p : inside) EXPECT_TRUE(Near(at(p[0], p[1]), middle, 2)) << p[0] << "," << p[1];
  // The cyan rim on every side, the ground just outside it.
  const int rim[][2] = {{x + w / 2, y + 1}, {x + w / 2, y + h - 2}, {x + 1, y + h / 2}, {x + w - 2, y + h / 2}};
  for (const auto& p : rim) EXPECT_GT(Blue(at(p[0], p[1])), 200) << p[0] << "," << p[1];
  const int outside[][2] = {{x + w / 2, y - 1}, {x + w / 2, y + h}, {x - 1, y + h / 2}, {x + w, y + h / 2}};
  for (const auto& p : outside) EXPECT_EQ(at(p[0], p[1]), ground) << p[0] << "," << p[1];
}

// The paused window given the sheet's label where the game places it: its word stands centred
// across the picture below the fields' last row, clear of the match's fields and the counters,
// previews and gauges between them, more than twice as tall as the kit's own 16-pixel text.
TEST_F(LabelPicture, ThePausedWordIsLargeCentredAcrossAndBelowTheFields) {
  ASSERT_EQ(SetPausedLabel(Assets.ImgBgmString, LabelPaused.X, LabelPaused.Y, LabelPaused.W,
                           LabelPaused.H, LabelPausedX, LabelPausedY),
            0);
  FillFrame(Rgb(128, 128, 128));
  ASSERT_EQ(PresentFrame(), 0);
  const int seen = KitPausedPresents.load();
  auto push = [](Uint8 what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    SDL_PushEvent(&event);
  };
  push(SDL_WINDOWEVENT_FOCUS_LOST);
  std::thread desktop([&] {
    // A hang guard only: the kit shows the paused picture at once.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (KitPausedPresents.load() <= seen && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    push(SDL_WINDOWEVENT_FOCUS_GAINED);
  });
  EXPECT_EQ(PumpMessages(), 0);
  desktop.join();
  ASSERT_GT(KitPausedPresents.load(), seen) << "the kit did not show the paused picture";

  // The word's near-white letters; the dimmed frame, the plate and its coloured rim are not.
  int left = 640, right = -1, top = 480, bottom = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint32_t p = KitPixels.PausedPicture[y * 640 + x];
      if (Red(p) > 170 && Green(p) > 170 && Blue(p) > 170) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  ASSERT_GE(right, 0) << "no word shown";
  EXPECT_NEAR((left + right) / 2.0, 320, 3);
  EXPECT_GE(top, FieldTop + FieldHeightPixels) << "the word reaches into the fields' height";
  EXPECT_LT(bottom, 480);
  EXPECT_GE(bottom - top + 1, 2 * KitGlyphHeight);
  EXPECT_EQ(KitPixels.PausedPicture[10 * 640 + 10], Rgb(64, 64, 64)) << "the frame is dimmed";
}
}  // namespace
