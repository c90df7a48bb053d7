// Replays: a scripted input stream through the whole program, its end state compared with the
// state recorded when the stream was written. A change in any rule, screen or deal shows here,
// and the named values say which part of the match went another way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/replay.h"
#include "assets/assets.h"
#include "input/input.h"
#include "kit/input.h"
#include "match/replay_file.h"
#include "rules/model.h"
#include "rules/rules.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "tests/support/fresh_program.h"
#include "tests/support/match_fixture.h"
#include "tests/support/saved_replays.h"
#include "tests/support/scenario.h"

namespace {
// FNV-1a over both players' locked layers.
uint32_t FieldsDigest() {
  uint32_t hash = 2166136261u;
  for (int player = 1; player <= 2; ++player)
    for (const auto& row : Player(player).LockedLayer.Cells)
      for (int32_t cell : row) {
        hash ^= uint32_t(cell);
        hash *= 16777619u;
      }
  return hash;
}


// Both players' hands: at each new piece a small search picks the turn and column whose drop
// leaves the best field (rows cleared, several at once better still; few holes; a low, flat
// stack), then the keys are pressed to get there: turns (each a fresh press), shifts, then down.
// It plays through the real keys only, so its choices follow whatever the rules do.
struct Hand {
  int Right, Left, Down, Turn;
  int TargetTurns = 0, TargetColumn = 3, TurnsDone = 0;
  int LastRow = 99;
  bool TurnedLastFrame = false;
};

// Whether the piece fits at (row, column), by the rules' own collision test.
bool Fits(const Playfield& field, const PieceMatrix& piece, int row, int column) {
  return MatrixBlockedOn(field, piece, row, column) == 0;
}

// The score of the field left by dropping the piece at the column, or a very low one when it does
// not fit at the top.
double ScoreOfDrop(const Playfield& locked, const PieceMatrix& piece, int column) {
  if (!Fits(locked, piece, 0, column)) return -1e9;
  int row = 0;
  while (Fits(locked, piece, row + 1, column)) ++row;
  Playfield field = locked;
  for (int r = 0; r < PieceSize; ++r)
    for (int j = 0; j < PieceSize; ++j)
      if (piece.Cells[r][j]) field.Cells[row + r][column + 1 + j] = CellBlock;
  int cleared = 0;
  Playfield kept = field;
  int to = 20;
  for (int from = 20; from >= 0; --from) {
    bool full = true;
    for (int c = 1; c <= 10; ++c) full = full && field.Cells[from][c] != CellEmpty;
    if (full) {
      ++cleared;
      continue;
    }
    for (int c = 1; c <= 10; ++c) kept.Cells[to][c] = field.Cells[from][c];
    --to;
  }
  for (; to >= 0; --to)
    for (int c = 1; c <= 10; ++c) kept.Cells[to][c] = CellEmpty;
  int heights[11] = {}, holes = 0;
  for (int c = 1; c <= 10; ++c) {
    bool seenTop = false;
    for (int r = 0; r <= 20; ++r) {
      if (kept.Cells[r][c] != CellEmpty && !seenTop) {
        seenTop = true;
        heights[c] = 21 - r;
      } else if (kept.Cells[r][c] == CellEmpty && seenTop) {
        ++holes;
      }
    }
  }
  int total = 0, bumps = 0;
  for (int c = 1; c <= 10; ++c) total += heights[c];
  for (int c = 1; c < 10; ++c) bumps += heights[c] > heights[c + 1] ? heights[c] - heights[c + 1] : heights[c + 1] - heights[c];
  return 3.0 * cleared * cleared - 0.5 * total - 3.5 * holes - 0.2 * bumps;
}

void ChooseTarget(int player, Hand& hand) {
  const PlayerState& state = Player(player);
  PieceMatrix piece = state.CurrentPiece;
  double best = -1e18;
  for (int turns = 0; turns < 4; ++turns) {
    for (int column = -3; column <= 9; ++column) {
      const double score = ScoreOfDrop(state.LockedLayer, piece, column);
      if (score > best) {
        best = score;
        hand.TargetTurns = turns;
        hand.TargetColumn = column;
      }
    }
    piece = TurnedClockwise(piece);
  }
  hand.TurnsDone = 0;
}

void SteerHand(int player, Hand& hand) {
  const PlayerState& state = Player(player);
  for (int key : {hand.Right, hand.Left, hand.Down, hand.Turn}) Fake.Keys[key] = 0;
  if (state.PieceRow < hand.LastRow) ChooseTarget(player, hand);  // a new piece
  hand.LastRow = state.PieceRow;
  if (hand.TurnsDone < hand.TargetTurns) {
    // A turn needs the key let go in between; a refused turn counts too, so none is tried forever.
    if (!hand.TurnedLastFrame) {
      Fake.Keys[hand.Turn] = 1;
      ++hand.TurnsDone;
    }
    hand.TurnedLastFrame = !hand.TurnedLastFrame;
    return;
  }
  hand.TurnedLastFrame = false;
  if (state.PieceColumn < hand.TargetColumn) Fake.Keys[hand.Right] = 1;
  else if (state.PieceColumn > hand.TargetColumn) Fake.Keys[hand.Left] = 1;
  else Fake.Keys[hand.Down] = 1;
}

struct ReplayEnd {
  int Screen;
  int MatchLines, MatchLevel;
  int Clears, MultiRowClears, FourRowClears;  // SeVanish, SeBanish and SeQuad plays
  int AttackPieces1, AttackPieces2;           // attack pieces that entered play
  int ToppedOut1, ToppedOut2;
  int Locked1, Locked2;
  uint32_t Digest;
  int BgmVolume, SeVolume;
};

void ExpectEnd(const ReplayEnd& seen, const ReplayEnd& recorded) {
  std::printf("replay end: screen %d lines %d level %d clears %d multi %d four %d attack pieces %d %d "
              "out %d %d locked %d %d digest %u volumes %d %d\n",
              seen.Screen, seen.MatchLines, seen.MatchLevel, seen.Clears, seen.MultiRowClears,
              seen.FourRowClears, seen.AttackPieces1, seen.AttackPieces2, seen.ToppedOut1,
              seen.ToppedOut2, seen.Locked1, seen.Locked2, seen.Digest, seen.BgmVolume, seen.SeVolume);
  EXPECT_EQ(seen.Screen, recorded.Screen);
  EXPECT_EQ(seen.MatchLines, recorded.MatchLines);
  EXPECT_EQ(seen.MatchLevel, recorded.MatchLevel);
  EXPECT_EQ(seen.Clears, recorded.Clears);
  EXPECT_EQ(seen.MultiRowClears, recorded.MultiRowClears);
  EXPECT_EQ(seen.FourRowClears, recorded.FourRowClears);
  EXPECT_EQ(seen.AttackPieces1, recorded.AttackPieces1);
  EXPECT_EQ(seen.AttackPieces2, recorded.AttackPieces2);
  EXPECT_EQ(seen.ToppedOut1, recorded.ToppedOut1);
  EXPECT_EQ(seen.ToppedOut2, recorded.ToppedOut2);
  EXPECT_EQ(seen.Locked1, recorded.Locked1);
  EXPECT_EQ(seen.Locked2, recorded.Locked2);
  EXPECT_EQ(seen.Digest, recorded.Digest);
  EXPECT_EQ(seen.BgmVolume, recorded.BgmVolume);
  EXPECT_EQ(seen.SeVolume, recorded.SeVolume);
}

int PlayCountOf(int sound) { return sound > 0 ? Fake.Sounds[sound - 1].PlayCount : 0; }


ReplayRecording Edited;  // large: kept out of the stack
}  // namespace

