// Little-endian bytes out: the writer the replay file and the online packets share.
#pragma once
#include <cstdint>

// A buffer being filled from Used on. The caller has checked that everything it writes fits.
struct ByteWriter {
  uint8_t* Out;
  int Used;
};

// Each writes the value's bytes, lowest first. Callers: the replay file's encoder and the online
// packet writer, after they have sized what they write against the buffer.
inline void PutU8(ByteWriter& writer, uint8_t value) { writer.Out[writer.Used++] = value; }

inline void PutU16(ByteWriter& writer, uint16_t value) {
  for (int shift = 0; shift < 16; shift += 8) PutU8(writer, uint8_t(value >> shift));
}

inline void PutU32(ByteWriter& writer, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) PutU8(writer, uint8_t(value >> shift));
}

inline void PutU64(ByteWriter& writer, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) PutU8(writer, uint8_t(value >> shift));
}
