// Little-endian bytes in and out: the writer and the reader the replay file and the online packets
// share.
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

// Bytes Data[0..Size) being read from Position on. A read that would go past Size reads nothing:
// it sets Failed, yields 0 and leaves Position where it was, so a reader may check once after a
// run of reads whose room it did not check before.
struct ByteReader {
  const uint8_t* Data;
  int Size;
  int Position = 0;
  bool Failed = false;
};

inline int BytesLeft(const ByteReader& reader) { return reader.Size - reader.Position; }

// The count bytes at Position, lowest first, as one value; 0 and Failed past the end.
inline uint64_t GetLittleEndian(ByteReader& reader, int count) {
  if (BytesLeft(reader) < count) {
    reader.Failed = true;
    return 0;
  }
  uint64_t value = 0;
  for (int k = 0; k < count; ++k) value |= uint64_t{reader.Data[reader.Position + k]} << (8 * k);
  reader.Position += count;
  return value;
}

// Each reads one value, lowest byte first. Callers: the replay file's decoder and the online
// packet reader.
inline uint8_t GetU8(ByteReader& reader) { return uint8_t(GetLittleEndian(reader, 1)); }
inline uint16_t GetU16(ByteReader& reader) { return uint16_t(GetLittleEndian(reader, 2)); }
inline uint32_t GetU32(ByteReader& reader) { return uint32_t(GetLittleEndian(reader, 4)); }
inline uint64_t GetU64(ByteReader& reader) { return GetLittleEndian(reader, 8); }
