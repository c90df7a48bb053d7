// The little-endian byte reader: values lowest byte first, and a read past the end that touches
// nothing outside the buffer (the sanitizer build reads from a heap block of exactly its size).
#include "match/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

TEST(ByteReader, ReadsLowestByteFirstAndRefusesToReadPastTheEnd) {
  const uint8_t source[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
  const auto bytes = std::make_unique<uint8_t[]>(sizeof source);
  std::copy(std::begin(source), std::end(source), bytes.get());
  ByteReader reader{bytes.get(), int(sizeof source)};
  EXPECT_EQ(GetU8(reader), 0x01u);
  EXPECT_EQ(GetU16(reader), 0x0302u);
  EXPECT_EQ(GetU64(reader), 0x0B0A090807060504u);
  EXPECT_FALSE(reader.Failed);
  EXPECT_EQ(BytesLeft(reader), 0);

  const struct {
    const char* Name;
    int Position;  // where the read starts: 7 leaves 4 bytes
    int Bytes;
  } pastTheEnd[] = {{"one byte at the end", 11, 1},
                    {"two bytes, one left", 10, 2},
                    {"four bytes, three left", 8, 4},
                    {"eight bytes, four left", 7, 8}};
  for (const auto& c : pastTheEnd) {
    SCOPED_TRACE(c.Name);
    ByteReader late{bytes.get(), int(sizeof source), c.Position};
    const uint64_t value = c.Bytes == 1 ? GetU8(late) : c.Bytes == 2 ? GetU16(late) : c.Bytes == 4 ? GetU32(late) : GetU64(late);
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(late.Failed);
    EXPECT_EQ(late.Position, c.Position) << "nothing is taken of a read that does not fit";
    // The failure stays, so that one check after a run of reads sees it.
    if (c.Position < int(sizeof source)) {
      EXPECT_EQ(GetU8(late), source[c.Position]);
      EXPECT_TRUE(late.Failed);
    }
  }
}

TEST(ByteReader, ReadsBackWhatTheWriterWrote) {
  uint8_t buffer[15];
  ByteWriter writer{buffer, 0};
  PutU8(writer, 0xFE);
  PutU16(writer, 0xBEEF);
  PutU32(writer, 0xDEADBEEF);
  PutU64(writer, 0x0123456789ABCDEFu);
  ASSERT_EQ(writer.Used, int(sizeof buffer));
  ByteReader reader{buffer, writer.Used};
  EXPECT_EQ(GetU8(reader), 0xFEu);
  EXPECT_EQ(GetU16(reader), 0xBEEFu);
  EXPECT_EQ(GetU32(reader), 0xDEADBEEFu);
  EXPECT_EQ(GetU64(reader), 0x0123456789ABCDEFu);
  EXPECT_FALSE(reader.Failed);
  EXPECT_EQ(GetU8(reader), 0u);
  EXPECT_TRUE(reader.Failed);
}
