// The player's config files: the reader and writer as a table of files in and out, the bad input
// a person or a damaged disk may give, the load at start-up, and writes that fail or crash midway.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/player_config.h"
#include "input/input.h"
#include "kit/files.h"
#include "kit/input.h"
#include "tests/support/temporary_folder.h"

namespace fs = std::filesystem;

namespace {
constexpr int KeySpace = 0x39, KeyJ = 0x24, KeyKeypad6 = 0x4D, KeyEnter = 0x1C;

KeyBindings Bound(std::initializer_list<int> player1, std::initializer_list<int> player2) {
  KeyBindings bindings;
  std::copy(player1.begin(), player1.end(), bindings.Key[0]);
  std::copy(player2.begin(), player2.end(), bindings.Key[1]);
  return bindings;
}

const KeyBindings Defaults{};

std::string Show(const KeyBindings& bindings) {
  std::string text;
  for (const auto& keys : bindings.Key)
    for (int key : keys) text += std::to_string(key) + " ";
  return text;
}

int LineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

std::string WrittenControls(const KeyBindings& bindings) {
  char text[ConfigMaxBytes];
  const int size = WriteControlsText(bindings, text, int(sizeof text));
  return size < 0 ? std::string("(refused)") : std::string(text, size_t(size));
}

// The eight lines of a file that binds the defaults, with one line replaced or added.
std::string DefaultLines() {
  return "player1.right = D\nplayer1.left = A\nplayer1.down = S\nplayer1.turn = W\n"
         "player2.right = Right\nplayer2.left = Left\nplayer2.down = Down\nplayer2.turn = Up\n";
}

std::string Replaced(std::string text, const std::string& line, const std::string& with) {
  const size_t at = text.find(line);
  return text.replace(at, line.size(), with);
}

// Comment lines of 100 bytes each after text, until the file is past the size limit by at least
// one such line; then the line after.
std::string PastTheLimit(const std::string& text, const std::string& after) {
  std::string grown = text;
  while (int(grown.size()) <= ConfigMaxBytes + 100) grown += "# " + std::string(97, 'x') + "\n";
  return grown + after;
}

// Comment lines after text, then lastLine padded with blanks so that its line end is the last byte
// within the size limit.
std::string EndingAtTheLimit(const std::string& text, const std::string& lastLine) {
  std::string grown = text;
  while (ConfigMaxBytes - int(grown.size() + lastLine.size()) > 150) grown += "# " + std::string(97, 'x') + "\n";
  grown += lastLine + std::string(size_t(ConfigMaxBytes) - grown.size() - lastLine.size() - 1, ' ') + "\n";
  return grown;
}

// The number of the first line that does not end within the first ConfigMaxBytes bytes.
int FirstLinePast(const std::string& text) {
  return LineCount(text.substr(0, text.rfind('\n', ConfigMaxBytes - 1) + 1)) + 1;
}
}  // namespace

TEST(ControlsFile, TheWrittenFileIsCommentedNameValueLines) {
  const std::string written = WrittenControls(Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyKeypad6, KeyLeft, KeyDown, KeyUp}));
  std::istringstream lines(written);
  std::string line, settings;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    settings += line + "\n";
  }
  EXPECT_EQ(settings, Replaced(Replaced(DefaultLines(), "turn = W", "turn = Space"), "right = Right", "right = Keypad6"));
  EXPECT_EQ(written.rfind("# Kelvaro's keys", 0), 0u) << "a person sees what the file is first";
}

TEST(DisplayFile, TheWrittenFileIsACommentAndOneLine) {
  for (int on : {0, 1}) {
    char text[512];
    const int size = WriteDisplayText(on, text, int(sizeof text));
    ASSERT_GT(size, 0);
    const std::string written(text, size_t(size));
    EXPECT_EQ(written.substr(written.rfind('\n', written.size() - 2) + 1), on ? "fullscreen = yes\n" : "fullscreen = no\n");
  }
}

TEST(ConfigWriters, RefuseTooLittleRoomAndAKeyWithoutAName) {
  char text[64];
  EXPECT_EQ(WriteControlsText(Defaults, text, int(sizeof text)), -1);
  EXPECT_EQ(WriteDisplayText(1, text, 10), -1);
  char room[ConfigMaxBytes];
  EXPECT_EQ(WriteControlsText(Bound({KeyEscape, KeyA, KeyS, KeyW}, {KeyRight, KeyLeft, KeyDown, KeyUp}), room,
                              int(sizeof room)),
            -1);
}

