// The boot screen, the title menu, the sound settings and the shared menu cursor, run through the
// real frame loop with scripted keys.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "assets/image_rects.h"
#include "input/input.h"
#include "kit/input.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "tests/support/scenario.h"

namespace {
// The menus' angle in a frame: it grows by 0.001 at the end of every frame from frame 1 on.
std::string Angle(int frame) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", 0.001 * (frame - 1));
  return text;
}

// A sheet rectangle as the draw lines show it: "x y w h".
std::string Part(ImageRect rect) {
  return std::to_string(rect.X) + " " + std::to_string(rect.Y) + " " + std::to_string(rect.W) + " " +
         std::to_string(rect.H);
}

std::string Cursor(int x, int y) {
  return "DrawImagePart " + std::to_string(x) + " " + std::to_string(y) + " 0 256 16 16 SG 1 0";
}

// Title, Down, Z: the sound screen runs from the returned frame on.
int ScriptToSoundScreen(Script& script) {
  script.Tap(KeyDown);
  return script.Tap(KeyZ) + 1;
}
}  // namespace

TEST(BootScreen, LoadsOnceThenHandsOverToTheTitle) {
  RunScript({}, 3);
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_EQ(Loading.AssetsLoaded, 1);
  EXPECT_EQ(Loading.LoadProgress, 0);
  // Every load happens inside the boot frame.
  for (KitOp op : {KitOp::LoadImage, KitOp::LoadImageCells, KitOp::LoadSound}) {
    EXPECT_FALSE(CallsOf(op).empty());
    for (const KitCall& call : CallsOf(op)) EXPECT_EQ(call.Frame, BootFrame) << call.Text;
  }
}

TEST(TitleScreen, FlashStartsFullAndFadesByFourUntilGoneInTheSixtyFifthFrame) {
  const int titleFrames = 70;
  RunScript({}, BootFrame + titleFrames);
  for (int k = 1; k <= titleFrames; ++k) {
    const int expected = k <= 64 ? 255 - 4 * (k - 1) : 0;
    EXPECT_EQ(DrawsOf(BootFrame + k, "SetBlend 2 "),
              std::vector<std::string>{"SetBlend 2 " + std::to_string(expected)})
        << "title frame " << k;
  }
  EXPECT_EQ(DrawsOf(BootFrame + 64, "SetBlend 2 ")[0], "SetBlend 2 3");
}

TEST(TitleScreen, DrawsTheBackgroundTwiceThenFlashLogoLabelsAndCursor) {
  const int frame = FirstTitleFrame + 1;
  RunScript({}, frame);
  const std::string background = "DrawImageRotated 320 240 1.0 " + Angle(frame) + " top 0 0";
  const std::vector<std::string> expected = {
      background,  // in the blend the previous title frame left: alpha 200
      "SetBlend 0 255",
      background,
      "SetBlend 2 251",
      "DrawRectangle 0 0 640 480 ffffff 1",
      "SetBlend 1 200",
      "DrawImagePart 88 32 16 16 464 112 SG 1 0",
      "DrawImagePart 80 228 336 144 80 24 SG 1 0",
      "DrawImagePart 80 262 421 144 102 24 SG 1 0",
      "DrawImagePart 80 296 264 144 67 24 SG 1 0",
      "DrawImagePart 80 330 336 176 150 24 SG 1 0",
      "DrawImagePart 80 364 " + Part(SheetTitleRows[TitleOnlineRow]) + " SG 1 0",
      "DrawImagePart 80 398 " + Part(SheetTitleRows[TitleControlsRow]) + " SG 1 0",
      "DrawImagePart 80 432 " + Part(SheetTitleRows[TitleReplaysRow]) + " SG 1 0",
      Cursor(60, 232),
  };
  EXPECT_EQ(DrawsOf(frame), expected);
  const std::vector<KitCall> rotated = CallsOf(KitOp::DrawImageRotated, frame);
  ASSERT_EQ(rotated.size(), 2u);
  EXPECT_EQ(rotated[0].Blend, BlendAlpha);
  EXPECT_EQ(rotated[0].BlendAmount, 200);
}

