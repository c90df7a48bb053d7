// Keyboard snapshot and edge latches.
#include "input/input.h"

#include "kit/input.h"

InputState Input;

int RefreshKeyHold(int (&keyHoldFrames)[256]) {
  unsigned char keys[256] = {};
  ReadAllKeys(keys);
  for (int code = 0; code < 256; ++code) {
    if (keys[code] == 1)
      ++keyHoldFrames[code];
    else
      keyHoldFrames[code] = 0;
  }
  return 0;
}

int DecidePressed() { return IsKeyDown(KeyZ) == 1 && Input.DecideLatch == 0 ? 1 : 0; }

void ReleaseDecideLatch() {
  if (IsKeyDown(KeyZ) != 1) Input.DecideLatch = 0;
}

void HandleSideKeys(void (*leftAction)(), void (*rightAction)()) {
  if (IsKeyDown(KeyLeft) == 1 && Input.SideLatch == 0) {
    if (leftAction) leftAction();
    Input.SideLatch = 1;
  }
  if (IsKeyDown(KeyRight) == 1 && Input.SideLatch == 0) {
    if (rightAction) rightAction();
    Input.SideLatch = 1;
  }
  if (IsKeyDown(KeyLeft) != 1 && IsKeyDown(KeyRight) != 1) Input.SideLatch = 0;
}
