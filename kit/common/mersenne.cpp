// MT19937 with the 1998 seeding routine (multiplier 69069), as the kit's random operations need it.
#include "kit/common/mersenne.h"

namespace {
// Makes random words in batches of 624: MersenneNext hands them out one by one and calls
// Regenerate when Index reaches the end.
constexpr int kWordCount = 624;
constexpr int kShift = 397;
constexpr uint32_t kMatrixA = 0x9908b0dfu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7fffffffu;

void Regenerate(MersenneState& state) {
  for (int k = 0; k < kWordCount; ++k) {
    // Works in place, so the last word, k = 623, mixes with the already renewed word 0.
    uint32_t y = (state.Words[k] & kUpperMask) | (state.Words[(k + 1) % kWordCount] & kLowerMask);
    state.Words[k] = state.Words[(k + kShift) % kWordCount] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
  }
  state.Index = 0;
}
}  // namespace

void MersenneSeed(MersenneState& state, uint32_t seed) {
  state.Words[0] = seed;
  for (int k = 1; k < kWordCount; ++k) state.Words[k] = 69069u * state.Words[k - 1];
  // Marks the batch as used up, so the first draw regenerates before giving a word.
  state.Index = kWordCount;
}

uint32_t MersenneNext(MersenneState& state) {
  if (state.Index >= kWordCount) Regenerate(state);
  uint32_t y = state.Words[state.Index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

int MersenneUpTo(MersenneState& state, int n) {
  // No word is drawn here, so the sequence does not move.
  if (n < 0) return 0;
  // At most 2^32 - 1 times 2^31, which fits 64 bits. With n = 9, a draw of 0x80000000 gives 5.
  uint64_t product = uint64_t{MersenneNext(state)} * (uint64_t(n) + 1u);
  return int(product >> 32);
}
