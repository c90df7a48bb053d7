// The SDL backend's window (with desktop fullscreen), back buffer, frame presentation (a renderer
// where a GPU draws, else the window surface, letterboxed either way), pacing and message servicing.
#include "kit/window.h"

#include <SDL_image.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kit/random.h"
#include "kit/sdl/audio.h"
#include "kit/sdl/backend.h"

SdlKitState Kit;
SdlKitSettings KitSettings;
std::atomic<int> KitPausedPresents{0};

namespace {
// A display refresh counts as 60 Hz within this range (59.94 Hz modes report 59 or 60).
constexpr int kSixtyHzLowest = 59;
constexpr int kSixtyHzHighest = 61;

// Video drivers that show the window on no screen at all. SDL falls back to them when no display
// answers, and the game would then run unseen, holding the one-copy lock; so they are used only
// when asked for by name (the tests and the benchmark ask for "dummy").
constexpr const char* kUnseenVideoDrivers[] = {"offscreen", "dummy", "evdev"};

constexpr char kPausedText[] = "Paused";

// Words in an OpenGL renderer's name that mark Mesa's software rasterisers.
constexpr const char* kSoftwareGlNames[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};
constexpr unsigned kGlRenderer = 0x1F01;  // glGetString's name for the renderer string

// X extensions through which a client renders on the GPU; an X server with none of them leaves
// every OpenGL client to Mesa's software rasterisers (Xvfb, a remote display, a bare framebuffer).
constexpr const char* kGpuRenderingExtensions[] = {"DRI3", "DRI2", "NV-GLX"};

// The window-surface scaler's tables, filled for each picture size it draws: for every target
// column (row), the two source pixels it lies between and the second one's share out of 256.
uint16_t ColumnFirst[KitMaxShownSide];
uint16_t ColumnSecond[KitMaxShownSide];
uint16_t ColumnShare[KitMaxShownSide];
uint16_t RowFirst[KitMaxShownSide];
uint16_t RowSecond[KitMaxShownSide];
uint16_t RowShare[KitMaxShownSide];
int StepsWidth = 0;   // the picture size the tables were made for
int StepsHeight = 0;
// Two source rows scaled to the target's width, the pair the current target row lies between.
uint32_t ScaledRows[2][KitMaxShownSide];

bool KitActive() { return !Kit.Minimised && !Kit.FocusLost; }

bool PauseWhenInactive = true;  // online matches run on whatever the focus

int64_t NowNanos() {
  PacerClock clock = SystemPacerClock();
  return clock.NowNanos(clock.Context);
}

bool DisplayRunsAtSixtyHz(SDL_Window* window) {
  SDL_DisplayMode mode{};
  int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return false;
  return mode.refresh_rate >= kSixtyHzLowest && mode.refresh_rate <= kSixtyHzHighest;
}

SDL_Renderer* CreateRenderer(SDL_Window* window, bool vsync) {
  Uint32 flags = SDL_RENDERER_TARGETTEXTURE | (vsync ? Uint32(SDL_RENDERER_PRESENTVSYNC) : 0u);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  return renderer;
}

// The user (or a test, or the benchmark) named a render driver: that choice is kept.
bool RendererAskedForByName() {
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return asked && asked[0];
}

// Asks the X server (on a connection of its own, through the Xlib that SDL has loaded already)
// whether it offers rendering on a GPU. Asking costs a millisecond; finding out from OpenGL itself
// would load the whole driver (some 60 MB with its compiler) to learn that it runs in software.
// True when it cannot tell, so that the renderer is kept as before.
bool X11OffersGpuRendering() {
  void* xlib = SDL_LoadObject("libX11.so.6");
  if (!xlib) return true;
  using OpenDisplay = void* (*)(const char*);
  using QueryExtension = int (*)(void*, const char*, int*, int*, int*);
  using CloseDisplay = int (*)(void*);
  auto open = reinterpret_cast<OpenDisplay>(SDL_LoadFunction(xlib, "XOpenDisplay"));
  auto query = reinterpret_cast<QueryExtension>(SDL_LoadFunction(xlib, "XQueryExtension"));
  auto close = reinterpret_cast<CloseDisplay>(SDL_LoadFunction(xlib, "XCloseDisplay"));
  bool offers = true;
  void* display = open && query && close ? open(nullptr) : nullptr;
  if (display) {
    offers = false;
    int opcode = 0, event = 0, error = 0;
    for (const char* extension : kGpuRenderingExtensions)
      if (query(display, extension, &opcode, &event, &error)) offers = true;
    close(display);
  }
  SDL_UnloadObject(xlib);
  return offers;
}

// The channels of a and b mixed, b weighing share / 256 (share 0..255); a flat colour stays exact.
inline uint32_t MixPixels(uint32_t a, uint32_t b, uint32_t share) {
  uint32_t redBlue = ((a & 0xff00ffu) * (256 - share) + (b & 0xff00ffu) * share) >> 8;
  uint32_t green = ((a & 0x00ff00u) * (256 - share) + (b & 0x00ff00u) * share) >> 8;
  return (redBlue & 0xff00ffu) | (green & 0x00ff00u);
}

// For each of targetSize pixels: the source pixels its centre lies between, and the second's share.
void MakeSteps(int sourceSize, int targetSize, uint16_t* first, uint16_t* second, uint16_t* share) {
  const long long last = (sourceSize - 1) * 256LL;
  for (int t = 0; t < targetSize; ++t) {
    // The target pixel's centre in the source, in 1/256 of a source pixel, from the source's first
    // pixel centre; the edges repeat the outermost pixels.
    long long at = (2LL * t + 1) * sourceSize * 256 / (2LL * targetSize) - 128;
    if (at < 0) at = 0;
    if (at > last) at = last;
    first[t] = uint16_t(at >> 8);
    share[t] = uint16_t(at & 255);
    second[t] = uint16_t(first[t] + (share[t] ? 1 : 0));
  }
}

void ScaleRow(const uint32_t* source, uint32_t* row, int width) {
  for (int x = 0; x < width; ++x)
    row[x] = MixPixels(source[ColumnFirst[x]], source[ColumnSecond[x]], ColumnShare[x]);
}

void ScaleSharp(const uint32_t* picture, uint32_t* target, int pitchPixels, const PictureFit& fit,
                uint32_t opaque) {
  const int times = fit.W / KitPictureWidth;
  for (int y = 0; y < KitPictureHeight; ++y) {
    const uint32_t* source = picture + size_t(y) * KitPictureWidth;
    uint32_t* out = target + size_t(fit.Y + y * times) * size_t(pitchPixels) + size_t(fit.X);
    if (times == 1) {
      if (opaque == 0)
        std::memcpy(out, source, KitPictureWidth * sizeof(uint32_t));
      else
        for (int x = 0; x < KitPictureWidth; ++x) out[x] = source[x] | opaque;
      continue;
    }
    uint32_t* at = out;
    for (int x = 0; x < KitPictureWidth; ++x) {
      const uint32_t pixel = source[x] | opaque;
      for (int copy = 0; copy < times; ++copy) *at++ = pixel;
    }
    for (int again = 1; again < times; ++again)
      std::memcpy(out + size_t(again) * size_t(pitchPixels), out, size_t(fit.W) * sizeof(uint32_t));
  }
}

void ScaleSmooth(const uint32_t* picture, uint32_t* target, int pitchPixels, const PictureFit& fit,
                 uint32_t opaque) {
  if (fit.W != StepsWidth || fit.H != StepsHeight) {
    MakeSteps(KitPictureWidth, fit.W, ColumnFirst, ColumnSecond, ColumnShare);
    MakeSteps(KitPictureHeight, fit.H, RowFirst, RowSecond, RowShare);
    StepsWidth = fit.W;
    StepsHeight = fit.H;
  }
  // Each source row is scaled across once and kept while the target rows between it and the next
  // one are mixed.
  uint32_t* rows[2] = {ScaledRows[0], ScaledRows[1]};
  int rowSource[2] = {-1, -1};
  auto rowAt = [&](int sourceRow, int slot) -> const uint32_t* {
    if (rowSource[slot] != sourceRow) {
      if (rowSource[1 - slot] == sourceRow) {
        std::swap(rows[0], rows[1]);
        std::swap(rowSource[0], rowSource[1]);
      } else {
        ScaleRow(picture + size_t(sourceRow) * KitPictureWidth, rows[slot], fit.W);
        rowSource[slot] = sourceRow;
      }
    }
    return rows[slot];
  };
  for (int y = 0; y < fit.H; ++y) {
    uint32_t* out = target + size_t(fit.Y + y) * size_t(pitchPixels) + size_t(fit.X);
    const uint32_t* upper = rowAt(RowFirst[y], 0);
    const uint32_t share = RowShare[y];
    if (share == 0) {
      for (int x = 0; x < fit.W; ++x) out[x] = upper[x] | opaque;
      continue;
    }
    const uint32_t* lower = rowAt(RowSecond[y], 1);
    for (int x = 0; x < fit.W; ++x) out[x] = MixPixels(upper[x], lower[x], share) | opaque;
  }
}

// Paints black whatever part of the surface the picture leaves.
void ClearBorders(SDL_Surface* surface, const PictureFit& fit) {
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  if (fit.W <= 0 || fit.H <= 0) {
    SDL_FillRect(surface, nullptr, black);
    return;
  }
  const SDL_Rect borders[] = {
      {0, 0, surface->w, fit.Y},
      {0, fit.Y + fit.H, surface->w, surface->h - fit.Y - fit.H},
      {0, fit.Y, fit.X, fit.H},
      {fit.X + fit.W, fit.Y, surface->w - fit.X - fit.W, fit.H},
  };
  for (const SDL_Rect& border : borders)
    if (border.w > 0 && border.h > 0) SDL_FillRect(surface, &border, black);
}

// The light present: the picture scaled straight into the window's surface, which SDL gives to the
// display server as an image (shared memory on a local X server); no OpenGL is loaded at all.
void ShowOnSurface(const uint32_t* pixels) {
  SDL_Surface* surface = SDL_GetWindowSurface(Kit.Window);  // a new one after each resize
  if (!surface) return;
  const PictureFit fit = FitPicture(surface->w, surface->h);
  ClearBorders(surface, fit);
  const Uint32 format = surface->format->format;
  if (fit.W > 0 && fit.H > 0) {
    if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
      if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
      ScalePicture(pixels, static_cast<uint32_t*>(surface->pixels), surface->pitch / 4, fit,
                   format == SDL_PIXELFORMAT_ARGB8888 ? 0xff000000u : 0u);
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
      // A display of another depth: SDL converts the pixels (scaling nearest). Rare enough that
      // the small wrapper made for each frame does not matter.
      SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<uint32_t*>(pixels), KitPictureWidth, KitPictureHeight, 32,
          KitPictureWidth * int(sizeof(uint32_t)), SDL_PIXELFORMAT_RGB888);
      if (picture) {
        SDL_Rect place{fit.X, fit.Y, fit.W, fit.H};
        SDL_BlitScaled(picture, nullptr, surface, &place);
        SDL_FreeSurface(picture);
      }
    }
  }
  SDL_UpdateWindowSurface(Kit.Window);
}

