// Long runs of random keys and pads through the real frame loop, checking the game's invariants
// after every frame. KELVARO_SOAK_FRAMES sets the length (default one million frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "input/input.h"
#include "kit/input.h"
#include "render/render.h"
#include "rules/model.h"
#include "screens/screen_state.h"
#include "screens/statistics_page.h"
#include "tests/support/fresh_program.h"
#include "tests/support/match_fixture.h"

namespace {
long long SoakFrames() {
  const char* text = std::getenv("KELVARO_SOAK_FRAMES");
  long long frames = text ? std::atoll(text) : 0;
  return frames > 0 ? frames : 1000000;
}

struct SoakTally {
  long long Frames = 0;
  long long MatchFrames = 0;
  long long TopOuts = 0;
  long long ScreensSeen = 0;  // bit per screen
  bool LevelsSeen[100] = {};
  std::string FirstFailure;
};

SoakTally Tally;
std::mt19937 Dice;
bool WasToppedOut = false;
bool HeadingForMatch = false;  // on the setup screen: walk the cursor to the start row and decide

void Fail(const std::string& what) {
  if (Tally.FirstFailure.empty())
    Tally.FirstFailure = "frame " + std::to_string(Tally.Frames) + ": " + what;
}

void CheckBounds(const char* name, long long value, long long low, long long high) {
  if (value < low || value > high)
    Fail(std::string(name) + " = " + std::to_string(value) + " outside " + std::to_string(low) +
         ".." + std::to_string(high));
}

void CheckEverything() {
  // The match's statistics page, from the finish menu, is the one screen past the match.
  if (App.ScreenState == ScreenStatistics) {
    if (StatisticsPage.Phase == StatisticsPageClosed) Fail("the statistics page shows while closed");
    if (StatisticsPage.ReturnScreen != ScreenMatch) Fail("the statistics page returns elsewhere than the match");
  } else {
    CheckBounds("ScreenState", App.ScreenState, 0, 9);
  }
  CheckBounds("MenuCursor", Menu.MenuCursor, 0, 7);
  CheckBounds("TitleFade", Menu.TitleFade, 0, 255);
  CheckBounds("BgmVolume", Volume.BgmVolume, 0, 100);
  CheckBounds("SeVolume", Volume.SeVolume, 0, 100);
  if (Volume.BgmVolume % 10 || Volume.SeVolume % 10) Fail("volume off its steps of 10");
  CheckBounds("StartLevel", Setup.StartLevel, 0, 99);
  CheckBounds("BackgroundIndex", Setup.BackgroundIndex, 0, 19);
  CheckBounds("StartRows", Setup.StartRows, 0, 13);
  CheckBounds("BgmIndex", Setup.BgmIndex, 0, 4);
  if (Setup.StartRowsOn != (Setup.StartRows > 0 ? 1 : 0)) Fail("StartRowsOn out of step");
  if (Setup.AttackOff && Setup.DoubleAttack) Fail("AttackOff and DoubleAttack both on");
  if (App.ScreenState == 9) {
    CheckBounds("MatchLines", Match.MatchLines, 0, 9999);
    CheckBounds("MatchLevel", Match.MatchLevel, 0, 99);
    CheckBounds("FinishTimer", Flow.FinishTimer, -120, 60);
    CheckBounds("BannerAlpha", Flow.BannerAlpha, 0, 255);
    CheckBounds("LetterAlpha", Presentation.LetterAlpha, 0, 255);
    // The same check of both fields, pieces and counters as every test of a match.
    const testing::AssertionResult match = MatchInvariantsHold();
    if (!match) Fail(match.message());
  }
}

// Random input for the next frame: the menus need Z and the arrows often enough to reach every
// screen; Escape is never pressed.
void ScriptFrame(int) {
  ++Tally.Frames;
  if (Tally.Frames > 1) CheckEverything();  // the state the previous frame left behind
  Tally.ScreensSeen |= 1LL << (App.ScreenState & 31);
  if (App.ScreenState == 9) {
    ++Tally.MatchFrames;
    Tally.LevelsSeen[Match.MatchLevel < 0 || Match.MatchLevel > 99 ? 0 : Match.MatchLevel] = true;
    bool toppedOut = Player(1).ToppedOut || Player(2).ToppedOut;
    if (toppedOut && !WasToppedOut) ++Tally.TopOuts;
    WasToppedOut = toppedOut;
  }
  static constexpr int kKeys[] = {KeyW, KeyA, KeyS, KeyD, KeyZ, KeyUp, KeyLeft, KeyRight, KeyDown};
  if (App.ScreenState != 3) HeadingForMatch = false;
  if (App.ScreenState == 3 && !HeadingForMatch) HeadingForMatch = Dice() % 200 == 0;
  if (HeadingForMatch) {
    // Random setup changes alone would almost never reach the start row: every decide on
    // another row sends the cursor back to row 0.
    for (int key : kKeys) Fake.Keys[key] = 0;
    if (Tally.Frames % 2 == 0) Fake.Keys[Menu.MenuCursor < 7 ? KeyDown : KeyZ] = 1;
    return;
  }
  for (int key : kKeys) {
    // Keys change state now and then, so both holds and taps happen.
    if (Dice() % 6 == 0) Fake.Keys[key] = Fake.Keys[key] ? 0 : 1;
  }
  // Keep the title's exit row rare: leave the title downwards only seldom.
  if (App.ScreenState == 1 && Menu.MenuCursor >= 1 && Dice() % 8 != 0) Fake.Keys[KeyDown] = 0;
  for (int pad = 1; pad <= 2; ++pad)
    if (Dice() % 10 == 0) Fake.Pads[pad] = int(Dice() % 16);
  if (Dice() % 2000 == 0) Fake.Pads[Dice() % 2 + 1] = 0;  // a pad pulled out
}
}  // namespace

TEST(Soak, RandomKeysAndPadsKeepEveryInvariantAcrossScreensAndMatches) {
  const long long target = SoakFrames();
  Dice.seed(20261215);
  Tally = SoakTally{};
  while (Tally.Frames < target && Tally.FirstFailure.empty()) {
    ResetEverything();
    Fake.Record = false;
    Fake.BeforeFrame = ScriptFrame;
    Fake.EndAfterFrames = int(std::min<long long>(target - Tally.Frames, 200000));
    WasToppedOut = false;
    ASSERT_EQ(RunKelvaro(), 0);
  }
  int levelsSeen = 0;
  for (bool seen : Tally.LevelsSeen) levelsSeen += seen;
  std::printf("soak: %lld frames, %lld in matches, %lld top-outs, %d distinct levels\n",
              Tally.Frames, Tally.MatchFrames, Tally.TopOuts, levelsSeen);
  EXPECT_EQ(Tally.FirstFailure, "");
  EXPECT_GE(Tally.Frames, target);
  EXPECT_EQ(Tally.ScreensSeen & 0x20f, 0x20f) << "boot, title, sound, setup and match all ran";
  EXPECT_NE(Tally.ScreensSeen & 1LL << ScreenStatistics, 0) << "a finish menu opened the statistics";
  EXPECT_GT(Tally.TopOuts, 10) << "many matches were played to the end";
}
