// Fullscreen and the picture's place in any window size through the real SDL backend, headless:
// SetFullscreen and IsFullscreen, the F11 and Alt+Enter keys, and the window-surface present that
// letterboxes the picture, sharp at whole multiples and smooth otherwise.
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/input.h"
#include "kit/sdl/backend.h"
#include "tests/kit_sdl/kit_fixture.h"

namespace {
constexpr int kF11 = 0x57;
constexpr int kEnter = 0x1C;
constexpr int kPadEnter = 0x9C;
constexpr int kLeftAlt = 0x38;

void PushKey(SDL_Scancode scancode, Uint16 mod, bool down, bool repeat = false) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.scancode = scancode;
  event.key.keysym.mod = mod;
  event.key.windowID = SDL_GetWindowID(Kit.Window);
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

struct Size {
  int W;
  int H;
};

Size WindowSize() {
  Size size{0, 0};
  SDL_GetWindowSize(Kit.Window, &size.W, &size.H);
  return size;
}

Size DisplaySize() {
  SDL_Rect bounds{};
  EXPECT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(Kit.Window), &bounds), 0);
  return Size{bounds.w, bounds.h};
}

// Leaves the open mode windowed for the tests that follow in this process, however a test ends.
struct WindowedAfterwards {
  ~WindowedAfterwards() { SetFullscreen(0); }
};


// A picture with flat quarters (for exact colours inside them and mixing at their seams) and a
// one-pixel checkerboard in its top left corner (for sharpness).
void DrawTestPicture() {
  DrawRectangle(0, 0, 320, 240, 0xd02040, 1);
  DrawRectangle(320, 0, 640, 240, 0x20c060, 1);
  DrawRectangle(0, 240, 320, 480, 0x3050e0, 1);
  DrawRectangle(320, 240, 640, 480, 0xf0f0f0, 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) DrawRectangle(x, y, x + 1, y + 1, (x + y) % 2 ? 0xffffff : 0, 1);
}

uint32_t SurfacePixel(SDL_Surface* surface, int x, int y) {
  const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(surface->pixels) +
                                                      size_t(y) * size_t(surface->pitch));
  return row[x] & 0xffffffu;
}
}  // namespace

TEST_F(KitTest, SetFullscreenChoosesTheOpeningModeAndSwitchesWhileRunning) {
  WindowedAfterwards windowed;
  EXPECT_EQ(IsFullscreen(), 0) << "the window opens as a window unless asked";
  EXPECT_EQ(WindowSize().W, 640);

  ASSERT_EQ(KitEnd(), 0);
  EXPECT_EQ(IsFullscreen(), 0) << "no window, nothing fullscreen";
  EXPECT_EQ(SetFullscreen(1), 0) << "before the start: the mode to open in";
  SetWindowCaption(TestCaption().c_str());
  ASSERT_EQ(KitStart(), 0);
  const Size screen = DisplaySize();
  EXPECT_EQ(IsFullscreen(), 1);
  EXPECT_EQ(WindowSize().W, screen.W);
  EXPECT_EQ(WindowSize().H, screen.H);

  EXPECT_EQ(SetFullscreen(0), 0) << "while running: now";
  EXPECT_EQ(IsFullscreen(), 0);
  EXPECT_EQ(WindowSize().W, 640);
  EXPECT_EQ(WindowSize().H, 480);
  EXPECT_EQ(SetFullscreen(1), 0);
  EXPECT_EQ(IsFullscreen(), 1);
  EXPECT_EQ(WindowSize().W, screen.W);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PresentFrame(), 0);
    EXPECT_EQ(PumpMessages(), 0);
  }
  EXPECT_EQ(IsFullscreen(), 1) << "frames go on in the mode chosen";
}