void ShowThroughRenderer(const uint32_t* pixels) {
  // The logical size letterboxes; the texture's filter follows the scale.
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(Kit.Renderer, &w, &h) == 0) {
    const bool sharp = FitPicture(w, h).Sharp;
    if (sharp != Kit.ScreenSharp &&
        SDL_SetTextureScaleMode(Kit.Screen, sharp ? SDL_ScaleModeNearest : SDL_ScaleModeLinear) == 0)
      Kit.ScreenSharp = sharp;
  }
  SDL_UpdateTexture(Kit.Screen, nullptr, pixels, KitPictureWidth * int(sizeof(uint32_t)));
  SDL_SetRenderDrawColor(Kit.Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Kit.Renderer);
  SDL_RenderCopy(Kit.Renderer, Kit.Screen, nullptr, nullptr);
  SDL_RenderPresent(Kit.Renderer);
}

// F11, or Enter with Alt: the desktop's keys for fullscreen, the kit's own and never the game's.
bool IsFullscreenKey(const SDL_Keysym& key) {
  if (key.scancode == SDL_SCANCODE_F11) return true;
  return (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) &&
         (key.mod & KMOD_ALT) != 0;
}

int ReadSurfacePicture(uint32_t* pixels) {
  // Drawn on straight since the present, the surface no longer holds what was shown.
  if (Kit.DrawingSurface && Kit.DrawnSinceShown) return -1;
  SDL_Surface* surface = SDL_GetWindowSurface(Kit.Window);
  if (!surface || surface->format->BytesPerPixel != 4) return -1;
  const PictureFit fit = FitPicture(surface->w, surface->h);
  if (fit.W <= 0 || fit.H <= 0) return -1;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return -1;
  for (int y = 0; y < KitPictureHeight; ++y) {
    const int sy = fit.Y + int((2LL * y + 1) * fit.H / (2 * KitPictureHeight));
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(surface->pixels) +
                                                        size_t(sy) * size_t(surface->pitch));
    for (int x = 0; x < KitPictureWidth; ++x) {
      const int sx = fit.X + int((2LL * x + 1) * fit.W / (2 * KitPictureWidth));
      Uint8 r = 0, g = 0, b = 0;
      SDL_GetRGB(row[sx], surface->format, &r, &g, &b);
      pixels[size_t(y) * KitPictureWidth + size_t(x)] = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return 0;
}

bool VideoDriverAskedFor(const char* driver) {
  // The hint may list several drivers, separated by commas.
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (!asked) return false;
  size_t length = std::strlen(driver);
  for (const char* item = asked; *item;) {
    const char* end = std::strchr(item, ',');
    size_t itemLength = end ? size_t(end - item) : std::strlen(item);
    if (itemLength == length && SDL_strncasecmp(item, driver, length) == 0) return true;
    if (!end) break;
    item = end + 1;
  }
  return false;
}

bool VideoDriverShowsNothing(const char* driver) {
  if (!driver) return true;
  for (const char* unseen : kUnseenVideoDrivers)
    if (SDL_strcasecmp(driver, unseen) == 0) return true;
  return false;
}

// How to present: through a renderer where a GPU draws it (or one was asked for by name), else
// through the window's own surface, which SDL hands to the display server as a plain image.
int ChoosePresentPath() {
  if (RendererAskedForByName()) return PresentThroughRenderer;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (VideoDriverShowsNothing(driver)) return PresentThroughSurface;  // no GPU behind them
  if (SDL_strcasecmp(driver, "x11") == 0)
    return X11OffersGpuRendering() ? PresentThroughRenderer : PresentThroughSurface;
  return PresentThroughRenderer;  // others cannot be asked cheaply: the renderer tells afterwards
}

// One line on standard error saying why no window can be shown and what the user can do about it.
void ReportNoDisplay(const char* sdlError) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* detail = sdlError && sdlError[0] ? sdlError : "";
  const char* open = detail[0] ? " (" : "";
  const char* close = detail[0] ? ")" : "";
  if (x11 && x11[0]) {
    std::fprintf(stderr,
                 "kelvaro: no display: the X display \"%s\" does not answer%s%s%s; start Kelvaro on "
                 "a running desktop, or set DISPLAY to one\n",
                 x11, open, detail, close);
  } else if (wayland && wayland[0]) {
    std::fprintf(stderr,
                 "kelvaro: no display: the Wayland display \"%s\" does not answer%s%s%s; start "
                 "Kelvaro on a running desktop\n",
                 wayland, open, detail, close);
  } else {
    std::fprintf(stderr,
                 "kelvaro: no display: DISPLAY is not set%s%s%s; start Kelvaro from a desktop "
                 "session, or set DISPLAY to a running X server\n",
                 open, detail, close);
  }
}

