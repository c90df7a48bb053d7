// The random generator: MT19937 with its 1998 seeding, checked against the standard library's own
// MT19937 recurrence started from the same state, and the RandomUpTo mapping.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "kit/common/mersenne.h"
#include "kit/random.h"

namespace {
// A standard MT19937 engine whose state is the 1998 seeding of seed.
std::mt19937 StandardEngineSeededAs1998(uint32_t seed) {
  std::stringstream state;
  uint32_t word = seed;
  for (int k = 0; k < 624; ++k) {
    state << word << ' ';
    word *= 69069u;
  }
  state << 624;  // the position: the whole state is used up, the next output regenerates it
  std::mt19937 engine;
  state >> engine;
  return engine;
}
}  // namespace

TEST(RandomTest, SeedingFollowsThe1998Routine) {
  MersenneState state{};
  MersenneSeed(state, 4357u);
  EXPECT_EQ(state.Words[0], 4357u);
  EXPECT_EQ(state.Words[1], 69069u * 4357u);
  EXPECT_EQ(state.Words[1], 300933633u);
  uint32_t word = 4357u;
  for (int k = 1; k < 624; ++k) word *= 69069u;
  EXPECT_EQ(state.Words[623], word);
}

TEST(RandomTest, OutputsMatchTheStandardRecurrenceFromThe1998State) {
  const uint32_t seeds[] = {4357u, 0u, 1u, 19650218u, 0xffffffffu};
  for (uint32_t seed : seeds) {
    std::mt19937 reference = StandardEngineSeededAs1998(seed);
    ASSERT_EQ(SeedRandom(int(seed)), 0);
    MersenneState state{};
    MersenneSeed(state, seed);
    for (int i = 0; i < 2000; ++i) {  // more than three regenerations of the state
      uint32_t expected = uint32_t(reference());
      ASSERT_EQ(MersenneNext(state), expected) << "seed " << seed << " output " << i;
    }
  }
  // The standard library's own seeding is a different routine: the sequences part at once.
  MersenneState ours{};
  MersenneSeed(ours, 4357u);
  std::mt19937 standard(4357u);
  EXPECT_NE(MersenneNext(ours), uint32_t(standard()));
}

TEST(RandomTest, RandomUpToTakesTheHighHalfOfTheProduct) {
  const int limits[] = {0, 1, 6, 10, 255, 1000000, 2147483646, 2147483647};
  for (int n : limits) {
    std::mt19937 reference = StandardEngineSeededAs1998(12345u);
    SeedRandom(12345);
    for (int i = 0; i < 700; ++i) {
      uint64_t r = uint32_t(reference());
      int expected = int((r * (uint64_t(n) + 1u)) >> 32);
      int got = RandomUpTo(n);
      ASSERT_EQ(got, expected) << "n " << n << " draw " << i;
      ASSERT_GE(got, 0);
      ASSERT_LE(got, n);
    }
  }
  // The same seed always gives the same sequence.
  SeedRandom(77);
  int first[20];
  for (int& value : first) value = RandomUpTo(6);
  SeedRandom(77);
  for (int value : first) EXPECT_EQ(RandomUpTo(6), value);
}

TEST(RandomTest, MillisecondsAreMonotonicWithin31Bits) {
  int previous = NowMilliseconds();
  for (int i = 0; i < 1000; ++i) {
    int now = NowMilliseconds();
    EXPECT_GE(now, 0);
    EXPECT_GE(now, previous);
    previous = now;
  }
}
