// Keyboard snapshot, edge latches and the players' commands.
#include "input/input.h"

#include "kit/input.h"
#include "rules/model.h"

// Turns key and pad readings into the players' command bytes and into single menu actions per key
// press. TakePlayerCommands picks each side's source from Input and reaches the devices through
// LocalCommandOf, which looks up the keys in Bindings. AnyKeyOrButtonDown sees keys through the
// hold counters, so RefreshKeyHold must have filled them first; the command and latch functions
// ask IsKeyDown directly.
InputState Input;
KeyBindings Bindings;
CommandState Commands;

namespace {
// What one control gives: its key down, or its bit in the player's pad bits.
uint8_t ControlCommand(int key, int pads, int padBit, uint8_t command) {
  return IsKeyDown(key) == 1 || (pads & padBit) != 0 ? command : 0;
}
}  // namespace

uint8_t LocalCommandOf(int player) {
  // Any player number other than 2 reads the first key set and pad 1.
  const int* keys = Bindings.Key[player == 2 ? 1 : 0];
  const int pads = ReadPad(player == 2 ? 2 : 1);
  return uint8_t(ControlCommand(keys[ActionRight], pads, PadRight, CommandRight) |
                 ControlCommand(keys[ActionLeft], pads, PadLeft, CommandLeft) |
                 ControlCommand(keys[ActionDown], pads, PadDown, CommandDown) |
                 ControlCommand(keys[ActionTurn], pads, PadUp, CommandTurn));
}

void BindKey(KeyBindings& bindings, int player, int action, int key) {
  int& bound = bindings.Key[player == 2 ? 1 : 0][action];
  // bound keeps its old key until the loop ends, because that is what the other holder receives.
  // With the defaults, giving A to player 1's right hands D to left.
  for (int (&keys)[ActionCount] : bindings.Key)
    for (int& other : keys)
      if (&other != &bound && other == key) other = bound;
  bound = key;
}

void TakePlayerCommands(CommandState& commands) {
  for (int player = 1; player <= 2; ++player) {
    const int source = Input.CommandSource[player - 1];
    if (source == CommandFromLocalKeys)
      commands.Player[player - 1] = LocalCommandOf(player);
    else if (source == CommandFromAnyLocalKeys)
      commands.Player[player - 1] = uint8_t(LocalCommandOf(1) | LocalCommandOf(2));
  }
}

int AnyKeyOrButtonDown() {
  for (const int held : Input.KeyHoldFrames)
    if (held != 0) return 1;
  return ReadPad(1) != 0 || ReadPad(2) != 0 ? 1 : 0;
}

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
  // With both keys down, the left branch has just set the latch, so rightAction is skipped.
  if (IsKeyDown(KeyRight) == 1 && Input.SideLatch == 0) {
    if (rightAction) rightAction();
    Input.SideLatch = 1;
  }
  // Rolling from Left to Right without a frame where both are up gives no second action.
  if (IsKeyDown(KeyLeft) != 1 && IsKeyDown(KeyRight) != 1) Input.SideLatch = 0;
}