// Whether the back buffer can live in this window surface: the picture's size, rows packed, the
// back buffer's format (whose top byte the display ignores) and pixels that need no lock.
bool SurfaceTakesTheBackBuffer(const SDL_Surface* surface) {
  return surface && surface->w == KitPictureWidth && surface->h == KitPictureHeight &&
         surface->pitch == KitPictureWidth * int(sizeof(uint32_t)) &&
         surface->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(surface) &&
         surface->pixels;
}

// Whether the window still has the size of the surface the back buffer lives in. A resize makes
// SDL replace the surface at its next request for it, so the back buffer moves off it first.
bool WindowKeepsTheDrawingSurface() {
  int w = 0, h = 0;
  SDL_GetWindowSize(Kit.Window, &w, &h);
  return w == KitPictureWidth && h == KitPictureHeight;
}

// Frees whatever KitStart made, in reverse order; safe on a half-made start.
void TearDown() {
  Kit.DrawingSurface = nullptr;
  AudioEnd();
  ForgetHeldDraws();
  ReleaseImages();
  ReleaseInput();
  if (TTF_WasInit()) TTF_Quit();
  if (Kit.Screen) SDL_DestroyTexture(Kit.Screen);
  if (Kit.Renderer) SDL_DestroyRenderer(Kit.Renderer);
  if (Kit.Window) SDL_DestroyWindow(Kit.Window);
  IMG_Quit();
  SDL_Quit();
  if (Kit.LockFile >= 0) close(Kit.LockFile);
  // Keep the handle numbering of the run: a later start never hands out an old handle again.
  int firstImageHandle = Kit.FirstImageHandle;
  Kit = SdlKitState{};
  Kit.FirstImageHandle = firstImageHandle;
}

