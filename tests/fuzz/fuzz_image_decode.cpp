// Fuzz target: the kit's image decoding (format told by content, size checks, "_a" masks).
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kit/sdl/backend.h"
#include "tests/fuzz/fuzz_file.h"

// SDL keeps its error message in a buffer it allocates on the first error of a thread and never
// frees; make that happen before the first input so it is not taken for a leak of one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SDL_SetError("warming up");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteFuzzInput(data, size, ".gpr");
  if (SDL_Surface* picture = DecodeImageFile(path.c_str(), false)) {
    // A decoded picture must be what the kit promises: 32-bit, within the size limit.
    if (picture->w <= 0 || picture->h <= 0 || picture->w > KitMaxImageSide ||
        picture->h > KitMaxImageSide || picture->format->BytesPerPixel != 4)
      __builtin_trap();
    SDL_FreeSurface(picture);
  }
  std::remove(path.c_str());
  return 0;
}