TEST(Replay, VolumesOptionsAndTwoPlayersThroughAMatchOfClearsAttacksAndLevels) {
  Script script;
  script.PressFrames = 3;
  script.Tap(KeyDown);  // title: to the sound settings
  script.Tap(KeyZ);
  script.TapRepeatedly(KeyRight, 2);  // music 70
  script.Tap(KeyDown);
  script.TapRepeatedly(KeyLeft, 2);  // effects 60
  script.Tap(KeyDown);
  script.Tap(KeyZ);  // back to the title
  script.Tap(KeyZ);  // to the setup
  script.TapRepeatedly(KeyRight, 2);  // start level 10
  script.TapRepeatedly(KeyDown, 3);
  script.TapRepeatedly(KeyRight, 3);  // three start rows
  script.Tap(KeyDown);
  script.Tap(KeyRight);  // track 1
  script.TapRepeatedly(KeyDown, 2);
  script.Tap(KeyRight);  // double attacks
  script.Tap(KeyDown);
  const int first = script.Tap(KeyZ) + 1;  // the decide acts in the first frame of the press
  const int end = first + 302 + 9000;
  ForgetSavedReplays();
  Hand hands[2] = {{KeyD, KeyA, KeyS, KeyW}, {KeyRight, KeyLeft, KeyDown, KeyUp}};
  int attackPieces[2] = {0, 0};
  int lastRow[2] = {99, 99};
  RunScript(script.Holds, end, [&](int frame) {
    Fake.Record = false;
    if (frame < first + 302 || App.ScreenState != ScreenMatch) return;
    for (int player = 1; player <= 2; ++player) {
      const PlayerState& state = Player(player);
      if (state.PieceRow < lastRow[player - 1] && IsShapeOf(state.CurrentPiece, AttackShapes))
        ++attackPieces[player - 1];
      lastRow[player - 1] = state.PieceRow;
      if (state.ToppedOut == 0) SteerHand(player, hands[player - 1]);
    }
  });
  EXPECT_EQ(::Setup.StartLevel, 10);
  EXPECT_EQ(::Setup.StartRows, 3);
  EXPECT_EQ(::Setup.BgmIndex, 1);
  EXPECT_EQ(::Setup.DoubleAttack, 1);
  const ReplayEnd seen = {App.ScreenState,
                          Match.MatchLines,
                          Match.MatchLevel,
                          PlayCountOf(Assets.SeVanish),
                          PlayCountOf(Assets.SeBanish) + PlayCountOf(Assets.SeQuad),
                          PlayCountOf(Assets.SeQuad),
                          attackPieces[0],
                          attackPieces[1],
                          Player(1).ToppedOut,
                          Player(2).ToppedOut,
                          LockedBlocks(1),
                          LockedBlocks(2),
                          FieldsDigest(),
                          Volume.BgmVolume,
                          Volume.SeVolume};
  // The stream reaches what a net must hold: several levels, multi-row clears, attack pieces dealt
  // to both players, a top-out.
  EXPECT_GT(seen.MatchLevel, 11);
  EXPECT_GT(seen.MultiRowClears, 0);
  EXPECT_GT(seen.AttackPieces1, 0);
  EXPECT_GT(seen.AttackPieces2, 0);
  EXPECT_EQ(seen.ToppedOut1 + seen.ToppedOut2, 1);
  ExpectEnd(seen, ReplayEnd{ScreenMatch, 78, 15, 23, 4, 0, 8, 2, 1, 0, 80, 48, 3114083733u, 70, 60});

  // The match was recorded as it went: its file re-plays to the same digest at every 60th frame
  // and at its end.
  const std::vector<std::string> saved = SavedReplays();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(CheckReplay(saved[0].c_str()), 0);
  // The golden replay of tests/data is this file, kept when this variable names where to copy it.
  if (const char* keep = std::getenv("KELVARO_KEEP_REPLAY"))
    std::filesystem::copy_file(saved[0], keep, std::filesystem::copy_options::overwrite_existing);

  // Player 1's commands changed for a second of play: the re-play goes another way, and says so.
  char why[256];
  ASSERT_EQ(ReadReplayFile(saved[0].c_str(), Edited, why, int(sizeof why)), 0) << why;
  EXPECT_EQ(Edited.Ending, ReplayFinished);
  for (int frame = 1000; frame < 1060; ++frame)  // long before the top-out
    Edited.Commands[frame] = uint8_t((Edited.Commands[frame] & 0xf0) | CommandLeft);
  const std::string folder = std::filesystem::path(saved[0]).parent_path().string() + "/edited";
  char written[1200];
  ASSERT_EQ(WriteReplayFile(Edited, folder.c_str(), written, int(sizeof written)), 0);
  EXPECT_EQ(CheckReplay(written), 1);
}

