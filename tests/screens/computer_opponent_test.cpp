// Playing against the computer from the menus: the title's row for one person, the setup rows
// that choose who plays each side, the demo the title shows when left alone, and a computer's
// match saved and re-played like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/replay.h"
#include "assets/assets.h"
#include "assets/image_rects.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "kit/input.h"
#include "match/recording.h"
#include "match/replay_file.h"
#include "render/label.h"
#include "rules/model.h"
#include "screens/screen_state.h"
#include "tests/support/label_reading.h"
#include "tests/support/match_fixture.h"
#include "tests/support/saved_replays.h"
#include "tests/support/scenario.h"

namespace {
// Frames from the Z that starts a match to the first frame of play.
constexpr int CountdownFrames = 362;
constexpr int DemoIdleFrames = 30 * 60;
}  // namespace

// Down three times and Z twice: a match against the computer at strength 3 on the right, the
// person on the left playing with either key set.
TEST(ComputerOpponent, TheTitlesFourthRowStartsAPersonAgainstTheComputer) {
  for (const int key : {KeyRight, KeyD}) {
    Script script;
    script.TapRepeatedly(KeyDown, 3);
    script.Tap(KeyZ);
    const int start = script.Tap(KeyZ);
    const int play = start + CountdownFrames;
    script.Next = play;
    script.Hold(key, 21);  // shifts in the first frame, then every tenth: three in all
    int computerFrames = 0, columnAfterHold = -1;
    RunScript(script.Holds, play + 1500, [&](int frame) {
      if (frame == play + 22) columnAfterHold = Player(1).PieceColumn;
      if (frame > play && Commands.Player[1] != 0) ++computerFrames;
    });
    EXPECT_EQ(Sides.Kind[0], 0);
    EXPECT_EQ(Sides.Kind[1], 3);
    EXPECT_EQ(App.ScreenState, ScreenMatch);
    EXPECT_EQ(Input.CommandSource[0], CommandFromAnyLocalKeys);
    EXPECT_EQ(Input.CommandSource[1], CommandGivenBefore);
    EXPECT_EQ(columnAfterHold, 3 + 3) << "key " << key;
    EXPECT_GT(computerFrames, 100) << "the computer pressed its own keys";
    EXPECT_GT(LockedBlocks(2), 8) << "and its pieces came to rest";
  }
}

// Rows 8 and 9 go from a person through the computer's five strengths and stop at both ends; the
// label under each shows the choice.
TEST(ComputerOpponent, TheSideRowsChooseAPersonOrAStrengthAndStopAtTheEnds) {
  Script script;
  script.Tap(KeyZ);
  script.TapRepeatedly(KeyDown, 8);
  script.TapRepeatedly(KeyRight, 7);  // past the strongest
  script.TapRepeatedly(KeyLeft, 2);
  script.Tap(KeyDown);
  script.TapRepeatedly(KeyLeft, 2);  // already a person
  script.Tap(KeyRight);
  RunScript(script.Holds, script.Next);
  EXPECT_EQ(Sides.Kind[0], 3);
  EXPECT_EQ(Sides.Kind[1], 1);
  const std::vector<std::string> drawn = DrawsOf(script.Next - 1, "DrawImagePart");
  auto has = [&](const std::string& line) {
    for (const std::string& d : drawn)
      if (d == line) return true;
    return false;
  };
  EXPECT_TRUE(has("DrawImagePart 200 405 0 200 110 20 bgmstring 1 0")) << "CPU 3 on the left";
  EXPECT_TRUE(has("DrawImagePart 430 435 0 160 110 20 bgmstring 1 0")) << "CPU 1 on the right";
}

// Thirty seconds untouched on the title, and two computer players play a match with its music,
// recorded nowhere; any key gives the title back as it was. A key on the title starts the wait
// again.
TEST(ComputerOpponent, TheTitleShowsADemoUntilAKeyIsPressed) {
  ForgetSavedReplays();
  Script untouched;
  const int demoFrame = FirstTitleFrame + DemoIdleFrames;
  const int keyFrame = demoFrame + 2500;
  untouched.Holds.push_back({KeyLeft, keyFrame, keyFrame});
  int demoSeenAt = -1, locked1 = 0, locked2 = 0;
  RunScript(untouched.Holds, keyFrame + 3, [&](int frame) {
    if (demoSeenAt < 0 && Demo.Running) demoSeenAt = frame;
    if (frame == keyFrame) {
      locked1 = LockedBlocks(1);
      locked2 = LockedBlocks(2);
      EXPECT_EQ(App.ScreenState, ScreenMatch);
      EXPECT_EQ(ComputerPlays(1), 1);
      EXPECT_EQ(ComputerPlays(2), 1);
      EXPECT_GT(PlaysOf(Assets.BgmTrack[0]), 0) << "the match music plays";
    }
  });
  EXPECT_EQ(demoSeenAt, demoFrame) << "the demo follows 1800 untouched title frames";
  EXPECT_GT(locked1, 8);
  EXPECT_GT(locked2, 8);
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_EQ(Demo.Running, 0);
  EXPECT_EQ(ComputerPlays(1) + ComputerPlays(2), 0);
  EXPECT_EQ(MatchRecordingEnabled, 1);
  EXPECT_EQ(Menu.MenuCursor, 0) << "the Left that ended the demo moved nothing";
  EXPECT_TRUE(SavedReplays().empty()) << "a demo is not saved";

  // A key now and then keeps the title as it is.
  Script busy;
  busy.Holds.push_back({KeyLeft, FirstTitleFrame + 1000, FirstTitleFrame + 1000});
  RunScript(busy.Holds, demoFrame + 10);
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_EQ(Demo.Running, 0);
}