TEST_F(KitTest, F11AndAltEnterSwitchFullscreenAndNeverReachTheGameKeys) {
  WindowedAfterwards windowed;
  const Size screen = DisplaySize();
  const struct {
    const char* Name;
    SDL_Scancode Key;
    Uint16 Mod;
    int KitCode;
  } presses[] = {
      {"F11", SDL_SCANCODE_F11, KMOD_NONE, kF11},
      {"Alt+Enter", SDL_SCANCODE_RETURN, KMOD_LALT, kEnter},
      {"AltGr+keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_RALT, kPadEnter},
  };
  for (const auto& press : presses) {
    for (int expected : {1, 0}) {
      PushKey(press.Key, press.Mod, true);
      PushKey(press.Key, press.Mod, true, true);  // held: the key repeats
      ASSERT_EQ(PumpMessages(), 0);
      EXPECT_EQ(IsFullscreen(), expected) << press.Name << ": one press, one switch";
      EXPECT_EQ(WindowSize().W, expected ? screen.W : 640) << press.Name;
      EXPECT_EQ(WindowSize().H, expected ? screen.H : 480) << press.Name;
      unsigned char keys[256];
      ASSERT_EQ(ReadAllKeys(keys), 0);
      EXPECT_EQ(keys[press.KitCode], 0) << press.Name << " is the kit's, not the game's";
      PushKey(press.Key, press.Mod, false);
      ASSERT_EQ(PumpMessages(), 0);
    }
  }
  // Enter alone is a game key as ever, and switches nothing.
  PushKey(SDL_SCANCODE_RETURN, KMOD_NONE, true);
  ASSERT_EQ(PumpMessages(), 0);
  EXPECT_EQ(IsKeyDown(kEnter), 1);
  EXPECT_EQ(IsFullscreen(), 0);
  // Alt itself stays a game key: only the Enter pressed with it is taken.
  PushKey(SDL_SCANCODE_RETURN, KMOD_NONE, false);
  PushKey(SDL_SCANCODE_LALT, KMOD_LALT, true);
  ASSERT_EQ(PumpMessages(), 0);
  EXPECT_EQ(IsKeyDown(kLeftAlt), 1);
}

TEST(FitPictureTest, ThePictureKeepsItsAspectCentredAndIsSharpOnlyAtWholeMultiples) {
  const struct {
    int WindowW, WindowH;
    PictureFit Expected;
  } cases[] = {
      {640, 480, {0, 0, 640, 480, true}},
      {1280, 1024, {0, 32, 1280, 960, true}},      // twice, bands above and below
      {1920, 1080, {240, 0, 1440, 1080, false}},   // 2.25 times, bands at the sides
      {1000, 600, {100, 0, 800, 600, false}},
      {700, 1000, {0, 237, 700, 525, false}},
      {1920, 1440, {0, 0, 1920, 1440, true}},      // three times, no bands
      {2000, 1440, {40, 0, 1920, 1440, true}},
      {320, 240, {0, 0, 320, 240, false}},         // half: smooth, not sharp
      {1, 1, {0, 0, 0, 0, false}},                 // too small for a single pixel row
      {0, 480, {0, 0, 0, 0, false}},
      {20000, 15000, {6160, 4620, 7680, 5760, true}},  // beyond the scaler: twelve times, centred
  };
  for (const auto& c : cases) {
    const PictureFit fit = FitPicture(c.WindowW, c.WindowH);
    const std::string name = std::to_string(c.WindowW) + " x " + std::to_string(c.WindowH);
    EXPECT_EQ(fit.X, c.Expected.X) << name;
    EXPECT_EQ(fit.Y, c.Expected.Y) << name;
    EXPECT_EQ(fit.W, c.Expected.W) << name;
    EXPECT_EQ(fit.H, c.Expected.H) << name;
    EXPECT_EQ(fit.Sharp, c.Expected.Sharp) << name;
  }
}

// Shows the test picture in windows of several sizes and checks the window's pixels: black bands,
// and the picture sharp at whole multiples, smooth otherwise. Both ways of presenting draw into
// the window surface here (SDL's software renderer draws there too).
void ExpectLetterboxedInEverySize(const std::vector<uint32_t>& picture) {

  const Size sizes[] = {{640, 480}, {1280, 1024}, {1920, 1440}, {1000, 600}, {700, 1000}};
  for (const Size& size : sizes) {
    const std::string name = std::to_string(size.W) + " x " + std::to_string(size.H);
    SDL_SetWindowSize(Kit.Window, size.W, size.H);
    ASSERT_EQ(PumpMessages(), 0);
    SDL_Surface* surface = SDL_GetWindowSurface(Kit.Window);
    ASSERT_NE(surface, nullptr);
    // Whatever the window held before (grey here), the present paints the bands black. At one to
    // one the kit may draw in the surface itself, whose pixels are then the frame, not left-overs.
    if (surface->pixels != BackBufferPixels())
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x77, 0x77, 0x77));
    ASSERT_EQ(PresentFrame(), 0);
    ASSERT_EQ(SDL_GetWindowSurface(Kit.Window), surface);
    ASSERT_EQ(surface->w, size.W) << name;
    ASSERT_EQ(surface->h, size.H) << name;
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    const PictureFit fit = FitPicture(size.W, size.H);
    int borderNotBlack = 0, sharpWrong = 0, flatWrong = 0, mixedAcross = 0, mixedDown = 0;
    for (int y = 0; y < size.H; ++y) {
      for (int x = 0; x < size.W; ++x) {
        const uint32_t shown = SurfacePixel(surface, x, y);
        const int px = x - fit.X, py = y - fit.Y;
        if (px < 0 || py < 0 || px >= fit.W || py >= fit.H) {
          if (shown != 0) ++borderNotBlack;
          continue;
        }
        // The picture pixel under this pixel's centre, and whether it lies well inside a quarter.
        const int sx = int((2LL * px + 1) * 640 / (2LL * fit.W));
        const int sy = int((2LL * py + 1) * 480 / (2LL * fit.H));
        const uint32_t under = picture[size_t(sy) * 640 + size_t(sx)];
        if (fit.Sharp) {
          if (shown != under) ++sharpWrong;
          continue;
        }
        const bool insideQuarter = (sx > 20 || sy > 20) && std::abs(sx - 320) > 2 &&
                                   std::abs(sy - 240) > 2 && sx > 1 && sy > 1 && sx < 638 &&
                                   sy < 478;
        if (insideQuarter && shown != under) ++flatWrong;
        // Across the seams between the quarters, away from the other seam and the checkerboard.
        const bool nearUpright = std::abs(sx - 320) <= 1 && sy > 20 && std::abs(sy - 240) > 2;
        const bool nearLevel = std::abs(sy - 240) <= 1 && sx > 20 && std::abs(sx - 320) > 2;
        const uint32_t left = picture[size_t(sy) * 640 + 319], right = picture[size_t(sy) * 640 + 320];
        const uint32_t above = picture[size_t(239) * 640 + size_t(sx)];
        const uint32_t below = picture[size_t(240) * 640 + size_t(sx)];
        if (nearUpright && shown != left && shown != right) ++mixedAcross;
        if (nearLevel && shown != above && shown != below) ++mixedDown;
      }
    }
    EXPECT_EQ(borderNotBlack, 0) << name << ": the bands around the picture are black";
    if (fit.Sharp) {
      EXPECT_EQ(sharpWrong, 0) << name << ": each picture pixel repeated exactly";
    } else {
      EXPECT_EQ(flatWrong, 0) << name << ": flat colours stay exact when smoothed";
      EXPECT_GT(mixedAcross, 0) << name << ": the upright seam between two quarters is smoothed";
      EXPECT_GT(mixedDown, 0) << name << ": the level seam between two quarters is smoothed";
    }
    // Read back, sampled from the shown picture (through a renderer only at one to one).
    std::vector<uint32_t> shown(size_t(640) * 480, 0x777777u);
    const bool readable = Kit.PresentPath == PresentThroughSurface || fit.W == 640;
    ASSERT_EQ(ReadShownPicture(shown.data()), readable ? 0 : -1) << name;
    if (fit.Sharp && readable) {
      EXPECT_EQ(shown, picture) << name << ": read back exactly";
    }
  }
}

