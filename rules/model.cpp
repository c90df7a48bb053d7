// The match data and the two shape tables.
#include "rules/model.h"
#include "rules/start_values.h"

#include <cassert>
#include <cstring>


// Live and match-clock reads append here at DealClock.Count, while given values are read back at
// DealClock.Next; both cursors live in DealClock, not beside the values.
DealClockLog ClockLog;

PlayerState& Player(int player) {
  assert(player == 1 || player == 2);
  return Match.Players[player == 2 ? 1 : 0];
}

void ResetDealClockLog() {
  PutBackStartValue(ClockLog);
}

int32_t ReadDealClock() {
  // Returns before the logging below, so replaying never overwrites the values it is reading.
  if (DealClock.Mode == DealClockGiven) {
    if (DealClock.Next < DealClock.Count) return ClockLog.Reads[DealClock.Next++];
    DealClock.Overflowed = 1;
    return 0;
  }
  // Works from the frame number rather than adding a rounded step, so rounding never piles up:
  // frames 1, 2 and 3 give 16, 33 and 50 ms. The 64-bit product keeps a large frame number from
  // overflowing before the division.
  const int32_t now =
      DealClock.Mode == DealClockMatch
          ? int32_t(DealClock.MatchStart + uint32_t(uint64_t(DealClock.MatchFrame) * 1000 / 60))
          : DealClock.LiveNow;
  // A full log stops only the recording; the deal still gets its clock value.
  if (DealClock.Count < DealClockMostReads)
    ClockLog.Reads[DealClock.Count++] = now;
  else
    DealClock.Overflowed = 1;
  return now;
}

void StartDealClockLog() {
  if (DealClock.Mode != DealClockMatch) DealClock.Mode = DealClockLive;
  DealClock.MatchFrame = 0;
  DealClock.Count = 0;
  DealClock.Next = 0;
  DealClock.Overflowed = 0;
}

void StartMatchDealClock(uint32_t start) {
  StartDealClockLog();
  // Set after StartDealClockLog, which may have just put the mode to live.
  DealClock.Mode = DealClockMatch;
  DealClock.MatchStart = start;
  DealClock.MatchFrame = 0;
}

void StopMatchDealClock() {
  // Must come first, because StartDealClockLog leaves match mode in force.
  DealClock.Mode = DealClockLive;
  StartDealClockLog();
}

void GiveDealClockValues(const int32_t* values, int32_t count) {
  // A negative count would turn into a huge size_t in the copy.
  if (count < 0) count = 0;
  if (count > DealClockMostReads) count = DealClockMostReads;
  DealClock.Mode = DealClockGiven;
  if (values && count > 0) std::memcpy(ClockLog.Reads, values, sizeof(int32_t) * size_t(count));
  DealClock.Count = count;
  DealClock.Next = 0;
  DealClock.Overflowed = 0;
}

int32_t CellAt(const Playfield& field, int row, int column) {
  // A piece box may overhang the grid: at PieceColumn 8, box column 2 falls on field column 11 and
  // reads as wall.
  if (row < 0 || row >= FieldRows || column < 0 || column >= FieldColumns) return CellWall;
  return field.Cells[row][column];
}

namespace {
// Builds a matrix from four rows written as 'X' (1) and '.' (0).
constexpr PieceMatrix Shape(const char* r0, const char* r1, const char* r2, const char* r3) {
  const char* rows[PieceSize] = {r0, r1, r2, r3};
  PieceMatrix m{};
  for (int r = 0; r < PieceSize; ++r)
    for (int c = 0; c < PieceSize; ++c) m.Cells[r][c] = rows[r][c] == 'X' ? 1 : 0;
  return m;
}
}  // namespace

// Turning works on the whole box, so placement matters: the square is centred and turns onto
// itself, while the bar moves from column 2 to row 2.
const PieceMatrix NormalShapes[7] = {
    Shape("....", ".XX.", ".XX.", "...."),
    Shape("....", ".XX.", ".X..", ".X.."),
    Shape("....", "..X.", ".XX.", ".X.."),
    Shape("....", ".X..", ".XX.", "..X."),
    Shape("....", ".XX.", "..X.", "..X."),
    Shape("....", "..X.", ".XXX", "...."),
    Shape("..X.", "..X.", "..X.", "..X."),
};

const PieceMatrix AttackShapes[7] = {
    Shape("....", "XX..", "..X.", ".X.."),
    Shape("....", "...X", ".XXX", ".X.."),
    Shape("....", "XXXX", "XXXX", "...."),
    Shape("..X.", "..X.", "XXXX", "..X."),
    Shape("X..X", ".XX.", ".XX.", "X..X"),
    Shape("XXXX", "X..X", "X..X", "...."),
    Shape(".XX.", "X..X", "X..X", ".XX."),
};
