// Key hold counters and the three menu latches.
#include <gtest/gtest.h>

#include "input/input.h"
#include "kit/input.h"
#include "tests/support/fresh_program.h"

namespace {
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFreshProgram(); }
};

int LeftActions = 0;
int RightActions = 0;
void CountLeft() { ++LeftActions; }
void CountRight() { ++RightActions; }
}  // namespace

TEST_F(InputTest, HoldCountersCountConsecutiveDownFramesAndOnlyAByteOfOneIsDown) {
  Fake.Keys[KeyW] = 1;
  Fake.Keys[KeyA] = 2;  // any byte other than 1 reads as up
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(RefreshKeyHold(Input.KeyHoldFrames), 0);
  EXPECT_EQ(Input.KeyHoldFrames[KeyW], 3);
  EXPECT_EQ(Input.KeyHoldFrames[KeyA], 0);

  Fake.Keys[KeyW] = 0;
  RefreshKeyHold(Input.KeyHoldFrames);
  EXPECT_EQ(Input.KeyHoldFrames[KeyW], 0);
  Fake.Keys[KeyW] = 1;
  RefreshKeyHold(Input.KeyHoldFrames);
  EXPECT_EQ(Input.KeyHoldFrames[KeyW], 1) << "a new press counts from one again";
}

TEST_F(InputTest, EveryCodeIsTrackedIncludingTheEnds) {
  Fake.Keys[0] = 1;
  Fake.Keys[255] = 1;
  RefreshKeyHold(Input.KeyHoldFrames);
  EXPECT_EQ(Input.KeyHoldFrames[0], 1);
  EXPECT_EQ(Input.KeyHoldFrames[255], 1);
}

TEST_F(InputTest, DecideActsOncePerPressAndReopensOnlyAfterRelease) {
  Fake.Keys[KeyZ] = 1;
  ASSERT_EQ(DecidePressed(), 1);
  Input.DecideLatch = 1;  // the caller's decide action ran
  ReleaseDecideLatch();
  EXPECT_EQ(DecidePressed(), 0) << "a held Z acts once";
  Fake.Keys[KeyZ] = 0;
  ReleaseDecideLatch();
  EXPECT_EQ(Input.DecideLatch, 0);
  Fake.Keys[KeyZ] = 1;
  EXPECT_EQ(DecidePressed(), 1);
}

TEST_F(InputTest, SideKeysActOncePerPressLeftFirstWhenBothGoDown) {
  LeftActions = RightActions = 0;
  Fake.Keys[KeyLeft] = 1;
  Fake.Keys[KeyRight] = 1;
  HandleSideKeys(CountLeft, CountRight);
  EXPECT_EQ(LeftActions, 1);
  EXPECT_EQ(RightActions, 0);

  Fake.Keys[KeyLeft] = 0;  // Right still held: nothing until both are up
  HandleSideKeys(CountLeft, CountRight);
  EXPECT_EQ(RightActions, 0);
  EXPECT_EQ(Input.SideLatch, 1);

  Fake.Keys[KeyRight] = 0;
  HandleSideKeys(CountLeft, CountRight);
  EXPECT_EQ(Input.SideLatch, 0);
  Fake.Keys[KeyRight] = 1;
  HandleSideKeys(CountLeft, CountRight);
  EXPECT_EQ(RightActions, 1);
}

TEST_F(InputTest, LatchesStartClosedOrDisarmed) {
  EXPECT_EQ(Input.CursorLatch, 0) << "a key down at start must not move the cursor";
  EXPECT_EQ(Input.SideLatch, 0);
  EXPECT_EQ(Input.DecideLatch, 0);
}