// Files in and bindings out: what is bad gets its default, the rest is kept, one line each on
// standard error; a file that is not text or mostly faults is unusable as a whole (the load then
// prints the one line and keeps the file as .bad). A file past the size limit is read up to it.
struct ControlsCase {
  const char* Name;
  std::string Text;
  int Result;
  KeyBindings Expected;
  int Lines;           // lines on standard error
  std::string Mention;  // a part of those lines, or of why for an unusable file
};

void PrintTo(const ControlsCase& c, std::ostream* out) { *out << c.Name; }

class ControlsText : public ::testing::TestWithParam<ControlsCase> {};

// Files past the size limit whose settings lie on either side of it: player2.turn = J is past.
const std::string SpacePastTheLimit =
    PastTheLimit(Replaced(DefaultLines(), "turn = W", "turn = Space"), "player2.turn = J\n");
const std::string SpaceAtTheLimit =
    EndingAtTheLimit(Replaced(DefaultLines(), "player1.turn = W\n", ""), "player1.turn = Space") +
    "player2.turn = J";

TEST_P(ControlsText, ReadsWhatItCanAndSaysWhatItCannot) {
  const ControlsCase& c = GetParam();
  KeyBindings read = Bound({1, 1, 1, 1}, {1, 1, 1, 1});
  char why[256] = "";
  ::testing::internal::CaptureStderr();
  const int result = ReadControlsText(c.Text.data(), int(c.Text.size()), "controls.conf", read, why, int(sizeof why));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, c.Result);
  EXPECT_EQ(Show(read), Show(c.Expected));
  EXPECT_EQ(LineCount(said), c.Lines) << said;
  const std::string told = c.Result == ConfigUnusable ? std::string(why) : said;
  EXPECT_NE(told.find(c.Mention), std::string::npos) << told;
  std::istringstream lines(said);
  std::string line;
  while (std::getline(lines, line)) EXPECT_EQ(line.rfind("kelvaro: controls.conf", 0), 0u) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlsText,
    ::testing::Values(
        ControlsCase{"WhatTheWriterWrites", WrittenControls(Bound({KeyJ, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyEnter})),
                     ConfigWhole, Bound({KeyJ, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyEnter}), 0, ""},
        ControlsCase{"EditedByHand",
                     "# my keys\r\n\r\n  PLAYER1.Turn=space   # easier\r\n" +
                         Replaced(Replaced(DefaultLines(), "player1.turn = W\n", ""), "player2.right = Right",
                                  "\tplayer2.right\t=\tkeypad6 "),
                     ConfigWhole, Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyKeypad6, KeyLeft, KeyDown, KeyUp}), 0, ""},
        ControlsCase{"Empty", "", ConfigInPart, Defaults, 1, "holds no settings"},
        ControlsCase{"OnlyComments", "# nothing here\n\n#\n", ConfigInPart, Defaults, 1, "holds no settings"},
        ControlsCase{"SomeLinesMissing", "player1.turn = Space\nplayer2.down = J\n", ConfigInPart,
                     Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyJ, KeyUp}), 1,
                     "no line gives player1.right, player1.left, player1.down, player2.right, player2.left, "
                     "player2.turn; they keep the default"},
        ControlsCase{"UnknownSetting", DefaultLines() + "player3.jump = X\n", ConfigInPart, Defaults, 1,
                     "line 9: there is no setting \"player3.jump\""},
        ControlsCase{"NotNameEqualsValue", "jump high\n" + DefaultLines(), ConfigInPart, Defaults, 1,
                     "line 1: \"jump high\" is not of the form name = value"},
        ControlsCase{"KeyNameThatDoesNotExist", Replaced(Replaced(DefaultLines(), "turn = W", "turn = Banana"), "left = A", "left ="),
                     ConfigInPart, Defaults, 2, "player1.turn = Banana: no key has that name; it keeps its default, W"},
        ControlsCase{"EscapeAndF11CannotBeBound", Replaced(Replaced(DefaultLines(), "turn = W", "turn = Escape"), "down = S", "down = F11"),
                     ConfigInPart, Defaults, 2, "no key has that name"},
        ControlsCase{"ActionGivenTwice", DefaultLines() + "player1.turn = Space\n", ConfigInPart, Defaults, 1,
                     "line 9: player1.turn is given again (first on line 4); it keeps its default, W"},
        ControlsCase{"TwoActionsOneKey", Replaced(DefaultLines(), "player1.right = D", "player1.right = Left"), ConfigInPart,
                     Bound({KeyLeft, KeyA, KeyS, KeyW}, {KeyRight, KeyD, KeyDown, KeyUp}), 1,
                     "player1.right and player2.left both name Left; player2.left takes D"},
        ControlsCase{"LongLine", DefaultLines() + "# " + std::string(300, 'x') + "\n", ConfigInPart, Defaults, 1,
                     "line 9: longer than 200 characters"},
        ControlsCase{"Binary", DefaultLines() + std::string("\0\x01\x02\xff", 4), ConfigUnusable, Defaults, 0,
                     "not a text file (byte " + std::to_string(DefaultLines().size()) + " is 0x00)"},
        ControlsCase{"OneLineAcrossTheSizeLimit",
                     Replaced(DefaultLines(), "turn = W", "turn = Space") + std::string(ConfigMaxBytes, '#'),
                     ConfigInPart, Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyUp}), 1,
                     "controls.conf lines 9 on: past the first 16384 bytes of the file, not read"},
        ControlsCase{"SettingsPastTheSizeLimitAreNotRead", SpacePastTheLimit, ConfigInPart,
                     Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyUp}), 1,
                     "lines " + std::to_string(FirstLinePast(SpacePastTheLimit)) + " on: past"},
        ControlsCase{"ALineEndingAtTheSizeLimitIsRead", SpaceAtTheLimit, ConfigInPart,
                     Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyUp}), 1,
                     "lines " + std::to_string(FirstLinePast(SpaceAtTheLimit)) + " on: past"},
        ControlsCase{"FaultsWithinAndPastTheSizeLimitTogether",
                     PastTheLimit(DefaultLines() + "a\nb\nc\nd\ne\nf\ng\nh\n", "i\n"), ConfigUnusable,
                     Defaults, 0, "9 lines cannot be used (more than 8)"},
        ControlsCase{"MostlyFaults", DefaultLines() + "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", ConfigUnusable,
                     Defaults, 0, "10 lines cannot be used (more than 8)"},
        ControlsCase{"EightFaultsAreStillRead", Replaced(DefaultLines(), "turn = W", "turn = Space") +
                                                    "a\nb\nc\nd\ne\nf\ng\nh\n",
                     ConfigInPart, Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyUp}), 8,
                     "line 16: \"h\" is not of the form"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct DisplayCase {
  const char* Name;
  std::string Text;
  int Result;
  int Fullscreen;
  int Lines;
};