TEST(TitleScreen, StartsTheTitleMusicOnceAndLetsItPlayOn) {
  RunScript({}, 20);
  EXPECT_EQ(PlayFramesOf(Assets.BgmTitle), std::vector<int>{FirstTitleFrame});
  // The match track of the chosen index is stopped just before (it is not loaded yet).
  const std::vector<KitCall> stops = CallsOf(KitOp::StopSound, FirstTitleFrame);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].Args[0], Assets.BgmTrack[0]);
}

struct CursorCase {
  const char* Name;
  std::vector<std::vector<int>> Presses;  // keys pressed together, one press after another
  int HeldDownFrames;                     // then Down held for this many frames (0: none)
  int ExpectedRow;
  int ExpectedCursorSounds;
};

// Names the case in failure messages.
void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.Name; }

class TitleCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(TitleCursor, MovesOncePerPressStopsAtTheEndsAndSoundsEveryPress) {
  const CursorCase& c = GetParam();
  Script script;
  for (const std::vector<int>& keys : c.Presses) {
    const int at = script.Next;
    for (int key : keys) script.Holds.push_back({key, at, at});
    script.Wait(2);
  }
  if (c.HeldDownFrames > 0) script.Hold(KeyDown, c.HeldDownFrames);
  RunScript(script.Holds, script.Next);
  EXPECT_EQ(Menu.MenuCursor, c.ExpectedRow);
  EXPECT_EQ(PlaysOf(Assets.SeCursor), c.ExpectedCursorSounds);
  EXPECT_EQ(DrawsOf(script.Next, "DrawImagePart 60 ").back(), Cursor(60, 232 + 34 * c.ExpectedRow));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleCursor,
    ::testing::Values(
        CursorCase{"UpOnTheFirstRowStays", {{KeyUp}}, 0, 0, 1},
        CursorCase{"DownMovesOneRow", {{KeyDown}}, 0, 1, 1},
        CursorCase{"DownPastTheLastRowStays",
                   {{KeyDown}, {KeyDown}, {KeyDown}, {KeyDown}, {KeyDown}, {KeyDown}, {KeyDown},
                    {KeyDown}},
                   0, TitleRows - 1, 8},
        CursorCase{"UpAndDownTogetherCancelWithTwoSounds", {{KeyDown}, {KeyUp, KeyDown}}, 0, 1, 3},
        CursorCase{"HoldingDownMovesOnce", {}, 30, 1, 1},
        CursorCase{"DownThenUp", {{KeyDown}, {KeyDown}, {KeyUp}}, 0, 1, 3}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TitleScreen, DecideOnTheFirstTwoRowsOpensSetupAndSound) {
  struct Case {
    int DownPresses;
    int Screen;
  };
  for (const Case c : {Case{0, ScreenSetup}, Case{1, ScreenSound}}) {
    Script script;
    script.TapRepeatedly(KeyDown, c.DownPresses);
    const int decide = script.Tap(KeyZ);
    RunScript(script.Holds, decide);
    EXPECT_EQ(App.ScreenState, c.Screen);
    EXPECT_EQ(Menu.MenuCursor, 0);
    EXPECT_EQ(Input.DecideLatch, 1);
    EXPECT_EQ(PlaysIn(decide, Assets.SeDecide), 1);
    // The flash goes on fading: only a return to the title resets it.
    EXPECT_EQ(Menu.TitleFade, 255 - 4 * (decide - BootFrame));
  }
}

TEST(TitleScreen, ExitRowPlaysTheDecideSoundEndsTheKitAndStopsTheLoopAtOnce) {
  Script script;
  script.TapRepeatedly(KeyDown, 2);
  const int decide = script.Tap(KeyZ);
  EXPECT_EQ(RunScript(script.Holds, decide + 50), 0);
  EXPECT_EQ(Fake.Frame, decide);
  EXPECT_EQ(PlaysIn(decide, Assets.SeDecide), 1);
  ASSERT_FALSE(CallsOf(KitOp::KitEnd).empty());
  // Nothing reaches the kit after its end: the first KitEnd is the last call of the run.
  const KitCall end = CallsOf(KitOp::KitEnd).front();
  EXPECT_EQ(end.Frame, decide);
  EXPECT_EQ(Fake.Trace.back().Op, KitOp::KitEnd);
  EXPECT_EQ(Fake.KitEndCalls, 1);
  EXPECT_TRUE(CallsOf(KitOp::PresentFrame, decide).empty());
}

TEST(SoundScreen, DrawsBothBackgroundsTheVeilTheRowsTheVolumesAndTheCursor) {
  Script script;
  const int first = ScriptToSoundScreen(script);
  const int frame = first + 1;
  RunScript(script.Holds, frame);
  const std::string angle = Angle(frame);
  const std::vector<std::string> expected = {
      "DrawImageRotated 320 240 1.0 " + angle + " top 0 0",
      "SetBlend 0 255",
      "DrawImageRotated 320 240 1.0 -" + angle + " top 0 0",
      "SetBlend 1 128",
      "DrawRectangle 0 0 640 480 000000 1",
      "SetBlend 0 255",
      "DrawImagePart 100 200 120 0 110 20 bgmstring 1 0",
      "DrawImagePart 100 250 120 20 110 20 bgmstring 1 0",
      "DrawImagePart 100 300 120 40 110 20 bgmstring 1 0",
      "DrawImage 220 200 digit5 1",
      "DrawImage 230 200 digit0 1",
      "DrawImage 220 250 digit8 1",
      "DrawImage 230 250 digit0 1",
      Cursor(80, 200),
  };
  EXPECT_EQ(DrawsOf(frame), expected);
  // The title music keeps playing: the sound screen never starts it.
  EXPECT_EQ(PlayFramesOf(Assets.BgmTitle), std::vector<int>{FirstTitleFrame});
}

struct VolumeCase {
  const char* Name;
  int Row;
  int Key;
  int Presses;
  int ExpectedBgm;
  int ExpectedSe;
};

// Names the case in failure messages.
void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.Name; }

