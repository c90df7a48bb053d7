// Watching an online match on the match server: its host's stream found by the room's code, taken
// from the broker and shown as it is played, a little behind the players; nothing goes to them.
#pragma once
#include <cstdint>

inline constexpr int WatchFindMostMs = 5000;  // no match of the code by then: it is not played
inline constexpr int WatchSilentMostMs = 10000;  // no new frame for this long, all shown: the
                                                 // stream has stopped (its host is gone)

// Arms watching the match of room code for when the game has loaded; oneMatch: the game ends when
// the match is over (or cannot be watched), with WatchingExitStatus. Callers: the entry point for
// --spectate, tests.
void ArmWatching(uint32_t code, int oneMatch);

// 1 while a watch is armed or runs.
int WatchingRunning();

// One frame of the watch: the broker serviced, the stream taken, the match shown (or the line
// saying why not). Returns 1 when the game should end (a oneMatch watch is over), else 0. Caller:
// the frame loop instead of the screen table while watching; relies on the key snapshot.
int RunWatchingFrame();

// Ends the watch now: the broker closed, the match clock off. Callers: the watch itself on Z, the
// end of the game, tests.
void EndWatching();

// 0 when the last watch saw the match to its end with every digest alike, else 1.
int WatchingExitStatus();
