// Replays: a recorded match re-played from its file, checked without a window or shown in one.
#pragma once

// Re-plays the match of the replay file with nothing drawn or heard (the kit is never started) and
// prints "frames <N> digest <16 hex digits>". Returns 0 when every stored digest matched, 1 at the
// first mismatch (one line naming the frame), 2 for a file it cannot use (one line saying why).
// Caller: main, for --check-replay.
int CheckReplay(const char* path);

// Shows the match of the replay file in the window as it was seen, from the countdown to the finish
// banners, one match frame a frame (four while Right is held); Escape or closing the window ends it
// early. Returns 0, 2 for a file it cannot use, -1 when the kit cannot start. Caller: main, for
// --replay.
int ShowReplay(const char* path);
