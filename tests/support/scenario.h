// Scenario helpers for the screen tests: scripted key holds through the real frame loop, and
// readable views of what each frame drew and played.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/fake/fake_kit.h"

// One key held down from FirstFrame to LastFrame, both included (frames count from 1, the boot).
struct KeyHold {
  int Key;
  int FirstFrame;
  int LastFrame;
};

inline constexpr int BootFrame = 1;
inline constexpr int FirstTitleFrame = 2;

// A key script built press by press: each Tap holds its keys for PressFrames frames (one by
// default; a person's press lasts several) and leaves the next frame with every key up, so that
// every latch opens again between presses.
struct Script {
  std::vector<KeyHold> Holds;
  // The next frame free for a press. The cursor latch is armed only at the end of the first title
  // frame, so scripts start one frame later.
  int Next = FirstTitleFrame + 1;
  int PressFrames = 1;

  // Presses the keys together from the next free frame for PressFrames frames; returns the first.
  int Tap(std::initializer_list<int> keys);
  int Tap(int key) { return Tap({key}); }
  // Presses the key count times, one press every other frame; returns the frame of the last.
  int TapRepeatedly(int key, int count);
  // Holds the key from the next free frame for frames frames; returns the first of them.
  int Hold(int key, int frames);
  // Lets frames frames pass with nothing pressed.
  void Wait(int frames) { Next += frames; }
};

// Resets the whole program and the fake kit, then runs RunKelvaro for frames frames with the keys
// held as scripted. everyFrame, when given, runs at the start of each frame after the keys are set
// (it sees the state the previous frame left). Returns RunKelvaro's result.
int RunScript(const std::vector<KeyHold>& holds, int frames,
              std::function<void(int frame)> everyFrame = {});

// The drawing of one frame, one line per SetBlend, image, rectangle and text call, in order, with
// images named by their file ("top", "SG", ...) or as "digit<d>" for a menu digit.
std::vector<std::string> DrawsOf(int frame);

// The drawing of one frame restricted to the calls whose line starts with prefix.
std::vector<std::string> DrawsOf(int frame, const std::string& prefix);

// How many times the sound was started in the frame, and in the whole run.
int PlaysIn(int frame, int sound);
int PlaysOf(int sound);

// Frames in which the sound was started, in order.
std::vector<int> PlayFramesOf(int sound);

// The first frame, from first on, in which the drawing holds a line equal to line; 0 if none.
int FirstFrameDrawing(const std::string& line, int first = 1);
