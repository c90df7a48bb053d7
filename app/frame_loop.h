// The program's entry point and frame loop.
#pragma once
#include "kit/draw.h"               // many users of the frame loop draw too
#include "rules/model.h"            // CommandState
#include "screens/screen_state.h"   // App: the screen the loop runs, the turning backgrounds

// What a frame tells the loop.
inline constexpr int FrameGoesOn = 0;
inline constexpr int FrameEndsLoop = 1;   // ClearFrame failed, Escape was down, or the window closed
inline constexpr int FrameEndedKit = 2;   // the title's exit row has already ended the kit

// One frame's own work, in the loop's order: clear, the key snapshot (Escape ends here), the
// players' commands (given holds those of sides whose commands are given before the frame, such
// as a replay's; the computer's and the local keys' sides are taken here), the current screen, the
// volumes and the turning angles; no present and no messages. Returns FrameGoesOn, FrameEndsLoop or
// FrameEndedKit. Callers: RunFrame, the replay viewer, and the benchmark, which times the work
// without the wait for the display.
int RunFrameWork(const CommandState& given = CommandState{});

// One whole pass of the frame loop: RunFrameWork, then PresentFrame and PumpMessages (a closed
// window ends the loop). Callers: RunKelvaro, and tests and replays that run frames of the game.
int RunFrame();

// Sets the window's caption, a window rather than full screen and no kit log, starts the kit and
// makes the back buffer the drawing target. Returns 0, or -1 when the kit cannot start or the back
// buffer cannot be the target (the kit is then not running). Callers: RunKelvaro, ShowReplay.
int StartKitWindow(const char* caption);

// Runs the whole program: start-up, frames until the window closes, Escape is seen or the title's
// exit row is chosen, then the kit's end. Returns 0 after a normal end, -1 when the kit cannot
// start or the back buffer cannot be the drawing target. Called by main and by the frame tests.
int RunKelvaro();

// Puts every subsystem's program-lifetime variables back to their program-start values.
// Called by tests before each run; the game itself starts from these values.
void ResetProgramState();