void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.Name; }

class DisplayText : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayText, ReadsTheChoiceOrKeepsTheWindow) {
  const DisplayCase& c = GetParam();
  int fullscreen = 7;
  char why[256] = "";
  ::testing::internal::CaptureStderr();
  const int result = ReadDisplayText(c.Text.data(), int(c.Text.size()), "display.conf", fullscreen, why, int(sizeof why));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, c.Result);
  EXPECT_EQ(fullscreen, c.Fullscreen);
  EXPECT_EQ(LineCount(said), c.Lines) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayText,
    ::testing::Values(DisplayCase{"Yes", "# window\nfullscreen = yes\n", ConfigWhole, 1, 0},
                      DisplayCase{"No", "fullscreen = no", ConfigWhole, 0, 0},
                      DisplayCase{"OtherWordsAndCase", "FullScreen=On\r\n", ConfigWhole, 1, 0},
                      DisplayCase{"Empty", "", ConfigInPart, 0, 1},
                      DisplayCase{"NeitherYesNorNo", "fullscreen = maybe\n", ConfigInPart, 0, 1},
                      DisplayCase{"UnknownSettingBesideAGoodOne", "fullscreen = yes\nwidth = 800\n", ConfigInPart, 1, 1},
                      DisplayCase{"GivenTwice", "fullscreen = yes\nfullscreen = yes\n", ConfigInPart, 0, 1},
                      DisplayCase{"Binary", std::string("\x89PNG\r\n\x1a\n", 8), ConfigUnusable, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// Every test below has a config home of its own under /tmp and puts the environment back.
class ConfigFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) OldHome = std::make_unique<std::string>(old);
    setenv("XDG_CONFIG_HOME", Home.Path().c_str(), 1);
    Folder = Home.Path() + "/kelvaro";
    PlayerConfig = PlayerConfigState{};
    Bindings = KeyBindings{};
  }
  void TearDown() override {
    if (OldHome)
      setenv("XDG_CONFIG_HOME", OldHome->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    PlayerConfig = PlayerConfigState{};
    Bindings = KeyBindings{};
  }
  // Loads with standard error captured; returns what was said.
  std::string Load() {
    ::testing::internal::CaptureStderr();
    LoadPlayerConfig();
    return ::testing::internal::GetCapturedStderr();
  }
  std::string Controls() const { return Folder + "/controls.conf"; }
  std::string Display() const { return Folder + "/display.conf"; }

  TemporaryFolder Home{"kelvaro-config-test"};
  std::string Folder;
  std::unique_ptr<std::string> OldHome;
};

