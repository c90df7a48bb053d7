// The match snapshot and its digest over a fixed serialisation.
#include "match/snapshot.h"

#include <xxhash.h>

#include "kit/random.h"

namespace {
// Both players' two layers, row flashes, two pieces and 13 counters; the four match counters;
// the generator's 624 words and index: four bytes each.
constexpr int PlayerWords = 2 * FieldRows * FieldColumns + FieldRows + 2 * PieceSize * PieceSize + 13;
constexpr int SerialisedMost = 4 * (2 * PlayerWords + 4 + 625);

struct Writer {
  uint8_t Bytes[SerialisedMost];
  int Size = 0;

  void Word(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Bytes[Size++] = uint8_t(value >> shift);
  }
  void Signed(int32_t value) { Word(uint32_t(value)); }
};

// A grid of cells, row by row.
template <int Rows, int Columns>
void WriteCells(Writer& out, const int32_t (&cells)[Rows][Columns]) {
  for (const auto& row : cells)
    for (int32_t cell : row) out.Signed(cell);
}

void WritePlayer(Writer& out, const PlayerState& state) {
  WriteCells(out, state.LockedLayer.Cells);
  WriteCells(out, state.CompositeLayer.Cells);
  for (int32_t flash : state.RowFlash) out.Signed(flash);
  WriteCells(out, state.CurrentPiece.Cells);
  WriteCells(out, state.NextPiece.Cells);
  out.Signed(state.PieceRow);
  out.Signed(state.PieceColumn);
  out.Signed(state.ToppedOut);
  out.Signed(state.PendingAttack);
  out.Signed(state.FallCounter);
  out.Signed(state.FallInterval);
  out.Signed(state.LockCounter);
  out.Signed(state.LockDelay);
  out.Signed(state.Landed);
  out.Signed(state.ShiftCounter);
  out.Signed(state.ShiftDelay);
  out.Signed(state.RotateLatch);
  out.Signed(state.DangerFade);
}
}  // namespace

void SaveMatchSnapshot(MatchSnapshot& out) {
  out.Rules = Match;
  SaveRandomState(&out.Generator);
}

void LoadMatchSnapshot(const MatchSnapshot& in) {
  Match = in.Rules;
  LoadRandomState(&in.Generator);
}

uint64_t SnapshotDigest(const MatchSnapshot& snapshot) {
  static Writer out;  // no allocation per call, and no 8 KB on the stack
  out.Size = 0;
  for (const PlayerState& player : snapshot.Rules.Players) WritePlayer(out, player);
  out.Signed(snapshot.Rules.MatchLines);
  out.Signed(snapshot.Rules.MatchLevel);
  // The countdown holds whole numbers in doubles; they are written as the integers they are.
  out.Signed(int32_t(snapshot.Rules.CountdownFrames));
  out.Signed(int32_t(snapshot.Rules.CountdownPrevious));
  for (uint32_t word : snapshot.Generator.Words) out.Word(word);
  out.Signed(snapshot.Generator.Index);
  return XXH3_64bits(out.Bytes, size_t(out.Size));
}

uint64_t MatchDigest() {
  static MatchSnapshot live;
  SaveMatchSnapshot(live);
  return SnapshotDigest(live);
}
