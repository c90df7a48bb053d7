// The statistics page: opened from the finish menu's third row on the match just played, its
// figures the ones --stats prints, a file it cannot use shown as one line, and Back to the finish
// menu with the match on screen, its cursor and its two other rows as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/replay.h"
#include "assets/assets.h"
#include "input/input.h"
#include "kit/input.h"
#include "match/recording.h"
#include "match/replay_file.h"
#include "match/world.h"
#include "rules/model.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "screens/statistics_page.h"
#include "tests/support/fresh_program.h"
#include "tests/support/match_fixture.h"
#include "tests/support/saved_replays.h"
#include "tests/support/temporary_folder.h"

namespace {
std::string GoldenReplay() {
  return (std::filesystem::path(__FILE__).parent_path() / "../data/golden-match.kelvaro-replay")
      .string();
}

// Frames until the page has worked out its figures, or found it cannot (a bounded wait).
bool WaitForThePage() {
  for (int frame = 0; frame < 1000 && StatisticsPage.Phase == StatisticsPageWorking; ++frame) RunFrame();
  return StatisticsPage.Phase == StatisticsPageShown || StatisticsPage.Phase == StatisticsPageUnusable;
}

// A computer match to its finish menu in a fresh program with the assets loaded, recorded as
// the game records its matches.
void PlayAMatchToItsFinishMenu() {
  StartFreshProgram();
  LoadAllAssets();
  ForgetSavedReplays();
  PlayAComputerMatchToItsFinishMenu();
}

// What of the match on screen the page must leave as it found it.
struct MatchOnScreen {
  uint64_t Digest;
  uint32_t Frame;
  MatchFlowState Flow;
  PresentationState Presentation;
  RecordingPosition Record;
  DealClockState Clock;
  SetupState Setup;
  int RecordingEnabled;
  std::vector<int32_t> ClockReads;
};

MatchOnScreen TakeMatchOnScreen() {
  return {MatchDigest(), World.Frame, World.Flow, World.Presentation, World.Record, World.Clock,
          Setup, MatchRecordingEnabled,
          std::vector<int32_t>(ClockLog.Reads, ClockLog.Reads + World.Clock.Count + 1)};
}

void ExpectTheSameMatch(const MatchOnScreen& was) {
  const MatchOnScreen now = TakeMatchOnScreen();
  EXPECT_EQ(now.Digest, was.Digest);
  EXPECT_EQ(now.Frame, was.Frame);
  EXPECT_EQ(now.Flow.FinishTimer, was.Flow.FinishTimer);
  EXPECT_EQ(now.Flow.BannerAlpha, was.Flow.BannerAlpha);
  EXPECT_EQ(now.Flow.BannerSlide, was.Flow.BannerSlide);
  EXPECT_EQ(std::memcmp(&now.Presentation, &was.Presentation, sizeof now.Presentation), 0);
  EXPECT_EQ(now.Record.FrameCount, was.Record.FrameCount);
  EXPECT_EQ(now.Record.DigestCount, was.Record.DigestCount);
  EXPECT_EQ(now.Record.LastFrameDigest, was.Record.LastFrameDigest);
  EXPECT_EQ(now.Clock.Mode, was.Clock.Mode);
  EXPECT_EQ(now.Clock.Count, was.Clock.Count);
  EXPECT_EQ(now.Clock.Next, was.Clock.Next);
  EXPECT_EQ(now.ClockReads, was.ClockReads) << "the deals' log of the match on screen";
  EXPECT_EQ(now.Setup.StartLevel, was.Setup.StartLevel);
  EXPECT_EQ(now.Setup.StartRows, was.Setup.StartRows);
  EXPECT_EQ(now.Setup.DoubleAttack, was.Setup.DoubleAttack);
  EXPECT_EQ(now.Setup.BgmIndex, was.Setup.BgmIndex);
  EXPECT_EQ(now.RecordingEnabled, was.RecordingEnabled);
}

// The finish menu's third row opens the page on the match just played; Back gives the finish
// menu back with its cursor on the row it left, the match on screen untouched, and its two other
// rows doing what they did.
TEST(StatisticsPage, TheFinishMenusThirdRowOpensThePageAndBackReturnsToTheMenuAsItWas) {
  struct Case {
    const char* Then;
    int UpsAfterBack;
    int ScreenAfter;
    int CursorAfter;
  };
  const Case cases[] = {
      {"retry", 2, ScreenMatch, 0},
      {"the title, its cursor on its second row", 1, ScreenTitle, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Then);
    PlayAMatchToItsFinishMenu();
    PressAndRelease(KeyDown);
    PressAndRelease(KeyDown);
    ASSERT_EQ(Menu.MenuCursor, FinishStatisticsRow);
    PressAndRelease(KeyDown);
    ASSERT_EQ(Menu.MenuCursor, FinishStatisticsRow) << "the last of three rows";
    EXPECT_TRUE(SavedReplays().empty()) << "the match is not saved before its statistics are asked";

    FakeSetKey(KeyZ, true);
    RunFrame();
    ASSERT_EQ(App.ScreenState, ScreenStatistics);
    const MatchOnScreen before = TakeMatchOnScreen();
    FakeSetKey(KeyZ, false);
    ASSERT_TRUE(WaitForThePage());
    ASSERT_EQ(StatisticsPage.Phase, StatisticsPageShown) << StatisticsPage.Reason;
    const std::vector<std::string> saved = SavedReplays();
    ASSERT_EQ(saved.size(), 1u) << "the page read the match's replay, saved as it opened";
    static ReplayRecording replay;
    char why[256];
    ASSERT_EQ(ReadReplayFile(saved[0].c_str(), replay, why, int(sizeof why)), 0) << why;
    EXPECT_EQ(replay.Ending, ReplayFinished);
    EXPECT_EQ(StatisticsPage.Statistics.Frames, replay.FrameCount);
    EXPECT_NE(StatisticsPage.Statistics.Winner, 0);
    EXPECT_EQ(StatisticsPage.Statistics.Winner, Player(1).ToppedOut ? 2 : 1) << "the match on screen's";
    for (int frame = 0; frame < 30; ++frame) RunFrame();
    EXPECT_EQ(App.ScreenState, ScreenStatistics) << "the page stays until Back";
    ExpectTheSameMatch(before);

    PressAndRelease(KeyZ);  // Back
    EXPECT_EQ(App.ScreenState, ScreenMatch);
    EXPECT_EQ(Menu.MenuCursor, FinishStatisticsRow);
    EXPECT_EQ(Flow.FinishTimer, FinishTimerMenu) << "the finish menu again";
    EXPECT_EQ(World.Frame, before.Frame + 1) << "the frame after Back is the match's next";

    for (int up = 0; up < c.UpsAfterBack; ++up) PressAndRelease(KeyUp);
    PressAndRelease(KeyZ);
    EXPECT_EQ(App.ScreenState, c.ScreenAfter);
    EXPECT_EQ(Menu.MenuCursor, c.CursorAfter);
    if (c.ScreenAfter == ScreenMatch) {
      EXPECT_EQ(Player(1).ToppedOut + Player(2).ToppedOut, 0) << "a new match";
      EXPECT_EQ(MatchRecordingActive, 1) << "recorded like any other";
    }
    EXPECT_EQ(SavedReplays().size(), 1u) << "the match was saved once";
  }
}

// Online, the finish choice is the session's: its menu keeps its two rows.
TEST(StatisticsPage, AnOnlineFinishMenuKeepsItsTwoRows) {
  PlayAMatchToItsFinishMenu();
  OnlineScreens.Active = 1;
  PressAndRelease(KeyDown);
  PressAndRelease(KeyDown);
  EXPECT_EQ(Menu.MenuCursor, 1);
  PressAndRelease(KeyZ);
  EXPECT_EQ(App.ScreenState, ScreenMatch);
  EXPECT_EQ(OnlineScreens.FinishChoice, 2) << "the title, as the session takes it";
  OnlineScreens = OnlineScreensState{};
}

// The page's figures are the ones --stats prints for the same file, name by name.
TEST(StatisticsPage, ItsFiguresAreTheOnesStatsPrintsForTheGoldenMatch) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(PrintReplayStatistics(GoldenReplay().c_str()), 0);
  const std::string printed = testing::internal::GetCapturedStdout();

