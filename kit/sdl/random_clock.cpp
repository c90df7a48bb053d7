// The SDL backend's random generator (the shared MT19937) and its millisecond clock.
#include "kit/random.h"

#include <ctime>

#include "kit/common/mersenne.h"

namespace {
MersenneState OwnState = [] {
  MersenneState state{};
  MersenneSeed(state, 4357u);  // the generator's classic default until the kit seeds it
  return state;
}();
MersenneState* State = &OwnState;  // the state in use: the kit's own, or the one it was given
}  // namespace

void UseRandomState(MersenneState* state) {
  MersenneState* next = state ? state : &OwnState;
  if (next != State) *next = *State;
  State = next;
}

int SeedRandom(int seed) {
  MersenneSeed(*State, uint32_t(seed));
  return 0;
}

int RandomUpTo(int n) { return MersenneUpTo(*State, n); }

int SaveRandomState(MersenneState* state) {
  if (state) *state = *State;
  return 0;
}

int LoadRandomState(const MersenneState* state) {
  // A state whose index lies outside the table would make the next draw read past it.
  if (state && state->Index >= 0 && state->Index <= 624) *State = *state;
  return 0;
}

int NowMilliseconds() {
  // The monotonic clock counts from system start; the kit's count keeps its low 31 bits.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long millis = (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
  return int(millis & 0x7fffffffLL);
}
