// Test support for every test of a match: started match, play frames, field fixtures, invariants.
#include "tests/support/match_fixture.h"

#include <cstring>
#include <random>
#include <string>

#include "app/frame_loop.h"
#include "input/input.h"
#include "assets/assets.h"
#include "kit/draw.h"
#include "kit/fake/fake_kit.h"
#include "kit/image.h"
#include "kit/sound.h"
#include "kit/window.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "tests/support/fresh_program.h"

void StartMatch() {
  StartFreshProgram();
  LoadAllAssets();  // the real catalogue on the fake kit: every sound and picture its own handle
  // The loading's presents moved the clock on; the deals start from the clock the matches of the
  // tests were written with.
  Fake.ClockMs = FakeKitState{}.ClockMs;
  DealClock.LiveNow = Fake.ClockMs;  // as a frame of the match screen gives it
  ResetMatch();
  ResetField(1);
  ResetField(2);
  SkipCountdown();
  Fake.Trace.clear();
}

void SkipCountdown() {
  // The values the countdown rests at once it has run out: play is open from the next frame.
  Match.CountdownFrames = -61.0;
  Match.CountdownPrevious = -60.0;
  MatchScreen.TrackLoaded = 1;  // the match screen then leaves the music to the kit's (absent) track
  App.ScreenState = ScreenMatch;
}

void PlayFrame() { RunFrame(); }

bool PlayToTheFinishMenu() {
  for (int frame = 0; frame < 30000; ++frame) {
    const bool finished = Player(1).ToppedOut != 0 || Player(2).ToppedOut != 0;
    if (finished && Flow.FinishTimer <= FinishTimerMenu) return true;
    RunFrame();
  }
  return false;
}

void PlayAComputerMatchToItsFinishMenu() {
  Sides.Kind[0] = 5;
  Sides.Kind[1] = 1;
  BeginMatch(0);
  MatchScreen.TrackLoaded = 0;
  App.ScreenState = ScreenMatch;
  ASSERT_TRUE(PlayToTheFinishMenu());
}

void PressAndRelease(int key) {
  FakeSetKey(key, true);
  RunFrame();
  FakeSetKey(key, false);
  RunFrame();
}

void PlayFrames(int count) {
  for (int i = 0; i < count; ++i) PlayFrame();
}

std::vector<int> SoundsInFrame(int frame) {
  std::vector<int> handles;
  for (const KitCall& call : CallsOf(KitOp::PlaySound, frame)) handles.push_back(int(call.Args[0]));
  return handles;
}

std::vector<int> SoundsPlayed() {
  std::vector<int> handles;
  for (const KitCall& call : CallsOf(KitOp::PlaySound)) handles.push_back(int(call.Args[0]));
  return handles;
}

void SetStack(int player, std::initializer_list<const char*> rowsFromBottom) {
  PlayerState& state = Player(player);
  for (int row = 0; row < FieldRows; ++row)
    for (int column = 0; column < FieldColumns; ++column)
      state.LockedLayer.Cells[row][column] =
          (column == 0 || row == FieldRows - 1) ? CellWall : CellEmpty;
  int row = FieldRows - 2;
  for (const char* text : rowsFromBottom) {
    for (int column = 1; column < FieldColumns; ++column) {
      const char c = text[column - 1];
      state.LockedLayer.Cells[row][column] = c == 'X' ? CellBlock : c == 'S' ? CellStartBlock : 0;
    }
    --row;
  }
  state.CompositeLayer = state.LockedLayer;
}

void PlacePiece(int player, const PieceMatrix& shape, int row, int column) {
  PlayerState& state = Player(player);
  state.CurrentPiece = shape;
  state.PieceRow = row;
  state.PieceColumn = column;
  state.CompositeLayer = state.LockedLayer;
  for (int r = 0; r < PieceSize; ++r)
    for (int j = 0; j < PieceSize; ++j)
      if (shape.Cells[r][j]) state.CompositeLayer.Cells[row + r][column + 1 + j] += 1;
}

// The commands follow at once, so that a rule called directly sees the keys as a frame would.
void HoldKey(int key, bool down) {
  FakeSetKey(key, down);
  TakePlayerCommands(Commands);
}

void SetPad(int pad, int bits) {
  Fake.Pads[pad] = bits;
  TakePlayerCommands(Commands);
}

bool IsShapeOf(const PieceMatrix& piece, const PieceMatrix (&table)[7]) {
  for (const PieceMatrix& shape : table)
    if (std::memcmp(&shape, &piece, sizeof shape) == 0) return true;
  return false;
}

namespace {
bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// The spawn box after a failed spawn: in row-by-row order, locked plus piece up to and including
// the first overlap (which holds more than 1), and nothing written after it.
testing::AssertionResult FailedSpawnShown(int player, const Playfield& before) {
  const PlayerState& state = Player(player);
  bool overlapSeen = false;
  for (int r = 0; r < PieceSize; ++r) {
    for (int j = 0; j < PieceSize; ++j) {
      const int column = 4 + j;
      const int composite = state.CompositeLayer.Cells[r][column];
      if (overlapSeen) {
        if (composite != before.Cells[r][column])
          return testing::AssertionFailure() << "player " << player << " cell " << r << "," << column
                                             << " written after the overlap";
        continue;
      }
      const int expected = state.LockedLayer.Cells[r][column] + state.CurrentPiece.Cells[r][j];
      if (composite != expected)
        return testing::AssertionFailure() << "player " << player << " spawn cell " << r << ","
                                           << column << " is " << composite << ", not " << expected;
      if (expected > 1) overlapSeen = true;
    }
  }
  if (!overlapSeen) return testing::AssertionFailure() << "player " << player << " topped out without an overlap";
  return testing::AssertionSuccess();
}
}  // namespace

