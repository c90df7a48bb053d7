// The SDL backend's window, back buffer, frame presentation and pacing, and message servicing.
#include "kit/window.h"

#include <SDL_image.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Frees whatever KitStart made, in reverse order; safe on a half-made start.
void TearDown() {
  AudioEnd();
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
  SDL_UpdateTexture(Kit.Screen, nullptr, pixels, KitPictureWidth * int(sizeof(uint32_t)));
  SDL_SetRenderDrawColor(Kit.Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Kit.Renderer);
  SDL_RenderCopy(Kit.Renderer, Kit.Screen, nullptr, nullptr);
  SDL_RenderPresent(Kit.Renderer);
}

// The picture of the paused game: the last frame at half brightness with "Paused" in its middle.
// It has storage of its own so that the back buffer stays exactly as the game left it.
void MakePausedPicture() {
  const uint32_t* frame = KitPixels.BackBuffer;
  uint32_t* paused = KitPixels.PausedPicture;
  for (int i = 0; i < KitPictureWidth * KitPictureHeight; ++i) paused[i] = (frame[i] >> 1) & 0x7f7f7fu;
  if (!Kit.HasGlyphs) return;
  RasterTarget target{paused, KitPictureWidth, KitPictureHeight};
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
  bool tryVsync = DisplayRunsAtSixtyHz(Kit.Window);
  Kit.Renderer = CreateRenderer(Kit.Window, tryVsync);
  if (!Kit.Renderer) return FailStart("renderer");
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
  std::memset(KitPixels.BackBuffer, 0, sizeof KitPixels.BackBuffer);
  if (TTF_Init() != 0 || !MakeGlyphs())
    std::fprintf(stderr, "kelvaro: no text: cannot use font %s: %s\n", KELVARO_FONT_PATH,
                 TTF_GetError());
  Kit.Blend = 0;
  Kit.BlendAmount = 255;
  Kit.Running = true;
  SeedRandom(NowMilliseconds());
  AudioStart();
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
  std::memset(KitPixels.BackBuffer, 0, sizeof KitPixels.BackBuffer);
  return 0;
}

void ShowBackBuffer() { ShowPicture(KitPixels.BackBuffer); }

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

int PumpMessages() {
  if (!Kit.Running || Kit.WindowClosed) return -1;
  for (unsigned char& pressed : Kit.KeysPressed) pressed = 0;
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
        default: break;
      }
      break;
    case SDL_KEYDOWN: {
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
  return SDL_RenderReadPixels(Kit.Renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels,
                              KitPictureWidth * int(sizeof(uint32_t))) == 0
             ? 0
             : -1;
}

int ReadBackBuffer(uint32_t* pixels) {
  if (!Kit.Running || !pixels) return -1;
  std::memcpy(pixels, KitPixels.BackBuffer, sizeof KitPixels.BackBuffer);
  return 0;
}
