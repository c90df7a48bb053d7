// The replay viewer: one saved match watched with pause, a frame at a time, seeking and speeds,
// then its finish picture with Back and Statistics; and the keys the viewer and the theatre read.
#pragma once
#include <cstdint>

#include "match/replay_file.h"
#include "rules/options.h"

// Key codes beyond the players' that the replay screens read (the kit's scan codes).
inline constexpr int KeyCodeBackspace = 0x0E;
inline constexpr int KeyCodeSpace = 0x39;
inline constexpr int KeyCodePeriod = 0x34;
inline constexpr int KeyCodeK = 0x25;
inline constexpr int KeyCodeY = 0x15;
inline constexpr int KeyCodeN = 0x31;
inline constexpr int KeyCodeDelete = 0xD3;
// The digit keys 0..9 of the main row.
inline constexpr int KeyCodeDigit[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

// Where Back goes when the viewer was opened from the command line: the program ends.
inline constexpr int ViewerEndsProgram = -1;

// The speeds, slowest first: a match frame every ShownFrames shown frames, MatchFrames of them a
// shown frame.
struct ViewerSpeed {
  const char* Name;
  int MatchFrames;
  int ShownFrames;
};
inline constexpr ViewerSpeed ViewerSpeeds[] = {{"1/4x", 1, 4}, {"1/2x", 1, 2}, {"1x", 1, 1},
                                               {"2x", 2, 1},   {"4x", 4, 1},   {"8x", 8, 1}};
inline constexpr int ViewerSpeedCount = 6;
inline constexpr int ViewerNormalSpeed = 2;
inline constexpr int ViewerSeekFrames = 600;  // Left and Right: ten seconds
inline constexpr int ViewerEndRows = 2;       // at the end: Back, Statistics
inline constexpr int ViewerPathCapacity = 4096;

struct ViewerState {
  int Position = 0;        // match frames stepped for the picture on screen, 1..FrameCount
  uint8_t Paused = 0;
  int SpeedIndex = ViewerNormalSpeed;
  int ShownSinceStep = 0;  // shown frames since the last match frame, below 1x
  uint8_t AtEnd = 0;       // the last frame reached: its picture waits with Back and Statistics
  int EndCursor = 0;       // 0 Back, 1 Statistics
  int ReturnScreen = ViewerEndsProgram;
  double HeldAngle = 0.0;  // the background's angle when the frame on screen was stepped
  // What the viewer borrows and gives back: the setup options and whether matches are recorded.
  SetupState KeptSetup{};
  int KeptRecording = 1;
  char Path[ViewerPathCapacity] = {};
};

extern ViewerState Viewer;

// The replay the viewer shows, read whole. Callers: the viewer, and tests that look at it.
extern ReplayRecording ViewerReplay;

// Reads the replay file at path, takes its keyframes (the whole match re-played once, nothing
// drawn or heard), sets the match on screen at its first frame and shows the viewer
// (ScreenViewer). returnScreen: the screen Back gives (the theatre), or ViewerEndsProgram. Returns
// 0, or -1 with a one-line reason when the file cannot be used; then nothing has changed. Callers:
// the theatre, --replay. Relies on the assets being loaded.
int OpenReplayViewer(const char* path, int returnScreen, char* why, int whyCapacity);

// One frame of the viewer: its keys, the match frames the speed or a seek asks for (only the last
// drawn and heard; a frame drawn again is not heard again), the REPLAY mark, the progress bar with
// the time and the keys' help line; at the end, the finish picture with Back and Statistics.
// Caller: the frame loop's screen table while ScreenViewer runs.
void RunViewerScreen();

