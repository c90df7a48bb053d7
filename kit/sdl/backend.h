// Shared state of the SDL kit backend: window, renderer, images, keys and pads. For kit/sdl's own
// files and the kit's tests only; game code sees nothing of it.
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "kit/sdl/pacer.h"
#include "kit/sdl/raster.h"

inline constexpr int KitPictureWidth = 640;
inline constexpr int KitPictureHeight = 480;
inline constexpr int KitMaxImageSide = 8192;
inline constexpr int KitGlyphWidth = 8;
inline constexpr int KitGlyphHeight = 16;
inline constexpr int KitMaxPads = 8;

// Storage for pixels that are all written right after it is sized: resizing leaves them
// uninitialised, because zero-filling an 800 x 800 picture first costs a full pass and its page
// faults for values that are overwritten at once.
template <typename T>
struct UninitialisedAllocator {
  using value_type = T;
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* block, size_t count) { std::allocator<T>().deallocate(block, count); }
  template <typename U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Values>
  void construct(U* at, Values&&... values) {
    ::new (static_cast<void*>(at)) U(std::forward<Values>(values)...);
  }
  friend bool operator==(const UninitialisedAllocator&, const UninitialisedAllocator&) { return true; }
};

using PixelStorage = std::vector<uint32_t, UninitialisedAllocator<uint32_t>>;
using IndexStorage = std::vector<uint16_t, UninitialisedAllocator<uint16_t>>;
using ByteIndexStorage = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// One decoded image file; cells of the same file share it. A large opaque picture of few colours
// (the backgrounds) keeps a palette and an index per pixel instead of the pixels: a byte for a
// palette of at most 256 colours, else 16 bits. A half or a quarter of the memory, and of the
// bytes that turning it over the whole picture reads each frame.
struct SdlPicture {
  PixelStorage Pixels;  // 0xAARRGGBB, row by row; empty when indexed
  IndexStorage Indices;  // into Palette, row by row; empty unless indexed by 16 bits
  ByteIndexStorage ByteIndices;  // the same a byte each; empty unless indexed by bytes
  std::vector<uint32_t> Palette;
  int Width = 0;
  int Height = 0;
  bool HasAlpha = false;  // the file carries alpha (a channel, a colour key or a "_a" mask)
};

// Pictures of at least this many pixels, opaque and of at most KitMaxPaletteColours colours, are
// kept indexed; smaller ones are not worth a palette's extra read on every draw.
inline constexpr int KitIndexedPictureLeastPixels = 256 * 256;
inline constexpr int KitMaxPaletteColours = 65536;
inline constexpr int KitMaxByteIndexedColours = 256;

// The pixel (0xAARRGGBB) at column x, row y of a picture, whichever way it is stored; x and y must
// lie inside it. Callers: tests and the benchmark.
uint32_t PicturePixel(const SdlPicture& picture, int x, int y);

// The bytes a picture's storage takes. Called by the benchmark.
size_t PictureBytes(const SdlPicture& picture);

// What a handle names: a rectangle of a picture (the whole of it for LoadImage).
struct SdlImage {
  int Picture = -1;  // index into Kit.Pictures
  SDL_Rect Area{};
};

inline constexpr int KitFirstGlyph = 32;  // space
inline constexpr int KitLastGlyph = 126;  // tilde

struct SdlPad {
  SDL_JoystickID Instance = -1;
  SDL_Joystick* Joystick = nullptr;
  SDL_GameController* Controller = nullptr;  // set when SDL knows the device as a controller
  uint64_t ConnectOrder = 0;
};

// How the finished picture reaches the window.
inline constexpr int PresentThroughRenderer = 0;  // an SDL renderer: a GPU's, or one asked for by name
inline constexpr int PresentThroughSurface = 1;   // the window's own surface, scaled by the kit

