// Putting a program-lifetime variable back to its start value, every byte of it.
#pragma once
#include <cstring>
#include <type_traits>

// Copies a fresh value of the variable's type over it, padding included, so that a variable put
// back is the same to the byte as one the program started with, whatever the build's copying does
// with padding; the fresh value lives in static storage, so a large one never sits on the stack.
// Callers: ResetProgramState and the resets of the subsystems' own variables.
template <typename Plain>
void PutBackStartValue(Plain& variable) {
  static_assert(std::is_trivially_copyable_v<Plain>, "only plain values are put back by copy");
  static const Plain fresh{};
  std::memcpy(static_cast<void*>(&variable), &fresh, sizeof variable);
}