int FailStart(const char* what) {
  std::fprintf(stderr, "kelvaro: cannot start: %s: %s\n", what, SDL_GetError());
  TearDown();
  return -1;
}

int FailNoDisplay(const char* sdlError) {
  ReportNoDisplay(sdlError);
  TearDown();
  return -1;
}

// Shows 640 x 480 pixels (0x00RRGGBB) in the window, scaled to its size with the aspect kept.
void ShowPicture(const uint32_t* pixels) {
  if (Kit.PresentPath == PresentThroughSurface)
    ShowOnSurface(pixels);
  else
    ShowThroughRenderer(pixels);
}

// The game's label for the paused window (SetPausedLabel): an image handle, 0 for none, the
// rectangle of it to show and where in the picture.
struct PausedLabelPart {
  int Image = 0;
  SDL_Rect Area{};
  int X = 0, Y = 0;
};
PausedLabelPart PausedLabel;

// Draws the game's paused label where the game placed it, by its alpha; false when the game gave
// none or its image is gone.
bool DrawGamePausedLabel(const RasterTarget& target) {
  const SdlImage* entry = KitImageOf(PausedLabel.Image);
  if (!entry) return false;
  SdlImage part = *entry;
  part.Area = SDL_Rect{entry->Area.x + PausedLabel.Area.x, entry->Area.y + PausedLabel.Area.y,
                       PausedLabel.Area.w, PausedLabel.Area.h};
  RasterCopy(target, KitSourceOf(part), PausedLabel.X, PausedLabel.Y, true, false,
             RasterBlend{1, 255});
  return true;
}

