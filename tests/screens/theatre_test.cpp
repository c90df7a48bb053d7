// The replay theatre through the real frame function on the fake kit: the list newest first, filled
// a few files a frame, damaged files shown and deletable, keeping by a rename that lasts, delete
// only after a yes, and the title's row that opens it; and the summary a saved match carries.
#include "screens/theatre.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "kit/input.h"
#include "match/replay_file.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/statistics_page.h"
#include "screens/viewer.h"
#include "tests/support/fresh_program.h"
#include "tests/support/label_reading.h"
#include "tests/support/saved_replays.h"
#include "tests/support/scenario.h"

namespace {
namespace fs = std::filesystem;

std::string GoldenReplay() {
  return (fs::path(__FILE__).parent_path() / "../data/golden-match.kelvaro-replay").string();
}

std::string Folder() {
  char folder[1024];
  EXPECT_EQ(0, ReplayFolder(folder, int(sizeof folder)));
  return folder;
}

ReplayRecording Summarised;
uint8_t Bytes[ReplayMaxEncodedSize];

// The replays of the list tests, oldest last once sorted: a version-2 file that says who played,
// a damaged one, two of version 1 (the golden match), one of them kept.
constexpr const char* WithSummary = "20240301-090000.kelvaro-replay";
constexpr const char* Damaged = "20240201-000000.kelvaro-replay";
constexpr const char* Plain = "20240101-100000.kelvaro-replay";
constexpr const char* Kept = "20231231-000000.kept.kelvaro-replay";

void WriteFolder() {
  ForgetSavedReplays();
  fs::create_directories(Folder());
  fs::copy_file(GoldenReplay(), Folder() + "/" + Plain);
  fs::copy_file(GoldenReplay(), Folder() + "/" + Kept);
  fs::copy_file(GoldenReplay(), Folder() + "/" + Damaged);
  fs::resize_file(Folder() + "/" + Damaged, 3000);  // cut short in its commands
  char why[256] = "";
  ASSERT_EQ(0, ReadReplayFile(GoldenReplay().c_str(), Summarised, why, int(sizeof why))) << why;
  Summarised.HasSummary = 1;
  Summarised.Players[0] = ReplayPlayerPerson;
  Summarised.Players[1] = 3;
  Summarised.Winner = 2;
  Summarised.Lines = 78;
  const int size = EncodeReplay(Summarised, Bytes, int(sizeof Bytes));
  ASSERT_GT(size, 0);
  std::ofstream(Folder() + "/" + WithSummary, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes), size);
  std::ofstream(Folder() + "/notes.txt") << "not a replay";
}

void OpenOnFolder() {
  WriteFolder();
  StartFreshProgram();
  LoadAllAssets();
  OpenTheatre(nullptr);
  Fake.Trace.clear();
}

void Press(int key) {
  FakeSetKey(key, true);
  RunFrame();
  FakeSetKey(key, false);
  RunFrame();  // let go: the next press is a press again
}

std::string RowText(int row) {
  char text[160];
  FormatTheatreRow(Theatre.Rows[row], text, int(sizeof text));
  return text;
}

bool Drew(const std::string& text) {
  for (const LabelRun& run : LabelTextsOf(Fake.Frame))
    if (run.Text.find(text) != std::string::npos) return true;
  return false;
}

