// Computer matches from the command line: what the words after --cpu-versus may be, and a short
// run's lines, the same for the same seed.
#include "app/computer_matches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/fresh_program.h"

namespace {
// The words are taken by value so that each string owns writable storage for the char* list, in
// the way main's argv is laid out. The pointers end with this call. With no words the count is 0
// and data() may be null.
int Read(std::vector<std::string> words, ComputerMatchesRequest& request) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  return ReadComputerMatchesRequest(int(pointers.size()), pointers.data(), request);
}
}  // namespace

TEST(ComputerMatches, GoodWordsAreRead) {
  ComputerMatchesRequest request;
  // The two strengths go by position and the rest by name. 4294967295 is the largest 32-bit
  // unsigned value, so a signed parse of the seed would not pass.
  ASSERT_EQ(Read({"5", "1", "--matches", "200", "--seed", "4294967295", "--attacks-off"}, request), 0);
  EXPECT_EQ(request.StrengthA, 5);
  EXPECT_EQ(request.StrengthB, 1);
  EXPECT_EQ(request.Matches, 200);
  EXPECT_EQ(request.Seed, 4294967295u);
  EXPECT_EQ(request.AttacksOff, 1);
  ComputerMatchesRequest plain;
  ASSERT_EQ(Read({"2", "3", "--matches", "1"}, plain), 0);
  EXPECT_EQ(plain.Seed, 1u) << "seed 1 unless given";
  EXPECT_EQ(plain.AttacksOff, 0);
}

TEST(ComputerMatches, BadWordsAreRefusedWithOneLine) {
  // Most rows break one rule of a request that is otherwise complete: strengths 0 and 6 fall just
  // outside the range, 1000001 is too many matches, and 4294967296 is one more than 32 bits hold.
  // In the last row only the space after the 3 is wrong.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"3"},
      {"0", "3", "--matches", "2"},
      {"6", "3", "--matches", "2"},
      {"3", "-1", "--matches", "2"},
      {"3", "x", "--matches", "2"},
      {"3", "3"},
      {"3", "3", "--matches"},
      {"3", "3", "--matches", "0"},
      {"3", "3", "--matches", "1000001"},
      {"3", "3", "--matches", "5x"},
      {"3", "3", "--matches", "2", "--seed", "-4"},
      {"3", "3", "--matches", "2", "--seed", "4294967296"},
      {"3", "3", "--matches", "2", "--seed"},
      {"3", "3", "--matches", "2", "--fast"},
      {"3 ", "3", "--matches", "2"},
  };
  for (const std::vector<std::string>& words : bad) {
    ComputerMatchesRequest request;
    testing::internal::CaptureStderr();
    const int result = Read(words, request);
    const std::string said = testing::internal::GetCapturedStderr();
    std::string joined;
    // The brackets make an empty list or a stray space visible in a failure, as in "[3 ][3]".
    for (const std::string& word : words) joined += "[" + word + "]";
    EXPECT_EQ(result, -1) << joined;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << joined << ": " << said;
    // Searching backwards from position 0 can match only at the very start, so 0 means the line
    // has the prefix.
    EXPECT_EQ(said.rfind("kelvaro: ", 0), 0u) << said;
  }
}

TEST(ComputerMatches, ARunPrintsEachMatchAndTheTotalTheSameForTheSameSeed) {
  ComputerMatchesRequest request;
  request.StrengthA = 2;
  request.StrengthB = 1;
  request.Matches = 2;
  request.Seed = 9;
  std::string printed[2];
  for (std::string& run : printed) {
    // Both runs must begin from the same program state, or a difference could come from what the
    // first run left behind.
    ResetEverything();
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunComputerMatches(request), 0);
    run = testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(printed[0], printed[1]);
  // regex_match has to cover the whole output, so an extra line fails too. A plays left in match 1
  // and right in match 2.
  const std::regex shape(
      "match 1: (A wins|B wins|neither wins) \\(A left\\), lines \\d+, level \\d+, frames \\d+\n"
      "match 2: (A wins|B wins|neither wins) \\(A right\\), lines \\d+, level \\d+, frames \\d+\n"
      "A [0-2] B [0-2]\n");
  EXPECT_TRUE(std::regex_match(printed[0], shape)) << printed[0];
  request.Seed = 10;
  ResetEverything();
  testing::internal::CaptureStdout();
  RunComputerMatches(request);
  EXPECT_NE(testing::internal::GetCapturedStdout(), printed[0]) << "another seed, other deals";
}
