// A match's statistics, worked out by re-playing it: what each player placed, cleared, sent and
// suffered, read from how the match changed frame by frame, never from books kept by the rules.
#pragma once
#include <cstdint>

#include "match/world.h"

inline constexpr int ClearSizesMost = 4;  // a piece spans four rows at the most

// The course of a match for its picture: one sample a second of play, up to SeriesSamplesMost;
// when they are full, each pair of samples becomes one covering twice the time, so a match of any
// length fits and the samples stay between half full and full.
inline constexpr int SeriesSamplesMost = 240;
inline constexpr int SeriesFirstSampleFrames = 60;

struct StatisticsSeries {
  int32_t FramesPerSample = SeriesFirstSampleFrames;  // frames of play each sample covers
  int32_t Count = 0;         // samples begun; the last may cover fewer frames than the others
  int32_t FramesInLast = 0;  // frames of play in the last sample so far
  int32_t Height[SeriesSamplesMost][2] = {};  // each player's highest stack in the sample, in rows
  int32_t Sent[SeriesSamplesMost][2] = {};    // attack pieces each player's clears sent in it
};

struct PlayerStatistics {
  int32_t Pieces = 0;                       // pieces locked
  int32_t Lines = 0;                        // rows cleared
  int32_t Clears[ClearSizesMost + 1] = {};  // clears by rows at once: [1] singles .. [4] fours
  int32_t AttacksSent = 0;                  // attack pieces sent by its clears
  int32_t AttacksReceived = 0;              // ... and by the opponent's
  int32_t LargestAttack = 0;                // the most one clear sent
  int32_t DangerFrames = 0;                 // frames of play with a locked block in the danger rows
  int32_t LongestCleanRun = 0;              // most pieces in a row locked leaving no hole
  int32_t CleanRun = 0;                     // the run going on now
};

struct MatchStatistics {
  PlayerStatistics Players[2];
  int32_t Frames = 0;      // match frames re-played
  int32_t PlayFrames = 0;  // of them, frames of play: the countdown run out, nobody out yet
  int32_t Winner = 0;      // 1 or 2; 0 when nobody or both topped out
  StatisticsSeries Series;  // the frames of play, sampled
};

// Adds one match frame to statistics: World as it stood before the frame (before) and as it stands
// after it. Callers: the statistics of a replay, frame by frame around StepMatch.
void AddFrameToStatistics(MatchStatistics& statistics, const MatchWorld& before, const MatchWorld& after);

// Finishes the statistics once the last frame is added: the winner from who topped out.
void FinishStatistics(MatchStatistics& statistics, const MatchWorld& last);

// Pieces a minute of play, 0 before any play.
double PiecesPerMinute(const MatchStatistics& statistics, int player);

// The height of a stack: rows from the floor up to its highest locked block, 0 for an empty field.
int StackHeight(const Playfield& field);

// The highest stack of player 1 or 2 in any frame of play, in rows (the series' peak).
int HighestStack(const MatchStatistics& statistics, int player);

// A player's figures, by the names that follow "player1_" or "player2_" in the text form. The
// first PlayerFiguresFirstListed are listed player by player; the later ones come after them.
inline constexpr int PlayerFigureCount = 13;
inline constexpr int PlayerFiguresFirstListed = 12;
extern const char* const PlayerFigureNames[PlayerFigureCount];

// The value of a player's (1 or 2) figure (an index into PlayerFigureNames) as text, cut to
// capacity. Callers: ListStatisticsFigures, the statistics page.
void FormatPlayerFigure(const MatchStatistics& statistics, int player, int figure, char* out,
                        int capacity);

// The figures as name value text: frames, play_seconds and winner, then each player's. Both the
// command line's --stats and the statistics page read them from here, so they show the same.
inline constexpr int StatisticsFiguresMost = 3 + 2 * PlayerFigureCount;
struct StatisticsFigure {
  char Name[32];
  char Value[24];
};
void ListStatisticsFigures(const MatchStatistics& statistics,
                           StatisticsFigure (&out)[StatisticsFiguresMost]);
