// Drawing of the match: playfields, previews, gauges, counters, flashes, warnings and countdown.
#pragma once
#include <cstdint>

#include "rules/field_drawing.h"  // DrawPlayfield, which the rules call as they change a field

// The fade values the match drawing owns, with their program-start values.
struct PresentationState {
  int32_t LevelFlash = 255;            // alpha of the level-change flash
  int32_t ShownLevel = 0;              // level on which the last level flash ended
  uint8_t CaptionBlink = 1;            // blink phase of the countdown caption
  int32_t LetterAlpha = 255;           // alpha of the five start letters
  double CountdownHalfLength = 320.0;  // half-length of the countdown line
};

// The match on screen's (a part of the program's match world, match/world.h).
extern PresentationState& Presentation;

// Draws both players' attack marks. Caller: the match screen, every match frame.
void DrawAttackGauges();

// Draws the captions and the line and level counters, holding them at 9999 and 99.
// Caller: the match screen, every match frame.
void DrawCounters();

// Draws and fades the row flashes and the level flash; leaves (BlendAlpha, 255).
// Caller: the match screen, every match frame.
void DrawFlashes();

// Draws the danger warnings for locked blocks in rows 0..9; leaves (BlendNone, 255).
// Caller: the match screen, every match frame.
void DrawDangerWarnings();

// Draws the countdown band, caption or start letters for CountdownFrames and plays the start
// sound at 0. Caller: the match screen while CountdownPrevious is above -60, last in the frame;
// it relies on the caller lowering CountdownFrames by 1 after each call.
void DrawCountdown();

// The dark band and the white line that shrinks with CountdownFrames; leaves (BlendNone, 255).
// Caller: DrawCountdown while CountdownFrames is above 0.
void DrawCountdownBand();

// The countdown caption just above the line; leaves (BlendNone, 255). Caller: DrawCountdown.
void DrawCountdownCaption();

// The five start letters, spread by CountdownPrevious and faded by LetterAlpha; leaves
// (BlendNone, 255). Caller: DrawCountdown once CountdownFrames is 0 or below.
void DrawStartLetters();