// The picture of the paused game: the last frame at half brightness with "Paused" in its middle,
// the game's own label or else the kit's text. It has storage of its own so that the back buffer
// stays exactly as the game left it.
void MakePausedPicture() {
  // The paused picture is shown through the window surface, which must not hold the frame then.
  DrawOffSurface();
  SettleBackBuffer();
  const uint32_t* frame = KitPixels.BackBuffer;
  uint32_t* paused = KitPixels.PausedPicture;
  for (int i = 0; i < KitPictureWidth * KitPictureHeight; ++i) paused[i] = (frame[i] >> 1) & 0x7f7f7fu;
  RasterTarget target{paused, KitPictureWidth, KitPictureHeight};
  if (DrawGamePausedLabel(target) || !Kit.HasGlyphs) return;
  constexpr int kLength = int(sizeof kPausedText) - 1;
  int left = (KitPictureWidth - kLength * KitGlyphWidth) / 2;
  int top = (KitPictureHeight - KitGlyphHeight) / 2;
  for (int i = 0; i < kLength; ++i)
    RasterMask(target, KitPixels.Glyphs[kPausedText[i] - KitFirstGlyph], KitGlyphWidth,
               KitGlyphHeight, left + i * KitGlyphWidth, top, 0xffffffu, RasterBlend{0, 255});
}

void ShowPausedPicture() {
  if (Kit.Minimised) return;  // nothing to see; the restore brings an event that shows it again
  ShowPicture(KitPixels.PausedPicture);
  KitPausedPresents.fetch_add(1, std::memory_order_release);
}

// Whether the event may have spoilt or hidden what the window showed, so it must be shown again.
bool EventSpoilsWindow(const SDL_Event& event) {
  if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) return true;
  if (event.type != SDL_WINDOWEVENT) return false;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      return true;
    default:
      return false;
  }
}
}  // namespace

int SetWindowCaption(const char* caption) {
  KitSettings.Caption = caption ? caption : "";
  if (Kit.Running) SDL_SetWindowTitle(Kit.Window, KitSettings.Caption.c_str());
  return 0;
}

int SetWindowed(int windowed) {
  KitSettings.Windowed = windowed != 0;
  return 0;
}

int SetKitLog(int) { return 0; }  // this backend writes no log file at all

int SetFullscreen(int on) {
  KitSettings.Windowed = on == 0;
  return Kit.Running ? SwitchFullscreen(on != 0) : 0;
}

