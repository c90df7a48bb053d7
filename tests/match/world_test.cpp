// The match as a value: a world other than the one on screen is stepped as the one on screen
// would be, and the one on screen is left as it was.
#include "match/world.h"

#include <gtest/gtest.h>

#include "kit/fake/fake_kit.h"
#include "tests/support/match_fixture.h"

namespace {
TEST(MatchWorld, AWorldAsideStepsAsTheMatchOnScreenWouldAndLeavesItAsItWas) {
  StartMatch();
  static MatchWorld aside;
  aside = World;
  const uint64_t onScreen = MatchDigest();
  CommandState commands;
  commands.Player[0] = CommandDown;
  commands.Player[1] = CommandLeft | CommandTurn;
  for (int frame = 0; frame < 200; ++frame) StepMatch(aside, commands);
  EXPECT_EQ(MatchDigest(), onScreen) << "the match on screen did not move";
  EXPECT_NE(WorldDigest(aside), onScreen) << "the world aside did";
  for (int frame = 0; frame < 200; ++frame) StepMatch(World, commands);
  EXPECT_EQ(MatchDigest(), WorldDigest(aside)) << "the same frames, the same match";
  EXPECT_EQ(World.Frame, aside.Frame);
}
}  // namespace
