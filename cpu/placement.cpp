// A breadth-first search over (row, column, turns) for the computer player, in fixed storage.
#include "cpu/placement.h"

#include <algorithm>

#include "rules/rules.h"

namespace {
// Columns a piece's box can stand at while a set cell stays on the field: -3..10 (one spare).
constexpr int ColumnLeast = -3;
constexpr int ColumnCount = 14;
constexpr int NoState = -1;

// The collision test as bits: each field row as a word with bit (column + ColumnBitOffset) set for
// every occupied cell and for everything outside the grid (as CellAt counts it), and each turned
// piece's rows as 4-bit masks, so one test is four ANDs instead of sixteen cell reads.
constexpr int ColumnBitOffset = 4;
constexpr uint32_t OutsideRow = 0xFFFFFFFFu;

struct PlacementSearch {
  PieceMatrix Turned[4]{};
  uint32_t FieldBits[FieldRows]{};
  uint32_t PieceBits[4][PieceSize]{};
  // Turns whose shapes are the same shape moved (a square, or a bar turned twice): a place of one
  // is a place of the other, shifted by the difference of their first set row and column.
  int32_t FirstRow[4]{};
  int32_t FirstColumn[4]{};
  uint8_t SameShape[4][4]{};
  uint8_t Seen[PlacementMost]{};
  int16_t Parent[PlacementMost]{};
  uint8_t MoveFrom[PlacementMost]{};  // the command bit of the step into the state
  int16_t Queue[PlacementMost]{};
  int QueueLength = 0;
};

PlacementSearch Search;

int StateIndex(int row, int column, int turns) {
  if (row < 0 || row >= FieldRows || column < ColumnLeast || column >= ColumnLeast + ColumnCount)
    return NoState;
  return (turns * FieldRows + row) * ColumnCount + (column - ColumnLeast);
}

int StateRow(int index) { return index / ColumnCount % FieldRows; }
int StateColumn(int index) { return index % ColumnCount + ColumnLeast; }
int StateTurns(int index) { return index / (ColumnCount * FieldRows); }

// The same answer as MatrixBlockedOn(locked, Turned[turns], row, column) for the field last
// given to ReadFieldBits, for any column from ColumnLeast on.
bool Blocked(int row, int column, int turns) {
  for (int r = 0; r < PieceSize; ++r) {
    const uint32_t piece = Search.PieceBits[turns][r];
    if (piece == 0) continue;
    const int fieldRow = row + r;
    const uint32_t field = fieldRow < 0 || fieldRow >= FieldRows ? OutsideRow : Search.FieldBits[fieldRow];
    if ((field & (piece << (column + 1 + ColumnBitOffset))) != 0) return true;
  }
  return false;
}

void ReadFieldBits(const Playfield& locked) {
  for (int row = 0; row < FieldRows; ++row) {
    uint32_t bits = OutsideRow;  // the columns left of 0 and right of the grid
    for (int column = 0; column < FieldColumns; ++column)
      if (locked.Cells[row][column] == CellEmpty) bits &= ~(1u << (column + ColumnBitOffset));
    Search.FieldBits[row] = bits;
  }
}

bool Open(int row, int column, int turns) {
  return StateIndex(row, column, turns) != NoState && !Blocked(row, column, turns);
}

// Enters the state (row, column, turns) from parent by one step, when it is open and new.
void Visit(int row, int column, int turns, int parent, uint8_t move) {
  const int index = StateIndex(row, column, turns);
  if (index == NoState || Search.Seen[index]) return;
  if (Blocked(row, column, turns)) return;
  Search.Seen[index] = 1;
  Search.Parent[index] = int16_t(parent);
  Search.MoveFrom[index] = move;
  Search.Queue[Search.QueueLength++] = int16_t(index);
}

// Makes the piece's four turns and the field's bits ready for a search.
void Prepare(const Playfield& locked, const PieceMatrix& dealt) {
  Search.Turned[0] = dealt;
  for (int turns = 1; turns < 4; ++turns)
    Search.Turned[turns] = TurnedClockwise(Search.Turned[turns - 1]);
  for (int turns = 0; turns < 4; ++turns)
    for (int r = 0; r < PieceSize; ++r) {
      uint32_t bits = 0;
      for (int j = 0; j < PieceSize; ++j)
        if (Search.Turned[turns].Cells[r][j] != 0) bits |= 1u << j;
      Search.PieceBits[turns][r] = bits;
    }
  for (int turns = 0; turns < 4; ++turns) {
    int firstRow = PieceSize, firstColumn = PieceSize;
    for (int r = 0; r < PieceSize; ++r)
      for (int j = 0; j < PieceSize; ++j)
        if (Search.Turned[turns].Cells[r][j] != 0) {
          firstRow = std::min(firstRow, r);
          firstColumn = std::min(firstColumn, j);
        }
    Search.FirstRow[turns] = firstRow;
    Search.FirstColumn[turns] = firstColumn;
  }
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      bool same = true;
      for (int r = 0; r < PieceSize && same; ++r) {
        const int rowA = r + Search.FirstRow[a], rowB = r + Search.FirstRow[b];
        const uint32_t bitsA = rowA < PieceSize ? Search.PieceBits[a][rowA] >> Search.FirstColumn[a] : 0;
        const uint32_t bitsB = rowB < PieceSize ? Search.PieceBits[b][rowB] >> Search.FirstColumn[b] : 0;
        same = bitsA == bitsB;
      }
      Search.SameShape[a][b] = same ? 1 : 0;
    }
  ReadFieldBits(locked);
}

