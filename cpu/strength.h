// The five strengths of the computer player: how a person of that strength would play the same
// rules, as reaction, key speed, foresight and mistakes.
#pragma once
#include <cstdint>

struct ComputerStrength {
  int32_t ReactionFrames;  // frames after a new piece appears before the first key
  int32_t FramesPerPress;  // least frames from one key press to the next (holding is free)
  uint8_t LooksAhead;      // 1: weighs the next piece too, where the previews are shown
  int32_t ErrorPercent;    // chance in 100 of taking a worse placement than the best found
};

inline constexpr int StrengthLeast = 1;
inline constexpr int StrengthMost = 5;

// Index 1..5; index 0 is a person's side and is never read.
inline constexpr ComputerStrength Strengths[StrengthMost + 1] = {
    {0, 0, 0, 0},
    {48, 16, 0, 45},
    {30, 11, 0, 25},
    {16, 6, 0, 8},
    {10, 4, 1, 5},
    {3, 2, 1, 0},
};
