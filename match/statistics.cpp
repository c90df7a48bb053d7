// Statistics from the frame-by-frame changes of a re-played match.
#include "match/statistics.h"

#include "render/layout.h"
#include "rules/rules.h"

namespace {
constexpr int PlayColumns = FieldColumns - 1;  // column 0 is the wall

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
  return after.PieceRow < before.PieceRow || (before.ToppedOut == 0 && after.ToppedOut != 0);
}
}  // namespace

void AddFrameToStatistics(MatchStatistics& statistics, const MatchWorld& before, const MatchWorld& after) {
  ++statistics.Frames;
  const bool playing = before.Rules.CountdownPrevious < 0.0 && before.Rules.Players[0].ToppedOut == 0 &&
                       before.Rules.Players[1].ToppedOut == 0;
  if (playing) ++statistics.PlayFrames;
  for (int side = 0; side < 2; ++side) {
    const PlayerState& was = before.Rules.Players[side];
    const PlayerState& now = after.Rules.Players[side];
    PlayerStatistics& player = statistics.Players[side];
    if (InDanger(now.LockedLayer)) ++player.DangerFrames;
    if (!PieceLocked(was, now)) continue;
    ++player.Pieces;
    // The piece's cells went into the stack, and each row cleared took a whole row's out.
    const int cleared =
        (LockedBlocks(was.LockedLayer) + PieceCells(was.CurrentPiece) - LockedBlocks(now.LockedLayer)) /
        PlayColumns;
    const int rows = cleared < 0 ? 0 : cleared > ClearSizesMost ? ClearSizesMost : cleared;
    if (rows > 0) {
      player.Lines += rows;
      ++player.Clears[rows];
    }
    const int sent = AttackForRows(rows);
    player.AttacksSent += sent;
    statistics.Players[1 - side].AttacksReceived += sent;
    if (sent > player.LargestAttack) player.LargestAttack = sent;
    player.CleanRun = HasHole(now.LockedLayer) ? 0 : player.CleanRun + 1;
    if (player.CleanRun > player.LongestCleanRun) player.LongestCleanRun = player.CleanRun;
  }
}

void FinishStatistics(MatchStatistics& statistics, const MatchWorld& last) {
  const bool firstOut = last.Rules.Players[0].ToppedOut != 0;
  const bool secondOut = last.Rules.Players[1].ToppedOut != 0;
  statistics.Winner = firstOut == secondOut ? 0 : firstOut ? 2 : 1;
}

double PiecesPerMinute(const MatchStatistics& statistics, int player) {
  if (statistics.PlayFrames <= 0) return 0.0;
  return double(statistics.Players[player == 2 ? 1 : 0].Pieces) * 3600.0 / double(statistics.PlayFrames);
}
