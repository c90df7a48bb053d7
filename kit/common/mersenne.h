// The MT19937 generator with its 1998 seeding, shared by both kit backends.
#pragma once
#include <cstdint>

struct MersenneState {
  uint32_t Words[624];
  int Index;
};

// Seeds the state: word 0 is the seed, each next word is 69069 times the previous, modulo 2^32.
void MersenneSeed(MersenneState& state, uint32_t seed);

// The next 32-bit output (the 1998 tempering).
uint32_t MersenneNext(MersenneState& state);

// 0..n inclusive: the high 32 bits of next * (n + 1). A negative n gives 0.
int MersenneUpTo(MersenneState& state, int n);