testing::AssertionResult MatchInvariantsHold() {
  for (int player = 1; player <= 2; ++player) {
    const PlayerState& state = Player(player);
    for (int row = 0; row < FieldRows; ++row) {
      for (int column = 0; column < FieldColumns; ++column) {
        const bool wall = column == 0 || row == FieldRows - 1;
        const int locked = state.LockedLayer.Cells[row][column];
        if (wall && (locked != CellWall || state.CompositeLayer.Cells[row][column] != CellWall))
          return testing::AssertionFailure() << "player " << player << " wall broken at " << row << "," << column;
        if (!wall && !InRange(locked, 0, 2))
          return testing::AssertionFailure() << "player " << player << " locked cell " << row << ","
                                             << column << " holds " << locked;
      }
    }
    // Every set piece cell lies in the playing area on an empty locked cell.
    for (int r = 0; r < PieceSize; ++r) {
      for (int j = 0; j < PieceSize; ++j) {
        if (state.CurrentPiece.Cells[r][j] == 0) continue;
        const int row = state.PieceRow + r;
        const int column = state.PieceColumn + 1 + j;
        if (!InRange(row, 0, 20) || !InRange(column, 1, 10))
          return testing::AssertionFailure() << "player " << player << " piece cell at " << row << "," << column;
        if (state.ToppedOut == 0 && state.LockedLayer.Cells[row][column] != 0)
          return testing::AssertionFailure() << "player " << player << " piece overlaps the stack at "
                                             << row << "," << column;
      }
    }
    Playfield expected = state.LockedLayer;
    for (int r = 0; r < PieceSize; ++r)
      for (int j = 0; j < PieceSize; ++j)
        if (state.CurrentPiece.Cells[r][j] && CellAt(expected, state.PieceRow + r, state.PieceColumn + 1 + j) != CellWall)
          expected.Cells[state.PieceRow + r][state.PieceColumn + 1 + j] += 1;
    if (state.ToppedOut == 1) {
      // Outside the spawn box both layers agree; inside it the failed spawn's partial write shows.
      Playfield outside = state.CompositeLayer;
      for (int r = 0; r < PieceSize; ++r)
        for (int j = 0; j < PieceSize; ++j) outside.Cells[r][4 + j] = state.LockedLayer.Cells[r][4 + j];
      if (std::memcmp(&outside, &state.LockedLayer, sizeof outside) != 0)
        return testing::AssertionFailure() << "player " << player << " layers differ outside the spawn box";
      testing::AssertionResult partial = FailedSpawnShown(player, state.LockedLayer);
      if (!partial) return partial;
    } else if (std::memcmp(&expected, &state.CompositeLayer, sizeof expected) != 0) {
      return testing::AssertionFailure() << "player " << player << " composite is not locked plus piece";
    }
    if (!InRange(state.PendingAttack, 0, 15)) return testing::AssertionFailure() << "PendingAttack " << state.PendingAttack;
    if (!InRange(state.DangerFade, 0, 255)) return testing::AssertionFailure() << "DangerFade " << state.DangerFade;
    if (!InRange(state.ShiftCounter, 0, 10)) return testing::AssertionFailure() << "ShiftCounter " << state.ShiftCounter;
    if (!InRange(state.RotateLatch, 0, 1) || !InRange(state.Landed, 0, 1) || !InRange(state.ToppedOut, 0, 1))
      return testing::AssertionFailure() << "a flag left 0..1";
    // A level change may shorten LockDelay below a count already reached; that piece locks in the
    // next frame, so the count is bounded by the longest delay.
    if (!InRange(state.LockCounter, 0, 60))
      return testing::AssertionFailure() << "LockCounter " << state.LockCounter;
    if (state.FallCounter < state.LockCounter)
      return testing::AssertionFailure() << "FallCounter " << state.FallCounter << " below LockCounter";
    if (!InRange(state.FallInterval, 4, 100) || !InRange(state.LockDelay, 11, 60))
      return testing::AssertionFailure() << "speed " << state.FallInterval << "/" << state.LockDelay;
    // A flash starts at 255 and the drawing lowers it by 9 a frame down to -6.
    for (int row = 0; row < FieldRows; ++row)
      if (state.RowFlash[row] != 0 && !(InRange(state.RowFlash[row], -6, 255) && (255 - state.RowFlash[row]) % 9 == 0))
        return testing::AssertionFailure() << "RowFlash " << row << " is " << state.RowFlash[row];
  }
  // Once play has stopped the rules no longer hold the level at 99; the counters drawing does.
  const bool playStopped = Player(1).ToppedOut == 1 || Player(2).ToppedOut == 1;
  if (Match.MatchLevel < 0 || (Match.MatchLevel > 99 && !playStopped)) return testing::AssertionFailure() << "MatchLevel " << Match.MatchLevel;
  if (Match.MatchLines < 0) return testing::AssertionFailure() << "MatchLines " << Match.MatchLines;
  return testing::AssertionSuccess();
}

int LockedBlocks(int player) {
  int count = 0;
  for (int row = 0; row < FieldRows - 1; ++row)
    for (int column = 1; column < FieldColumns; ++column)
      count += Player(player).LockedLayer.Cells[row][column] != CellEmpty ? 1 : 0;
  return count;
}

std::vector<uint8_t> HeldCommands(uint32_t seed, int frames) {
  std::mt19937 random(seed);
  std::vector<uint8_t> commands;
  while (int(commands.size()) < frames) {
    const uint8_t command = uint8_t(random() % 16);
    const int length = 1 + int(random() % 12);
    for (int i = 0; i < length; ++i) commands.push_back(command);
    const int pause = int(random() % 6);
    for (int i = 0; i < pause; ++i) commands.push_back(0);
  }
  commands.resize(size_t(frames));
  return commands;
}