  StartFreshProgram();
  LoadAllAssets();
  App.ScreenState = ScreenTitle;
  const MatchOnScreen before = TakeMatchOnScreen();
  OpenStatisticsPage(GoldenReplay().c_str(), ScreenTitle);
  ASSERT_EQ(App.ScreenState, ScreenStatistics);
  RunFrame();
  // 4369 frames: more than one page frame's work, so the page shows it is working first.
  EXPECT_EQ(StatisticsPage.Phase, StatisticsPageWorking);
  ASSERT_TRUE(WaitForThePage());
  ASSERT_EQ(StatisticsPage.Phase, StatisticsPageShown);
  std::string shown;
  for (const StatisticsFigure& figure : StatisticsPage.Figures)
    shown += std::string(figure.Name) + " " + figure.Value + "\n";
  EXPECT_EQ(shown, printed);
  EXPECT_NE(printed.find("player2_attacks_sent 8\n"), std::string::npos);
  // The picture's samples: a second each, over the match's 64.8 seconds of play.
  EXPECT_EQ(StatisticsPage.Statistics.Series.Count, 65);
  EXPECT_EQ(StatisticsPage.Statistics.Series.FramesPerSample, 60);
  // Nothing of the golden match's own setup (level 10, start rows, double attacks) stays behind.
  ExpectTheSameMatch(before);