int IsFullscreen() {
  return Kit.Running && (SDL_GetWindowFlags(Kit.Window) & SDL_WINDOW_FULLSCREEN) != 0 ? 1 : 0;
}

int SwitchFullscreen(bool on) {
  if (!Kit.Running) return -1;
  DrawOffSurface();
  const bool was = IsFullscreen() != 0;
  if (on && !was) SDL_GetWindowSize(Kit.Window, &Kit.WindowedWidth, &Kit.WindowedHeight);
  if (SDL_SetWindowFullscreen(Kit.Window, on ? Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u) != 0)
    return -1;
  if (!on && was) SDL_SetWindowSize(Kit.Window, Kit.WindowedWidth, Kit.WindowedHeight);
  return 0;
}

PictureFit FitPicture(int windowWidth, int windowHeight) {
  PictureFit fit{0, 0, 0, 0, false};
  if (windowWidth <= 0 || windowHeight <= 0) return fit;
  const long long ww = windowWidth, wh = windowHeight;
  long long w = 0, h = 0;
  if (ww * KitPictureHeight <= wh * KitPictureWidth) {
    w = ww;  // the width limits the picture
    h = ww * KitPictureHeight / KitPictureWidth;
    fit.Sharp = ww % KitPictureWidth == 0;
  } else {
    h = wh;
    w = wh * KitPictureWidth / KitPictureHeight;
    fit.Sharp = wh % KitPictureHeight == 0;
  }
  if (w > KitMaxShownSide || h > KitMaxShownSide) {
    // Beyond the scaler's tables: the largest whole multiple within them.
    const int times = KitMaxShownSide / KitPictureWidth < KitMaxShownSide / KitPictureHeight
                          ? KitMaxShownSide / KitPictureWidth
                          : KitMaxShownSide / KitPictureHeight;
    w = KitPictureWidth * times;
    h = KitPictureHeight * times;
    fit.Sharp = true;
  }
  if (w <= 0 || h <= 0) return PictureFit{0, 0, 0, 0, false};
  fit.W = int(w);
  fit.H = int(h);
  fit.X = int((ww - w) / 2);
  fit.Y = int((wh - h) / 2);
  return fit;
}

void ScalePicture(const uint32_t* picture, uint32_t* target, int pitchPixels, const PictureFit& fit,
                  uint32_t opaque) {
  if (fit.W <= 0 || fit.H <= 0) return;
  if (fit.Sharp)
    ScaleSharp(picture, target, pitchPixels, fit, opaque);
  else
    ScaleSmooth(picture, target, pitchPixels, fit, opaque);
}

bool RendererDrawsInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  if (SDL_strncasecmp(info.name, "opengl", 6) != 0) return false;
  // The renderer's context is current on this thread, so OpenGL can name what runs it.
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  if (!name) return false;
  for (const char* software : kSoftwareGlNames)
    if (SDL_strstr(reinterpret_cast<const char*>(name), software)) return true;
  return false;
}