// Runs the whole search from the spot; false when the piece does not fit there. Each state is
// entered once, by its first (so shortest) way; the steps are tried in one fixed order so the
// paths come out the same every time.
bool SearchFrom(const Playfield& locked, const PieceMatrix& dealt, PieceSpot from) {
  Prepare(locked, dealt);
  for (uint8_t& seen : Search.Seen) seen = 0;
  Search.QueueLength = 0;
  if (from.Turns < 0 || from.Turns > 3 || !Open(from.Row, from.Column, from.Turns))
    return false;
  Visit(from.Row, from.Column, from.Turns, NoState, 0);
  for (int next = 0; next < Search.QueueLength; ++next) {
    const int index = Search.Queue[next];
    const int row = StateRow(index), column = StateColumn(index), turns = StateTurns(index);
    Visit(row, column + 1, turns, index, CommandRight);
    Visit(row, column - 1, turns, index, CommandLeft);
    Visit(row + 1, column, turns, index, CommandDown);
    Visit(row, column, (turns + 1) % 4, index, CommandTurn);
  }
  return true;
}

// Whether a resting place with fewer turns covers the same cells; the search reached it, so it is
// listed already (the same cells rest alike).
bool ListedWithFewerTurns(int row, int column, int turns) {
  for (int fewer = 0; fewer < turns; ++fewer) {
    if (!Search.SameShape[turns][fewer]) continue;
    const int index = StateIndex(row + Search.FirstRow[turns] - Search.FirstRow[fewer],
                                 column + Search.FirstColumn[turns] - Search.FirstColumn[fewer], fewer);
    if (index != NoState && Search.Seen[index]) return true;
  }
  return false;
}
}  // namespace

int FindPlacements(const Playfield& locked, const PieceMatrix& piece, Placement* out,
                   int capacity) {
  return FindPlacementsFrom(locked, piece, PieceSpot{}, out, capacity);
}

int FindPlacementsFrom(const Playfield& locked, const PieceMatrix& dealt, PieceSpot from,
                       Placement* out, int capacity) {
  if (!SearchFrom(locked, dealt, from)) return -1;
  int count = 0;
  // Turns outermost, so that of two placements with the same cells the one kept has fewer turns.
  for (int index = 0; index < PlacementMost; ++index) {
    if (!Search.Seen[index]) continue;
    Placement found;
    found.Row = StateRow(index);
    found.Column = StateColumn(index);
    found.Turns = StateTurns(index);
    found.Piece = Search.Turned[found.Turns];
    if (Open(found.Row + 1, found.Column, found.Turns)) continue;
    if (ListedWithFewerTurns(found.Row, found.Column, found.Turns)) continue;
    if (count == capacity) break;
    out[count++] = found;
  }
  return count;
}

int PathToPlacement(const Playfield& locked, const PieceMatrix& piece, const Placement& target,
                    uint8_t* moves, int capacity) {
  if (target.Turns < 0 || target.Turns > 3) return -1;
  const int goal = StateIndex(target.Row, target.Column, target.Turns);
  if (goal == NoState || !SearchFrom(locked, piece, PieceSpot{}) || !Search.Seen[goal]) return -1;
  int length = 0;
  for (int index = goal; Search.Parent[index] != NoState; index = Search.Parent[index]) ++length;
  if (length > capacity) return -1;
  int step = length;
  for (int index = goal; Search.Parent[index] != NoState; index = Search.Parent[index])
    moves[--step] = Search.MoveFrom[index];
  return length;
}

void MapRouteTo(const Playfield& locked, const PieceMatrix& dealt, const Placement& target,
                RouteMap& map) {
  for (int16_t& steps : map.StepsLeft) steps = -1;
  if (target.Turns < 0 || target.Turns > 3) return;
  Prepare(locked, dealt);
  if (!Open(target.Row, target.Column, target.Turns)) return;
  // Backwards from the target: a spot comes one step before an open spot when the step forwards
  // (a shift, a drop, a clockwise turn) leads into it, both spots open.
  Search.QueueLength = 0;
  const int goal = StateIndex(target.Row, target.Column, target.Turns);
  map.StepsLeft[goal] = 0;
  Search.Queue[Search.QueueLength++] = int16_t(goal);
  for (int next = 0; next < Search.QueueLength; ++next) {
    const int index = Search.Queue[next];
    const int row = StateRow(index), column = StateColumn(index), turns = StateTurns(index);
    const PieceSpot before[4] = {{row, column - 1, turns},
                                 {row, column + 1, turns},
                                 {row - 1, column, turns},
                                 {row, column, (turns + 3) % 4}};
    for (const PieceSpot& spot : before) {
      if (!Open(spot.Row, spot.Column, spot.Turns)) continue;
      const int previous = StateIndex(spot.Row, spot.Column, spot.Turns);
      if (map.StepsLeft[previous] >= 0) continue;
      map.StepsLeft[previous] = int16_t(map.StepsLeft[index] + 1);
      Search.Queue[Search.QueueLength++] = int16_t(previous);
    }
  }
}

int StepsLeftFrom(const RouteMap& map, PieceSpot spot) {
  if (spot.Turns < 0 || spot.Turns > 3) return -1;
  const int index = StateIndex(spot.Row, spot.Column, spot.Turns);
  return index == NoState ? -1 : map.StepsLeft[index];
}
