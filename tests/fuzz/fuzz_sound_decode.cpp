// Fuzz target: the kit's sound decoding (format told by content, length checks, resampling).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit/sdl/decode.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteFuzzInput(data, size, ".sde");
  DecodedSound sound;
  char reason[256];
  if (DecodeSoundFile(path.c_str(), 48000, &sound, reason, sizeof reason)) {
    // Every decoded frame must be readable: touch the last sample of the last one.
    if (sound.Frames <= 0 || sound.Samples == nullptr || sound.Channels < 1 || sound.Channels > 2)
      __builtin_trap();
    volatile int16_t last = sound.Samples[size_t(sound.Channels) * size_t(sound.Frames) - 1];
    (void)last;
    std::free(sound.Samples);
  }
  std::remove(path.c_str());
  return 0;
}
