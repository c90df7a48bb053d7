// Keyboard snapshot with hold counters, the three edge latches every menu uses, and the players'
// commands taken from the keys and pads.
#pragma once
#include <cstdint>

#include "kit/input.h"  // the default bindings' key codes
#include "rules/model.h"  // CommandState

// Where a player's command comes from, chosen per player.
inline constexpr int CommandFromLocalKeys = 0;  // the local keys and pad (as in every local match)
inline constexpr int CommandGivenBefore = 1;    // set before the frame by what drives it (a replay,
                                                // the computer player)
inline constexpr int CommandFromAnyLocalKeys = 2;  // both key sets and both pads: one person alone

struct InputState {
  int KeyHoldFrames[256]{};  // consecutive frames each key has been down, 0 while up
  uint8_t CursorLatch = 0;   // 1 = armed: the menu cursor may move
  uint8_t SideLatch = 0;     // 1 = held: a Left/Right press was acted on
  uint8_t DecideLatch = 0;   // 1 = held: a Z press was acted on
  int CommandSource[2] = {CommandFromLocalKeys, CommandFromLocalKeys};  // player 1, player 2
};

extern InputState Input;

// A player's four actions in a match, in the order of the bindings and the command bits.
inline constexpr int ActionRight = 0;
inline constexpr int ActionLeft = 1;
inline constexpr int ActionDown = 2;
inline constexpr int ActionTurn = 3;
inline constexpr int ActionCount = 4;

// The key each player's actions are read from in a match (the menus keep their own keys). The
// start values are the defaults; the player's config file and the controls screen change them.
// No key is ever bound to two actions.
struct KeyBindings {
  int Key[2][ActionCount] = {{KeyD, KeyA, KeyS, KeyW}, {KeyRight, KeyLeft, KeyDown, KeyUp}};
};

extern KeyBindings Bindings;

// Binds key to the player's action (player 1 or 2). When another action of either player holds
// key, that action takes the key this one gives up: a swap, so no key is shared. Callers: the
// controls screen, and the config reader when two actions name one key.
void BindKey(KeyBindings& bindings, int player, int action, int key);

// Takes the keyboard snapshot and updates every hold counter: a byte of exactly 1 counts the key
// as down, anything else as up. Called by the frame loop once per frame before the screen code.
// Always returns 0.
int RefreshKeyHold(int (&keyHoldFrames)[256]);

// 1 when Z is down and the decide latch is open, else 0. Callers then run their decide action and
// set DecideLatch themselves; ReleaseDecideLatch reopens it once Z is up.
int DecidePressed();

// Sets DecideLatch to 0 when Z is up. Called once per frame by every screen with a decide action.
void ReleaseDecideLatch();

// Runs one frame of the Left/Right pattern: leftAction when Left is down and the latch is open,
// then rightAction when Right is down and the latch is still open; each sets the latch. When both
// keys are up the latch opens. Either action may be null. Callers: the sound and setup screens.
void HandleSideKeys(void (*leftAction)(), void (*rightAction)());

// The command the local keys and pad give the player now: the player's bound keys (by default
// player 1 D, A, S, W, player 2 the arrows) and pad 1 or 2 (a pad's right, left, down and up bits).
// Keys and pads act side by side. Callers: TakePlayerCommands, the online session.
uint8_t LocalCommandOf(int player);

// 1 when any key is down or any pad gives any bit. Callers: the title's wait for the demo and the
// demo, which any key ends.
int AnyKeyOrButtonDown();

// Takes this frame's command of each player whose source is the local keys and pads into
// commands; a side whose command is given before the frame (a replay, the computer player) keeps
// what commands holds for it. Called by the frame function once per frame, after the key snapshot
// and before any screen code: keys and pads change only between frames, so the rules see what
// they would have read at any moment of the frame.
void TakePlayerCommands(CommandState& commands);

// The commands the frame function took last, as they went to the screens: for the tests and for
// nothing else. No match reads them back.
extern CommandState Commands;
