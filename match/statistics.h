// A match's statistics, worked out by re-playing it: what each player placed, cleared, sent and
// suffered, read from how the match changed frame by frame, never from books kept by the rules.
#pragma once
#include <cstdint>

#include "match/world.h"

inline constexpr int ClearSizesMost = 4;  // a piece spans four rows at the most

struct PlayerStatistics {
  int32_t Pieces = 0;                       // pieces locked
  int32_t Lines = 0;                        // rows cleared
  int32_t Clears[ClearSizesMost + 1] = {};  // clears by rows at once: [1] singles .. [4] fours
  int32_t AttacksSent = 0;                  // attack pieces sent by its clears
  int32_t AttacksReceived = 0;              // ... and by the opponent's
  int32_t LargestAttack = 0;                // the most one clear sent
  int32_t DangerFrames = 0;                 // frames with a locked block in the danger rows
  int32_t LongestCleanRun = 0;              // most pieces in a row locked leaving no hole
  int32_t CleanRun = 0;                     // the run going on now
};

struct MatchStatistics {
  PlayerStatistics Players[2];
  int32_t Frames = 0;      // match frames re-played
  int32_t PlayFrames = 0;  // of them, frames of play: the countdown run out, nobody out yet
  int32_t Winner = 0;      // 1 or 2; 0 when nobody or both topped out
};

// Adds one match frame to statistics: World as it stood before the frame (before) and as it stands
// after it. Callers: the statistics of a replay, frame by frame around StepMatch.
void AddFrameToStatistics(MatchStatistics& statistics, const MatchWorld& before, const MatchWorld& after);

// Finishes the statistics once the last frame is added: the winner from who topped out.
void FinishStatistics(MatchStatistics& statistics, const MatchWorld& last);

// Pieces a minute of play, 0 before any play.
double PiecesPerMinute(const MatchStatistics& statistics, int player);
