// The recording kit backend for tests: scripted keys, pads, clock and files; every call traced.
#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kit/common/mersenne.h"

enum class KitOp {
  SetWindowCaption, SetWindowed, SetKitLog, KitStart, KitEnd, UseBackBuffer, ClearFrame,
  PresentFrame, PumpMessages, SetWindowIcons, SetBlend, DrawImage, DrawImagePart,
  DrawImageRotated, DrawRectangle, DrawLineSegment, DrawTextFormatted, ReadAllKeys, IsKeyDown,
  ReadPad, LoadImage, LoadImageCells, GetImageSize, LoadSound, PlaySound, StopSound,
  IsSoundPlaying, SetSoundVolume, SetLoopStart, DeleteSound, SeedRandom, RandomUpTo,
  NowMilliseconds, SetNeededImageSize, SaveRandomState, LoadRandomState,
};

// The name of an operation, for test messages.
const char* KitOpName(KitOp op);

// One recorded call: integer arguments in order (colours as their packed value), the double
// arguments of DrawImageRotated (scale, angle), the path or formatted text, and the result.
struct KitCall {
  KitOp Op;
  int Frame;  // the frame (counted by ClearFrame, from 1) in which the call was made; 0 before
  long long Args[10];
  int ArgCount;
  double Real[2];
  std::string Text;
  long long Result;
  // The blend mode and amount in force when the call was made.
  int Blend;
  int BlendAmount;
};

struct FakeImage {
  std::string Path;
  int Width;
  int Height;
};

struct FakeSound {
  std::string Path;
  int Copies;
  int NextCopy = 0;      // copy the next PlaySound takes
  int LastStarted = 0;   // copy SetSoundVolume applies to
  bool Playing[10] = {};
  int Volume[10] = {};   // last volume given to each copy; -1 until one is given
  int LoopStart = -1;    // -1: no loop
  int LengthFrames;
  bool Deleted = false;
  int PlayCount = 0;
};

struct FakeKitState {
  // Scripted by the test.
  unsigned char Keys[256] = {};
  int Pads[3] = {};
  int ClockMs = 1000;
  int ClockStepPerFrame = 16;                 // added by each PresentFrame
  std::function<void(int frame)> BeforeFrame; // run by ClearFrame once the new frame is counted
  int EndAfterFrames = -1;                    // PumpMessages gives -1 once this many frames ended
  bool FailKitStart = false;
  bool FailUseBackBuffer = false;
  int FailClearFrameAt = -1;                  // ClearFrame of this frame number returns -1
  std::set<std::string> MissingFiles;         // paths (as the game writes them) that fail to load
  std::map<std::string, std::pair<int, int>> ImageSizes;  // path -> width, height
  std::pair<int, int> DefaultImageSize = {1024, 1024};
  std::map<std::string, int> SoundLengths;    // path -> length in sample frames
  int DefaultSoundLength = 3000000;
  bool Record = true;                         // false: keep no trace (long runs)

  // Observed.
  std::vector<KitCall> Trace;
  int Frame = 0;
  bool Started = false;
  bool Ended = false;
  int KitEndCalls = 0;
  int Blend = 0;
  int BlendAmount = 255;
  int Presents = 0;
  std::string Caption;
  std::vector<FakeImage> Images;  // handle h is Images[h - 1]
  std::vector<FakeSound> Sounds;  // handle h is Sounds[h - 1]
  MersenneState Random{};
};

extern FakeKitState Fake;

// Puts the fake kit back to its start: no trace, nothing loaded, all keys up, default script.
void ResetFakeKit();

// The recorded calls of one operation, in order.
std::vector<KitCall> CallsOf(KitOp op);

// The recorded calls of one operation made in the given frame.
std::vector<KitCall> CallsOf(KitOp op, int frame);

// The sound behind a handle, or null for a bad handle.
FakeSound* FakeSoundOf(int handle);

// Lets every sounding copy of a sound reach its end: copies of a sound with a loop start go on,
// the others stop.
void FakeFinishSound(int handle);

// Holds a key down (1) or lets it up (0) from now on.
void FakeSetKey(int key, bool down);
