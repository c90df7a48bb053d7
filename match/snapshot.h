// The match state as one plain value: saved and loaded by assignment, and its 64-bit digest.
#pragma once
#include <cstdint>

#include "kit/common/mersenne.h"
#include "rules/model.h"

// Everything a match frame can change that the rules own, with the shared generator's state.
struct MatchSnapshot {
  MatchState Rules{};
  MersenneState Generator{};
};

// The live match as a snapshot, and back. Callers: replays and (later) rollback.
void SaveMatchSnapshot(MatchSnapshot& out);
void LoadMatchSnapshot(const MatchSnapshot& in);

// XXH3-64 of the snapshot over a fixed field-by-field little-endian serialisation (never over
// the struct's bytes, padding included), so that it is the same on every machine and build.
uint64_t SnapshotDigest(const MatchSnapshot& snapshot);

// The digest of the live match. Callers: the match recording, every 60 frames and at its end,
// and the replay check.
uint64_t MatchDigest();
