// Replays: a scripted input stream through the whole program, its end state compared with the
// state recorded when the stream was written. A change in any rule, screen or deal shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "input/input.h"
#include "kit/input.h"
#include "rules/model.h"
#include "screens/screen_state.h"
#include "tests/screens/scenario.h"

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

int LockedBlocks(int player) {
  int count = 0;
  for (int row = 0; row < 21; ++row)
    for (int column = 1; column <= 10; ++column)
      count += Player(player).LockedLayer.Cells[row][column] != CellEmpty ? 1 : 0;
  return count;
}

// Both players' hands during play: each 48-frame cycle turns now and then, shifts a few columns
// one way or the other and then pushes the piece down.
void AddPlayerHands(Script& script, int from, int to) {
  struct Hand {
    int Turn, Left, Right, Down, Offset;
  };
  const Hand hands[2] = {{KeyW, KeyA, KeyD, KeyS, 0}, {KeyUp, KeyLeft, KeyRight, KeyDown, 17}};
  for (const Hand& hand : hands) {
    int cycle = 0;
    for (int start = from + hand.Offset; start + 48 < to; start += 48, ++cycle) {
      if (cycle % 3 != 1) script.Holds.push_back({hand.Turn, start, start + 1});
      const int shiftKey = cycle % 2 == 0 ? hand.Left : hand.Right;
      const int shiftFrames = 1 + 11 * (cycle % 4);  // 0 to 3 repeats of the shift delay
      script.Holds.push_back({shiftKey, start + 4, start + 4 + shiftFrames});
      script.Holds.push_back({hand.Down, start + 20, start + 46});
    }
  }
}

struct ReplayEnd {
  int Screen;
  int MatchLines;
  int ToppedOut1, ToppedOut2;
  int Locked1, Locked2;
  uint32_t Digest;
  int BgmVolume, SeVolume;
};

ReplayEnd Observe() {
  return {App.ScreenState, Match.MatchLines, Player(1).ToppedOut, Player(2).ToppedOut,
          LockedBlocks(1), LockedBlocks(2), FieldsDigest(), Volume.BgmVolume, Volume.SeVolume};
}

void ExpectEnd(const ReplayEnd& seen, const ReplayEnd& recorded) {
  std::printf("replay end: screen %d lines %d out %d %d locked %d %d digest %u volumes %d %d\n",
              seen.Screen, seen.MatchLines, seen.ToppedOut1, seen.ToppedOut2, seen.Locked1,
              seen.Locked2, seen.Digest, seen.BgmVolume, seen.SeVolume);
  EXPECT_EQ(seen.Screen, recorded.Screen);
  EXPECT_EQ(seen.MatchLines, recorded.MatchLines);
  EXPECT_EQ(seen.ToppedOut1, recorded.ToppedOut1);
  EXPECT_EQ(seen.ToppedOut2, recorded.ToppedOut2);
  EXPECT_EQ(seen.Locked1, recorded.Locked1);
  EXPECT_EQ(seen.Locked2, recorded.Locked2);
  EXPECT_EQ(seen.Digest, recorded.Digest);
  EXPECT_EQ(seen.BgmVolume, recorded.BgmVolume);
  EXPECT_EQ(seen.SeVolume, recorded.SeVolume);
}
}  // namespace

TEST(Replay, VolumesOptionsAndTwoPlayersThroughAFullMatch) {
  Script script;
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
  const int first = script.Tap(KeyZ) + 1;
  const int end = first + 302 + 2400;
  AddPlayerHands(script, first + 302, end);
  RunScript(script.Holds, end, [](int) { Fake.Record = false; });
  EXPECT_EQ(::Setup.StartLevel, 10);
  EXPECT_EQ(::Setup.StartRows, 3);
  EXPECT_EQ(::Setup.BgmIndex, 1);
  EXPECT_EQ(::Setup.DoubleAttack, 1);
  ExpectEnd(Observe(), ReplayEnd{ScreenMatch, 51, 1, 0, 90, 78, 3361793717u, 70, 60});
}
