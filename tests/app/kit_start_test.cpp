// The recording kit's start, where the game's tests rely on it agreeing with the SDL kit: a second
// start while the kit runs is no second copy and leaves the running kit as it is.
#include <gtest/gtest.h>

#include "kit/random.h"
#include "kit/window.h"
#include "tests/support/fresh_program.h"

TEST(FakeKitStartTest, ASecondStartWhileRunningReturnsZeroAndChangesNothing) {
  // The random sequence of one start, as the reference.
  ResetEverything();
  ASSERT_EQ(KitStart(), 0);
  int expected[4];
  for (int& value : expected) value = RandomUpTo(1000000);

  ResetEverything();
  ASSERT_EQ(KitStart(), 0);
  int first = RandomUpTo(1000000);
  Fake.ClockMs += 12345;  // a reseed would now start another sequence
  EXPECT_EQ(KitStart(), 0) << "the running kit is not another copy";
  EXPECT_EQ(first, expected[0]);
  for (int k = 1; k < 4; ++k)
    EXPECT_EQ(RandomUpTo(1000000), expected[k]) << "the random sequence goes on unseeded, draw " << k;
  EXPECT_EQ(UseBackBuffer(BackBuffer), 0) << "the kit still runs";
  EXPECT_EQ(ClearFrame(), 0);
  EXPECT_EQ(KitEnd(), 0) << "one end ends it";
  EXPECT_EQ(ClearFrame(), -1);
  EXPECT_EQ(KitEnd(), -1);
}
