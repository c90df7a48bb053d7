// The match setup screen: its drawing, the seven options, the decide and the two-column cursor.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <random>
#include <set>
#include <tuple>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "input/input.h"
#include "kit/input.h"
#include "rules/model.h"
#include "rules/options.h"
#include "screens/screen_state.h"
#include "tests/support/scenario.h"

namespace {
// Title, Z: the setup screen runs from the returned frame on, cursor on row 0.
int ScriptToSetup(Script& script) { return script.Tap(KeyZ) + 1; }

// Expected rotation of the preview on a frame, in the four decimals of the draw log: it starts at
// 0 on frame 1 and grows by 0.001 a frame, so frame 5 gives "0.0040".
std::string Angle(int frame) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", 0.001 * (frame - 1));
  return text;
}

// Expected draw line of an option's on/off label. Both labels are 40 by 20 parts of the same
// picture: on is cut from source y 0, off from source y 20.
std::string Label(int x, int y, bool on) {
  return "DrawImagePart " + std::to_string(x) + " " + std::to_string(y) + (on ? " 0 0" : " 0 20") +
         " 40 20 bgmstring 1 0";
}

// Matches whole lines and ignores their place in the list, so a test using this says that
// something was drawn, not in which order.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}
}  // namespace

TEST(SetupScreen, DrawsPreviewVeilHeaderPanelValuesLabelsHelpAndCursorInOrder) {
  Script script;
  const int frame = ScriptToSetup(script) + 1;
  RunScript(script.Holds, frame);
  const std::vector<std::string> expected = {
      "SetBlend 1 255",
      "DrawImageRotated 320 240 1.0 " + Angle(frame) + " bg01 0 0",
      "SetBlend 1 128",
      "DrawRectangle 0 0 640 480 000000 1",
      "DrawImagePart 70 8 0 496 500 132 extion 1 0",
      "SetBlend 2 200",
      "DrawImage 0 140 settingI 1",
      Label(490, 255, false),  // no start rows: the off label stands in for the number
      "DrawImage 270 165 digit0 1",
      "DrawImage 230 225 digit0 1",
      "DrawImagePart 260 285 0 40 110 20 bgmstring 1 0",
      Label(520, 195, false),
      Label(480, 315, false),
      Label(270, 345, false),
      "DrawImagePart 200 405 0 140 110 20 bgmstring 1 0",  // both sides a person
      "DrawImagePart 430 435 0 140 110 20 bgmstring 1 0",
      "DrawImagePart 137 24 0 0 366 100 extion 1 0",
      "DrawImagePart 40 164 0 256 16 16 SG 1 0",
  };
  // Compares the complete list, so an extra, missing or reordered draw fails. The order is what
  // layers the screen: the veil has to follow the preview, and the cursor comes last.
  EXPECT_EQ(DrawsOf(frame), expected);
}

// The limit at 99 shifts the steps: the way up passes 5, 10 to 95, while the way down from 99
// passes 94, 89 to 4. The last step at each end is shorter than five, 95 to 99 and 4 to 0.
TEST(SetupScreen, StartLevelStepsByFiveUpToNinetyNineAndBackDownToZero) {
  Script script;
  ScriptToSetup(script);
  std::vector<int> presses;
  std::vector<int> expected;
  for (int level = 5; level <= 95; level += 5) {
    presses.push_back(script.Tap(KeyRight));
    expected.push_back(level);
  }
  // The second press at 99 shows that the level holds there and does not wrap to 0.
  for (int level : {99, 99}) {
    presses.push_back(script.Tap(KeyRight));
    expected.push_back(level);
  }
  for (int level = 94; level >= 4; level -= 5) {
    presses.push_back(script.Tap(KeyLeft));
    expected.push_back(level);
  }
  for (int level : {0, 0}) {
    presses.push_back(script.Tap(KeyLeft));
    expected.push_back(level);
  }
  std::vector<int> seen;
  // Each level is read on the frame after its press. Frames rise in the order of the presses, so
  // seen lines up with expected entry by entry.
  RunScript(script.Holds, script.Next, [&](int frame) {
    for (int press : presses)
      if (frame == press + 1) seen.push_back(::Setup.StartLevel);
  });
  EXPECT_EQ(seen, expected);
  // 99 is drawn as two digits from x 270.
  const int at99 = presses[19];
  // Presses 0 to 18 reach 5 to 95, so press 19 is the first to give 99. The digits stand 10 pixels
  // apart, the tens at x 270 and the ones at x 280.
  EXPECT_TRUE(Contains(DrawsOf(at99 + 1), "DrawImage 270 165 digit9 1"));
  EXPECT_TRUE(Contains(DrawsOf(at99 + 1), "DrawImage 280 165 digit9 1"));
}

