// Test support: the rooms' keys and signed messages a test plays another client with.
#include "tests/support/room_messages.h"

#include <gtest/gtest.h>

#include <cstdio>

SignKeys FreshSignKeys() {
  SignKeys keys;
  // A failure is recorded but the test runs on, with whatever keys then holds.
  EXPECT_EQ(MakeSignKeys(keys), 0);
  return keys;
}

std::string NameOfKeys(const SignKeys& keys) {
  char name[RoomNameChars];
  RoomNameOf(keys.Public, name);
  return name;
}

std::vector<uint8_t> SignedRoomBytes(const RoomMessage& message, const SignKeys& keys) {
  uint8_t bytes[BrokerPayloadMost];
  // The size is checked again at the return, because a negative one would put the end of the range
  // before its start.
  const int size = WriteRoomMessage(message, keys, bytes, int(sizeof bytes));
  EXPECT_GT(size, 0) << "the test's own message is writable";
  return std::vector<uint8_t>(bytes, bytes + (size > 0 ? size : 0));
}

RoomMessage RoomAdFor(uint32_t code, uint32_t sequence, const char* version, uint64_t build,
                      uint32_t waited) {
  RoomMessage ad;
  ad.Kind = RoomKind::Ad;
  ad.Code = code;
  ad.Sequence = sequence;
  ad.SecondsWaited = waited;
  // A version too long for the field is cut to fit, its closing zero included; a percent sign in
  // it is copied as plain text.
  std::snprintf(ad.Version, sizeof ad.Version, "%s", version);
  ad.Build = build;
  return ad;
}