TEST(Replay, TheGoldenMatchRePlaysToItsDigests) {
  // A match made by the game itself and kept in tests/data: any change to what a match does with
  // the same inputs shows here, with the frame where it first went another way.
  const std::string golden =
      (std::filesystem::path(__FILE__).parent_path() / "../data/golden-match.kelvaro-replay").string();
  testing::internal::CaptureStdout();
  const int result = CheckReplay(golden.c_str());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(printed, "frames 4369 digest 7c90ad5bb66112a6\n");
}

// A match started by the finish menu's retry is saved like any other and re-plays from its file
// to every digest it recorded, its first frame's countdown step included; so does the match it
// followed, ended by the retry.
TEST(Replay, AMatchStartedByRetryIsSavedAndRePlaysFromItsFile) {
  StartFreshProgram();
  LoadAllAssets();
  ForgetSavedReplays();
  PlayAComputerMatchToItsFinishMenu();
  PressAndRelease(KeyZ);  // Retry, the cursor's first row
  ASSERT_EQ(Player(1).ToppedOut + Player(2).ToppedOut, 0) << "a new match";
  ASSERT_TRUE(PlayToTheFinishMenu());
  PressAndRelease(KeyDown);
  PressAndRelease(KeyZ);  // Title
  ASSERT_EQ(App.ScreenState, ScreenTitle);

  const std::vector<std::string> saved = SavedReplays();
  ASSERT_EQ(saved.size(), 2u);
  int byRetry = 0;
  for (const std::string& path : saved) {
    char why[256];
    ASSERT_EQ(ReadReplayFile(path.c_str(), Edited, why, int(sizeof why)), 0) << why;
    EXPECT_EQ(Edited.Ending, ReplayFinished) << path;
    byRetry += Edited.StartedByRetry;
    EXPECT_EQ(CheckReplay(path.c_str()), 0) << path;
  }
  EXPECT_EQ(byRetry, 1) << "one of the two began with the retry";
}