TEST_F(ConfigFolderTest, TheFolderIsXdgConfigHomeOrDotConfigUnderHome) {
  char folder[ConfigPathCapacity];
  ASSERT_EQ(ConfigFolder(folder, int(sizeof folder)), 0);
  EXPECT_EQ(std::string(folder), Folder);
  setenv("XDG_CONFIG_HOME", "relative/place", 1);  // not absolute: not used
  const char* home = std::getenv("HOME");
  if (home && home[0]) {
    ASSERT_EQ(ConfigFolder(folder, int(sizeof folder)), 0);
    EXPECT_EQ(std::string(folder), std::string(home) + "/.config/kelvaro");
  }
  EXPECT_EQ(ConfigFolder(folder, 4), -1) << "too little room";
}

TEST_F(ConfigFolderTest, AFirstRunMakesTheFolderAndWritesTheDefaultsQuietly) {
  EXPECT_EQ(Load(), "");
  EXPECT_EQ(ReadWhole(Controls()), WrittenControls(Defaults));
  EXPECT_NE(ReadWhole(Display()).find("\nfullscreen = no\n"), std::string::npos);
  EXPECT_EQ(Show(Bindings), Show(Defaults));
  EXPECT_EQ(PlayerConfig.Fullscreen, 0);
  EXPECT_FALSE(fs::exists(Controls() + ".tmp"));
}

TEST_F(ConfigFolderTest, SavedSettingsAreReadBackAtTheNextStart) {
  Load();
  BindKey(Bindings, 1, ActionTurn, KeySpace);
  PlayerConfig.Fullscreen = 1;
  EXPECT_EQ(SaveControls(), 0);
  EXPECT_EQ(SaveDisplay(), 0);
  Bindings = KeyBindings{};
  PlayerConfig = PlayerConfigState{};
  EXPECT_EQ(Load(), "");
  EXPECT_EQ(Show(Bindings), Show(Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyUp})));
  EXPECT_EQ(PlayerConfig.Fullscreen, 1);
}

