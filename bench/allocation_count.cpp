// Replaces the global operator new and delete, and wraps glibc's malloc, to count allocations made
// during the frames the benchmark times.
#include "bench/allocation_count.h"

#include <cstdlib>
#include <new>

namespace {
// Counts heap allocations by standing in for the global operator new and, unless
// KELVARO_COUNT_NEW_ONLY is defined, for malloc, calloc and realloc. The switch belongs to each
// thread, while the two totals are shared and never reset, so a caller takes CountedAllocations
// before and after and subtracts. With malloc wrapped, a plain new adds to both totals, because it
// gets its block from malloc; an aligned new adds to NewCalls alone, as aligned_alloc is not
// wrapped.
thread_local bool CountingHere = false;
uint64_t NewCalls = 0;
uint64_t MallocCalls = 0;

void* AllocateOrThrow(std::size_t size) {
  if (CountingHere) ++NewCalls;
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (CountingHere) ++NewCalls;
  std::size_t align = static_cast<std::size_t>(alignment);
  // Rounds up to a multiple of the alignment for aligned_alloc: 40 bytes at 32 become 71 / 32 * 32
  // = 64. Size 0 stays 0, and the next line then asks for one full alignment unit.
  std::size_t rounded = (size + align - 1) / align * align;
  void* block = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  if (!block) throw std::bad_alloc();
  return block;
}
}  // namespace

void CountAllocations(bool on) { CountingHere = on; }

AllocationCounts CountedAllocations() { return AllocationCounts{NewCalls, MallocCalls}; }

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
// Does not go through AllocateOrThrow: an exception leaving a noexcept function ends the program,
// and callers of this form expect null on failure.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (CountingHere) ++NewCalls;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (CountingHere) ++NewCalls;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
// Blocks from malloc and aligned_alloc are both released with free, so all the delete forms are
// alike.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

#ifndef KELVARO_COUNT_NEW_ONLY
// glibc's own entry points; the executable's malloc takes precedence over the C library's for every
// caller in the process, SDL and libsndfile included.
extern "C" {
// The wrappers call these names because calling malloc from within malloc would recurse without
// end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
  if (CountingHere) ++MallocCalls;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  if (CountingHere) ++MallocCalls;
  return __libc_calloc(count, size);
}
// Counts one per call, even when the block is resized in place.
void* realloc(void* block, std::size_t size) {
  if (CountingHere) ++MallocCalls;
  return __libc_realloc(block, size);
}
void free(void* block) { __libc_free(block); }
}
#endif
