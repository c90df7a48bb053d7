// The host's stream of its online matches for watchers on the match server: the head at each
// match's start, a batch after each frame it completes, and the retained topics cleared.
#pragma once
#include <cstdint>

// A match starts on seed and clock: the match before it (a retry) streamed to its end first, then
// the new match's head; the streaming only when this side hosts a room on the match server. Both
// players of a room start counting its watchers at its first match. Caller:
// the online match's start, before the rollback is started again.
void StreamOnlineMatchStart(uint32_t seed, uint32_t clock);

// After a match frame (the protocol's part done, its confirmed digests taken): the batches due,
// the last one when matchOver; and a few of the topics the match before left retained cleared.
// Caller: the online match, every frame.
void StreamOnlineMatchFrame(int matchOver);

// The session ends: the match streamed to where it stands as its last batch, then every retained
// topic cleared, while the broker is still open. Caller: EndSession, before the broker closes.
void EndOnlineMatchStream();

// Find a match asks for the heads of the matches being played, once the broker is up. Caller:
// the rooms' servicing, every frame after the broker's state.
void ListPlayedMatches();

// One message the broker gave, if it is the watchers' side's: a watcher's (the count of watchers
// kept) or, in Find a match, a played match's head (the list kept). Returns 1 when it was (the
// rooms must not see it), else 0. Caller: the rooms' servicing, for each message first.
int TakeWatcherMessage(const char* topic, const uint8_t* payload, int size);

// The players' line "N watching" at the corner of the match and setup screens, when any are.
// Caller: the online screens, each frame they draw.
void DrawWatchersLine();
