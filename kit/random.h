// Kit: the random generator and the millisecond clock.
#pragma once

// Restarts the generator (MT19937 with the 1998 seeding: word 0 is the seed, each next word is
// 69069 times the previous modulo 2^32). A seed always gives the same sequence. Returns 0.
int SeedRandom(int seed);

// A number from 0 to n inclusive: the high 32 bits of r * (n + 1), r the next 32-bit output.
int RandomUpTo(int n);

// Milliseconds since an arbitrary start, monotonic, within 31 bits.
int NowMilliseconds();
