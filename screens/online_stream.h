// The host's stream of its online matches for watchers on the match server: the head at each
// match's start, a batch after each frame it completes, and the retained topics cleared.
#pragma once
#include <cstdint>

// A match starts on seed and clock: the match before it (a retry) streamed to its end first, then
// the new match's head. Does nothing unless this side hosts a room on the match server. Caller:
// the online match's start, before the rollback is started again.
void StreamOnlineMatchStart(uint32_t seed, uint32_t clock);

// After a match frame (the protocol's part done, its confirmed digests taken): the batches due,
// the last one when matchOver; and a few of the topics the match before left retained cleared.
// Caller: the online match, every frame.
void StreamOnlineMatchFrame(int matchOver);

// The session ends: the match streamed to where it stands as its last batch, then every retained
// topic cleared, while the broker is still open. Caller: EndSession, before the broker closes.
void EndOnlineMatchStream();
