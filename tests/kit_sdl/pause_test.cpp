// The paused window through the real SDL backend, headless: while PumpMessages holds the game, a
// second thread plays the desktop (spoils the window, sends its events) and reads back what is shown.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "kit/sdl/backend.h"
#include "tests/kit_sdl/kit_fixture.h"

namespace {
// A hang guard only: the kit answers each event at once.
constexpr auto kGiveUp = std::chrono::seconds(30);

void PushWindowEvent(Uint8 what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  SDL_PushEvent(&event);
}

// Waits until the kit has shown the paused picture more than `seen` times in all.
bool WaitForPausedPresentAfter(int seen) {
  auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
  while (KitPausedPresents.load(std::memory_order_acquire) <= seen) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<uint32_t> ShownPicture() {
  std::vector<uint32_t> pixels(size_t(KitPictureWidth) * KitPictureHeight, 0x777777u);
  EXPECT_EQ(ReadShownPicture(pixels.data()), 0);
  return pixels;
}

// What the window does to a picture it loses: a minimised or covered window comes back black.
void SpoilWindow() {
  SDL_Surface* surface = SDL_GetWindowSurface(Kit.Window);
  ASSERT_NE(surface, nullptr);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
}

// Pixels whose channels differ by more than one (the renderer's rounding).
int PixelsDiffering(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected) {
  if (actual.size() != expected.size()) return -1;
  int differing = 0;
  for (size_t i = 0; i < actual.size(); ++i) {
    uint32_t a = actual[i], e = expected[i];
    if (std::abs(RedOf(a) - RedOf(e)) > 1 || std::abs(GreenOf(a) - GreenOf(e)) > 1 ||
        std::abs(BlueOf(a) - BlueOf(e)) > 1)
      ++differing;
  }
  return differing;
}

std::vector<uint32_t> BackBufferNow() {
  std::vector<uint32_t> pixels(size_t(KitPictureWidth) * KitPictureHeight, 0x777777u);
  EXPECT_EQ(ReadBackBuffer(pixels.data()), 0);
  return pixels;
}

void FillPicture(uint32_t rgb) {
  SetBlend(BlendNone, 255);
  DrawRectangle(0, 0, KitPictureWidth, KitPictureHeight, rgb, 1);
}

bool AllBlack(const std::vector<uint32_t>& pixels) {
  for (uint32_t pixel : pixels)
    if (pixel != 0) return false;
  return true;
}

// A spoiling of the window while paused and the events that follow it.
struct Spoiling {
  const char* Name;
  Uint8 Events[2];
  int EventCount;
};
}  // namespace

// The paused window through either way of presenting: the picture shown on pausing and after each
// spoiling, and the back buffer and the window once the game goes on.
static void ExpectThePausedWindowShowsTheLastFrameDimmedAndMendsIt() {
  // The game's last frame: two flat halves, then presented and the window made inactive.
  FillPicture(0xc08040);
  DrawRectangle(320, 0, 640, 480, 0x30e0a0, 1);
  ASSERT_EQ(PresentFrame(), 0);
  const std::vector<uint32_t> frame = BackBufferNow();

  const Spoiling spoilings[] = {
      {"a window dragged over it", {SDL_WINDOWEVENT_EXPOSED}, 1},
      {"the window resized", {SDL_WINDOWEVENT_SIZE_CHANGED}, 1},
      {"minimised and restored", {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED}, 2},
  };
  constexpr int kSpoilings = int(sizeof spoilings / sizeof spoilings[0]);
  std::vector<uint32_t> onPause;
  std::vector<uint32_t> spoilt[kSpoilings];
  std::vector<uint32_t> mended[kSpoilings];
  bool answered = true;
  int seen = KitPausedPresents.load();
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  std::thread desktop([&] {
    answered = WaitForPausedPresentAfter(seen);
    if (answered) {
      onPause = ShownPicture();
      for (int i = 0; i < kSpoilings && answered; ++i) {
        seen = KitPausedPresents.load(std::memory_order_acquire);
        SpoilWindow();
        spoilt[i] = ShownPicture();
        for (int e = 0; e < spoilings[i].EventCount; ++e) PushWindowEvent(spoilings[i].Events[e]);
        answered = WaitForPausedPresentAfter(seen);
        if (answered) mended[i] = ShownPicture();
      }
    }
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  });
  EXPECT_EQ(PumpMessages(), 0) << "the game goes on once the window is active again";
  desktop.join();
  ASSERT_TRUE(answered) << "the kit did not show the paused picture";

  EXPECT_EQ(BackBufferNow(), frame) << "the back buffer is as the game left it";
  // The picture expected while paused: the frame at half brightness, "Paused" in its middle in the
  // kit's own text.
  FillPicture(0x604020);
  DrawRectangle(320, 0, 640, 480, 0x187050, 1);
  DrawTextFormatted((640 - 6 * 8) / 2, (480 - 16) / 2, 0xffffff, "Paused");
  const std::vector<uint32_t> paused = BackBufferNow();
  EXPECT_EQ(PixelsDiffering(onPause, paused), 0) << "on pausing";
  for (int i = 0; i < kSpoilings; ++i) {
    EXPECT_TRUE(AllBlack(spoilt[i])) << spoilings[i].Name << ": the window really was spoilt";
    EXPECT_EQ(PixelsDiffering(mended[i], paused), 0) << spoilings[i].Name;
  }

  // Active again: the next frame shows the game's own picture, undimmed.
  ClearFrame();
  FillPicture(0xc08040);
  DrawRectangle(320, 0, 640, 480, 0x30e0a0, 1);
  ASSERT_EQ(PresentFrame(), 0);
  EXPECT_EQ(PixelsDiffering(ShownPicture(), frame), 0);
}

TEST_F(KitTest, ThePausedWindowShowsTheLastFrameDimmedWithPausedAndMendsIt) {
  ExpectThePausedWindowShowsTheLastFrameDimmedAndMendsIt();
}

// Through the window surface at one to one the frames are drawn in the surface itself, where the
// paused picture is shown too: it must take nothing of the frame.
TEST_F(SurfaceKitTest, ThePausedWindowLeavesTheFrameDrawnInTheWindowSurfaceAsItWas) {
  ASSERT_EQ(Kit.PresentPath, PresentThroughSurface);
  ASSERT_EQ(PresentFrame(), 0);
  ASSERT_NE(Kit.DrawingSurface, nullptr) << "one to one, the kit draws in the window surface";
  ExpectThePausedWindowShowsTheLastFrameDimmedAndMendsIt();
}

TEST_F(KitTest, ClosingThePausedWindowEndsTheGame) {
  int seen = KitPausedPresents.load();
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  std::thread desktop([&] {
    WaitForPausedPresentAfter(seen);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  });
  EXPECT_EQ(PumpMessages(), -1);
  desktop.join();
}

namespace {
// Pauses the game (the window loses the focus), reads what the paused window shows, and gives the
// focus back. Empty when the kit never showed its paused picture.
std::vector<uint32_t> ShownWhilePaused() {
  std::vector<uint32_t> shown;
  bool answered = false;
  int seen = KitPausedPresents.load();
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  std::thread desktop([&] {
    answered = WaitForPausedPresentAfter(seen);
    if (answered) shown = ShownPicture();
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  });
  EXPECT_EQ(PumpMessages(), 0);
  desktop.join();
  return answered ? shown : std::vector<uint32_t>{};
}
}  // namespace

// Given a label, the paused window shows that rectangle of the image where the game placed it over
// the dimmed frame, drawn by its alpha, in place of the kit's text; a label it refuses leaves the
// one before.
TEST_F(KitTest, ThePausedWindowShowsTheGamesLabelWhereItIsPlacedByItsAlpha) {
  // The label is the 100 x 40 rectangle at (10, 20): opaque white on the left, half-transparent red
  // on the right. Green around it shows a rectangle taken from the wrong place.
  std::vector<uint32_t> argb(160 * 80, 0xff00ff00u);
  for (int y = 20; y < 60; ++y)
    for (int x = 10; x < 110; ++x) argb[size_t(y) * 160 + size_t(x)] = x < 60 ? 0xffffffffu : 0x80ff0000u;
  const int image = LoadImage(WritePng(PathOf("label.png"), 160, 80, argb, true).c_str(), 0);
  ASSERT_GT(image, 0);
  EXPECT_EQ(SetPausedLabel(image, 10, 20, 100, 40, 270, 380), 0);
  const struct {
    const char* What;
    int Image, X, Y, W, H, Dx, Dy;
  } refused[] = {
      {"no such image", image + 100, 10, 20, 100, 40, 0, 0},
      {"no image", 0, 10, 20, 100, 40, 0, 0},
      {"past the right edge", image, 100, 20, 100, 40, 0, 0},
      {"past the bottom", image, 10, 50, 100, 40, 0, 0},
      {"left of the image", image, -1, 20, 100, 40, 0, 0},
      {"an empty rectangle", image, 10, 20, 0, 40, 0, 0},
      {"past the picture's right edge", image, 10, 20, 100, 40, 541, 0},
      {"past the picture's bottom", image, 10, 20, 100, 40, 0, 441},
      {"above the picture", image, 10, 20, 100, 40, 0, -1},
  };
  for (const auto& c : refused)
    EXPECT_EQ(SetPausedLabel(c.Image, c.X, c.Y, c.W, c.H, c.Dx, c.Dy), -1) << c.What;

  Fill(0x808080);
  ASSERT_EQ(PresentFrame(), 0);
  const std::vector<uint32_t> shown = ShownWhilePaused();
  ASSERT_FALSE(shown.empty()) << "the kit did not show the paused picture";

  // Expected: the frame at half brightness, the label's rectangle at (270, 380), by its alpha.
  Fill(0x404040);
  SetBlend(BlendAlpha, 255);
  DrawImagePart(270, 380, 10, 20, 100, 40, image, 1, 0);
  SetBlend(BlendNone, 255);
  EXPECT_EQ(PixelsDiffering(shown, Picture()), 0);
  EXPECT_TRUE(ColorNear(shown[390 * 640 + 280], 0xffffff));
  EXPECT_TRUE(ColorNear(shown[390 * 640 + 360], 0xa02020, 2)) << "half red over the dimmed grey";
  EXPECT_TRUE(ColorNear(shown[379 * 640 + 280], 0x404040)) << "nothing of the image around the label";
}
