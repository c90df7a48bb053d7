// Computer against computer, match after match, with nothing drawn or heard.
#include "app/computer_matches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame_loop.h"
#include "app/number_word.h"
#include "cpu/computer_player.h"
#include "cpu/strength.h"
#include "kit/random.h"
#include "match/recording.h"
#include "match/replay_file.h"
#include "match/world.h"
#include "rules/model.h"
#include "rules/options.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
// The clock values a match's deals read: made from the seed, so the pieces are the seed's alone.
int32_t DealClockValues[DealClockMostReads];

// One SplitMix64 step, all in wrapping unsigned 64-bit arithmetic. Every operation in it can be
// undone, so different inputs always give different results, and inputs that differ by one bit,
// such as two neighbouring match numbers, come out unrelated.
uint64_t Mixed(uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

}  // namespace

// The program reset has to come first: it puts Setup back to its start value and clears the
// computer players, so the attack option, the random seed, the match and the two strengths are all
// put in place after it, in that order.
int PlayComputerMatch(const ComputerMatchesRequest& request, int matchIndex, int strength1,
                      int strength2, int* frames) {
  ResetProgramState();
  MatchRecordingEnabled = 0;
  Setup.AttackOff = request.AttacksOff;
  // The seed fills the upper 32 bits and the match number the lower 32, so no two pairs share a
  // starting value: seed 1 with match 2 gives 0x100000002 before mixing.
  uint64_t state = Mixed(uint64_t(request.Seed) << 32 | uint32_t(matchIndex));
  SeedRandom(int(state & 0x7FFFFFFF));
  // Each clock value is mixed from the one before, so the whole list follows from the seed and the
  // match number. The strengths play no part in it, and the mask keeps 31 bits so that no value is
  // negative.
  for (int32_t& value : DealClockValues) {
    state = Mixed(state);
    value = int32_t(state & 0x7FFFFFFF);
  }
  MatchStart start;
  // Setup is read here with AttackOff already written, so the option reaches the match through
  // this assignment.
  start.Setup = Setup;
  start.ClockMode = DealClockGiven;
  start.ClockValues = DealClockValues;
  start.ClockValueCount = DealClockMostReads;
  SetUpMatch(World, start);
  StartComputerPlayers(strength1, strength2);
  int frame = 0;
  // Nothing is drawn or heard: the kit is never started.
  while (Player(1).ToppedOut == 0 && Player(2).ToppedOut == 0 && frame < ReplayMaxFrames) {
    CommandState commands;
    GiveComputerCommands(commands);
    StepMatch(World, commands);
    ++frame;
  }
  *frames = frame;
  // Equal flags mean that both sides topped out in the same frame or that the frame limit came
  // first, and either way nobody wins. Otherwise the side still standing is the winner, so side 1
  // out returns 2.
  const bool firstOut = Player(1).ToppedOut != 0, secondOut = Player(2).ToppedOut != 0;
  if (firstOut == secondOut) return 0;
  return firstOut ? 2 : 1;
}

int RunComputerMatches(const ComputerMatchesRequest& request) {
  // PlayComputerMatch turns recording off and leaves it off, so the caller's setting is kept here
  // and put back after the last match.
  const int recording = MatchRecordingEnabled;  // computer matches are never saved
  int winsA = 0, winsB = 0;
  for (int match = 0; match < request.Matches; ++match) {
    const bool aLeft = match % 2 == 0;
    int frames = 0;
    const int winner = PlayComputerMatch(request, match, aLeft ? request.StrengthA : request.StrengthB,
                                    aLeft ? request.StrengthB : request.StrengthA, &frames);
    const char* result = "neither wins";
    if (winner != 0) {
      // The winner is a side, not a player. In the second match A plays on the right, so a winner
      // of 2 makes both comparisons false, they agree, and A is credited.
      const bool aWon = (winner == 1) == aLeft;
      result = aWon ? "A wins" : "B wins";
      ++(aWon ? winsA : winsB);
    }
    // The lines and level belong to the match just finished, whose state PlayComputerMatch leaves
    // in place. They must be printed before the next pass resets it.
    std::printf("match %d: %s (A %s), lines %d, level %d, frames %d\n", match + 1, result,
                aLeft ? "left" : "right", Match.MatchLines, Match.MatchLevel, frames);
    std::fflush(stdout);
  }
  std::printf("A %d B %d\n", winsA, winsB);
  MatchRecordingEnabled = recording;
  return 0;
}

// The first two words are the strengths by position; the options follow in any order, and a
// repeated one takes its last value. A refusal can leave the request partly filled, so it is
// usable only after a return of 0.
int ReadComputerMatchesRequest(int count, char** words, ComputerMatchesRequest& request) {
  long value = 0;
  int* const strengths[2] = {&request.StrengthA, &request.StrengthB};
  for (int side = 0; side < 2; ++side) {
    const char* word = side < count ? words[side] : nullptr;
    if (ReadNumberWord(word, StrengthLeast, StrengthMost, &value) != 0) {
      std::fprintf(stderr, "kelvaro: --cpu-versus needs two strengths from %d to %d, got '%s'\n",
                   StrengthLeast, StrengthMost, word ? word : "");
      return -1;
    }
    *strengths[side] = int(value);
  }
  for (int i = 2; i < count; ++i) {
    const char* word = words[i];
    const char* next = i + 1 < count ? words[i + 1] : nullptr;
    if (std::strcmp(word, "--matches") == 0) {
      if (ReadNumberWord(next, 1, ComputerMatchesMost, &value) != 0) {
        std::fprintf(stderr, "kelvaro: --matches needs a count from 1 to %d, got '%s'\n",
                     ComputerMatchesMost, next ? next : "");
        return -1;
      }
      request.Matches = int(value);
      ++i;
    } else if (std::strcmp(word, "--seed") == 0) {
      if (ReadNumberWord(next, 0, 4294967295L, &value) != 0) {
        std::fprintf(stderr, "kelvaro: --seed needs a number from 0 to 4294967295, got '%s'\n",
                     next ? next : "");
        return -1;
      }
      request.Seed = uint32_t(value);
      ++i;
    } else if (std::strcmp(word, "--attacks-off") == 0) {
      request.AttacksOff = 1;
    } else {
      std::fprintf(stderr, "kelvaro: unexpected argument '%s' after --cpu-versus\n", word);
      return -1;
    }
  }
  // A count of 0 can only mean that --matches was not given, since the option itself refuses
  // anything below 1.
  if (request.Matches == 0) {
    std::fprintf(stderr, "kelvaro: --cpu-versus needs --matches N\n");
    return -1;
  }
  return 0;
}
