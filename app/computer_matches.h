// Matches between two computer players, run without a window or sound as fast as they go: the
// ladder of strengths and the tuning of the weights are measured with them.
#pragma once
#include <cstdint>

struct ComputerMatchesRequest {
  int StrengthA = 0;  // 1..5
  int StrengthB = 0;  // 1..5
  int Matches = 0;    // 1..ComputerMatchesMost
  uint32_t Seed = 1;  // match i deals from seed and i alone, so a run can be repeated
  uint8_t AttacksOff = 0;
};

inline constexpr int ComputerMatchesMost = 1000000;

// Runs the matches, A on the left in even-numbered matches and on the right in odd ones so neither
// gains from its side, and prints one line per match and the total "A <wins> B <wins>". A match
// still running after an hour of match frames counts for neither. Returns 0. Caller: main.
int RunComputerMatches(const ComputerMatchesRequest& request);

// Plays match number matchIndex of the request to its end, strength1 on the left and strength2 on
// the right, and returns the side that won (1 or 2) or 0 for neither; frames gets the match's
// length. The match's state stays in place for the caller to read. Callers: RunComputerMatches
// and the weight tuner.
int PlayComputerMatch(const ComputerMatchesRequest& request, int matchIndex, int strength1,
                      int strength2, int* frames);

// Reads "A B --matches N [--seed S] [--attacks-off]" (the words after --cpu-versus) into request.
// Returns 0, or -1 after one line on standard error saying what is wrong. Caller: main.
int ReadComputerMatchesRequest(int count, char** words, ComputerMatchesRequest& request);
