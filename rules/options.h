// The match setup options: chosen on the setup screen, read by the rules, kept for the whole run.
#pragma once
#include <cstdint>

struct SetupState {
  int StartLevel = 0;        // 0..99
  uint8_t HideNext = 0;      // 1: next-piece previews hidden
  int BackgroundIndex = 0;   // 0..19
  uint8_t StartRowsOn = 0;   // 1 exactly when StartRows is above 0
  int StartRows = 0;         // 0..13 random rows at the bottom at match start
  int BgmIndex = 0;          // 0..4 match track
  uint8_t AttackOff = 0;     // 1: clears send no attack
  uint8_t DoubleAttack = 0;  // 1: multi-row clears send the larger attack
};

extern SetupState Setup;

// The start level's range and the setup screen's step through it.
inline constexpr int StartLevelMax = 99;
inline constexpr int StartLevelStep = 5;
