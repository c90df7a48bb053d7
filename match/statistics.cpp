// Statistics from the frame-by-frame changes of a re-played match.
#include "match/statistics.h"

#include <cstdio>

#include "render/layout.h"
#include "rules/rules.h"

namespace {
constexpr int PlayColumns = FieldColumns - 1;  // column 0 is the wall

// The scan leaves out column 0 and the last row, the floor that StackHeight measures from, so only
// cells that can fill and empty in play are counted.
int LockedBlocks(const Playfield& field) {
  int blocks = 0;
  for (int row = 0; row < FieldRows - 1; ++row)
    for (int column = 1; column < FieldColumns; ++column) blocks += field.Cells[row][column] != CellEmpty;
  return blocks;
}

int PieceCells(const PieceMatrix& piece) {
  int cells = 0;
  for (const auto& row : piece.Cells)
    for (int32_t cell : row) cells += cell != 0;
  return cells;
}

// An empty cell with a block somewhere above it in its column.
bool HasHole(const Playfield& field) {
  // Row 0 is the top, so going down a column an empty cell is a hole once any block has been met.
  // Open cells above the stack never count.
  for (int column = 1; column < FieldColumns; ++column) {
    bool covered = false;
    for (int row = 0; row < FieldRows - 1; ++row) {
      if (field.Cells[row][column] != CellEmpty)
        covered = true;
      else if (covered)
        return true;
    }
  }
  return false;
}

// The danger warnings' rule: a locked piece's block in the rows the warnings watch.
bool InDanger(const Playfield& field) {
  for (int row = 0; row <= LastDangerRow; ++row)
    for (int column = 1; column < FieldColumns; ++column)
      if (field.Cells[row][column] == CellBlock) return true;
  return false;
}

// A new piece came in: the falling piece went back up to the spawn row, or the next could not
// enter (a top-out, its piece stays where it is).
bool PieceLocked(const PlayerState& before, const PlayerState& after) {
  // Rows grow downwards, so a smaller PieceRow means the piece was replaced. Comparing ToppedOut
  // before and after counts the last piece once, not again on each frame of the finish.
  return after.PieceRow < before.PieceRow || (before.ToppedOut == 0 && after.ToppedOut != 0);
}

// Each pair of samples becomes one covering both: the higher stack, the attacks of both.
void MergeSamplePairs(StatisticsSeries& series) {
  // Merging in place works because sample merged is written from samples 2 * merged and 2 * merged
  // + 1, which are never behind it, so no sample is overwritten before it is read.
  for (int merged = 0; merged < series.Count / 2; ++merged) {
    for (int side = 0; side < 2; ++side) {
      const int32_t first = series.Height[2 * merged][side], second = series.Height[2 * merged + 1][side];
      series.Height[merged][side] = first > second ? first : second;
      series.Sent[merged][side] = series.Sent[2 * merged][side] + series.Sent[2 * merged + 1][side];
    }
  }
  series.Count /= 2;
  series.FramesPerSample *= 2;
  // Marks the last merged sample as full, so the next frame of play begins a new one. A full
  // series goes from 240 samples of 60 frames to 120 samples of 120.
  series.FramesInLast = series.FramesPerSample;
}

void AddFrameToSeries(StatisticsSeries& series, const int32_t (&heights)[2], const int32_t (&sent)[2]) {
  // The Count test is needed for the first frame: FramesInLast is still 0 then, and without a
  // sample begun the index below would be -1.
  if (series.Count == 0 || series.FramesInLast >= series.FramesPerSample) {
    // Merging has to come before the new sample is cleared, or index 240 would be past the arrays.
    // With 60-frame samples this first happens on play frame 14401.
    if (series.Count == SeriesSamplesMost) MergeSamplePairs(series);
    // After a merge the slots from Count on still hold old samples, so each is zeroed before
    // heights and attacks gather in it.
    for (int side = 0; side < 2; ++side) series.Height[series.Count][side] = series.Sent[series.Count][side] = 0;
    ++series.Count;
    series.FramesInLast = 0;
  }
  const int last = series.Count - 1;
  ++series.FramesInLast;
  for (int side = 0; side < 2; ++side) {
    if (heights[side] > series.Height[last][side]) series.Height[last][side] = heights[side];
    series.Sent[last][side] += sent[side];
  }
}
}  // namespace