TEST(SetupScreen, StartRowsShowTheirNumberInPlaceOfTheOffLabelUpToThirteen) {
  Script script;
  ScriptToSetup(script);
  script.TapRepeatedly(KeyDown, 3);
  const int first = script.Tap(KeyRight);
  // Together with the first press this makes fourteen, one more than the limit, so the last press
  // must leave 13 as it was.
  const int fourteenth = script.TapRepeatedly(KeyRight, 13);
  // Twelve steps back from 13 reach 1, the lowest count that still has its flag set.
  const int downToOne = script.TapRepeatedly(KeyLeft, 12);
  const int downToZero = script.Tap(KeyLeft);
  std::vector<std::pair<int, int>> rows;  // StartRows, StartRowsOn after the press
  RunScript(script.Holds, script.Next, [&](int frame) {
    for (int press : {first, fourteenth, downToOne, downToZero})
      if (frame == press + 1) rows.push_back({::Setup.StartRows, ::Setup.StartRowsOn});
  });
  // The flag follows the count: it is 1 from the first row on and falls back to 0 with the count,
  // so {0, 1} must not appear after the last Left.
  EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{1, 1}, {13, 1}, {1, 1}, {0, 0}}));

  const std::vector<std::string> withOne = DrawsOf(first + 1);
  EXPECT_TRUE(Contains(withOne, "DrawImage 490 255 digit1 1"));
  EXPECT_FALSE(Contains(withOne, Label(490, 255, false)));
  const std::vector<std::string> withThirteen = DrawsOf(fourteenth + 1);
  EXPECT_TRUE(Contains(withThirteen, "DrawImage 490 255 digit1 1"));
  EXPECT_TRUE(Contains(withThirteen, "DrawImage 500 255 digit3 1"));
  const std::vector<std::string> off = DrawsOf(downToZero + 1);
  EXPECT_TRUE(Contains(off, Label(490, 255, false)));
  // Filters by the start of the line, without naming a digit, so no number of whatever value may
  // be drawn under the off label.
  EXPECT_EQ(DrawsOf(downToZero + 1, "DrawImage 490 255").size(), 0u);
}

// One run of key presses and the three switches it must end with. The switches are int because
// they are compared with the setup's fields; Label takes them as on or off.
struct ToggleCase {
  const char* Name;
  std::vector<std::pair<int, int>> Presses;  // (row, key) in order; the cursor walks there by Down/Up
  int HideNext, AttackOff, DoubleAttack;
};

// Names the case in failure messages.
void PrintTo(const ToggleCase& c, std::ostream* out) { *out << c.Name; }

class SetupToggles : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(SetupToggles, SwitchAsPressedAndAttackRulesExcludeEachOther) {
  const ToggleCase& c = GetParam();
  Script script;
  ScriptToSetup(script);
  // The test's own copy of the cursor row. It has to start at 0, where the setup screen puts the
  // cursor, or the walks below would press on the wrong rows.
  int row = 0;
  // Walks from the row of the last press, not from the top: for rows 6 then 5 that is six Downs,
  // the key, one Up, the key.
  for (auto [target, key] : c.Presses) {
    for (; row < target; ++row) script.Tap(KeyDown);
    for (; row > target; --row) script.Tap(KeyUp);
    script.Tap(key);
  }
  RunScript(script.Holds, script.Next);
  EXPECT_EQ(::Setup.HideNext, c.HideNext);
  EXPECT_EQ(::Setup.AttackOff, c.AttackOff);
  EXPECT_EQ(::Setup.DoubleAttack, c.DoubleAttack);
  const std::vector<std::string> drawn = DrawsOf(script.Next);
  // Checks the drawn labels besides the stored values, so a switch that changes without its label
  // following fails here.
  EXPECT_TRUE(Contains(drawn, Label(520, 195, c.HideNext)));
  EXPECT_TRUE(Contains(drawn, Label(480, 315, c.AttackOff)));
  EXPECT_TRUE(Contains(drawn, Label(270, 345, c.DoubleAttack)));
}

