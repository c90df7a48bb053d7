// Counts the heap allocations made by the benchmark's own thread while counting is switched on.
#pragma once
#include <cstdint>

struct AllocationCounts {
  uint64_t NewCalls;     // operator new and new[], every form
  uint64_t MallocCalls;  // malloc, calloc and realloc (zero when only operator new is counted)
};

// Switches counting on or off for the calling thread; other threads (the audio mixer) never count.
// Callers: the frame benchmarks, around the frame's own work.
void CountAllocations(bool on);

// The totals counted so far on every thread that counted. Callers: the frame benchmarks.
AllocationCounts CountedAllocations();