int StackHeight(const Playfield& field) {
  // Searching from the top, the first row with a block gives the height: a block in row FieldRows
  // - 2, just above the floor, makes 1.
  for (int row = 0; row < FieldRows - 1; ++row)
    for (int column = 1; column < FieldColumns; ++column)
      if (field.Cells[row][column] != CellEmpty) return FieldRows - 1 - row;
  return 0;
}

void AddFrameToStatistics(MatchStatistics& statistics, const MatchWorld& before, const MatchWorld& after) {
  ++statistics.Frames;
  // The same test StepMatch makes before it runs the play step, taken from the world before the
  // frame. The frame in which a player tops out therefore still counts as play.
  const bool playing = before.Rules.CountdownPrevious < 0.0 && before.Rules.Players[0].ToppedOut == 0 &&
                       before.Rules.Players[1].ToppedOut == 0;
  if (playing) ++statistics.PlayFrames;
  // Stays 0 for a side that locked nothing this frame, so the series adds no attack for it.
  int32_t sentNow[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    const PlayerState& was = before.Rules.Players[side];
    const PlayerState& now = after.Rules.Players[side];
    PlayerStatistics& player = statistics.Players[side];
    // Only play counts: the countdown and the finish would add time no one could act in.
    if (playing && InDanger(now.LockedLayer)) ++player.DangerFrames;
    if (!PieceLocked(was, now)) continue;
    ++player.Pieces;
    // The piece's cells went into the stack, and each row cleared took a whole row's out.
    const int cleared =
        (LockedBlocks(was.LockedLayer) + PieceCells(was.CurrentPiece) - LockedBlocks(now.LockedLayer)) /
        PlayColumns;
    // A stack of 2 * PlayColumns + 6 blocks, a piece of 4 cells and 10 blocks left give 2 rows.
    // The clamp keeps rows a valid index into Clears even if the stack changed in some other way.
    const int rows = cleared < 0 ? 0 : cleared > ClearSizesMost ? ClearSizesMost : cleared;
    if (rows > 0) {
      player.Lines += rows;
      ++player.Clears[rows];
    }
    const int sent = AttackForRows(rows);
    sentNow[side] = sent;
    player.AttacksSent += sent;
    // Credited at the moment of the clear, so the later cut of PendingAttack to MostAttackMarks
    // does not lower it.
    statistics.Players[1 - side].AttacksReceived += sent;
    if (sent > player.LargestAttack) player.LargestAttack = sent;
    // Any hole in the whole stack ends the run, even one left by an earlier piece, and the run
    // stays at 0 until a piece locks with no hole remaining.
    player.CleanRun = HasHole(now.LockedLayer) ? 0 : player.CleanRun + 1;
    if (player.CleanRun > player.LongestCleanRun) player.LongestCleanRun = player.CleanRun;
  }
  if (!playing) return;
  const int32_t heights[2] = {StackHeight(after.Rules.Players[0].LockedLayer),
                              StackHeight(after.Rules.Players[1].LockedLayer)};
  AddFrameToSeries(statistics.Series, heights, sentNow);
}

void FinishStatistics(MatchStatistics& statistics, const MatchWorld& last) {
  const bool firstOut = last.Rules.Players[0].ToppedOut != 0;
  const bool secondOut = last.Rules.Players[1].ToppedOut != 0;
  // Equal flags mean nobody or both are out, hence 0; otherwise the winner is the player who is
  // not out.
  statistics.Winner = firstOut == secondOut ? 0 : firstOut ? 2 : 1;
}

double PiecesPerMinute(const MatchStatistics& statistics, int player) {
  if (statistics.PlayFrames <= 0) return 0.0;
  // 3600 is the frames in a minute at 60 a second: 50 pieces in 3000 frames of play make 60.0 a
  // minute.
  return double(statistics.Players[player == 2 ? 1 : 0].Pieces) * 3600.0 / double(statistics.PlayFrames);
}

