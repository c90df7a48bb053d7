// Kit: the random generator and the millisecond clock.
#pragma once
#include "kit/common/mersenne.h"

// Restarts the generator (MT19937 with the 1998 seeding: word 0 is the seed, each next word is
// 69069 times the previous modulo 2^32). A seed always gives the same sequence. Returns 0.
int SeedRandom(int seed);

// A number from 0 to n inclusive: the high 32 bits of r * (n + 1), r the next 32-bit output.
int RandomUpTo(int n);

// Milliseconds since an arbitrary start, monotonic, within 31 bits.
int NowMilliseconds();

// Copies the generator's whole state out, or puts a copied state back, so that a match can start
// again from the state it started from (the state is one of the match's inputs). Both return 0.
// Callers: the match start, which records it, and replays, which restore it.
int SaveRandomState(MersenneState* state);
int LoadRandomState(const MersenneState* state);

// Makes state the generator's own state, carrying on from the state the generator has now: from
// then on every operation above draws from, seeds, saves and loads that very state, so that a
// value holding it (the match world) carries the generator with it. Null gives the generator back
// its own state, carrying on from the state given before. Caller: the match world, at start-up.
void UseRandomState(MersenneState* state);