// A file the game cannot use is renamed to <name>.bad byte for byte, the defaults are used and
// written in its place, and one line says so.
TEST_F(ConfigFolderTest, AnUnusableFileIsKeptAsBadAndTheDefaultsTakeItsPlace) {
  const struct {
    const char* Name;
    std::string Text;
    const char* Why;
  } cases[] = {
      {"binary", std::string("player1.right = D\n\0\0\0garbage", 28), "not a text file"},
      {"large and not text", std::string(ConfigMaxBytes, '\0') + std::string(ConfigMaxBytes, '#'),
       "not a text file (byte 0 is 0x00)"},
      {"mostly faults", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "9 lines cannot be used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    WriteWhole(Controls(), c.Text);
    WriteWhole(Display(), "fullscreen = yes\n");
    BindKey(Bindings, 2, ActionDown, KeyJ);  // whatever was bound before the load goes
    const std::string said = Load();
    EXPECT_EQ(LineCount(said), 1) << said;
    EXPECT_NE(said.find(c.Why), std::string::npos) << said;
    EXPECT_NE(said.find("kept as controls.conf.bad, the default keys are used"), std::string::npos) << said;
    EXPECT_EQ(ReadWhole(Controls() + ".bad"), c.Text);
    EXPECT_EQ(ReadWhole(Controls()), WrittenControls(Defaults));
    EXPECT_EQ(Show(Bindings), Show(Defaults));
    EXPECT_EQ(PlayerConfig.Fullscreen, 1) << "the other file is read as usual";
  }
}

// Each file set aside keeps those set aside before it: the first as .bad, the next as .bad.1 and
// on, five in all; past that the oldest goes and the others move down one name. The one line names
// the file kept.
TEST_F(ConfigFolderTest, AFileSetAsideKeepsTheOnesSetAsideBeforeIt) {
  const std::string bad = "player1.turn = Space\n\x01";  // not text
  const struct {
    const char* Name;
    std::vector<std::string> Before;  // .bad, .bad.1 ...; "" for a name not taken
    const char* KeptAs;
    std::vector<std::string> After;
  } cases[] = {
      {"the first", {}, "controls.conf.bad", {bad}},
      {"the second", {"1"}, "controls.conf.bad.1", {"1", bad}},
      {"the fifth", {"1", "2", "3", "4"}, "controls.conf.bad.4", {"1", "2", "3", "4", bad}},
      {"past five", {"1", "2", "3", "4", "5"}, "controls.conf.bad.4", {"2", "3", "4", "5", bad}},
      {"after a name the player removed", {"1", "", "3"}, "controls.conf.bad.2", {"1", "3", bad}},
  };
  const std::string keptNames[] = {"controls.conf.bad", "controls.conf.bad.1", "controls.conf.bad.2",
                                   "controls.conf.bad.3", "controls.conf.bad.4"};
  auto keptName = [&](size_t slot) { return keptNames[slot]; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    for (size_t slot = 0; slot < c.Before.size(); ++slot)
      if (!c.Before[slot].empty()) WriteWhole(Folder + "/" + keptName(slot), c.Before[slot]);
    WriteWhole(Controls(), bad);
    const std::string said = Load();
    EXPECT_EQ(LineCount(said), 1) << said;
    EXPECT_NE(said.find(std::string("; kept as ") + c.KeptAs + ", the default keys are used"), std::string::npos)
        << said;
    std::map<std::string, std::string> expected, found;
    for (size_t slot = 0; slot < c.After.size(); ++slot) expected[keptName(slot)] = c.After[slot];
    for (const auto& entry : fs::directory_iterator(Folder))
      if (entry.path().filename().string().rfind("controls.conf.bad", 0) == 0)
        found[entry.path().filename().string()] = ReadWhole(entry.path().string());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(ReadWhole(Controls()), WrittenControls(Defaults));
  }
}

// Loads in a row, each finding a file it cannot use: the last five stay, oldest first.
TEST_F(ConfigFolderTest, SevenUnusableFilesInARowLeaveTheLastFive) {
  fs::create_directories(Folder);
  for (int load = 1; load <= 7; ++load) {
    WriteWhole(Controls(), "\x01 file " + std::to_string(load));
    const std::string said = Load();
    const char* keptAs[] = {"", "bad,", "bad.1,", "bad.2,", "bad.3,", "bad.4,", "bad.4,", "bad.4,"};
    EXPECT_NE(said.find(std::string("kept as controls.conf.") + keptAs[load]), std::string::npos)
        << load << ": " << said;
  }
  EXPECT_EQ(ReadWhole(Controls() + ".bad"), "\x01 file 3");
  for (int slot = 1; slot <= 4; ++slot)
    EXPECT_EQ(ReadWhole(Controls() + ".bad." + std::to_string(slot)), "\x01 file " + std::to_string(slot + 3));
  EXPECT_FALSE(fs::exists(Controls() + ".bad.5"));
}

// A valid file is never set aside for its size: what lies within the limit is used, the lines past
// it are named in one line, and the file is left as it is (1 MiB is read no further either).
TEST_F(ConfigFolderTest, AFilePastTheSizeLimitKeepsItsKeysAndIsLeftAsItIs) {
  fs::create_directories(Folder);
  for (const std::string& text : {SpacePastTheLimit, SpacePastTheLimit + std::string(1 << 20, '#')}) {
    SCOPED_TRACE(text.size());
    WriteWhole(Controls(), text);
    Bindings = KeyBindings{};
    const std::string said = Load();
    EXPECT_EQ(LineCount(said), 1) << said;
    EXPECT_NE(said.find("controls.conf lines " + std::to_string(FirstLinePast(text)) +
                        " on: past the first 16384 bytes of the file, not read"),
              std::string::npos)
        << said;
    EXPECT_EQ(Show(Bindings), Show(Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyUp})));
    EXPECT_EQ(ReadWhole(Controls()), text);
    EXPECT_FALSE(fs::exists(Controls() + ".bad"));
  }
}