// The order must match the case numbers in FormatPlayerFigure, since one index picks both the name
// and the value.
const char* const PlayerFigureNames[PlayerFigureCount] = {
    "pieces",         "pieces_per_minute", "lines",          "singles",
    "doubles",        "triples",           "fours",          "attacks_sent",
    "attacks_received", "largest_attack",  "danger_seconds", "longest_clean_run",
    "highest_stack",
};

void FormatPlayerFigure(const MatchStatistics& statistics, int player, int figure, char* out,
                        int capacity) {
  const PlayerStatistics& of = statistics.Players[player == 2 ? 1 : 0];
  // A negative capacity becomes 0, with which snprintf writes nothing; cast directly it would turn
  // into a huge size.
  const size_t room = size_t(capacity > 0 ? capacity : 0);
  switch (figure) {
    case 0: std::snprintf(out, room, "%d", of.Pieces); return;
    case 1: std::snprintf(out, room, "%.1f", PiecesPerMinute(statistics, player)); return;
    case 2: std::snprintf(out, room, "%d", of.Lines); return;
    // Figures 3 to 6 are singles to fours, so figure - 2 gives Clears[1] to Clears[4].
    case 3: case 4: case 5: case 6: std::snprintf(out, room, "%d", of.Clears[figure - 2]); return;
    case 7: std::snprintf(out, room, "%d", of.AttacksSent); return;
    case 8: std::snprintf(out, room, "%d", of.AttacksReceived); return;
    case 9: std::snprintf(out, room, "%d", of.LargestAttack); return;
    case 10: std::snprintf(out, room, "%.1f", double(of.DangerFrames) / 60.0); return;
    case 11: std::snprintf(out, room, "%d", of.LongestCleanRun); return;
    case 12: std::snprintf(out, room, "%d", HighestStack(statistics, player)); return;
    default: if (room > 0) out[0] = '\0'; return;
  }
}

int HighestStack(const MatchStatistics& statistics, int player) {
  const int side = player == 2 ? 1 : 0;
  // Merged samples keep the higher of their two heights, so the peak survives however often the
  // series was halved.
  int highest = 0;
  for (int sample = 0; sample < statistics.Series.Count; ++sample)
    if (statistics.Series.Height[sample][side] > highest) highest = statistics.Series.Height[sample][side];
  return highest;
}

void ListStatisticsFigures(const MatchStatistics& statistics,
                           StatisticsFigure (&out)[StatisticsFiguresMost]) {
  int at = 0;
  // Hands out the next free slot without checking for the end: the figures added below must number
  // at most StatisticsFiguresMost.
  auto add = [&out, &at](const char* name) -> StatisticsFigure& {
    StatisticsFigure& figure = out[at++];
    std::snprintf(figure.Name, sizeof figure.Name, "%s", name);
    return figure;
  };
  std::snprintf(add("frames").Value, sizeof out[0].Value, "%d", statistics.Frames);
  std::snprintf(add("play_seconds").Value, sizeof out[0].Value, "%.1f", double(statistics.PlayFrames) / 60.0);
  std::snprintf(add("winner").Value, sizeof out[0].Value, "%d", statistics.Winner);
  auto addPlayerFigure = [&add, &statistics](int player, int figure) {
    char name[32];
    std::snprintf(name, sizeof name, "player%d_%s", player, PlayerFigureNames[figure]);
    StatisticsFigure& added = add(name);
    FormatPlayerFigure(statistics, player, figure, added.Value, int(sizeof added.Value));
  };
  // After the three match figures, player 1's twelve fill slots 3 to 14 and player 2's 15 to 26;
  // highest_stack then takes 27 and 28, filling all 29.
  for (int player = 1; player <= 2; ++player)
    for (int figure = 0; figure < PlayerFiguresFirstListed; ++figure) addPlayerFigure(player, figure);
  // Figures added later follow all of those, so that every earlier line keeps its place.
  for (int figure = PlayerFiguresFirstListed; figure < PlayerFigureCount; ++figure)
    for (int player = 1; player <= 2; ++player) addPlayerFigure(player, figure);
}