// Switching on either attack rule clears the other, tried in both orders. Left clears its own row
// and does not bring the other rule back; on a row that is already off it leaves the other rule
// on.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupToggles,
    ::testing::Values(
        ToggleCase{"HideNextOn", {{1, KeyRight}}, 1, 0, 0},
        ToggleCase{"HideNextOnThenOff", {{1, KeyRight}, {1, KeyLeft}}, 0, 0, 0},
        ToggleCase{"AttackOffOn", {{5, KeyRight}}, 0, 1, 0},
        ToggleCase{"DoubleAttackSwitchesAttackOffOff", {{5, KeyRight}, {6, KeyRight}}, 0, 0, 1},
        ToggleCase{"AttackOffSwitchesDoubleAttackOff", {{6, KeyRight}, {5, KeyRight}}, 0, 1, 0},
        ToggleCase{"LeftOnDoubleAttackLeavesBothOff", {{5, KeyRight}, {6, KeyRight}, {6, KeyLeft}},
                   0, 0, 0},
        ToggleCase{"LeftOnAttackOffTouchesOnlyItsRow", {{6, KeyRight}, {5, KeyLeft}}, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SetupScreen, BackgroundAndTrackStopAtTheirEndsAndThePreviewFollows) {
  Script script;
  ScriptToSetup(script);
  script.TapRepeatedly(KeyDown, 2);
  const int firstRight = script.Tap(KeyRight);
  script.TapRepeatedly(KeyRight, 25);
  script.TapRepeatedly(KeyDown, 2);
  script.TapRepeatedly(KeyRight, 6);
  const int end = script.Next;
  RunScript(script.Holds, end);
  // Twenty-six Rights on row 2 and six on row 4 go past both ends, so neither index may wrap to 0.
  EXPECT_EQ(::Setup.BackgroundIndex, 19);
  EXPECT_EQ(::Setup.BgmIndex, 4);
  // The preview shows the new background from the frame after the press.
  EXPECT_EQ(DrawsOf(firstRight + 1, "DrawImageRotated")[0],
            "DrawImageRotated 320 240 1.0 " + Angle(firstRight + 1) + " bg02 0 0");
  const std::vector<std::string> drawn = DrawsOf(end);
  // Picture names count from 1 and the index from 0, so index 19 shows bg20 while the number drawn
  // on the panel stays 19.
  EXPECT_EQ(DrawsOf(end, "DrawImageRotated")[0],
            "DrawImageRotated 320 240 1.0 " + Angle(end) + " bg20 0 0");
  EXPECT_TRUE(Contains(drawn, "DrawImage 230 225 digit1 1"));
  EXPECT_TRUE(Contains(drawn, "DrawImage 240 225 digit9 1"));
  // Track names lie 20 pixels apart in the picture, starting at source y 40: track 4 is cut from
  // 40 + 4 * 20 = 120.
  EXPECT_TRUE(Contains(drawn, "DrawImagePart 260 285 0 120 110 20 bgmstring 1 0"));
}

// Left at the low end must hold too, not jump to the last background or track; the preview
// therefore keeps bg01.
TEST(SetupScreen, BackgroundAndTrackStayAtZeroOnLeft) {
  Script script;
  ScriptToSetup(script);
  script.TapRepeatedly(KeyDown, 2);
  const int left = script.Tap(KeyLeft);
  script.TapRepeatedly(KeyDown, 2);
  script.Tap(KeyLeft);
  const int end = script.Next;
  RunScript(script.Holds, end);
  EXPECT_EQ(::Setup.BackgroundIndex, 0);
  EXPECT_EQ(::Setup.BgmIndex, 0);
  EXPECT_EQ(DrawsOf(left + 1, "DrawImageRotated")[0],
            "DrawImageRotated 320 240 1.0 " + Angle(left + 1) + " bg01 0 0");
  const std::vector<std::string> drawn = DrawsOf(end);
  EXPECT_TRUE(Contains(drawn, "DrawImage 230 225 digit0 1"));
  EXPECT_TRUE(Contains(drawn, "DrawImagePart 260 285 0 40 110 20 bgmstring 1 0"));
}

TEST(SetupScreen, CursorAlternatesBetweenTwoColumnsWithEachRowsHelpPicture) {
  // X and Y are the cursor's place on that row. Help is the middle of a draw line: where the
  // picture goes, then the source corner and size cut from it.
  struct Row {
    int X, Y;
    const char* Help;
  };
  // The rows are 30 pixels apart from y 164, with even rows at x 40 and odd rows at x 272.
  const Row rows[10] = {
      {40, 164, "137 24 0 0 366 100"},  {272, 194, "87 44 0 103 466 60"},
      {40, 224, "135 43 0 169 370 62"}, {272, 254, "135 27 0 235 370 94"},
      {40, 284, "156 42 0 333 308 64"}, {272, 314, "144 58 0 400 352 32"},
      {40, 344, "128 42 0 432 384 64"}, {272, 374, "185 57 320 333 270 34"},
      {40, 404, "110 42 0 630 420 64"}, {272, 434, "110 42 0 698 420 64"},
  };
  Script script;
  ScriptToSetup(script);
  std::vector<int> shownAt;
  for (int r = 0; r < 10; ++r) {
    // Next is taken before the tap, so it is the frame of the Down press itself: the help is still
    // that of row r while the cursor's y has already moved on.
    shownAt.push_back(script.Next);
    script.Tap(KeyDown);
  }
  RunScript(script.Holds, script.Next);
  for (int r = 0; r < 10; ++r) {
    const std::vector<std::string> drawn = DrawsOf(shownAt[r]);
    EXPECT_TRUE(Contains(drawn, "DrawImagePart " + std::string(rows[r].Help) + " extion 1 0"))
        << "row " << r;
    // The press frame still takes the column of the row it starts from.
    const int nextY = r < 9 ? rows[r].Y + 30 : rows[r].Y;
    // Row 0 is expected at x 40 and y 194, its own column with the height of row 1. On row 9 Down
    // has nowhere to go, so y stays 434.
    EXPECT_EQ(drawn.back(), "DrawImagePart " + std::to_string(rows[r].X) + " " +
                                std::to_string(nextY) + " 0 256 16 16 SG 1 0")
        << "row " << r;
  }
  // The tenth Down was pressed on the last row and must not wrap to row 0.
  EXPECT_EQ(Menu.MenuCursor, 9);
}

TEST(SetupScreen, DecideOnAnOptionRowPlaysTheSoundAndSendsTheCursorHome) {
  // Row 7 is left out because deciding there starts the match, which has its own test.
  for (int row : {0, 1, 2, 3, 4, 5, 6, 8, 9}) {
    Script script;
    ScriptToSetup(script);
    script.TapRepeatedly(KeyDown, row);
    const int decide = script.Tap(KeyZ);
    // Runs one frame past the press: the sound is counted on the press frame, and the cursor is
    // seen drawn at home on the next.
    RunScript(script.Holds, decide + 1);
    EXPECT_EQ(App.ScreenState, ScreenSetup) << "row " << row;
    EXPECT_EQ(Menu.MenuCursor, 0) << "row " << row;
    EXPECT_EQ(PlaysIn(decide, Assets.SeDecide), 1) << "row " << row;
    EXPECT_EQ(DrawsOf(decide + 1).back(), "DrawImagePart 40 164 0 256 16 16 SG 1 0");
  }
}

TEST(SetupScreen, LeftAndRightOnTheStartRowChangeNothing) {
  Script script;
  ScriptToSetup(script);
  script.TapRepeatedly(KeyDown, 7);
  script.Tap(KeyRight);
  script.Tap(KeyLeft);
  script.Tap({KeyLeft, KeyRight});
  RunScript(script.Holds, script.Next);
  // A default setup is the expected value, since no option was touched on the way to row 7.
  const SetupState start{};
  EXPECT_EQ(::Setup.StartLevel, start.StartLevel);
  EXPECT_EQ(::Setup.HideNext, start.HideNext);
  EXPECT_EQ(::Setup.BackgroundIndex, start.BackgroundIndex);
  EXPECT_EQ(::Setup.StartRows, start.StartRows);
  EXPECT_EQ(::Setup.StartRowsOn, start.StartRowsOn);
  EXPECT_EQ(::Setup.BgmIndex, start.BgmIndex);
  EXPECT_EQ(::Setup.AttackOff, start.AttackOff);
  EXPECT_EQ(::Setup.DoubleAttack, start.DoubleAttack);
  EXPECT_EQ(App.ScreenState, ScreenSetup);
}

TEST(SetupScreen, LeftAndRightTogetherActAsLeftOnly) {
  Script script;
  ScriptToSetup(script);
  script.TapRepeatedly(KeyRight, 3);  // 15
  // From 15, Left alone gives 10. Acting on both keys would cancel out at 15, and Right alone
  // would give 20.
  script.Tap({KeyLeft, KeyRight});
  RunScript(script.Holds, script.Next);
  EXPECT_EQ(::Setup.StartLevel, 10);
}

TEST(SetupScreen, DecideOnTheStartRowResetsTheMatchAndOpensTheMatchScreen) {
  Script script;
  ScriptToSetup(script);
  script.TapRepeatedly(KeyRight, 4);  // start level 20
  script.TapRepeatedly(KeyDown, 7);
  const int decide = script.Tap(KeyZ);
  // Stops on the press frame, so the screen change and the whole reset below must happen within
  // that one frame.
  RunScript(script.Holds, decide);
  EXPECT_EQ(App.ScreenState, ScreenMatch);
  EXPECT_EQ(PlaysIn(decide, Assets.SeDecide), 1);
  EXPECT_EQ(Match.MatchLines, 100);
  EXPECT_EQ(MatchScreen.TrackLoaded, 0);
  EXPECT_EQ(Menu.MenuCursor, 0);
  EXPECT_EQ(Input.DecideLatch, 1);
  EXPECT_EQ(Match.CountdownFrames, 300.0);
  EXPECT_EQ(Player(1).PieceRow, 0);
  EXPECT_EQ(Player(2).PieceColumn, 3);
}

// Whatever Left and Right do to the seven options, the screen holds only setups that SetupValid
// takes, so the replay file and the online packets never refuse one a player chose. Each option is
// pushed past both its ends, then presses land on random rows.
TEST(SetupScreen, EveryPressLeavesASetupEveryReaderTakes) {
  Script script;
  ScriptToSetup(script);
  int row = 0;
  // Carries row from call to call, so a press can go to whichever row is wanted without returning
  // to the top.
  auto pressOn = [&](int target, int key) {
    for (; row < target; ++row) script.Tap(KeyDown);
    for (; row > target; --row) script.Tap(KeyUp);
    script.Tap(key);
  };
  for (int option = 0; option < 7; ++option) {
    // The longest option, the start level, needs 20 presses from end to end, so 22 push each
    // option past its limit.
    for (int press = 0; press < 22; ++press) pressOn(option, KeyRight);
    for (int press = 0; press < 22; ++press) pressOn(option, KeyLeft);
  }
  // The fixed seed lets a build repeat the same walk on each run. The remainder by 7 keeps the
  // presses on rows 0 to 6, the options.
  std::mt19937 random(11);
  for (int press = 0; press < 300; ++press) pressOn(int(random() % 7), random() % 2 ? KeyRight : KeyLeft);

  int refused = 0;
  std::string firstWhy;
  std::set<std::tuple<int, int, int, int>> seen;  // start rows and their flag, the two attack options
  // Checks the setup on each frame of the run, so a state that is refused for a moment and then
  // corrected still counts.
  RunScript(script.Holds, script.Next, [&](int frame) {
    char why[128];
    // The count grows only when SetupValid refuses, and the old count of 0 marks the first
    // refusal, whose frame and reason are kept for the failure message.
    if (!SetupValid(::Setup, why, int(sizeof why)) && refused++ == 0) firstWhy = std::to_string(frame) + ": " + why;
    seen.insert({::Setup.StartRows, ::Setup.StartRowsOn, ::Setup.AttackOff, ::Setup.DoubleAttack});
  });
  EXPECT_EQ(refused, 0) << firstWhy;
  // The walk went where a fault could be: no start rows and the most, each attack option on.
  EXPECT_TRUE(seen.count({0, 0, 0, 0}) && seen.count({13, 1, 0, 0}));
  // Without these a walk that missed the edge states would pass with no refusals. Both are
  // reachable with no start rows because row 3 was pushed back to zero before rows 5 and 6.
  EXPECT_TRUE(seen.count({0, 0, 1, 0}) && seen.count({0, 0, 0, 1}));
}
