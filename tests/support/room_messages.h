// Test support: keys and signed messages of the rooms, for a test that plays another client of
// the match server.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/room_message.h"

// A fresh key pair (the test fails when none can be made).
SignKeys FreshSignKeys();

// The public name of keys, as topics carry it.
std::string NameOfKeys(const SignKeys& keys);

// The bytes of message signed with keys (it must be one the writer takes).
std::vector<uint8_t> SignedRoomBytes(const RoomMessage& message, const SignKeys& keys);

// A room ad of code, its sequence and time waited, of version and build, with the default setup.
RoomMessage RoomAdFor(uint32_t code, uint32_t sequence, const char* version, uint64_t build,
                      uint32_t waited = 0);