  PressAndRelease(KeyZ);
  EXPECT_EQ(App.ScreenState, ScreenTitle) << "Back gives the screen that opened the page";
}

// A file the page cannot use, or a match whose replay was not saved, is the page with the reason
// in one line, and Back.
TEST(StatisticsPage, AFileItCannotUseIsOneLineOfReason) {
  TemporaryFolder folder;
  std::ifstream golden(GoldenReplay(), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 200u);
  const std::string damaged = folder.Path() + "/damaged.kelvaro-replay";
  bytes[bytes.size() - 100] ^= 0x40;
  std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  const std::string cut = folder.Path() + "/cut.kelvaro-replay";
  std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));

  struct Case {
    std::string Path;
    const char* Says;
    const char* Ends;  // a long reason keeps its end, the system's word on what went wrong
  };
  const Case cases[] = {
      {damaged, "checksum", ""},
      {cut, "", ""},
      {folder.Path() + "/a/folder/with/a/long/name/for/the/line/missing.kelvaro-replay",
       "cannot open", "No such file or directory"},
      {"", "no replay file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    StartFreshProgram();
    LoadAllAssets();
    App.ScreenState = ScreenTitle;
    OpenStatisticsPage(c.Path.c_str(), ScreenTitle);
    EXPECT_EQ(App.ScreenState, ScreenStatistics);
    EXPECT_EQ(StatisticsPage.Phase, StatisticsPageUnusable);
    const std::string reason = StatisticsPage.Reason;
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    EXPECT_NE(reason.find(c.Says), std::string::npos) << reason;
    EXPECT_LE(reason.size(), 68u) << "what the page's width holds";
    EXPECT_EQ(reason.substr(reason.size() - std::strlen(c.Ends)), c.Ends) << reason;
    RunFrame();
    PressAndRelease(KeyZ);
    EXPECT_EQ(App.ScreenState, ScreenTitle);
  }
}

TEST(StatisticsPage, AMatchWhoseReplayWasNotSavedShowsWhy) {
  struct Case {
    const char* What;
    bool Recorded;
    const char* Says;
  };
  const Case cases[] = {
      {"a folder that cannot be made", true, "cannot make the folder"},
      {"a match not recorded", false, "not recorded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TemporaryFolder folder;
    const std::string blocker = folder.Path() + "/not-a-folder";
    std::ofstream(blocker) << "a file where the data folder should be\n";
    const std::string kept = std::getenv("XDG_DATA_HOME");
    if (c.Recorded) setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    StartFreshProgram();
    LoadAllAssets();
    MatchRecordingEnabled = c.Recorded ? 1 : 0;
    PlayAComputerMatchToItsFinishMenu();
    PressAndRelease(KeyDown);
    PressAndRelease(KeyDown);
    PressAndRelease(KeyZ);
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
    ASSERT_EQ(App.ScreenState, ScreenStatistics);
    EXPECT_EQ(StatisticsPage.Phase, StatisticsPageUnusable);
    const std::string reason = StatisticsPage.Reason;
    EXPECT_NE(reason.find(c.Says), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    PressAndRelease(KeyZ);
    EXPECT_EQ(App.ScreenState, ScreenMatch);
    EXPECT_EQ(Menu.MenuCursor, FinishStatisticsRow);
    // Asked again, the page says the same: the match is not saved a second time.
    PressAndRelease(KeyZ);
    EXPECT_EQ(StatisticsPage.Phase, StatisticsPageUnusable);
    EXPECT_EQ(std::string(StatisticsPage.Reason), reason);
  }
}
}  // namespace
