// The state of the screens: which one runs, the menus, the match setup options and the match flow.
#pragma once
#include <cstdint>

#include "match/world.h"     // the match on screen, whose finish the finish menu follows
#include "rules/options.h"  // the setup options the setup screen changes are the rules' own

inline constexpr int ScreenBoot = 0;
inline constexpr int ScreenTitle = 1;
inline constexpr int ScreenSound = 2;
inline constexpr int ScreenSetup = 3;
inline constexpr int ScreenMatch = 9;
inline constexpr int ScreenOnline = 10;  // an online session's waiting and message screen
inline constexpr int ScreenOnlineMenu = 11;  // host or join: the port and the address typed
inline constexpr int ScreenControls = 12;    // the players' keys, shown and rebound
inline constexpr int ScreenTheatre = 13;     // the saved replays, listed newest first
inline constexpr int ScreenViewer = 14;      // one replay watched: pause, step, seek, speeds
inline constexpr int ScreenStatistics = 15;  // one match's figures and its picture
inline constexpr int ScreenRooms = 16;       // the match server's open rooms, to join one

// Which screen the frame loop runs (each screen changes it), and what the screens share across
// screens; the frame loop turns the backgrounds after each frame.
struct AppState {
  int ScreenState = ScreenBoot;
  double MenuAngle = 0.0;   // radians, turning background of the menus
  double MatchAngle = 0.1;  // radians, turning background of the match
  int KitShutDown = 0;      // set by the title's exit row once it has ended the kit
};

struct MenuState {
  int MenuCursor = 0;   // selected row of whichever menu is shown
  int TitleFade = 255;  // strength of the white flash over the title
};

// What the match screen keeps around the match step: the music, and where the recording stood
// when the frame began.
struct MatchScreenState {
  uint8_t TrackLoaded = 0;  // the chosen match track is loaded for this series of matches
  // A finish menu choice that ends the match (a retry or the title) ends its recording as it stood
  // here, so the frame it is chosen in belongs to no recording.
  RecordingPosition RecordBeforeFrame{};
  // The replay of the match on screen once the finish menu's statistics have ended its recording:
  // its file, or why it was not saved. A new match forgets it.
  uint8_t ReplayEnded = 0;
  char ReplayPath[1200] = {};
  char ReplayNotSaved[256] = {};
};

// Who plays each side, chosen on the setup screen and kept for the run like the setup options:
// 0 a person, 1..5 the computer at that strength.
struct SidesState {
  int Kind[2] = {0, 0};  // player 1 (left), player 2 (right)
};

// The demo match the title shows when nobody touches a key for a while.
struct DemoState {
  uint8_t Running = 0;
  int IdleFrames = 0;  // title frames since a key or button was last down
  int KeptRecording = 1;  // whether matches were recorded before the demo, given back after it
};

// An online session's part in the screens: the setup's start row and the finish menu ask the session
// instead of acting at once, and a guest's setup options are the host's.
struct OnlineScreensState {
  uint8_t Active = 0;        // a session runs
  uint8_t Guest = 0;         // this side joined: Left and Right change nothing on the setup screen
  uint8_t StartChosen = 0;   // Z on the start row: this side is ready
  uint8_t FinishChoice = 0;  // the finish menu's choice: 0 none yet, 1 retry, 2 the title
};

// The online menu: a room on the match server (hosted, joined by its code, found in the list), or
// host on a port, or join an address typed on the keyboard.
inline constexpr int OnlineMenuTextChars = 64;
inline constexpr int OnlineMenuHost = 1;
inline constexpr int OnlineMenuJoin = 2;
inline constexpr int OnlineMenuHostRoom = 3;
inline constexpr int OnlineMenuJoinCode = 4;
inline constexpr int OnlineMenuFind = 5;
inline constexpr int RoomCodeDigits = 6;
struct OnlineMenuState {
  char Address[OnlineMenuTextChars] = {};  // the host to join: a name, an IPv4 or IPv6 address
  char Port[6] = "7770";
  char Code[RoomCodeDigits + 1] = {};      // the room code typed on Join with code
  int Chosen = 0;  // set by a decide: OnlineMenuHost or OnlineMenuJoin; the frame loop acts on it
  int Frames = 0;  // frames shown, for the blinking text cursor
};

// The controls screen: the row waiting for its new key, and whether the screen holds Escape.
struct ControlsScreenState {
  int Waiting = -1;         // the action row whose new key is awaited, -1 while none is
  uint8_t TakesEscape = 0;  // from a row's choice until Escape is up after its wait: Escape there
                            // keeps the old key instead of ending the game
  int Frames = 0;           // frames shown, for the blinking prompt
};

extern AppState App;
extern MenuState Menu;
extern MatchScreenState MatchScreen;
extern SidesState Sides;
extern DemoState Demo;
extern OnlineScreensState OnlineScreens;
extern OnlineMenuState OnlineMenu;
extern ControlsScreenState ControlsScreen;
