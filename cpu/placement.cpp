// A breadth-first search over (row, column, turns) for the computer player, in fixed storage.
#include "cpu/placement.h"

#include "rules/rules.h"

namespace {
// Columns a piece's box can stand at while a set cell stays on the field: -3..10 (one spare).
constexpr int ColumnLeast = -3;
constexpr int ColumnCount = 14;
constexpr int NoState = -1;

struct PlacementSearch {
  PieceMatrix Turned[4]{};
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

bool Open(const Playfield& locked, int row, int column, int turns) {
  return StateIndex(row, column, turns) != NoState &&
         MatrixBlockedOn(locked, Search.Turned[turns], row, column) == 0;
}

// Enters the state (row, column, turns) from parent by one step, when it is open and new.
void Visit(const Playfield& locked, int row, int column, int turns, int parent, uint8_t move) {
  const int index = StateIndex(row, column, turns);
  if (index == NoState || Search.Seen[index]) return;
  if (MatrixBlockedOn(locked, Search.Turned[turns], row, column)) return;
  Search.Seen[index] = 1;
  Search.Parent[index] = int16_t(parent);
  Search.MoveFrom[index] = move;
  Search.Queue[Search.QueueLength++] = int16_t(index);
}

void TurnAllWays(const PieceMatrix& dealt) {
  Search.Turned[0] = dealt;
  for (int turns = 1; turns < 4; ++turns)
    Search.Turned[turns] = TurnedClockwise(Search.Turned[turns - 1]);
}

// Runs the whole search from the spot; false when the piece does not fit there. Each state is
// entered once, by its first (so shortest) way; the steps are tried in one fixed order so the
// paths come out the same every time.
bool SearchFrom(const Playfield& locked, const PieceMatrix& dealt, PieceSpot from) {
  TurnAllWays(dealt);
  for (uint8_t& seen : Search.Seen) seen = 0;
  Search.QueueLength = 0;
  if (from.Turns < 0 || from.Turns > 3 || !Open(locked, from.Row, from.Column, from.Turns))
    return false;
  Visit(locked, from.Row, from.Column, from.Turns, NoState, 0);
  for (int next = 0; next < Search.QueueLength; ++next) {
    const int index = Search.Queue[next];
    const int row = StateRow(index), column = StateColumn(index), turns = StateTurns(index);
    Visit(locked, row, column + 1, turns, index, CommandRight);
    Visit(locked, row, column - 1, turns, index, CommandLeft);
    Visit(locked, row + 1, column, turns, index, CommandDown);
    Visit(locked, row, column, (turns + 1) % 4, index, CommandTurn);
  }
  return true;
}

// The field cells a piece covers, in row-major order (the box's own order keeps them sorted).
int CoveredCells(const PieceMatrix& piece, int row, int column,
                 int (&cells)[PieceSize * PieceSize]) {
  int count = 0;
  for (int r = 0; r < PieceSize; ++r)
    for (int j = 0; j < PieceSize; ++j)
      if (piece.Cells[r][j] != 0) cells[count++] = (row + r) * FieldColumns + column + 1 + j;
  return count;
}

bool SameCells(const Placement& a, const Placement& b) {
  int cellsA[PieceSize * PieceSize], cellsB[PieceSize * PieceSize];
  const int countA = CoveredCells(a.Piece, a.Row, a.Column, cellsA);
  if (countA != CoveredCells(b.Piece, b.Row, b.Column, cellsB)) return false;
  for (int i = 0; i < countA; ++i)
    if (cellsA[i] != cellsB[i]) return false;
  return true;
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
    if (Open(locked, found.Row + 1, found.Column, found.Turns)) continue;
    bool repeated = false;
    for (int i = 0; i < count && !repeated; ++i) repeated = SameCells(out[i], found);
    if (repeated) continue;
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
  TurnAllWays(dealt);
  if (!Open(locked, target.Row, target.Column, target.Turns)) return;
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
      if (!Open(locked, spot.Row, spot.Column, spot.Turns)) continue;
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
