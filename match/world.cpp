// The program's match world, the names its parts go by, the match set-up and the match digest.
#include "match/world.h"

#include <xxhash.h>

#include "kit/random.h"
#include "rules/rules.h"

MatchWorld World;
// The rules, the drawing and the finish know the parts of the match on screen by these names.
MatchState& Match = World.Rules;
DealClockState& DealClock = World.Clock;
PresentationState& Presentation = World.Presentation;
MatchFlowState& Flow = World.Flow;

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

void PointDealClock(const MatchStart& start) {
  if (start.ClockMode == DealClockGiven) {
    GiveDealClockValues(start.ClockValues, start.ClockValueCount);
  } else if (start.ClockMode == DealClockMatch) {
    StartMatchDealClock(start.MatchClockStart);
  } else {
    StopMatchDealClock();
    DealClock.LiveNow = start.LiveClock;
  }
}

// The set-up of the match on screen; SetUpMatch brings another world in around it.
void SetUpWorldMatch(const MatchStart& start) {
  FinishMatchRecording();  // a retry ends the match before it, as it stood before this frame
  Setup = start.Setup;
  if (start.Generator) LoadRandomState(start.Generator);
  PointDealClock(start);
  if (start.Recorded)
    StartMatchRecording(start.ByRetry);
  else
    World.Record = RecordingPosition{};
  ResetMatch();
  ResetField(1);
  ResetField(2);
  World.Presentation = PresentationState{};
  World.Flow = MatchFlowState{};
  World.Frame = 0;
}
}  // namespace

void BindWorldGenerator() { UseRandomState(&World.Generator); }

void ExchangeWithWorld(MatchWorld& world) {
  static MatchWorld held;  // 10 KB: kept off the stack
  held = World;
  World = world;
  world = held;
}

void SetUpMatch(MatchWorld& world, const MatchStart& start) {
  const bool aside = &world != &World;
  if (aside) ExchangeWithWorld(world);
  SetUpWorldMatch(start);
  if (aside) ExchangeWithWorld(world);
}

uint64_t WorldDigest(const MatchWorld& world) {
  static Writer out;  // no allocation per call, and no 8 KB on the stack
  out.Size = 0;
  for (const PlayerState& player : world.Rules.Players) WritePlayer(out, player);
  out.Signed(world.Rules.MatchLines);
  out.Signed(world.Rules.MatchLevel);
  // The countdown holds whole numbers in doubles; they are written as the integers they are.
  out.Signed(int32_t(world.Rules.CountdownFrames));
  out.Signed(int32_t(world.Rules.CountdownPrevious));
  for (uint32_t word : world.Generator.Words) out.Word(word);
  out.Signed(world.Generator.Index);
  return XXH3_64bits(out.Bytes, size_t(out.Size));
}

uint64_t MatchDigest() { return WorldDigest(World); }