// The demo's caption stands in the game's label text on a panel, centred at the bottom, in every
// demo frame; the kit's plain text is not used.
TEST(ComputerOpponent, TheDemosCaptionIsLabelTextOnAPanel) {
  const int demoFrame = FirstTitleFrame + DemoIdleFrames;
  RunScript({}, demoFrame + 20);
  for (int frame = demoFrame + 1; frame <= demoFrame + 20; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const std::vector<LabelRun> runs = LabelTextsOf(frame);
    const LabelRun* caption = FindLabelText(runs, "DEMO - press any key");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->Size, LabelSmall);
    const int width = LabelTextWidth(LabelSmall, "DEMO - press any key");
    EXPECT_NEAR(caption->X + width / 2, 320, 1) << "centred";
    EXPECT_LE(caption->Y + LabelTextHeight(LabelSmall), 480);
    EXPECT_TRUE(CallsOf(KitOp::DrawTextFormatted, frame).empty());
    // The panel's four corners from the label sheet, round the caption.
    int corners = 0, left = 640, top = 480, right = 0, bottom = 0;
    for (const KitCall& call : CallsOf(KitOp::DrawImagePart, frame))
      for (const ImageRect& corner : LabelPanelCorners)
        if (call.Args[6] == Assets.ImgBgmString && call.Args[2] == corner.X && call.Args[3] == corner.Y) {
          ++corners;
          left = std::min(left, int(call.Args[0]));
          top = std::min(top, int(call.Args[1]));
          right = std::max(right, int(call.Args[0]) + corner.W);
          bottom = std::max(bottom, int(call.Args[1]) + corner.H);
        }
    EXPECT_EQ(corners, 4);
    EXPECT_LT(left, caption->X);
    EXPECT_GT(right, caption->X + width);
    EXPECT_LT(top, caption->Y);
    EXPECT_GT(bottom, caption->Y + LabelTextHeight(LabelSmall));
  }
}

// The demo's match, once decided, shows its result and then gives the title back by itself.
TEST(ComputerOpponent, ADecidedDemoGoesBackToTheTitle) {
  const int demoFrame = FirstTitleFrame + DemoIdleFrames;
  const int outFrame = demoFrame + CountdownFrames + 100;
  RunScript({}, outFrame + 200, [&](int frame) {
    // As a top-out leaves it: the spawn failed, the finish follows.
    if (frame == outFrame) Player(1).ToppedOut = 1;
    if (frame == outFrame + 170) {
      EXPECT_EQ(App.ScreenState, ScreenMatch) << "the result shows first";
    }
  });
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_EQ(Demo.Running, 0);
}

// A match of two computer players, chosen on the setup rows with the keys, is saved when the
// program ends and re-plays from its file to the same digests.
TEST(ComputerOpponent, AComputersMatchRePlaysFromItsFile) {
  ForgetSavedReplays();
  Script script;
  script.Tap(KeyZ);
  script.TapRepeatedly(KeyRight, 19);  // start level 95: a short match
  script.TapRepeatedly(KeyDown, 8);
  script.TapRepeatedly(KeyRight, 4);
  script.Tap(KeyDown);
  script.TapRepeatedly(KeyRight, 2);
  script.TapRepeatedly(KeyUp, 2);
  const int start = script.Tap(KeyZ);
  int finished = -1;
  RunScript(script.Holds, start + 12000, [&](int frame) {
    if (finished < 0 && (Player(1).ToppedOut || Player(2).ToppedOut)) finished = frame;
  });
  ASSERT_GT(finished, 0) << "someone topped out";
  const std::vector<std::string> saved = SavedReplays();
  ASSERT_EQ(saved.size(), 1u);
  testing::internal::CaptureStdout();
  const int result = CheckReplay(saved[0].c_str());
  const std::string printed = testing::internal::GetCapturedStdout();
  MatchRecordingEnabled = 1;  // the check turned recording off, as a replay does
  EXPECT_EQ(result, 0) << printed;
  ForgetSavedReplays();
}

// After a top-out against the computer the finish menu offers a retry, and the retried match has
// the computer on the same side again; the way back to the title stops it.
TEST(ComputerOpponent, ARetryKeepsTheComputerAndTheTitleStopsIt) {
  Script script;
  script.TapRepeatedly(KeyDown, 3);
  script.Tap(KeyZ);
  const int start = script.Tap(KeyZ);
  const int outFrame = start + CountdownFrames + 50;
  const int menuFrame = outFrame + 185;  // the finish's banners, then its menu
  script.Next = menuFrame;
  const int retry = script.Tap(KeyZ);
  script.Next = retry + 20;
  bool computerAfterRetry = false;
  RunScript(script.Holds, retry + 25, [&](int frame) {
    if (frame == outFrame) Player(1).ToppedOut = 1;  // as a failed spawn leaves it
    if (frame == retry + 10)
      computerAfterRetry = ComputerPlays(2) == 1 && ComputerPlays(1) == 0 &&
                           Input.CommandSource[1] == CommandGivenBefore && Player(1).ToppedOut == 0;
  });
  EXPECT_TRUE(computerAfterRetry);
  EXPECT_EQ(App.ScreenState, ScreenMatch);

  Script leave = script;
  leave.Holds.pop_back();
  leave.Next = menuFrame;
  leave.Tap(KeyDown);
  const int title = leave.Tap(KeyZ);
  RunScript(leave.Holds, title + 3, [&](int frame) {
    if (frame == outFrame) Player(1).ToppedOut = 1;
  });
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_EQ(ComputerPlays(2), 0);
}
