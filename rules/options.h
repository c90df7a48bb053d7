// The match setup options: chosen on the setup screen, read by the rules, kept for the whole run.
#pragma once
#include <cstdint>

struct SetupState {
  int StartLevel = 0;        // 0..StartLevelMax
  uint8_t HideNext = 0;      // 1: next-piece previews hidden
  int BackgroundIndex = 0;   // 0..BackgroundIndexMax
  uint8_t StartRowsOn = 0;   // 1 exactly when StartRows is above 0
  int StartRows = 0;         // 0..StartRowsMax random rows at the bottom at match start
  int BgmIndex = 0;          // 0..BgmIndexMax match track
  uint8_t AttackOff = 0;     // 1: clears send no attack
  uint8_t DoubleAttack = 0;  // 1: multi-row clears send the larger attack (never with AttackOff)
};

extern SetupState Setup;

// The start level's range and the setup screen's step through it. Every level of the range is a
// setup: the step from 95 stops at 99, and the steps down from there pass 94, 89 ...
inline constexpr int StartLevelMax = 99;
inline constexpr int StartLevelStep = 5;
inline constexpr int BackgroundIndexMax = 19;
inline constexpr int StartRowsMax = 13;
inline constexpr int BgmIndexMax = 4;

// Whether setup is one the setup screen can make: every value in its range, StartRowsOn set
// exactly when StartRows is above 0, and AttackOff and DoubleAttack not both on. When it is not,
// why (may be null) receives the first fault, such as "start level 100 is outside 0..99".
// Callers: the replay file's reader and writer, the online packets' reader and writer, and tests
// of the setup screen, so that a setup one of them takes is taken by all.
bool SetupValid(const SetupState& setup, char* why = nullptr, int whyCapacity = 0);
