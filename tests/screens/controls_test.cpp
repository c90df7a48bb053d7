// The title's Online and Controls rows, and the controls screen run through the real frame loop:
// rebinding, swapping, Escape while a row waits, the saved file, and the match reading the keys.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "assets/image_rects.h"
#include "config/player_config.h"
#include "input/input.h"
#include "input/key_names.h"
#include "kit/input.h"
#include "rules/model.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "render/label.h"
#include "tests/support/label_reading.h"
#include "tests/support/scenario.h"
#include "tests/support/temporary_folder.h"

namespace {
constexpr int KeySpace = 0x39, KeyJ = 0x24, KeyEnter = 0x1C;
constexpr int CountdownFrames = 362;  // from the Z that starts a match to its first frame of play

// From the title to the controls screen; returns its first frame.
int ScriptToControls(Script& script) {
  script.TapRepeatedly(KeyDown, TitleControlsRow);
  return script.Tap(KeyZ) + 1;
}

// On the controls screen with the cursor on row 0: the row's Z, then the new key, held as long as a
// person's press.
int ScriptRebinding(Script& script, int row, int key) {
  script.TapRepeatedly(KeyDown, row);
  script.Tap(KeyZ);
  return script.Hold(key, 5);
}

std::string ControlsFileText() {
  std::ifstream file(std::string(std::getenv("XDG_CONFIG_HOME")) + "/kelvaro/controls.conf");
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Show(const KeyBindings& bindings) {
  std::string text;
  for (const auto& keys : bindings.Key)
    for (int key : keys) text += std::string(KeyNameOf(key) ? KeyNameOf(key) : "?") + " ";
  return text;
}

KeyBindings Bound(std::initializer_list<int> player1, std::initializer_list<int> player2) {
  KeyBindings bindings;
  std::copy(player1.begin(), player1.end(), bindings.Key[0]);
  std::copy(player2.begin(), player2.end(), bindings.Key[1]);
  return bindings;
}
}  // namespace

TEST(TitleScreen, TheOnlineAndControlsRowsOpenTheirScreens) {
  for (const auto& [row, screen] : {std::pair{TitleOnlineRow, ScreenOnlineMenu}, std::pair{TitleControlsRow, ScreenControls}}) {
    Script script;
    script.TapRepeatedly(KeyDown, row);
    const int decide = script.Tap(KeyZ);
    RunScript(script.Holds, decide);
    EXPECT_EQ(App.ScreenState, screen) << "row " << row;
    EXPECT_EQ(PlaysIn(decide, Assets.SeDecide), 1);
    EXPECT_EQ(Menu.MenuCursor, 0);
  }
}

// Every row in the game's label text, none in the kit's plain text: each player's name in their
// colour, the action beside it and the key in its column, all on the row's cursor line.
TEST(ControlsScreen, ShowsEveryActionWithItsKeyAndTheBackRow) {
  Script script;
  const int first = ScriptToControls(script);
  RunScript(script.Holds, first);
  const std::vector<LabelRun> runs = LabelTextsOf(first);
  // The run at x (or right of it when x is -1) on the row's line, in small text of the colour.
  auto shows = [&](int x, int row, const std::string& text, int ink) {
    const int line = ControlsRowsY + row * ControlsRowSpacing;
    for (const LabelRun& run : runs)
      if (run.Text == text && (x < 0 ? run.X > ControlsNameX && run.X < ControlsKeyX : run.X == x) &&
          run.Size == LabelSmall && run.Ink == ink && run.Y <= line && run.Y > line - 8)
        return true;
    return false;
  };
  const char* keys[8] = {"D", "A", "S", "W", "Right", "Left", "Down", "Up"};
  const char* actions[4] = {"Move right", "Move left", "Move down", "Turn"};
  for (int row = 0; row < 8; ++row) {
    const int player = row / 4 + 1;
    EXPECT_TRUE(shows(ControlsNameX, row, "Player " + std::to_string(player),
                      player == 1 ? LabelInkPlayerOne : LabelInkPlayerTwo)) << row;
    EXPECT_TRUE(shows(-1, row, actions[row % 4], LabelInkWhite)) << row;
    EXPECT_TRUE(shows(ControlsKeyX, row, keys[row], LabelInkWhite)) << row;
  }
  EXPECT_TRUE(shows(ControlsNameX, ControlsBackRow, "Back", LabelInkWhite));
  EXPECT_NE(FindLabelText(runs, "Controls"), nullptr);
  EXPECT_EQ(FindLabelText(runs, "Controls")->Size, LabelLarge);
  EXPECT_TRUE(CallsOf(KitOp::DrawTextFormatted, first).empty()) << "no plain text on the screen";
}

// While a row waits for its key, the key's place blinks "press a key" in gold and the help says
// how to keep the old key.
TEST(ControlsScreen, AWaitingRowBlinksPressAKeyInGold) {
  Script script;
  ScriptToControls(script);
  script.TapRepeatedly(KeyDown, 2);
  const int chosen = script.Tap(KeyZ);
  RunScript(script.Holds, chosen + 40);
  int shownIn = 0, hiddenIn = 0;
  for (int frame = chosen; frame <= chosen + 40; ++frame) {
    const std::vector<LabelRun> runs = LabelTextsOf(frame);
    const LabelRun* prompt = FindLabelText(runs, "press a key");
    if (prompt) {
      ++shownIn;
      EXPECT_EQ(prompt->X, ControlsKeyX);
      EXPECT_EQ(prompt->Ink, LabelInkGold);
      EXPECT_EQ(FindLabelText(runs, "S"), nullptr) << "the old key gives way to the prompt";
    } else {
      ++hiddenIn;
    }
    EXPECT_NE(FindLabelText(runs, "or Escape to keep the old one."), nullptr) << frame;
  }
  EXPECT_GT(shownIn, 10);
  EXPECT_GT(hiddenIn, 10);
}

// Each rebinding through the screen: the chosen action takes the key, an action that held it takes
// the key given up, the file is saved at once, and the key that ended the wait does nothing else
// on the screen (the cursor stays on its row, the screen stays open).
struct RebindCase {
  const char* Name;
  int Row;
  int Key;
  KeyBindings Expected;
};

void PrintTo(const RebindCase& c, std::ostream* out) { *out << c.Name; }

class Rebinding : public ::testing::TestWithParam<RebindCase> {};

TEST_P(Rebinding, TheActionTakesTheKeyAndNoKeyIsShared) {
  const RebindCase& c = GetParam();
  Script script;
  ScriptToControls(script);
  const int pressed = ScriptRebinding(script, c.Row, c.Key);
  RunScript(script.Holds, pressed + 3);
  EXPECT_EQ(Show(Bindings), Show(c.Expected));
  EXPECT_EQ(App.ScreenState, ScreenControls);
  EXPECT_EQ(ControlsScreen.Waiting, -1);
  EXPECT_EQ(Menu.MenuCursor, c.Row);
  EXPECT_EQ(PlaysIn(pressed, Assets.SeDecide), 1);
  KeyBindings saved;
  const std::string text = ControlsFileText();
  EXPECT_EQ(ReadControlsText(text.data(), int(text.size()), "controls.conf", saved, nullptr, 0), ConfigWhole);
  EXPECT_EQ(Show(saved), Show(c.Expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rebinding,
    ::testing::Values(
        RebindCase{"AFreeKey", 3, KeySpace, Bound({KeyD, KeyA, KeyS, KeySpace}, {KeyRight, KeyLeft, KeyDown, KeyUp})},
        RebindCase{"TheOtherPlayersKeyIsSwapped", 0, KeyLeft,
                   Bound({KeyLeft, KeyA, KeyS, KeyW}, {KeyRight, KeyD, KeyDown, KeyUp})},
        RebindCase{"AKeyOfTheSamePlayerIsSwapped", 7, KeyDown,
                   Bound({KeyD, KeyA, KeyS, KeyW}, {KeyRight, KeyLeft, KeyUp, KeyDown})},
        RebindCase{"ItsOwnKeyChangesNothing", 2, KeyS, KeyBindings{}},
        RebindCase{"ZIsBoundNotTakenAsADecide", 1, KeyZ, Bound({KeyD, KeyZ, KeyS, KeyW}, {KeyRight, KeyLeft, KeyDown, KeyUp})},
        RebindCase{"UpIsBoundWithoutMovingTheCursor", 5, KeyUp,
                   Bound({KeyD, KeyA, KeyS, KeyW}, {KeyRight, KeyUp, KeyDown, KeyLeft})}),
    [](const auto& info) { return std::string(info.param.Name); });

// A key without a name (F11 is the kit's fullscreen switch) and a pad do not end the wait.
TEST(ControlsScreen, KeysThatCannotBeBoundAreIgnoredWhileARowWaits) {
  Script script;
  ScriptToControls(script);
  script.Tap(KeyZ);
  script.Tap(0x57);  // F11
  script.Wait(1);
  const int pad = script.Next;
  script.Wait(2);
  const int bound = script.Tap(KeyJ);
  bool waitedThroughThem = false;
  RunScript(script.Holds, bound + 1, [&](int frame) {
    Fake.Pads[1] = frame == pad ? PadUp | PadRight | 16 : 0;
    if (frame == bound) waitedThroughThem = ControlsScreen.Waiting == 0;
  });
  EXPECT_TRUE(waitedThroughThem);
  EXPECT_EQ(Bindings.Key[0][ActionRight], KeyJ);
}

// Escape while a row waits keeps the old key and leaves the game running, however long it is
// held; once let go, Escape ends the game from the controls screen as from any other.
TEST(ControlsScreen, EscapeWhileARowWaitsCancelsAndDoesNotEndTheGame) {
  Script script;
  ScriptToControls(script);
  script.Tap(KeyDown);
  const int chosen = script.Tap(KeyZ);
  const int escape = script.Hold(KeyEscape, 20);
  script.Wait(5);
  const int ending = script.Tap(KeyEscape);
  int waitingBefore = -2, waitingAfter = -2, screenAfter = -1;
  RunScript(script.Holds, ending + 30, [&](int frame) {
    if (frame == escape) waitingBefore = ControlsScreen.Waiting;
    if (frame == ending) {
      waitingAfter = ControlsScreen.Waiting;
      screenAfter = App.ScreenState;
    }
  });
  EXPECT_GT(escape, chosen);
  EXPECT_EQ(waitingBefore, 1);
  EXPECT_EQ(waitingAfter, -1);
  EXPECT_EQ(screenAfter, ScreenControls);
  EXPECT_EQ(Fake.Frame, ending) << "the game went on through the held Escape and ended at the next";
  EXPECT_EQ(Show(Bindings), Show(KeyBindings{}));
  EXPECT_EQ(PlaysIn(escape, Assets.SeCursor), 1);
}

// Player 1's turn moved to Space on the controls screen, back to the title, then a match: Space
// turns player 1's piece and W no longer does.
TEST(ControlsScreen, TheMatchReadsTheNewKeys) {
  Script script;
  ScriptToControls(script);
  ScriptRebinding(script, ActionTurn, KeySpace);
  script.TapRepeatedly(KeyDown, ControlsBackRow - ActionTurn);
  script.Tap(KeyZ);  // back to the title, its first row
  script.Tap(KeyZ);  // the setup
  script.TapRepeatedly(KeyDown, SetupStartRow);
  const int start = script.Tap(KeyZ);
  script.Next = start + CountdownFrames;
  const int space = script.Tap(KeySpace);
  const int w = script.Tap(KeyW);
  uint8_t onSpace = 0, onW = 0xff;
  RunScript(script.Holds, w + 2, [&](int frame) {
    if (frame == space + 1) onSpace = Commands.Player[0];  // as the frame before left them
    if (frame == w + 1) onW = Commands.Player[0];
  });
  EXPECT_EQ(App.ScreenState, ScreenMatch);
  EXPECT_EQ(onSpace, CommandTurn);
  EXPECT_EQ(onW, 0);
}

// The keys a person wrote in controls.conf hold from the first frame.
TEST(ControlsScreen, TheKeysInTheConfigFileHoldFromTheStart) {
  TemporaryFolder home("kelvaro-config-start");
  std::unique_ptr<std::string> old;
  if (const char* value = std::getenv("XDG_CONFIG_HOME")) old = std::make_unique<std::string>(value);
  setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  std::filesystem::create_directories(home.Path() + "/kelvaro");
  std::ofstream(home.Path() + "/kelvaro/controls.conf") << "player2.turn = Enter\nplayer2.left = keypad4\n";
  RunScript({}, 3);
  const KeyBindings loaded = Bindings;
  if (old)
    setenv("XDG_CONFIG_HOME", old->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Show(loaded), Show(Bound({KeyD, KeyA, KeyS, KeyW}, {KeyRight, 0x4B, KeyDown, KeyEnter})));
}
