// Fuzz target: the rooms' message reader on what anybody may publish, as it comes and signed
// again by a key of the target's own (so the checks past the signature are reached too), and a
// message it takes written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "net/room_message.h"

namespace {
uint8_t Written[BrokerPayloadMost];

const SignKeys& TargetKeys() {
  static SignKeys keys;
  static bool made = MakeSignKeys(keys) == 0;
  if (!made) __builtin_trap();
  return keys;
}

void Check(const uint8_t* bytes, int size, const char* sender) {
  static RoomMessage first, second;
  if (ReadRoomMessage(bytes, size, sender, first) != RoomRead::Ok) return;
  // A message the reader takes is one the writer writes, to the same bytes (Ed25519 signs the
  // same bytes alike), and reads back alike.
  const int written = WriteRoomMessage(first, TargetKeys(), Written, int(sizeof Written));
  if (written != size || std::memcmp(Written, bytes, size_t(size)) != 0) __builtin_trap();
  if (ReadRoomMessage(Written, written, sender, second) != RoomRead::Ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > size_t(BrokerPayloadMost) + 1) return 0;
  // An exact copy, so the sanitizer sees any read past the end.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  const SignKeys& keys = TargetKeys();
  char name[RoomNameChars];
  RoomNameOf(keys.Public, name);
  static RoomMessage read;
  ReadRoomMessage(bytes.get(), int(size), name, read);
  // The same bytes carrying the target's key and its signature over them.
  constexpr int KeyAt = RoomHeaderBytes;
  if (size >= size_t(KeyAt + SignPublicKeyBytes + SignatureBytes)) {
    std::memcpy(bytes.get() + KeyAt, keys.Public, SignPublicKeyBytes);
    uint8_t signature[SignatureBytes];
    const int body = int(size) - SignatureBytes;
    if (SignBytes(keys, bytes.get(), body, signature) != 0) __builtin_trap();
    std::memcpy(bytes.get() + body, signature, SignatureBytes);
    Check(bytes.get(), int(size), name);
  }
  return 0;
}
