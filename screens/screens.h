// The five screens' frame code, run by the frame loop through its screen table, and the menu
// pieces they share: the cursor widget and the number drawing.
#pragma once
#include "match/world.h"  // MatchStart
#include "rules/model.h"  // CommandState

// One frame of each screen; each changes screen by assigning App.ScreenState. Caller: the frame
// loop, once per frame while ScreenState holds the screen's value.
void RunBootScreen();
void RunTitleScreen();
void RunSoundScreen();
void RunSetupScreen();

// One frame of the match screen: the music kept going, the background drawn, the match stepped
// with both players' commands of this frame, then the finish menu once it is due and the demo's
// caption. Caller: the frame loop, with the commands it took from each player's source.
void RunMatchScreen(const CommandState& commands);

// The two halves of a match frame around its step, for those that step the match themselves (the
// online match, which may step several frames or none): BeginMatchFrame forgets a released Z,
// keeps the music going and draws the background; EndMatchFrame takes the step's result and runs
// the finish menu once it is due (or ends the demo), and the demo's caption. Callers:
// RunMatchScreen and the online match screen.
void BeginMatchFrame();
void EndMatchFrame(int stepResult);

// The match's turning background and the frame overlay, in the blend the frame has reached.
// Callers: the match screen and the online match, before each match step they show.
void DrawMatchBackground();

// The online menu: when a match server is set, rows Host a room, Join with code (six digits typed)
// and Find a match; then, as ever, Host (on the port shown), Join (the address typed), Port
// (digits typed) and Back. A decide on a room row, Host or Join sets OnlineMenu.Chosen for the
// frame loop, which starts the session; Back gives the title. Caller: the frame loop's screen table.
void RunOnlineMenuScreen();

// The match server's open rooms for Find a match, newest first (code, setup in short, time
// waited), then Back: Z on a room joins it, on Back gives the online menu. Caller: the online
// session's frame while its rooms list the server's rooms.
void RunRoomsListScreen();

// The port typed on the online menu (five digits at most, so no overflow); 0 when none is typed.
// Callers: the online menu, and the frame loop when it starts the session.
int OnlineMenuPort();

// The controls screen: a row per player action with its key, then Back. Z on an action waits for
// its new key: Escape keeps the old one, any key with a name (KeyNameOf) becomes the action's,
// swapped with the action that held it, and controls.conf is saved. Caller: the frame loop's
// screen table.
void RunControlsScreen();

// 1 while the controls screen takes Escape for itself (a row waits for its key, or the Escape that
// ended the wait is still down), else 0. Caller: the frame loop, before it ends the game on Escape.
int ControlsScreenTakesEscape();

// Starts a match from the screens: the match set up (SetUpMatch) with the setup options, recorded
// unless recording is off, then the screens' own match variables (menu cursor, latches) back to
// their start values and each side's player and command source. byRetry: started from the finish
// menu, inside a match frame whose rest is the new match's countdown step (RunCountdownStep, the
// caller's). Callers: the setup screen's start row, the finish menu's retry, the demo and tests.
void BeginMatch(int byRetry);

// BeginMatch with every part of the start given (its clock and generator too): the online match's
// start, on the seed and clock both sides agreed. Callers: BeginMatch, the online match screen.
void BeginMatchAs(const MatchStart& start);

// Starts the title's demo: a match of two computer players with nothing recorded, shown until a
// key or button is pressed or the match is decided. Caller: the title, after a while untouched.
void StartDemo();

// Back to the title from a match (or an online session's screen): the match's recording saved, the
// computer players stopped, the match track freed, the title's flash shown. Callers: the finish
// menu, the demo's end, and the online session's end.
void LeaveMatchToTitle();

// Moves Menu.MenuCursor with Up and Down (once per press, through Input.CursorLatch), keeps it
// within 0..rows - 1 and draws the cursor marker at (x, y + MenuCursor * spacing) in the blend the
// caller has set. Each press plays the cursor sound, also when the cursor is held at an end.
// Callers: the title, sound, setup and finish menus, once per frame.
void UpdateMenuCursor(int x, int y, int spacing, int rows);

// The backdrop of the screens beside the title: the title's turning picture, opaque, under a black
// veil of 160, leaving the blend at BlendAlpha 255 for the screen's text. Callers: the controls,
// online, online session and statistics screens, first thing each frame.
void DrawVeiledMenuBackdrop();

// Draws a non-negative number in decimal, one 10 x 20 menu digit image per digit, 10 pixels apart
// from (x, y), transparent. Callers: DrawVolumeValues, DrawSetupValues.
void DrawMenuNumber(int value, int x, int y);

// Draws the music and effect volumes of the sound screen. Caller: the sound screen.
void DrawVolumeValues();

// Draws the start level, the background number and, while start rows are on, their count.
// Caller: the setup screen.
void DrawSetupValues();
