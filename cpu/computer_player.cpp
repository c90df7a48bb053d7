// The computer player: a search over where each piece can rest, a score for what each leaves, and
// keys pressed frame by frame along the way to the best, at a person's pace for its strength.
#include "cpu/computer_player.h"

#include <algorithm>
#include <cstring>

#include "cpu/placement.h"
#include "cpu/strength.h"
#include "cpu/weights.h"
#include "match/world.h"
#include "rules/options.h"
#include "rules/rules.h"
#include "rules/start_values.h"

namespace {
// How far the look at the next piece goes: the best few placements by their own score are tried
// with every placement of the next piece, a few of them per frame so no frame runs long.
constexpr int LookaheadBeam = 12;
constexpr int ExpansionsPerFrame = 4;
// A mistake takes one of the placements just below the best.
constexpr int ErrorSpread = 5;
constexpr int64_t HopelessScore = INT64_MIN / 4;  // the next piece would not fit: the match is lost
constexpr int PressCountCap = 1 << 20;

constexpr int PhaseAwaitPiece = 0;
constexpr int PhaseThinking = 1;
constexpr int PhaseMoving = 2;

struct Candidate {
  Placement Place;
  StackBits After;  // the stack once the piece has locked and its full rows are gone
  int32_t Rows = 0;
  int32_t Attack = 0;
  int64_t Score = 0;
  int32_t Order = 0;  // place in the search's list, so equal scores always sort the same way
};

struct ComputerPlayerState {
  int Strength = 0;  // 0: a person plays this side
  uint64_t Random = 0;
  int Phase = PhaseAwaitPiece;
  Playfield SeenLocked{};  // the locked layer as last seen: a change means a new piece
  int32_t SeenRow = 0;
  PieceMatrix Turned[4]{};  // the piece as dealt, then turned clockwise once, twice, three times
  int32_t FramesSinceSpawn = 0;
  int32_t FramesSincePress = PressCountCap;
  uint8_t LastCommand = 0;
  int32_t CandidateCount = 0;
  int32_t Beam = 0;      // candidates to weigh with the next piece
  int32_t Expanded = 0;  // of those, weighed so far
  Candidate Candidates[PlacementMost];
  uint8_t HasTarget = 0;
  Placement Target{};
  RouteMap Route{};
};

struct ComputerPlayersState {
  ComputerPlayerState Sides[2];
  FieldWeights Weights[2] = {TunedWeights, TunedWeights};
  int64_t Scored = 0;
  Placement Found[PlacementMost];  // the search's list, used by one placement search at a time
};

ComputerPlayersState Computers;

// SplitMix64: a small generator of the player's own, never the shared one that deals the pieces.
uint64_t NextRandom(uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int RandomBelow(uint64_t& state, int n) { return int(NextRandom(state) % uint64_t(n)); }

ComputerPlayerState& SideOf(int player) { return Computers.Sides[player == 2 ? 1 : 0]; }

bool Sooner(const Candidate& a, const Candidate& b) {
  return a.Score != b.Score ? a.Score > b.Score : a.Order < b.Order;
}

const FieldWeights& WeightsOf(int player) { return Computers.Weights[player == 2 ? 1 : 0]; }

// Scores every placement of the list on the stack by the field it leaves.
int ScorePlacements(int player, ComputerPlayerState& side, const StackBits& stack, int count) {
  for (int i = 0; i < count; ++i) {
    Candidate& candidate = side.Candidates[i];
    candidate.Place = Computers.Found[i];
    candidate.After = stack;
    candidate.Rows = PlacePieceOnStack(candidate.After, candidate.Place.Piece, candidate.Place.Row,
                                       candidate.Place.Column);
    candidate.Attack = AttackForRows(candidate.Rows);
    candidate.Score = ScoreOf(FeaturesOf(candidate.After, candidate.Rows, candidate.Attack),
                              WeightsOf(player));
    candidate.Order = i;
  }
  Computers.Scored += count;
  std::sort(side.Candidates, side.Candidates + count, Sooner);
  return count;
}

// Lists and scores the placements of the piece from where it stands now.
int ListPlacements(int player, ComputerPlayerState& side, PieceSpot from) {
  const PlayerState& state = Player(player);
  const int count =
      FindPlacementsFrom(state.LockedLayer, side.Turned[0], from, Computers.Found, PlacementMost);
  if (count <= 0) return 0;
  return ScorePlacements(player, side, StackOf(state.LockedLayer), count);
}

// Weighs one candidate by the best field the next piece can then leave.
void WeighWithNextPiece(int player, Candidate& candidate) {
  const Playfield field = PlayfieldOf(candidate.After);
  const int count = FindPlacements(field, Player(player).NextPiece, Computers.Found, PlacementMost);
  if (count < 0) {
    candidate.Score = HopelessScore;
    return;
  }
  int64_t best = HopelessScore;
  for (int i = 0; i < count; ++i) {
    StackBits after = candidate.After;
    const Placement& next = Computers.Found[i];
    const int rows = PlacePieceOnStack(after, next.Piece, next.Row, next.Column);
    const int64_t score = ScoreOf(
        FeaturesOf(after, candidate.Rows + rows, candidate.Attack + AttackForRows(rows)),
        WeightsOf(player));
    best = std::max(best, score);
  }
  Computers.Scored += count;
  candidate.Score = best;
}

void AimAt(int player, ComputerPlayerState& side, const Placement& target) {
  side.Target = target;
  side.HasTarget = 1;
  MapRouteTo(Player(player).LockedLayer, side.Turned[0], side.Target, side.Route);
}

void BeginThinking(int player, ComputerPlayerState& side) {
  const PlayerState& state = Player(player);
  side.Turned[0] = state.CurrentPiece;
  for (int turns = 1; turns < 4; ++turns) side.Turned[turns] = TurnedClockwise(side.Turned[turns - 1]);
  side.HasTarget = 0;
  side.FramesSinceSpawn = 0;
  side.Phase = PhaseThinking;
  side.CandidateCount = ListPlacements(player, side, PieceSpot{state.PieceRow, state.PieceColumn, 0});
  const bool seesNext = Strengths[side.Strength].LooksAhead && Setup.HideNext == 0;
  side.Beam = seesNext ? std::min(side.CandidateCount, LookaheadBeam) : 0;
  side.Expanded = 0;
}

void FinishThinking(int player, ComputerPlayerState& side) {
  side.Phase = PhaseMoving;
  if (side.CandidateCount == 0) return;  // nowhere to go: the piece falls where it falls
  std::sort(side.Candidates, side.Candidates + side.Beam, Sooner);
  int pick = 0;
  const int errorPercent = Strengths[side.Strength].ErrorPercent;
  const int choices = (side.Beam > 0 ? side.Beam : side.CandidateCount) - 1;
  if (errorPercent > 0 && RandomBelow(side.Random, 100) < errorPercent && choices > 0)
    pick = 1 + RandomBelow(side.Random, std::min(ErrorSpread, choices));
  AimAt(player, side, side.Candidates[pick].Place);
}

void Think(int player, ComputerPlayerState& side, int expansions) {
  for (; expansions > 0 && side.Expanded < side.Beam; --expansions)
    WeighWithNextPiece(player, side.Candidates[side.Expanded++]);
  if (side.Expanded >= side.Beam) FinishThinking(player, side);
}

// The spot the piece stands on, its turns the fewest (or, for a piece that looks the same turned,
// those nearest the target) whose shape matches the piece as it stands.
PieceSpot SpotNow(int player, const ComputerPlayerState& side, int* stepsLeft) {
  const PlayerState& state = Player(player);
  PieceSpot spot{state.PieceRow, state.PieceColumn, -1};
  *stepsLeft = -1;
  for (int turns = 0; turns < 4; ++turns) {
    if (std::memcmp(&side.Turned[turns], &state.CurrentPiece, sizeof(PieceMatrix)) != 0) continue;
    const PieceSpot candidate{state.PieceRow, state.PieceColumn, turns};
    const int steps = side.HasTarget ? StepsLeftFrom(side.Route, candidate) : -1;
    if (spot.Turns < 0 || (steps >= 0 && (*stepsLeft < 0 || steps < *stepsLeft))) {
      spot = candidate;
      *stepsLeft = steps;
    }
  }
  return spot;
}

// The best placement still reachable from where gravity has taken the piece.
void AimAgain(int player, ComputerPlayerState& side, PieceSpot from) {
  side.HasTarget = 0;
  if (ListPlacements(player, side, from) > 0) AimAt(player, side, side.Candidates[0].Place);
}

// The keys for this frame: the step that brings the piece one step nearer its target, preferring
// a turn, then a shift, then a drop, pressed no faster than the strength allows.
uint8_t KeysTowardTarget(int player, ComputerPlayerState& side) {
  const PlayerState& state = Player(player);
  int steps = -1;
  PieceSpot spot = SpotNow(player, side, &steps);
  if (spot.Turns < 0) return 0;
  if (steps < 0) {
    AimAgain(player, side, spot);
    if (!side.HasTarget) return 0;
    spot = SpotNow(player, side, &steps);
    if (steps < 0) return 0;
  }
  if (steps == 0) return 0;
  struct Step {
    uint8_t Command;
    PieceSpot To;
  };
  const Step choices[4] = {
      {CommandTurn, {spot.Row, spot.Column, (spot.Turns + 1) % 4}},
      {CommandRight, {spot.Row, spot.Column + 1, spot.Turns}},
      {CommandLeft, {spot.Row, spot.Column - 1, spot.Turns}},
      {CommandDown, {spot.Row + 1, spot.Column, spot.Turns}},
  };
  uint8_t wanted = 0;
  for (const Step& step : choices) {
    if (StepsLeftFrom(side.Route, step.To) == steps - 1) {
      wanted = step.Command;
      break;
    }
  }
  const bool mayPress = side.FramesSincePress >= Strengths[side.Strength].FramesPerPress;
  // A turn needs the key let go in between; a held shift or drop repeats as a person's does.
  if (wanted == CommandTurn) return state.RotateLatch == 0 && mayPress ? CommandTurn : 0;
  if ((side.LastCommand & wanted) != 0 || mayPress) return wanted;
  return 0;
}

uint8_t StepComputer(int player, ComputerPlayerState& side) {
  const PlayerState& state = Player(player);
  const bool newPiece = side.Phase == PhaseAwaitPiece ||
                        std::memcmp(&state.LockedLayer, &side.SeenLocked, sizeof(Playfield)) != 0 ||
                        state.PieceRow < side.SeenRow;
  side.SeenRow = state.PieceRow;
  if (newPiece) {
    side.SeenLocked = state.LockedLayer;
    BeginThinking(player, side);
    Think(player, side, 0);  // listing the placements was this frame's work
  } else {
    ++side.FramesSinceSpawn;
    if (side.Phase == PhaseThinking) Think(player, side, ExpansionsPerFrame);
  }
  if (side.Phase != PhaseMoving || side.FramesSinceSpawn < Strengths[side.Strength].ReactionFrames)
    return 0;
  return KeysTowardTarget(player, side);
}

void ResetSide(ComputerPlayerState& side, int strength, uint64_t seed) {
  side.Strength = strength >= StrengthLeast && strength <= StrengthMost ? strength : 0;
  side.Random = seed;
  side.Phase = PhaseAwaitPiece;
  side.SeenRow = 0;
  side.FramesSinceSpawn = 0;
  side.FramesSincePress = PressCountCap;
  side.LastCommand = 0;
  side.CandidateCount = side.Beam = side.Expanded = 0;
  side.HasTarget = 0;
}
}  // namespace

void StartComputerPlayers(int strength1, int strength2) {
  const bool any = strength1 != 0 || strength2 != 0;
  const uint64_t matchSeed = any ? MatchDigest() : 0;
  ResetSide(Computers.Sides[0], strength1, matchSeed ^ 0x5165C0A1D3A1E001ull);
  ResetSide(Computers.Sides[1], strength2, matchSeed ^ 0xA7E2B6D00F1C2002ull);
}

void StopComputerPlayers() { StartComputerPlayers(0, 0); }

void ResetComputerPlayers() {
  PutBackStartValue(Computers);
}

int ComputerPlays(int player) { return SideOf(player).Strength != 0 ? 1 : 0; }

void GiveComputerCommands(CommandState& commands) {
  const bool inPlay = Match.CountdownPrevious < 0.0 && Player(1).ToppedOut == 0 &&
                      Player(2).ToppedOut == 0;
  for (int player = 1; player <= 2; ++player) {
    ComputerPlayerState& side = SideOf(player);
    if (side.Strength == 0) continue;
    if (side.FramesSincePress < PressCountCap) ++side.FramesSincePress;
    const uint8_t command = inPlay ? StepComputer(player, side) : 0;
    if ((command & ~side.LastCommand) != 0) side.FramesSincePress = 0;
    side.LastCommand = command;
    commands.Player[player - 1] = command;
  }
}

void UseComputerWeights(int player, const FieldWeights& weights) {
  Computers.Weights[player == 2 ? 1 : 0] = weights;
}

int64_t ComputerPlacementsScored() { return Computers.Scored; }