TEST_F(SurfaceKitTest, TheWindowSurfaceShowsThePictureLetterboxedSharpOrSmooth) {
  ASSERT_EQ(Kit.PresentPath, PresentThroughSurface) << "no GPU behind the dummy display";
  EXPECT_EQ(Kit.Renderer, nullptr) << "no renderer made at all";
  EXPECT_EQ(Kit.Pacer.Mode, PacingTimer);
  DrawTestPicture();
  ExpectLetterboxedInEverySize(Picture());
}

TEST_F(KitTest, ARendererAskedForByNameShowsThePictureLetterboxedSharpOrSmooth) {
  ASSERT_EQ(Kit.PresentPath, PresentThroughRenderer) << "the suite names SDL's software renderer";
  ASSERT_NE(Kit.Renderer, nullptr);
  DrawTestPicture();
  ExpectLetterboxedInEverySize(Picture());
}

TEST_F(SurfaceKitTest, AtOneToOneFramesAreDrawnInTheWindowSurfaceAndNoResizeLosesOne) {
  ASSERT_EQ(Kit.PresentPath, PresentThroughSurface);
  std::vector<uint32_t> shown(size_t(640) * 480, 0x777777u);
  DrawTestPicture();
  ASSERT_EQ(PresentFrame(), 0);
  SDL_Surface* surface = SDL_GetWindowSurface(Kit.Window);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(BackBufferPixels(), surface->pixels) << "after a present at one to one";
  std::vector<uint32_t> frame = Picture();
  ASSERT_EQ(ReadShownPicture(shown.data()), 0);
  EXPECT_EQ(shown, frame);

  // The next frame is drawn in the surface: what was shown is gone until it is presented.
  DrawRectangle(100, 100, 200, 150, 0x123456, 1);
  EXPECT_EQ(ReadShownPicture(shown.data()), -1) << "the shown picture is drawn over";
  frame = Picture();
  EXPECT_EQ(frame[size_t(120) * 640 + 150], 0x123456u);
  ASSERT_EQ(PresentFrame(), 0);
  ASSERT_EQ(ReadShownPicture(shown.data()), 0);
  EXPECT_EQ(shown, frame);

  // A frame half drawn when the window changes size keeps every pixel, whichever way it changes:
  // to another size, and away and back between two looks at the events.
  const struct {
    const char* Name;
    int W, H;
    bool BackAtOnce;
  } changes[] = {{"twice the size", 1280, 960, false},
                 {"back to one to one", 640, 480, false},
                 {"away and back", 1000, 600, true}};
  uint32_t colour = 0x204080;
  for (const auto& change : changes) {
    colour += 0x101010;
    DrawRectangle(300, 200, 400, 260, colour, 1);
    frame = Picture();
    SDL_SetWindowSize(Kit.Window, change.W, change.H);
    if (change.BackAtOnce) SDL_SetWindowSize(Kit.Window, 640, 480);
    ASSERT_EQ(PumpMessages(), 0) << change.Name;
    EXPECT_EQ(Picture(), frame) << change.Name << ": the back buffer after the resize";
    ASSERT_EQ(PresentFrame(), 0) << change.Name;
    ASSERT_EQ(ReadShownPicture(shown.data()), 0) << change.Name;
    EXPECT_EQ(shown, frame) << change.Name << ": shown after the resize";
    SDL_Surface* now = SDL_GetWindowSurface(Kit.Window);
    ASSERT_NE(now, nullptr);
    const bool oneToOne = now->w == 640 && now->h == 480;
    EXPECT_EQ(BackBufferPixels() == now->pixels, oneToOne) << change.Name;
  }
}