struct SdlKitState {
  bool Running = false;
  bool WindowClosed = false;
  bool Minimised = false;
  bool FocusLost = false;
  SDL_Window* Window = nullptr;
  int PresentPath = PresentThroughRenderer;
  SDL_Renderer* Renderer = nullptr;  // null when presenting through the window surface
  SDL_Texture* Screen = nullptr;  // the back buffer's copy that the window shows
  // The window surface the back buffer lives in, or null while it lives in KitPixels.BackBuffer.
  // Where the window shows the picture one to one in the back buffer's own format, the kit draws
  // straight into the image it hands to the display server, which saves copying the whole picture
  // each frame.
  SDL_Surface* DrawingSurface = nullptr;
  bool DrawnSinceShown = false;  // the back buffer has changed since it was last presented
  bool ScreenSharp = true;        // the texture is scaled nearest (whole multiples), else linearly
  // The window's size before it went fullscreen, given back when it leaves: SDL leaves that to
  // the window manager, and without one the window would keep the screen's size.
  int WindowedWidth = KitPictureWidth;
  int WindowedHeight = KitPictureHeight;
  bool HasGlyphs = false;
  bool VsyncOn = false;
  FramePacer Pacer;

  int Blend = 0;  // BlendNone
  int BlendAmount = 255;

  unsigned char KeysHeld[256] = {};
  unsigned char KeysPressed[256] = {};  // went down since the last PumpMessages

  SdlPad Pads[KitMaxPads];
  int PadCount = 0;
  SDL_JoystickID PadSlots[2] = {-1, -1};  // ReadPad(1) and ReadPad(2)
  uint64_t NextConnectOrder = 1;

  std::vector<SdlPicture> Pictures;
  std::vector<SdlImage> Images;  // handle h is Images[h - FirstImageHandle]
  int FirstImageHandle = 1;      // handles of a previous run stay invalid

  int LockFile = -1;
};

// The kit's fixed pixel storage, apart from SdlKitState so that resetting the state stays cheap.
struct SdlKitPixels {
  // The back buffer, drawn by the kit itself (kit/sdl/raster.h): 0x00RRGGBB.
  uint32_t BackBuffer[KitPictureWidth * KitPictureHeight];
  // What the window shows while the game is paused: the last frame dimmed, with "Paused" on it.
  uint32_t PausedPicture[KitPictureWidth * KitPictureHeight];
  // Coverage (0..255) of each printable ASCII character in its 8 x 16 cell.
  unsigned char Glyphs[KitLastGlyph - KitFirstGlyph + 1][KitGlyphWidth * KitGlyphHeight];
};

// Settings made before KitStart; they outlive KitEnd.
struct SdlKitSettings {
  std::string Caption = "Kelvaro";
  bool Windowed = true;
};

extern SdlKitState Kit;
extern SdlKitSettings KitSettings;
extern SdlKitPixels KitPixels;

// The back buffer as a raster target, any held draw drawn first. Called by the draw operations.
RasterTarget BackBufferTarget();

// The back buffer's 640 x 480 pixels (0x00RRGGBB, row by row): the window surface's own while the
// kit draws straight into it, else KitPixels.BackBuffer. Callers: the drawing and presenting code.
uint32_t* BackBufferPixels();

// Moves the back buffer off the window surface into KitPixels.BackBuffer, every pixel kept, and
// draws there until the next present that finds the window one to one again. Called before
// anything that may free or overwrite the surface: a change of the window's size, a switch to or
// from fullscreen, the paused picture.
void DrawOffSurface();

// Carries out the clear and the turned draw the kit holds back (ClearFrame, DrawImageRotated), if
// any, so that the back buffer holds everything drawn so far. Called before the back buffer is
// drawn on, shown, read or copied.
void SettleBackBuffer();

// Clears the back buffer to black, held until it is next drawn on or read; a held turned draw is
// dropped unseen. Called by ClearFrame.
void ClearBackBuffer();

// Forgets whatever is held, undone. Called when the kit ends.
void ForgetHeldDraws();

// The blend in force. Called by the draw operations.
RasterBlend CurrentBlend();

// The kit's scan code for an SDL scancode, 0 when the key has none. Called by the event handler.
int KitScanCodeOf(SDL_Scancode scancode);

// Handles one SDL event (keys, pads, focus, close). Called by PumpMessages.
void HandleKitEvent(const SDL_Event& event);

// Opens a joypad that SDL reports as added (device index); closes one that was removed
// (instance id); both keep ReadPad's pad 1 and pad 2 assigned. Called from HandleKitEvent.
void ConnectPad(int deviceIndex);
void DisconnectPad(SDL_JoystickID instance);