TEST(ReplayTheatre, ListsNewestFirstFillsAFewFilesAFrameAndShowsTheDamaged) {
  OpenOnFolder();
  ASSERT_EQ(Theatre.Count, 4);
  EXPECT_EQ(App.ScreenState, ScreenTheatre);
  const char* order[] = {WithSummary, Damaged, Plain, Kept};
  for (int row = 0; row < 4; ++row) {
    EXPECT_STREQ(Theatre.Rows[row].Entry.Name, order[row]);
    EXPECT_EQ(Theatre.Rows[row].Filled, 0) << "nothing read before the first frame";
  }
  EXPECT_EQ(Theatre.Rows[3].Entry.Kept, 1);
  RunFrame();
  for (int row = 0; row < 4; ++row) EXPECT_EQ(Theatre.Rows[row].Filled, 1);

  const std::string summarised = RowText(0);
  for (const char* part : {"PERSON v CPU 3", "1:12", "P2 won", "78 lines"})
    EXPECT_NE(std::string::npos, summarised.find(part)) << summarised;
  EXPECT_EQ(Theatre.Rows[1].Damaged, 1);
  EXPECT_NE(std::string::npos, RowText(1).find("2024-02-01 00:00 UTC  DAMAGED: truncated")) << RowText(1);
  // A version-1 file does not say who played or the lines; its length and ending it does.
  const std::string old = RowText(2);
  for (const char* part : {"? v ?", "1:12", "finished"})
    EXPECT_NE(std::string::npos, old.find(part)) << old;
  EXPECT_EQ(std::string::npos, old.find("lines")) << old;
  EXPECT_TRUE(Drew("PERSON v CPU 3"));
  EXPECT_TRUE(Drew("DAMAGED"));
}

TEST(ReplayTheatre, AFullFolderFillsInAFewFilesAFrame) {
  ForgetSavedReplays();
  fs::create_directories(Folder());
  const int files = TheatreFilledPerFrame * 2 + 1;
  for (int k = 0; k < files; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "2024010%d-120000.kelvaro-replay", k + 1);
    fs::copy_file(GoldenReplay(), Folder() + "/" + name);
  }
  StartFreshProgram();
  LoadAllAssets();
  OpenTheatre(nullptr);
  const int filledAfter[] = {TheatreFilledPerFrame, 2 * TheatreFilledPerFrame, files};
  for (int expected : filledAfter) {
    RunFrame();
    int filled = 0;
    for (int row = 0; row < Theatre.Count; ++row) filled += Theatre.Rows[row].Filled;
    EXPECT_EQ(filled, expected);
  }
}

TEST(ReplayTheatre, ZWatchesAReplayButNotADamagedOne) {
  OpenOnFolder();
  Press(KeyDown);
  ASSERT_EQ(Theatre.Cursor, 1);
  Press(KeyZ);
  EXPECT_EQ(App.ScreenState, ScreenTheatre);
  EXPECT_NE(std::string::npos, std::string(Theatre.Message).find("damaged")) << Theatre.Message;
  EXPECT_TRUE(Drew("This replay is damaged"));
  Press(KeyDown);
  Press(KeyZ);
  EXPECT_EQ(App.ScreenState, ScreenViewer);
  EXPECT_EQ(Folder() + "/" + Plain, Viewer.Path);
  // The viewer's Back gives the theatre as it was.
  Press(KeyCodeBackspace);
  EXPECT_EQ(App.ScreenState, ScreenTheatre);
  EXPECT_EQ(Theatre.Cursor, 2);

  // S shows the statistics of the replay under the cursor, whose Back gives the theatre; not of a
  // damaged one.
  Press(KeyS);
  EXPECT_EQ(App.ScreenState, ScreenStatistics);
  EXPECT_EQ(StatisticsPage.ReturnScreen, ScreenTheatre);
  for (int k = 0; k < 100 && StatisticsPage.Phase != StatisticsPageShown; ++k) RunFrame();
  EXPECT_EQ(StatisticsPage.Phase, StatisticsPageShown);
  Press(KeyZ);
  EXPECT_EQ(App.ScreenState, ScreenTheatre);
  Press(KeyUp);
  Press(KeyS);
  EXPECT_EQ(App.ScreenState, ScreenTheatre);
}

