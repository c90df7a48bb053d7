// Gravity, landing, the lock delay and the speed curve of both players.
#include <cstdint>
#include <limits>

#include "assets/assets.h"
#include "kit/sound.h"
#include "rules/rules.h"

namespace {
void StepOnePlayer(int player) {
  PlayerState& state = Player(player);
  // FallCounter runs on while the piece rests; it saturates rather than wrap in an endless rest.
  if (state.FallCounter < std::numeric_limits<int32_t>::max()) ++state.FallCounter;
  if (PieceBlocked(player, state.PieceRow + 1, state.PieceColumn) == 0) {
    if (state.FallCounter > state.FallInterval) {
      MovePiece(player, state.PieceRow + 1, state.PieceColumn);
      state.Landed = 0;
      state.LockCounter = 0;
      state.FallCounter = 0;
    }
  } else {
    if (state.Landed == 0) {
      PlaySound(Assets.SeSet, PlayBackground, 1);
      state.Landed = 1;
    }
    ++state.LockCounter;
  }
  if (state.LockCounter > state.LockDelay) {
    LockPiece(player);
    SpawnPiece(player);  // a top-out shows in ToppedOut; the rest of the frame runs on
    PlaySound(Assets.SeLock, PlayBackground, 1);
    state.LockCounter = 0;
  }
}

void SetBothFallIntervals(int32_t fallInterval) {
  Player(1).FallInterval = fallInterval;
  Player(2).FallInterval = fallInterval;
}

void SetBothLockDelays(int32_t lockDelay) {
  Player(1).LockDelay = lockDelay;
  Player(2).LockDelay = lockDelay;
}
}  // namespace

void StepGravityAndLock() {
  StepOnePlayer(1);
  StepOnePlayer(2);
  UpdateSpeed();
}

void UpdateSpeed() {
  int32_t level = Match.MatchLevel;
  if (level > 99) level = Match.MatchLevel = 99;
  if (level < 0) level = Match.MatchLevel = 0;  // lines never go below zero; keep it so
  if (level >= 50) {
    // From level 50 the fall restarts slow and the rest before the lock shortens by one per level.
    int32_t fallInterval = (55 - level) * 12;
    if (fallInterval < 3) fallInterval = 4;
    SetBothFallIntervals(fallInterval);
    SetBothLockDelays(110 - level);
  } else {
    int32_t fallInterval = (50 - level) * 2;
    if (fallInterval < 5) fallInterval = 5;
    SetBothFallIntervals(fallInterval);  // below level 50 the lock delay keeps its value
  }
}
