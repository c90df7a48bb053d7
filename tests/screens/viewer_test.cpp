// The replay viewer through the real frame function on the fake kit: pause holds the frame, a step
// moves one, seeks land where a straight re-play stands, each speed's match frames a shown frame,
// only the frame shown is heard, and the end waits with Back and Statistics.
#include "screens/viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/replay.h"
#include "assets/assets.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "match/recording.h"
#include "match/world.h"
#include "screens/screen_state.h"
#include "screens/statistics_page.h"
#include "tests/support/fresh_program.h"
#include "tests/support/label_reading.h"
#include "tests/support/replay_digests.h"
#include "tests/support/scenario.h"

namespace {
std::string GoldenReplay() {
  return (std::filesystem::path(__FILE__).parent_path() / "../data/golden-match.kelvaro-replay")
      .string();
}

ReplayRecording Golden;
constexpr int GoldenFrames = 4369;

// The digest after each frame count 0..FrameCount of a straight re-play, worked out once.
const std::vector<uint64_t>& StraightDigests() {
  static std::vector<uint64_t> digests;
  if (!digests.empty()) return digests;
  ResetEverything();
  char why[256] = "";
  EXPECT_EQ(0, ReadReplayFile(GoldenReplay().c_str(), Golden, why, int(sizeof why))) << why;
  digests = StraightReplayDigests(Golden);
  return digests;
}

void OpenGolden(int returnScreen) {
  StraightDigests();
  StartFreshProgram();
  LoadAllAssets();
  Setup.StartLevel = 35;  // the player's own setup, which the viewer must give back
  char why[256] = "";
  ASSERT_EQ(0, OpenReplayViewer(GoldenReplay().c_str(), returnScreen, why, int(sizeof why))) << why;
  ASSERT_EQ(App.ScreenState, ScreenViewer);
  Fake.Trace.clear();
}

void ShowFrames(int count) {
  for (int k = 0; k < count; ++k) RunFrame();
}

// One frame with the key pressed, then it is let go (the next frame still reads it down once, as
// a tap between two frames: a second press needs a frame between).
void Press(int key) {
  FakeSetKey(key, true);
  RunFrame();
  FakeSetKey(key, false);
}

// The effects started in a frame: every sound but the music.
std::vector<int> EffectsIn(int frame) {
  std::vector<int> effects;
  for (const KitCall& call : CallsOf(KitOp::PlaySound, frame)) {
    bool music = call.Args[0] == Assets.BgmTitle;
    for (int track : Assets.BgmTrack) music = music || call.Args[0] == track;
    if (!music) effects.push_back(int(call.Args[0]));
  }
  return effects;
}

// From the last tenth at 8x to the end, within a bound.
void PlayToTheEnd() {
  Press(KeyCodeDigit[9]);
  for (int k = 0; k < 3; ++k) {
    ShowFrames(1);
    Press(KeyUp);
  }
  for (int k = 0; k < 200 && !Viewer.AtEnd; ++k) RunFrame();
}

bool DrewText(int frame, const std::string& text) {
  for (const LabelRun& run : LabelTextsOf(frame))
    if (run.Text.find(text) != std::string::npos) return true;
  return false;
}

TEST(ReplayViewer, PauseHoldsTheFrameUnheardAndAStepMovesOneFrame) {
  OpenGolden(ScreenTheatre);
  ShowFrames(400);
  EXPECT_EQ(Viewer.Position, 400);
  EXPECT_EQ(StraightDigests()[400], WorldDigest(World));
  Press(KeyCodeSpace);
  EXPECT_EQ(Viewer.Paused, 1);
  const int paused = Viewer.Position;
  ShowFrames(5);
  EXPECT_EQ(Viewer.Position, paused);
  EXPECT_EQ(StraightDigests()[size_t(paused)], WorldDigest(World));
  // The same picture, background and all, and nothing heard again.
  EXPECT_EQ(DrawsOf(Fake.Frame - 1), DrawsOf(Fake.Frame));
  EXPECT_TRUE(DrewText(Fake.Frame, "PAUSED"));
  EXPECT_TRUE(DrewText(Fake.Frame, "REPLAY"));
  for (int frame = Fake.Frame - 4; frame <= Fake.Frame; ++frame) EXPECT_TRUE(EffectsIn(frame).empty());

  for (int step = 1; step <= 3; ++step) {
    Press(KeyCodePeriod);
    EXPECT_EQ(Viewer.Position, paused + step);
    EXPECT_EQ(StraightDigests()[size_t(paused + step)], WorldDigest(World));
    ShowFrames(2);
    EXPECT_EQ(Viewer.Position, paused + step);
  }
  Press(KeyCodeSpace);
  EXPECT_EQ(Viewer.Paused, 0);
  EXPECT_EQ(Viewer.Position, paused + 4);
}

TEST(ReplayViewer, SeeksBackAndOnLandWhereAStraightRePlayStandsAndAreNotHeard) {
  OpenGolden(ScreenTheatre);
  ShowFrames(700);
  // Each press is followed by a frame without it, played on at 1x.
  const struct {
    const char* Name;
    int Key;
    int Expected;  // the position after the frame of the press; -1: 10 s from the one before
  } seeks[] = {
      {"ten seconds back", KeyLeft, 100},        {"ten seconds back, at the start", KeyLeft, 1},
      {"ten seconds on", KeyRight, 602},         {"ten seconds on again", KeyRight, 1203},
      {"to the fifth tenth", KeyCodeDigit[5], GoldenFrames * 5 / 10},
      {"back to the second tenth", KeyCodeDigit[2], GoldenFrames * 2 / 10},
      {"to the start", KeyCodeDigit[0], 1},      {"to the last tenth", KeyCodeDigit[9], GoldenFrames * 9 / 10},
      {"ten seconds on, past the end", KeyRight, GoldenFrames},
      {"back from the end", KeyLeft, GoldenFrames - 600},
  };
  for (const auto& seek : seeks) {
    SCOPED_TRACE(seek.Name);
    Press(seek.Key);
    EXPECT_EQ(Viewer.Position, seek.Expected);
    EXPECT_EQ(StraightDigests()[size_t(seek.Expected)], WorldDigest(World));
    EXPECT_TRUE(EffectsIn(Fake.Frame).empty());
    ShowFrames(1);
  }
  // Played on from a seek, the match goes the straight way.
  ShowFrames(49);
  EXPECT_EQ(Viewer.Position, GoldenFrames - 550);
  EXPECT_EQ(StraightDigests()[size_t(GoldenFrames - 550)], WorldDigest(World));
}

TEST(ReplayViewer, EachSpeedRunsItsMatchFramesAShownFrame) {
  const struct {
    int Presses;  // Up (faster) when positive, Down (slower) when negative
    const char* Name;
    int FramesInTwentyFour;  // match frames in 24 shown frames
  } speeds[] = {{-2, "1/4x", 6}, {-1, "1/2x", 12}, {0, "1x", 24}, {1, "2x", 48}, {2, "4x", 96},
                {3, "8x", 192},  {9, "8x", 192},  {-9, "1/4x", 6}};
  for (const auto& speed : speeds) {
    SCOPED_TRACE(speed.Name);
    OpenGolden(ScreenTheatre);
    ShowFrames(100);
    Press(KeyCodeSpace);  // the speed is changed while paused, so that nothing moves meanwhile
    ShowFrames(1);
    for (int k = 0; k < (speed.Presses < 0 ? -speed.Presses : speed.Presses); ++k) {
      Press(speed.Presses < 0 ? KeyDown : KeyUp);
      ShowFrames(1);
    }
    EXPECT_EQ(Viewer.Position, 100);
    EXPECT_STREQ(ViewerSpeeds[Viewer.SpeedIndex].Name, speed.Name);
    Press(KeyCodeSpace);
    // In any 24 frames a slow speed steps the same number of times, wherever its count stands.
    const int before = Viewer.Position;
    ShowFrames(24);
    EXPECT_EQ(Viewer.Position - before, speed.FramesInTwentyFour);
    EXPECT_EQ(StraightDigests()[size_t(Viewer.Position)], WorldDigest(World));
    EXPECT_TRUE(DrewText(Fake.Frame, speed.Name));
  }
}

TEST(ReplayViewer, FastPlayIsHeardOnlyForTheFramesShown) {
  // What each match frame plays at 1x, frame by frame.
  OpenGolden(ScreenTheatre);
  std::vector<std::vector<int>> heard(1);
  for (int k = 0; k < 1600; ++k) {
    RunFrame();
    heard.push_back(EffectsIn(Fake.Frame));
    Fake.Trace.clear();
  }
  int heardAtAll = 0;
  for (const auto& effects : heard) heardAtAll += int(effects.size());
  ASSERT_GT(heardAtAll, 10);
  // At 8x each shown frame plays what its last match frame played, and nothing of the seven
  // before it.
  OpenGolden(ScreenTheatre);
  for (int k = 0; k < 3; ++k) {
    Press(KeyUp);
    ShowFrames(1);
  }
  ASSERT_STREQ(ViewerSpeeds[Viewer.SpeedIndex].Name, "8x");
  while (Viewer.Position + 8 < 1600) {
    RunFrame();
    EXPECT_EQ(EffectsIn(Fake.Frame), heard[size_t(Viewer.Position)]) << "at " << Viewer.Position;
    Fake.Trace.clear();
  }
}

TEST(ReplayViewer, TheEndWaitsOnTheFinishWithBackAndStatistics) {
  OpenGolden(ScreenTheatre);
  PlayToTheEnd();
  ASSERT_EQ(Viewer.AtEnd, 1);
  ShowFrames(30);
  EXPECT_EQ(Viewer.Position, GoldenFrames);
  EXPECT_EQ(App.ScreenState, ScreenViewer);
  EXPECT_EQ(DrawsOf(Fake.Frame - 1), DrawsOf(Fake.Frame));
  EXPECT_TRUE(DrewText(Fake.Frame, "Back"));
  EXPECT_TRUE(DrewText(Fake.Frame, "Statistics"));
  EXPECT_TRUE(DrewText(Fake.Frame, "END"));
  // Space and the speed keys do nothing there; a seek goes back into the match.
  Press(KeyCodeSpace);
  EXPECT_EQ(Viewer.Paused, 0);
  EXPECT_EQ(Viewer.Position, GoldenFrames);

  // Statistics opens the page on this replay, which comes back to the viewer.
  ShowFrames(1);
  Press(KeyDown);
  ShowFrames(1);
  Press(KeyZ);
  EXPECT_EQ(App.ScreenState, ScreenStatistics);
  EXPECT_EQ(StatisticsPage.ReturnScreen, ScreenViewer);

  // The page's Back gives the viewer at its end again; its Back gives the theatre and what the
  // viewer borrowed back.
  for (int k = 0; k < 100 && StatisticsPage.Phase != StatisticsPageShown; ++k) RunFrame();
  ASSERT_EQ(StatisticsPage.Phase, StatisticsPageShown);
  Press(KeyZ);
  EXPECT_EQ(App.ScreenState, ScreenViewer);
  ShowFrames(2);
  EXPECT_EQ(Viewer.AtEnd, 1);
  EXPECT_EQ(DrawsOf(Fake.Frame - 1), DrawsOf(Fake.Frame));
  Press(KeyUp);
  ShowFrames(1);
  Press(KeyZ);
  EXPECT_EQ(App.ScreenState, ScreenTheatre);
  EXPECT_EQ(::Setup.StartLevel, 35);
  EXPECT_EQ(MatchRecordingEnabled, 1);
  EXPECT_EQ(MatchScreen.TrackLoaded, 0);
}

TEST(ReplayViewer, BackspaceLeavesAtAnyMomentAndASeekLeavesTheEnd) {
  OpenGolden(ScreenTheatre);
  PlayToTheEnd();
  ASSERT_EQ(Viewer.AtEnd, 1);
  Press(KeyCodeDigit[1]);
  EXPECT_EQ(Viewer.AtEnd, 0);
  EXPECT_EQ(Viewer.Position, GoldenFrames / 10);
  ShowFrames(1);
  Press(KeyCodeBackspace);
  EXPECT_EQ(App.ScreenState, ScreenTheatre);
  EXPECT_EQ(::Setup.StartLevel, 35);
}

TEST(ReplayViewer, TheCommandLineViewerEndsTheProgramOnBackAndRefusesABadFile) {
  ResetEverything();
  Fake.BeforeFrame = [](int frame) { FakeSetKey(KeyCodeBackspace, frame == 120); };
  Fake.EndAfterFrames = 1000;  // a bound: Back must end it long before
  EXPECT_EQ(0, ShowReplay(GoldenReplay().c_str()));
  EXPECT_EQ(Fake.Frame, 120);
  EXPECT_EQ(Fake.KitEndCalls, 1);

  ResetEverything();
  testing::internal::CaptureStderr();
  EXPECT_EQ(2, ShowReplay("/nonexistent/x.kelvaro-replay"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, said.find("kelvaro: cannot use the replay")) << said;
  EXPECT_FALSE(Fake.Started);
}
}  // namespace
