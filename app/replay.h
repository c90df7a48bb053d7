// Replays: a recorded match re-played from its file, checked without a window or shown in one.
#pragma once
#include "match/statistics.h"

// Re-plays the match of the replay file with nothing drawn or heard (the kit is never started) and
// prints "frames <N> digest <16 hex digits>". Returns 0 when every stored digest matched, 1 at the
// first mismatch (one line naming the frame), 2 for a file it cannot use (one line saying why).
// Caller: main, for --check-replay.
int CheckReplay(const char* path);

// Shows the match of the replay file in the window in the replay viewer (pause, a frame at a time,
// seeks, speeds), from the countdown to its finish picture, which waits with Back and Statistics;
// Back, Escape or closing the window ends it. Returns 0, 2 for a file it cannot use (one line
// saying why), -1 when the kit cannot start. Caller: main, for --replay.
int ShowReplay(const char* path);

// Re-plays the match of the replay file with nothing drawn or heard, frame by frame, into out.
// Returns 0, or 2 for a file it cannot use (one line saying why). Callers: PrintReplayStatistics,
// and tests.
int ReplayStatistics(const char* path, MatchStatistics& out);

// Re-plays the match of the replay file with nothing drawn or heard and prints its statistics as
// text, one "name value" pair a line: the frames and seconds of play, the winner, then for each
// player its pieces and pieces a minute, lines and clears by size, attacks sent and received and
// the largest, seconds in danger and the longest run of pieces without a hole. Returns 0, or 2
// for a file it cannot use (one line saying why). Caller: main, for --stats.
int PrintReplayStatistics(const char* path);