class SoundVolumes : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(SoundVolumes, MoveInTensAndStopAtTheBounds) {
  const VolumeCase& c = GetParam();
  Script script;
  ScriptToSoundScreen(script);
  script.TapRepeatedly(KeyDown, c.Row);
  script.TapRepeatedly(c.Key, c.Presses);
  RunScript(script.Holds, script.Next);
  EXPECT_EQ(Volume.BgmVolume, c.ExpectedBgm);
  EXPECT_EQ(Volume.SeVolume, c.ExpectedSe);
  EXPECT_EQ(App.ScreenState, ScreenSound);
  EXPECT_EQ(PlaysOf(Assets.SeDecide), 1);  // changing a volume is silent
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundVolumes,
    ::testing::Values(VolumeCase{"MusicUpOnce", 0, KeyRight, 1, 60, 80},
                      VolumeCase{"MusicUpStopsAtHundred", 0, KeyRight, 7, 100, 80},
                      VolumeCase{"MusicDownStopsAtZero", 0, KeyLeft, 6, 0, 80},
                      VolumeCase{"EffectsUpStopsAtHundred", 1, KeyRight, 3, 50, 100},
                      VolumeCase{"EffectsDownStopsAtZero", 1, KeyLeft, 9, 50, 0},
                      VolumeCase{"BackRowLeftChangesNothing", 2, KeyLeft, 2, 50, 80},
                      VolumeCase{"BackRowRightChangesNothing", 2, KeyRight, 2, 50, 80}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SoundScreen, ANewVolumeReachesTheMusicAtTheEndOfTheSameFrame) {
  Script script;
  ScriptToSoundScreen(script);
  const int press = script.Tap(KeyRight);
  RunScript(script.Holds, press);
  bool applied = false;
  for (const KitCall& call : CallsOf(KitOp::SetSoundVolume, press))
    if (call.Args[1] == Assets.BgmTitle) applied = call.Args[0] == 60 * 225 / 100;
  EXPECT_TRUE(applied);
}

TEST(SoundScreen, LeftAndRightTogetherActAsLeftAndNeitherActsAgainUntilBothAreUp) {
  Script script;
  const int first = ScriptToSoundScreen(script);
  // Both down at once, then Left let go while Right stays held.
  script.Holds.push_back({KeyLeft, first + 1, first + 1});
  script.Holds.push_back({KeyRight, first + 1, first + 5});
  script.Next = first + 7;
  const int freshRight = script.Tap(KeyRight);
  std::vector<int> bgmAt;
  RunScript(script.Holds, freshRight, [&](int frame) {
    if (frame > first) bgmAt.push_back(Volume.BgmVolume);  // as the previous frame left it
  });
  EXPECT_EQ(bgmAt[1], 40);               // after the frame with both keys
  EXPECT_EQ(bgmAt[5], 40);               // Right alone, still held: no action
  EXPECT_EQ(Volume.BgmVolume, 50);       // a fresh Right press acts
}

TEST(SoundScreen, SideKeyHeldOnTheBackRowStillNeedsARelease) {
  Script script;
  const int first = ScriptToSoundScreen(script);
  script.Holds.push_back({KeyDown, first, first});
  script.Holds.push_back({KeyDown, first + 2, first + 2});  // row 2
  script.Holds.push_back({KeyLeft, first + 4, first + 12});
  script.Holds.push_back({KeyUp, first + 6, first + 6});
  script.Holds.push_back({KeyUp, first + 8, first + 8});    // row 0, Left still held
  script.Next = first + 14;
  const int fresh = script.Tap(KeyLeft);
  int bgmWhileHeld = -1;
  RunScript(script.Holds, fresh, [&](int frame) {
    if (frame == first + 12) bgmWhileHeld = Volume.BgmVolume;
  });
  EXPECT_EQ(bgmWhileHeld, 50);
  EXPECT_EQ(Volume.BgmVolume, 40);
}

TEST(SoundScreen, DecideOnAVolumeRowOnlySendsTheCursorToTheTop) {
  Script script;
  ScriptToSoundScreen(script);
  script.Tap(KeyDown);
  const int decide = script.Tap(KeyZ);
  RunScript(script.Holds, decide + 1);
  EXPECT_EQ(App.ScreenState, ScreenSound);
  EXPECT_EQ(Menu.MenuCursor, 0);
  EXPECT_EQ(PlaysIn(decide, Assets.SeDecide), 1);
  EXPECT_EQ(DrawsOf(decide + 1, "DrawImagePart 80 ").back(), Cursor(80, 200));
}

TEST(SoundScreen, DecideOnTheBackRowReturnsToAFullyFlashingTitle) {
  Script script;
  ScriptToSoundScreen(script);
  script.TapRepeatedly(KeyDown, 2);
  const int decide = script.Tap(KeyZ);
  RunScript(script.Holds, decide + 1);
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_EQ(PlaysIn(decide, Assets.SeDecide), 1);
  EXPECT_EQ(DrawsOf(decide + 1, "SetBlend 2 "), std::vector<std::string>{"SetBlend 2 255"});
  EXPECT_EQ(DrawsOf(decide + 1, "DrawImagePart 60 ").back(), Cursor(60, 232));
  // The title music was never interrupted, so the title does not restart it.
  EXPECT_EQ(PlayFramesOf(Assets.BgmTitle), std::vector<int>{FirstTitleFrame});
}

TEST(MenuLatches, ZHeldAcrossAScreenChangeActsOnlyAfterAReleaseAndANewPress) {
  Script script;
  const int held = script.Hold(KeyZ, 40);  // title row 0: to the setup, then held on
  const int fresh = script.Tap(KeyZ);      // on the setup's row 0: sound and cursor only
  RunScript(script.Holds, fresh);
  EXPECT_EQ(PlayFramesOf(Assets.SeDecide), (std::vector<int>{held, fresh}));
  EXPECT_EQ(App.ScreenState, ScreenSetup);
}
