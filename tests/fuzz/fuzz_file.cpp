// Fuzz support: the input written to a per-process scratch file.
#include "tests/fuzz/fuzz_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Writes the input to a path built from TMPDIR or /tmp, the process id and the extension, so a
// later call with the same extension overwrites it.
std::string WriteFuzzInput(const uint8_t* data, size_t size, const char* extension) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder ? folder : "/tmp") + "/kelvaro-fuzz-" +
                     std::to_string(getpid()) + extension;
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  // The path comes back even when the file could not be opened.
  return path;
}
