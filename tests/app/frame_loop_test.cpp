// The entry point and frame loop over the fake kit: start-up, ways out, end-of-frame work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "rules/model.h"
#include "kit/input.h"
#include "tests/support/fresh_program.h"

namespace {
class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEverything(); }
};

// The kit operations of one frame, with the volume step's calls left out.
std::vector<std::string> FrameOps(int frame) {
  std::vector<std::string> ops;
  for (const KitCall& call : Fake.Trace)
    if (call.Frame == frame && call.Op != KitOp::SetSoundVolume) ops.push_back(KitOpName(call.Op));
  return ops;
}
}  // namespace

TEST_F(FrameLoopTest, StartUpRunsInOrderWithTheCaptionAndBuildsBothFields) {
  Fake.EndAfterFrames = 0;
  EXPECT_EQ(RunKelvaro(), 0);
  ASSERT_GE(Fake.Trace.size(), 5u);
  EXPECT_EQ(Fake.Trace[0].Op, KitOp::SetWindowCaption);
  EXPECT_EQ(Fake.Trace[0].Text, "Kelvaro");
  EXPECT_EQ(Fake.Trace[1].Op, KitOp::SetWindowed);
  EXPECT_EQ(Fake.Trace[1].Args[0], 1);
  EXPECT_EQ(Fake.Trace[2].Op, KitOp::SetKitLog);
  EXPECT_EQ(Fake.Trace[2].Args[0], 0);
  EXPECT_EQ(Fake.Trace[3].Op, KitOp::KitStart);
  EXPECT_EQ(Fake.Trace[4].Op, KitOp::UseBackBuffer);
  EXPECT_EQ(Fake.Trace[4].Args[0], -2);
  EXPECT_EQ(Fake.Trace[5].Op, KitOp::SetWindowIcons);
  EXPECT_EQ(Fake.Trace[5].Args[0], 9) << "the whole icon set, 16 to 256 pixels";
  // Both fields were built: each holds walls, floor and a first piece.
  for (int player = 1; player <= 2; ++player) {
    EXPECT_EQ(Player(player).LockedLayer.Cells[21][5], CellWall);
    EXPECT_EQ(Player(player).LockedLayer.Cells[7][0], CellWall);
  }
}

TEST_F(FrameLoopTest, EscapeInTheFirstFrameEndsBeforeAnyScreenCode) {
  Fake.Keys[KeyEscape] = 1;
  EXPECT_EQ(RunKelvaro(), 0);
  EXPECT_EQ(CallsOf(KitOp::ClearFrame).size(), 1u);
  EXPECT_TRUE(CallsOf(KitOp::LoadImage).empty()) << "the boot screen never ran";
  EXPECT_TRUE(CallsOf(KitOp::LoadSound).empty());
  EXPECT_TRUE(CallsOf(KitOp::PresentFrame).empty());
  EXPECT_EQ(Loading.AssetsLoaded, 0);
  EXPECT_EQ(Fake.KitEndCalls, 1);
}

TEST_F(FrameLoopTest, EscapeHeldForASingleFrameEndsTheProgram) {
  App.ScreenState = 7;
  Fake.BeforeFrame = [](int frame) { Fake.Keys[KeyEscape] = frame == 3 ? 1 : 0; };
  EXPECT_EQ(RunKelvaro(), 0);
  EXPECT_EQ(Fake.Frame, 3);
  EXPECT_EQ(CallsOf(KitOp::PresentFrame).size(), 2u);
}

TEST_F(FrameLoopTest, UnknownScreenFramesOnlyClearRunTheEndOfFrameWorkAndPresent) {
  for (int unknown : {-1, 4, 8, 10, 1000}) {
    ResetEverything();
    App.ScreenState = unknown;
    Fake.EndAfterFrames = 3;
    EXPECT_EQ(RunKelvaro(), 0);
    // The key snapshot, then each player's command from its pad and its four keys; after the
    // messages, the window's mode (F11 switches it there) for the player's saved choice.
    const std::vector<std::string> expected = {
        "ClearFrame", "ReadAllKeys", "ReadPad",      "IsKeyDown",    "IsKeyDown", "IsKeyDown",
        "IsKeyDown",  "ReadPad",     "IsKeyDown",    "IsKeyDown",    "IsKeyDown", "IsKeyDown",
        "PresentFrame", "PumpMessages", "IsFullscreen"};
    EXPECT_EQ(FrameOps(1), expected) << "ScreenState " << unknown;
    EXPECT_EQ(FrameOps(2), expected) << "ScreenState " << unknown;
    // The volume step gives every music and effect handle its value each frame: 15 handles.
    EXPECT_EQ(CallsOf(KitOp::SetSoundVolume, 1).size(), 15u);
  }
}

TEST_F(FrameLoopTest, AnglesAdvanceEveryFrameWithoutWrapping) {
  App.ScreenState = 7;
  Fake.EndAfterFrames = 600;
  Fake.Record = false;
  RunKelvaro();
  EXPECT_NEAR(App.MenuAngle, 600 * 0.001, 1e-9);
  EXPECT_NEAR(App.MatchAngle, 0.1 + 600 * 0.0005, 1e-9);
}

TEST_F(FrameLoopTest, FailingClearFrameEndsNormally) {
  App.ScreenState = 7;
  Fake.FailClearFrameAt = 3;
  EXPECT_EQ(RunKelvaro(), 0);
  EXPECT_EQ(CallsOf(KitOp::PresentFrame).size(), 2u);
  EXPECT_EQ(Fake.KitEndCalls, 1);
}

TEST_F(FrameLoopTest, KitThatCannotStartOrDrawGivesMinusOne) {
  Fake.FailKitStart = true;
  EXPECT_EQ(RunKelvaro(), -1);
  EXPECT_TRUE(CallsOf(KitOp::UseBackBuffer).empty());

  ResetEverything();
  Fake.FailUseBackBuffer = true;
  EXPECT_EQ(RunKelvaro(), -1);
  EXPECT_TRUE(CallsOf(KitOp::ClearFrame).empty());
}

TEST_F(FrameLoopTest, WindowClosedDuringStartUpSkipsTheLoop) {
  Fake.EndAfterFrames = 0;
  EXPECT_EQ(RunKelvaro(), 0);
  EXPECT_TRUE(CallsOf(KitOp::ClearFrame).empty());
  EXPECT_EQ(Fake.KitEndCalls, 1);
}
