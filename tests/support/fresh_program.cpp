// Test support: a fresh program and fake kit for each scenario.
#include "tests/support/fresh_program.h"

#include "app/frame_loop.h"
#include "kit/window.h"

void ResetEverything() {
  ResetFakeKit();
  ResetProgramState();
}

void StartFreshProgram() {
  ResetEverything();
  KitStart();
  UseBackBuffer(BackBuffer);
}
