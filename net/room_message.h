// The messages rooms are made of on the match server's broker: a host's room ad, a guest's join,
// the host's answer or refusal; their fixed-size form in memory, the signed writer and the strict
// reader that trusts no byte anybody may have published.
#pragma once
#include <cstdint>

#include "kit/broker.h"
#include "kit/path.h"
#include "kit/sign.h"
#include "rules/options.h"

// Every message is little-endian: the header, the body of its kind, then the signature.
//   header: 'K' 'V' 'R' 'M', message version (u8), kind (u8)
//   every body starts with the sender's public key (32 bytes) and the room code (u32)
//   Ad:     sequence (u32), seconds waited (u32), game version (16 bytes, printable then zeros),
//           build digest (u64), the eight setup options (u8 each, as the online packets write them)
//   Join:   nonce (16 bytes), game version (16), build digest (u64), description length (u16),
//           the guest's path description
//   Answer: nonce (16), description length (u16), the host's path description
//   Refuse: nonce (16), reason (u8)
//   signature: 64 bytes of Ed25519 over everything before it
// Each kind has one exact size (for Join and Answer: from the length it gives).
inline constexpr uint8_t RoomMagic[4] = {'K', 'V', 'R', 'M'};
inline constexpr uint8_t RoomMessageVersion = 1;
inline constexpr uint32_t RoomCodeMost = 999999;
inline constexpr int RoomVersionBytes = 16;
inline constexpr int RoomNonceBytes = 16;
inline constexpr int RoomDescriptionMost = PathDescriptionChars - 1;
inline constexpr int RoomNameChars = 33;  // 32 lowercase hex characters of the key, with its '\0'

enum class RoomKind : uint8_t { Ad = 1, Join = 2, Answer = 3, Refuse = 4 };
enum class RoomRefusal : uint8_t { Taken = 1, Version = 2 };

inline constexpr int RoomHeaderBytes = 4 + 1 + 1;
inline constexpr int RoomCommonBytes = RoomHeaderBytes + SignPublicKeyBytes + 4;
inline constexpr int RoomAdBytes = RoomCommonBytes + 4 + 4 + RoomVersionBytes + 8 + 8 + SignatureBytes;
inline constexpr int RoomJoinFixedBytes =
    RoomCommonBytes + RoomNonceBytes + RoomVersionBytes + 8 + 2 + SignatureBytes;
inline constexpr int RoomAnswerFixedBytes = RoomCommonBytes + RoomNonceBytes + 2 + SignatureBytes;
inline constexpr int RoomRefuseBytes = RoomCommonBytes + RoomNonceBytes + 1 + SignatureBytes;
static_assert(RoomJoinFixedBytes + RoomDescriptionMost <= BrokerPayloadMost);

// One message in fixed storage. Only the fields of Kind mean anything.
struct RoomMessage {
  RoomKind Kind = RoomKind::Ad;
  uint8_t PublicKey[SignPublicKeyBytes] = {};  // the sender's; the writer takes the keys' own
  uint32_t Code = 0;                           // 0..RoomCodeMost
  uint32_t Sequence = 0;                       // Ad: grows with each re-publish
  uint32_t SecondsWaited = 0;                  // Ad
  char Version[RoomVersionBytes + 1] = {};     // Ad, Join: 1..16 printable characters
  uint64_t Build = 0;                          // Ad, Join: the build digest
  SetupState Setup{};                          // Ad: the host's options
  uint8_t Nonce[RoomNonceBytes] = {};          // Join, Answer, Refuse
  RoomRefusal Reason = RoomRefusal::Taken;     // Refuse
  char Description[RoomDescriptionMost + 1] = {};  // Join, Answer: printable, '\r' and '\n' too
};

// One result per fault, the first found in this order.
enum class RoomRead : uint8_t {
  Ok,
  Cleared,         // no payload: a room closed (only meaningful on a room's own topic)
  Oversized,       // more than BrokerPayloadMost bytes
  Junk,            // not a message: short, bad magic, unknown kind, wrong size, a field out of range
  AnotherVersion,  // a message version this build does not read
  Forged,          // the key is not the topic's sender, or the signature is not the key's
};

// The public name of a key: lowercase hex of its first 16 bytes. Callers: the rooms, for topics
// and checks, and tests.
void RoomNameOf(const uint8_t (&publicKey)[SignPublicKeyBytes], char (&name)[RoomNameChars]);

// Writes message, signed with keys (whose public key it carries), into out[0..capacity). Refuses
// (-1) what the reader refuses: an unknown kind, a code past RoomCodeMost, a version text that is
// empty, too long or not printable, an invalid setup, an unknown reason, a description too long or
// not printable (it may be empty only on no kind), an out too small, a signing failure. Returns the
// byte count. Callers: the rooms, for each publish, and tests.
int WriteRoomMessage(const RoomMessage& message, const SignKeys& keys, uint8_t* out, int capacity);

// Reads bytes[0..size), published by the client named sender (the topic's last word, a room's
// NAME or a message's SENDER), into out. Touches nothing outside bytes[0..size); checks the size
// against the kind's exact size before reading a body. Fills out only when it gives Ok. Callers:
// the rooms, for every message the broker gives, and the fuzz target.
RoomRead ReadRoomMessage(const uint8_t* bytes, int size, const char* sender, RoomMessage& out);

// A short name of a read result, for log lines ("forged").
const char* RoomReadName(RoomRead result);