TEST(ReplayTheatre, KeepRenamesTheFileLastsOverAReopeningAndLetsGoAgain) {
  OpenOnFolder();
  Press(KeyDown);
  Press(KeyDown);
  ASSERT_STREQ(Theatre.Rows[2].Entry.Name, Plain);
  Press(KeyCodeK);
  EXPECT_TRUE(fs::exists(Folder() + "/20240101-100000.kept.kelvaro-replay"));
  EXPECT_FALSE(fs::exists(Folder() + "/" + Plain));
  EXPECT_EQ(Theatre.Rows[2].Entry.Kept, 1);
  EXPECT_TRUE(Drew("Kept"));

  // As after a restart: the list read again shows it kept, where it was.
  OpenTheatre("20240101-100000.kept.kelvaro-replay");
  EXPECT_EQ(Theatre.Cursor, 2);
  EXPECT_EQ(Theatre.Rows[2].Entry.Kept, 1);
  Press(KeyCodeK);
  EXPECT_TRUE(fs::exists(Folder() + "/" + Plain));
  EXPECT_EQ(Theatre.Rows[2].Entry.Kept, 0);

  // A damaged file is not kept; it can only be deleted.
  Press(KeyUp);
  Press(KeyCodeK);
  EXPECT_TRUE(fs::exists(Folder() + "/" + Damaged));
  EXPECT_EQ(Theatre.Rows[1].Entry.Kept, 0);
}

TEST(ReplayTheatre, DeleteAsksAndDeletesOnlyOnYes) {
  const struct {
    const char* Name;
    std::vector<int> Answer;
    bool Deleted;
  } cases[] = {
      {"Y", {KeyCodeY}, true},
      {"N", {KeyCodeN}, false},
      {"Backspace", {KeyCodeBackspace}, false},
      {"Z on the first choice, No", {KeyZ}, false},
      {"Right, then Z on Yes", {KeyRight, KeyZ}, true},
      {"Right and Left, then Z on No", {KeyRight, KeyLeft, KeyZ}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenOnFolder();
    Press(KeyDown);  // the damaged file
    Press(KeyCodeDelete);
    EXPECT_EQ(Theatre.Asking, 1);
    EXPECT_TRUE(Drew("Delete the replay of 2024-02-01 00:00 UTC?"));
    for (int key : c.Answer) Press(key);
    EXPECT_EQ(Theatre.Asking, 0);
    EXPECT_EQ(App.ScreenState, ScreenTheatre);
    EXPECT_EQ(!c.Deleted, fs::exists(Folder() + "/" + Damaged));
    EXPECT_EQ(Theatre.Count, c.Deleted ? 3 : 4);
    EXPECT_STREQ(Theatre.Rows[1].Entry.Name, c.Deleted ? Plain : Damaged);
    EXPECT_TRUE(fs::exists(Folder() + "/" + Plain));
  }
}

TEST(ReplayTheatre, TheTitlesReplaysRowOpensItAndBackspaceGoesBack) {
  WriteFolder();
  Script script;
  script.TapRepeatedly(KeyDown, TitleReplaysRow);
  const int decide = script.Tap(KeyZ);
  script.Wait(3);
  const int back = script.Tap(KeyCodeBackspace);
  int screenAfterDecide = -1;
  RunScript(script.Holds, back + 1, [&](int frame) {
    if (frame == decide + 2) screenAfterDecide = App.ScreenState;
  });
  EXPECT_EQ(screenAfterDecide, ScreenTheatre);
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_EQ(Menu.MenuCursor, 0);
}

TEST(ReplayTheatre, AMatchTheGameSavesSaysWhoPlayedWhoWonAndTheLines) {
  ForgetSavedReplays();
  // Vs CPU: a person on the left, the computer at strength 3 on the right; Escape mid-match.
  Script script;
  script.TapRepeatedly(KeyDown, TitleVersusComputerRow);
  script.Tap(KeyZ);
  script.Tap(KeyZ);
  script.Wait(400);
  script.Tap(KeyEscape);
  RunScript(script.Holds, script.Next);
  const std::vector<std::string> saved = SavedReplays();
  ASSERT_EQ(saved.size(), 1u);
  static ReplayRecording read;
  char why[256] = "";
  ASSERT_EQ(0, ReadReplayFile(saved[0].c_str(), read, why, int(sizeof why))) << why;
  EXPECT_EQ(read.HasSummary, 1);
  EXPECT_EQ(read.Players[0], ReplayPlayerPerson);
  EXPECT_EQ(read.Players[1], 3);
  EXPECT_EQ(read.Winner, 0) << "cut short";
  EXPECT_EQ(read.Ending, ReplayCutShort);
  EXPECT_EQ(read.Lines, 0);
}
}  // namespace