// A file read in part is used and left as the person wrote it: the lines on standard error point
// at what to mend.
TEST_F(ConfigFolderTest, AFileReadInPartIsLeftAsItIs) {
  fs::create_directories(Folder);
  const std::string text = "player1.turn = Space\nplayer1.left = Nothing\n";
  WriteWhole(Controls(), text);
  const std::string said = Load();
  EXPECT_EQ(LineCount(said), 2) << said;
  EXPECT_EQ(Show(Bindings), Show(Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyUp})));
  EXPECT_EQ(ReadWhole(Controls()), text);
  EXPECT_FALSE(fs::exists(Controls() + ".bad"));
}

// A folder that cannot be made (a file stands in its place) is one line for the whole run; the
// defaults are used and later saves fail quietly.
TEST_F(ConfigFolderTest, AnUnwritableFolderIsOneLineAndTheGamePlaysOn) {
  for (const bool fileInPlace : {true, false}) {
    SCOPED_TRACE(fileInPlace ? "a file in the folder's place" : "a folder under /proc");
    PlayerConfig = PlayerConfigState{};
    if (fileInPlace)
      WriteWhole(Folder, "not a folder");
    else
      setenv("XDG_CONFIG_HOME", "/proc/self", 1);  // no folder can be made there, even by root
    const std::string said = Load();
    EXPECT_EQ(LineCount(said), 1) << said;
    EXPECT_NE(said.find("cannot save the settings (controls.conf)"), std::string::npos) << said;
    EXPECT_EQ(Show(Bindings), Show(Defaults));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SaveControls(), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(ConfigFolderTest, AFileThatCannotBeReadIsOneLineAndLeftAlone) {
  fs::create_directories(Controls());  // a folder by the file's name
  const std::string said = Load();
  EXPECT_EQ(LineCount(said), 1) << said;
  EXPECT_NE(said.find("cannot read " + Controls() + ": Is a directory; the default keys are used"),
            std::string::npos)
      << said;
  EXPECT_TRUE(fs::is_directory(Controls()));
  EXPECT_EQ(Show(Bindings), Show(Defaults));
}

// The old file stays whole when a write fails midway (here the file size limit stops it after 40
// bytes) and no temporary file is left; when the process dies there instead, the old file is still
// whole and the next save goes through.
TEST_F(ConfigFolderTest, AWriteThatFailsOrCrashesMidwayLeavesTheOldFileWhole) {
  Load();
  const std::string old = ReadWhole(Controls());
  const std::string text = WrittenControls(Bound({KeyJ, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyUp}));
  ASSERT_GT(text.size(), 100u);
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "crash" : "failure");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child only: its size limit and its signal stay its own.
      signal(SIGXFSZ, crash ? SIG_DFL : SIG_IGN);
      const rlimit limit = {40, 40}, noCore = {0, 0};
      setrlimit(RLIMIT_FSIZE, &limit);
      setrlimit(RLIMIT_CORE, &noCore);
      char why[512];
      const int result = WriteFileAtomically(Folder.c_str(), "controls.conf", text.data(), int(text.size()), why, int(sizeof why));
      _exit(result == -1 && std::string(why).find("File too large") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (crash) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_FALSE(fs::exists(Controls() + ".tmp"));
    }
    EXPECT_EQ(ReadWhole(Controls()), old);
  }
  EXPECT_EQ(WriteFileAtomically(Folder.c_str(), "controls.conf", text.data(), int(text.size()), nullptr, 0), 0);
  EXPECT_EQ(ReadWhole(Controls()), text);
  EXPECT_FALSE(fs::exists(Controls() + ".tmp"));
}