// Closes every pad and forgets the keys. Called by KitEnd.
void ReleaseInput();

// Renders the glyph coverage from the font; false when the font could not be used. KitStart.
bool MakeGlyphs();

// The image a handle names while the kit runs, or null for a bad handle; and the pixels of its
// rectangle as a raster source. Callers: the draw operations and the paused window's label.
const SdlImage* KitImageOf(int handle);
RasterSource KitSourceOf(const SdlImage& image);

// Destroys every image texture and invalidates their handles for good. Called by KitEnd.
void ReleaseImages();

// Decodes an image file (told by content; a "_a" file beside it becomes its alpha) into a 32-bit
// ARGB surface the caller frees. On failure returns null and, when report, prints one line naming
// the file and the reason. Callers: the image loaders and SetWindowIcons.
SDL_Surface* DecodeImageFile(const char* path, bool report);


// Takes the lock that allows one copy of the game with this caption at a time. Returns the open
// lock file (>= 0), -2 when another copy holds it, or -1 when no lock file can be made (the game
// then runs without the check). Called by KitStart; the tests call it from a second process.
int AcquireCopyLock(const std::string& caption);

// The lock file's name for a caption. Callers: AcquireCopyLock and tests.
std::string CopyLockPath(const std::string& caption);

// Uploads the back buffer and shows it in the window, without waiting for the frame's deadline.
// Called by PresentFrame (after its wait) and by the benchmark.
void ShowBackBuffer();

// Where the 640 x 480 picture stands in a window of windowWidth x windowHeight pixels: the largest
// size of its aspect that fits, centred, the rest black. Sharp when that size is a whole multiple
// of the picture (scaled nearest), else it is scaled smoothly. Empty (W or H 0) in a window too
// small to show anything. Callers: the presenting code and tests.
struct PictureFit {
  int X;
  int Y;
  int W;
  int H;
  bool Sharp;
};
PictureFit FitPicture(int windowWidth, int windowHeight);

// Widest and tallest picture the kit scales itself; a larger window shows it at this size, centred.
inline constexpr int KitMaxShownSide = 8192;

// Draws the 640 x 480 picture (0x00RRGGBB) scaled into fit's rectangle of a 32-bit target whose
// rows are pitchPixels apart, each pixel OR'ed with opaque (0xff000000 for a target with alpha):
// sharp fits repeat each pixel, the others interpolate between the four nearest. Leaves the rest of
// the target as it is. Relies on fit coming from FitPicture for the target's size. Callers: the
// window-surface present and tests.
void ScalePicture(const uint32_t* picture, uint32_t* target, int pitchPixels, const PictureFit& fit,
                  uint32_t opaque);

// Whether an OpenGL renderer draws in software (Mesa's llvmpipe, softpipe or swrast): such a
// renderer costs a core's worth of copying and some 60 MB of driver for a picture the kit has
// already drawn itself. False for other renderers. Called by KitStart; tests call it too.
bool RendererDrawsInSoftware(SDL_Renderer* renderer);

// Switches the running window to desktop fullscreen (on) or back to a window. Returns 0, or -1 when
// SDL cannot. Callers: SetFullscreen and the F11 / Alt+Enter keys in HandleKitEvent.
int SwitchFullscreen(bool on);

// Copies the 640 x 480 back buffer into pixels as 0x00RRGGBB. Returns 0, or -1 when the kit is not
// running. For tests and benchmarks.
int ReadBackBuffer(uint32_t* pixels);

// Copies what the window shows, read back after its last present, into pixels as 0x00RRGGBB: the
// picture's 640 x 480 pixels, each taken at its centre within the shown picture (the window's own
// pixels while the window has its first size). Exact with the window surface and SDL's software
// renderer, which the headless tests use. Returns 0, or -1 when the kit is not running or SDL
// cannot, or (through a renderer) when the picture is shown at another size than 640 x 480, or
// when the kit draws straight into the window surface and has drawn on it since the present.
int ReadShownPicture(uint32_t* pixels);

// Counts every showing of the paused picture (on pausing, and again after each event that may have
// spoilt the window). A test's second thread waits on it while PumpMessages holds the game; it is
// raised only after the picture has been presented.
extern std::atomic<int> KitPausedPresents;
