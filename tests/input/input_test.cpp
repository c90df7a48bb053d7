// Key hold counters, the three menu latches and the players' commands.
#include <gtest/gtest.h>

#include "input/input.h"
#include "kit/input.h"
#include "rules/model.h"
#include "tests/support/fresh_program.h"

namespace {
// Checks the input code on fake keys and pads. A test sets bytes in Fake, calls an input function
// once for each frame it stands for, and looks at what that leaves in the globals Input and
// Commands. The fixture starts a fresh program first, so counters and latches do not carry over
// between tests. The latch tests depend on the order of press, action and release, since a latch
// set by one call decides what the next one does.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFreshProgram(); }
};

// These outlive a test, so the test that counts with them sets them to 0 first.
int LeftActions = 0;
int RightActions = 0;
void CountLeft() { ++LeftActions; }
void CountRight() { ++RightActions; }
}  // namespace

TEST_F(InputTest, HoldCountersCountConsecutiveDownFramesAndOnlyAByteOfOneIsDown) {
  Fake.Keys[KeyW] = 1;
  Fake.Keys[KeyA] = 2;  // any byte other than 1 reads as up
  // Each call stands for one frame, so W counts 1, 2, 3 while A stays at 0.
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
  // Z is still down here, so this call has to leave the latch at 1.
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
  // Both keys are new in the same call: left acts and closes the latch, which shuts out right.
  HandleSideKeys(CountLeft, CountRight);
  EXPECT_EQ(LeftActions, 1);
  EXPECT_EQ(RightActions, 0);

  Fake.Keys[KeyLeft] = 0;  // Right still held: nothing until both are up
  HandleSideKeys(CountLeft, CountRight);
  EXPECT_EQ(RightActions, 0);
  EXPECT_EQ(Input.SideLatch, 1);

  Fake.Keys[KeyRight] = 0;
  // With both keys up this call just reopens the latch; Right needs a new press and another call
  // to act.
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

TEST_F(InputTest, EachPlayersCommandComesFromItsKeysAndPadOrIsGivenBeforeTheFrame) {
  struct Case {
    const char* what;
    int keys[4];  // pressed, 0 for none
    int pad1, pad2;
    uint8_t player1, player2;
  };
  const Case cases[] = {
      {"nothing", {0, 0, 0, 0}, 0, 0, 0, 0},
      {"player 1's keys", {KeyD, KeyS, KeyW, 0}, 0, 0,
       uint8_t(CommandRight | CommandDown | CommandTurn), 0},
      {"player 2's arrows", {KeyLeft, KeyUp, 0, 0}, 0, 0, 0, uint8_t(CommandLeft | CommandTurn)},
      {"pads beside keys", {KeyA, 0, 0, 0}, PadRight, PadUp, uint8_t(CommandLeft | CommandRight),
       CommandTurn},
      {"each pad bit its own command", {0, 0, 0, 0}, PadDown, PadLeft, CommandDown, CommandLeft},
      {"menu keys are no commands", {KeyZ, KeyEscape, 0, 0}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh start for each row, or the keys of the row before would still be down.
    StartFreshProgram();
    for (int key : c.keys)
      if (key) Fake.Keys[key] = 1;
    // Pads are numbered from 1, the commands' players from 0: pad 1 ends up in Player[0].
    Fake.Pads[1] = c.pad1;
    Fake.Pads[2] = c.pad2;
    TakePlayerCommands(Commands);
    EXPECT_EQ(Commands.Player[0], c.player1) << c.what;
    EXPECT_EQ(Commands.Player[1], c.player2) << c.what;
  }
  // A command given before the frame (a replay's) is kept; the other player still reads the keys.
  StartFreshProgram();
  // Index 1 is player 2. Its Up key alone would give CommandTurn, so finding CommandDown
  // afterwards shows the given command was neither replaced nor added to.
  Input.CommandSource[1] = CommandGivenBefore;
  Commands.Player[1] = CommandDown;
  Fake.Keys[KeyUp] = 1;
  Fake.Keys[KeyD] = 1;
  TakePlayerCommands(Commands);
  EXPECT_EQ(Commands.Player[0], CommandRight);
  EXPECT_EQ(Commands.Player[1], CommandDown);
}
