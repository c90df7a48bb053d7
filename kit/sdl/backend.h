// Shared state of the SDL kit backend: window, renderer, images, keys and pads. For kit/sdl's own
// files and the kit's tests only; game code sees nothing of it.
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/sdl/pacer.h"

inline constexpr int KitPictureWidth = 640;
inline constexpr int KitPictureHeight = 480;
inline constexpr int KitMaxImageSide = 8192;
inline constexpr int KitGlyphWidth = 8;
inline constexpr int KitGlyphHeight = 16;
inline constexpr int KitMaxPads = 8;

// One decoded image file as textures. Cells of the same file share it.
struct SdlPicture {
  SDL_Texture* Natural = nullptr;  // alpha image: with its alpha; else opaque RGB
  // The other way to draw it, made from the file on first need: for an alpha image the opaque
  // copy (transparent 0), for an image without alpha but with pure black pixels the copy whose
  // black is see-through (transparent 1).
  SDL_Texture* Other = nullptr;
  bool OtherTried = false;
  bool HasAlpha = false;
  bool HasBlack = false;
  int Width = 0;
  int Height = 0;
  std::string File;  // resolved file name, for making the other texture
};

// What a handle names: a rectangle of a picture (the whole of it for LoadImage).
struct SdlImage {
  int Picture = -1;  // index into Pictures; -1 once released
  SDL_Rect Area{};
};

struct SdlPad {
  SDL_JoystickID Instance = -1;
  SDL_Joystick* Joystick = nullptr;
  SDL_GameController* Controller = nullptr;  // set when SDL knows the device as a controller
  uint64_t ConnectOrder = 0;
};

struct SdlKitState {
  bool Running = false;
  bool WindowClosed = false;
  bool Minimised = false;
  bool FocusLost = false;
  SDL_Window* Window = nullptr;
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* BackBuffer = nullptr;
  TTF_Font* Font = nullptr;
  SDL_Texture* Glyphs = nullptr;  // printable ASCII in one row of 8 x 16 cells, white on clear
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

// Settings made before KitStart; they outlive KitEnd.
struct SdlKitSettings {
  std::string Caption = "Kelvaro";
  bool Windowed = true;
};

extern SdlKitState Kit;
extern SdlKitSettings KitSettings;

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

// Builds the glyph texture from the font; false when the font could not be used. KitStart.
bool MakeGlyphs();

// Destroys every image texture and invalidates their handles for good. Called by KitEnd.
void ReleaseImages();

// Decodes an image file (told by content; a "_a" file beside it becomes its alpha) into a 32-bit
// ARGB surface the caller frees. On failure returns null and, when report, prints one line naming
// the file and the reason. Callers: the image loaders and SetWindowIcons.
SDL_Surface* DecodeImageFile(const char* path, bool report);

// The picture's other texture (see SdlPicture::Other), made from its file on first need; null when
// the file can no longer be read (the natural texture is then drawn). Called by the draw operations.
SDL_Texture* OtherTextureOf(SdlPicture& picture);

// Takes the lock that allows one copy of the game with this caption at a time. Returns the open
// lock file (>= 0), -2 when another copy holds it, or -1 when no lock file can be made (the game
// then runs without the check). Called by KitStart; the tests call it from a second process.
int AcquireCopyLock(const std::string& caption);

// The lock file's name for a caption. Callers: AcquireCopyLock and tests.
std::string CopyLockPath(const std::string& caption);

// Copies the 640 x 480 back buffer into pixels as 0x00RRGGBB. Returns 0, or -1 when the kit is not
// running. For tests and benchmarks.
int ReadBackBuffer(uint32_t* pixels);