int KitStart() {
  if (Kit.Running) return 0;
  int lock = AcquireCopyLock(KitSettings.Caption);
  if (lock == -2) {
    std::fprintf(stderr, "kelvaro: another copy of \"%s\" is running\n",
                 KitSettings.Caption.c_str());
    return -1;
  }
  Kit.LockFile = lock;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The window surface (and SDL's software renderer, which draws into it) must be the display
  // server's own image, not a texture of an OpenGL renderer that SDL would otherwise put under it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return FailNoDisplay(SDL_GetError());
  const char* driver = SDL_GetCurrentVideoDriver();
  if (VideoDriverShowsNothing(driver) && !(driver && VideoDriverAskedFor(driver)))
    return FailNoDisplay(nullptr);
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0)
    return FailStart("SDL");
  Uint32 windowFlags =
      SDL_WINDOW_RESIZABLE | (KitSettings.Windowed ? 0u : Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
  Kit.Window = SDL_CreateWindow(KitSettings.Caption.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, KitPictureWidth, KitPictureHeight,
                                windowFlags);
  if (!Kit.Window) return FailStart("window");
  Kit.PresentPath = ChoosePresentPath();
  bool tryVsync = false;
  if (Kit.PresentPath == PresentThroughRenderer) {
    tryVsync = DisplayRunsAtSixtyHz(Kit.Window);
    Kit.Renderer = CreateRenderer(Kit.Window, tryVsync);
    // A renderer that turns out to draw in software costs more than it gives: the window surface
    // shows the same picture for a fraction of the work (without vsync, which such a renderer
    // cannot truly give either).
    if (Kit.Renderer && !RendererAskedForByName() && RendererDrawsInSoftware(Kit.Renderer)) {
      SDL_DestroyRenderer(Kit.Renderer);
      Kit.Renderer = nullptr;
    }
    if (!Kit.Renderer) Kit.PresentPath = PresentThroughSurface;
  }
  if (Kit.PresentPath == PresentThroughRenderer) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(Kit.Renderer, &info);
    Kit.VsyncOn = tryVsync && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    if (SDL_RenderSetLogicalSize(Kit.Renderer, KitPictureWidth, KitPictureHeight) != 0)
      return FailStart("logical size");
    Kit.Screen = SDL_CreateTexture(Kit.Renderer, SDL_PIXELFORMAT_RGB888,
                                   SDL_TEXTUREACCESS_STREAMING, KitPictureWidth, KitPictureHeight);
    if (!Kit.Screen) return FailStart("screen texture");
    SDL_SetTextureBlendMode(Kit.Screen, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(Kit.Screen, SDL_ScaleModeNearest);
    Kit.ScreenSharp = true;
  } else {
    Kit.VsyncOn = false;  // the surface has no vsync: the timer paces
    if (!SDL_GetWindowSurface(Kit.Window)) return FailStart("window surface");
  }
  std::memset(KitPixels.BackBuffer, 0, sizeof KitPixels.BackBuffer);
  if (TTF_Init() != 0 || !MakeGlyphs())
    std::fprintf(stderr, "kelvaro: no text: cannot use font %s: %s\n", KELVARO_FONT_PATH,
                 TTF_GetError());
  Kit.Blend = 0;
  Kit.BlendAmount = 255;
  Kit.Running = true;
  SeedRandom(NowMilliseconds());
  AudioStart();
  PacerTightenSleeps();
  PacerStart(Kit.Pacer, NowNanos(), Kit.VsyncOn);
  return 0;
}

int KitEnd() {
  if (!Kit.Running) return -1;
  TearDown();
  return 0;
}

int UseBackBuffer(int target) {
  // The back buffer is the only target there is; every draw goes to it, cut to its edges.
  if (!Kit.Running || target != BackBuffer) return -1;
  return 0;
}

int ClearFrame() {
  if (!Kit.Running) return -1;
  ClearBackBuffer();
  return 0;
}

uint32_t* BackBufferPixels() {
  return Kit.DrawingSurface ? static_cast<uint32_t*>(Kit.DrawingSurface->pixels)
                            : KitPixels.BackBuffer;
}

void DrawOffSurface() {
  if (!Kit.DrawingSurface) return;
  std::memcpy(KitPixels.BackBuffer, Kit.DrawingSurface->pixels, sizeof KitPixels.BackBuffer);
  Kit.DrawingSurface = nullptr;
}

void ShowBackBuffer() {
  SettleBackBuffer();
  if (Kit.DrawingSurface && !WindowKeepsTheDrawingSurface()) DrawOffSurface();
  if (Kit.DrawingSurface) {
    SDL_UpdateWindowSurface(Kit.Window);
  } else {
    ShowPicture(KitPixels.BackBuffer);
    // Shown one to one, the surface now holds the back buffer: the next frames are drawn there.
    if (Kit.PresentPath == PresentThroughSurface && WindowKeepsTheDrawingSurface()) {
      SDL_Surface* surface = SDL_GetWindowSurface(Kit.Window);
      if (SurfaceTakesTheBackBuffer(surface)) Kit.DrawingSurface = surface;
    }
  }
  Kit.DrawnSinceShown = false;
}

int PresentFrame() {
  if (!Kit.Running) return -1;
  if (Kit.Pacer.Mode == PacingTimer) {
    PacerClock clock = SystemPacerClock();
    PacerWaitForDeadline(Kit.Pacer, clock);
  }
  ShowBackBuffer();
  if (Kit.Pacer.Mode != PacingTimer && PacerNoteVsyncPresent(Kit.Pacer, NowNanos())) {
    SDL_RenderSetVSync(Kit.Renderer, 0);
    Kit.VsyncOn = false;
  }
  return 0;
}

int SetPauseWhenInactive(int pause) {
  PauseWhenInactive = pause != 0;
  return 0;
}

int SetPausedLabel(int image, int sx, int sy, int w, int h, int dx, int dy) {
  const SdlImage* entry = KitImageOf(image);
  if (!entry || w <= 0 || h <= 0 || sx < 0 || sy < 0 || sx > entry->Area.w - w ||
      sy > entry->Area.h - h || dx < 0 || dy < 0 || dx > KitPictureWidth - w ||
      dy > KitPictureHeight - h)
    return -1;
  PausedLabel = PausedLabelPart{image, SDL_Rect{sx, sy, w, h}, dx, dy};
  return 0;
}

int PumpMessages() {
  if (!Kit.Running || Kit.WindowClosed) return -1;
  for (unsigned char& pressed : Kit.KeysPressed) pressed = 0;
  ReportSoundDecodeFailures();
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleKitEvent(event);
  if (PauseWhenInactive && !KitActive() && !Kit.WindowClosed) {
    // The game pauses here until the window is active again (or closed). Whatever was drawn over
    // the window or lost with it meanwhile is mended from the paused picture.
    MakePausedPicture();
    ShowPausedPicture();
    while (!Kit.WindowClosed && !KitActive()) {
      if (!SDL_WaitEvent(&event)) continue;
      HandleKitEvent(event);
      if (!Kit.WindowClosed && !KitActive() && EventSpoilsWindow(event)) ShowPausedPicture();
    }
    while (SDL_PollEvent(&event)) HandleKitEvent(event);
    PacerResync(Kit.Pacer, NowNanos());
  }
  return Kit.WindowClosed ? -1 : 0;
}

void HandleKitEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      Kit.WindowClosed = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: Kit.WindowClosed = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: Kit.FocusLost = true; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: Kit.FocusLost = false; break;
        case SDL_WINDOWEVENT_MINIMIZED: Kit.Minimised = true; break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: Kit.Minimised = false; break;
        // SDL replaces a resized window's surface when it is next asked for; its pixels last
        // until then.
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: DrawOffSurface(); break;
        default: break;
      }
      break;
    case SDL_KEYDOWN: {
      if (IsFullscreenKey(event.key.keysym)) {
        // Held down, the key repeats: one press is one switch.
        if (!event.key.repeat) SwitchFullscreen(IsFullscreen() == 0);
        break;
      }
      int code = KitScanCodeOf(event.key.keysym.scancode);
      if (code > 0) {
        Kit.KeysHeld[code] = 1;
        Kit.KeysPressed[code] = 1;
      }
      break;
    }
    case SDL_KEYUP: {
      int code = KitScanCodeOf(event.key.keysym.scancode);
      if (code > 0) Kit.KeysHeld[code] = 0;
      break;
    }
    case SDL_JOYDEVICEADDED:
      ConnectPad(event.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      DisconnectPad(event.jdevice.which);
      break;
    default:
      break;
  }
}

int SetWindowIcons(const char* const* paths, int count) {
  if (!Kit.Running || !paths) return -1;
  SDL_Surface* best = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!paths[i]) continue;
    SDL_Surface* icon = DecodeImageFile(paths[i], true);
    if (!icon) continue;
    // SDL takes one picture and scales it for every place it is shown: the largest looks best.
    if (!best || icon->w * icon->h > best->w * best->h) {
      if (best) SDL_FreeSurface(best);
      best = icon;
    } else {
      SDL_FreeSurface(icon);
    }
  }
  if (!best) return -1;
  SDL_SetWindowIcon(Kit.Window, best);
  SDL_FreeSurface(best);
  return 0;
}

int ReadShownPicture(uint32_t* pixels) {
  if (!Kit.Running || !pixels) return -1;
  if (Kit.PresentPath == PresentThroughSurface) return ReadSurfacePicture(pixels);
  // The renderer reads back its whole viewport: only at one to one does that fit the 640 x 480.
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(Kit.Renderer, &w, &h) != 0) return -1;
  const PictureFit fit = FitPicture(w, h);
  if (fit.W != KitPictureWidth || fit.H != KitPictureHeight) return -1;
  return SDL_RenderReadPixels(Kit.Renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels,
                              KitPictureWidth * int(sizeof(uint32_t))) == 0
             ? 0
             : -1;
}

int ReadBackBuffer(uint32_t* pixels) {
  if (!Kit.Running || !pixels) return -1;
  SettleBackBuffer();
  std::memcpy(pixels, BackBufferPixels(), sizeof KitPixels.BackBuffer);
  return 0;
}
