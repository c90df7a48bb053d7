// The rooms' messages: the signed writer and the reader that checks every byte before it keeps one.
#include "net/room_message.h"

#include <cstring>

#include "match/bytes.h"
#include "net/packet.h"

namespace {
// The kinds are numbered without gaps from 1 to 4, so two comparisons are enough: 0 and 5 are
// refused. The reader asks this before it turns the byte into a RoomKind.
bool KnownKind(uint8_t kind) {
  return kind >= uint8_t(RoomKind::Ad) && kind <= uint8_t(RoomKind::Refuse);
}

bool KnownReason(uint8_t reason) {
  return reason == uint8_t(RoomRefusal::Taken) || reason == uint8_t(RoomRefusal::Version);
}

// Bytes from 0x80 up fail whether char is signed (they are negative) or not (they are past 0x7E).
bool Printable(char c) { return c >= 0x20 && c <= 0x7E; }

// A version text as it is kept in memory: 1..RoomVersionBytes printable characters, then zeros.
bool VersionValid(const char* text) {
  // The text must have RoomVersionBytes + 1 readable bytes: with all 16 characters used, the test
  // after the loop looks at text[16] for the ending zero.
  int length = 0;
  while (length < RoomVersionBytes && text[length] != '\0') {
    if (!Printable(text[length])) return false;
    ++length;
  }
  return length > 0 && text[length] == '\0';
}

// A path description's characters: printable, and the line ends a description's lines may have.
bool DescriptionValid(const char* text, int length) {
  // A zero byte inside the length is refused too, so an accepted description is exactly as long as
  // its C string. Length 0 passes.
  for (int i = 0; i < length; ++i)
    if (!Printable(text[i]) && text[i] != '\n' && text[i] != '\r') return false;
  return true;
}

// The search stays inside the array; -1 means that no ending zero was found, and the writer
// refuses the message.
int DescriptionLength(const RoomMessage& message) {
  const void* end = std::memchr(message.Description, '\0', sizeof message.Description);
  return end ? int(static_cast<const char*>(end) - message.Description) : -1;
}

bool CarriesDescription(RoomKind kind) { return kind == RoomKind::Join || kind == RoomKind::Answer; }

// The exact size of a message of kind, its description descriptionLength characters long.
int SizeOf(RoomKind kind, int descriptionLength) {
  // With 32-byte keys and 64-byte signatures an Ad is 146 bytes, and a Join with a 100-character
  // description is 148 + 100 = 248.
  switch (kind) {
    case RoomKind::Ad: return RoomAdBytes;
    case RoomKind::Join: return RoomJoinFixedBytes + descriptionLength;
    case RoomKind::Answer: return RoomAnswerFixedBytes + descriptionLength;
    case RoomKind::Refuse: return RoomRefuseBytes;
  }
  return -1;
}

// Has no limit of its own: WriteRoomMessage compares the whole size with the capacity before the
// first byte goes out.
void PutBytes(ByteWriter& writer, const void* bytes, int count) {
  std::memcpy(writer.Out + writer.Used, bytes, size_t(count));
  writer.Used += count;
}

// On short input the target is zeroed and Failed is set, so a caller can read on through its
// fields and test Failed once at the end.
void GetBytes(ByteReader& reader, void* bytes, int count) {
  if (BytesLeft(reader) < count) {
    reader.Failed = true;
    std::memset(bytes, 0, size_t(count));
    return;
  }
  std::memcpy(bytes, reader.Data + reader.Position, size_t(count));
  reader.Position += count;
}

// The text must have passed VersionValid, since more than 16 characters would overrun field. A
// text of exactly 16 goes out without an ending zero.
void PutVersion(ByteWriter& writer, const char* text) {
  uint8_t field[RoomVersionBytes] = {};
  std::memcpy(field, text, std::strlen(text));
  PutBytes(writer, field, RoomVersionBytes);
}

// Reads a version field: printable characters, at least one, then zeros to its end.
bool GetVersion(ByteReader& reader, char (&text)[RoomVersionBytes + 1]) {
  GetBytes(reader, text, RoomVersionBytes);
  text[RoomVersionBytes] = '\0';
  int length = 0;
  while (length < RoomVersionBytes && text[length] != '\0') ++length;
  // Everything after the first zero must be zero as well, so each version text has a single form
  // in bytes.
  for (int i = length; i < RoomVersionBytes; ++i)
    if (text[i] != '\0') return false;
  return VersionValid(text);
}

// The length must be at most RoomDescriptionMost, or the ending zero would land outside text;
// ReadRoomMessage checks that first.
bool GetDescription(ByteReader& reader, int length, char (&text)[RoomDescriptionMost + 1]) {
  GetBytes(reader, text, length);
  text[length] = '\0';
  return DescriptionValid(text, length);
}
}  // namespace

// Each key byte gives two characters, the high half first: 0xA3 becomes "a3". Sixteen bytes fill
// places 0 to 31.
void RoomNameOf(const uint8_t (&publicKey)[SignPublicKeyBytes], char (&name)[RoomNameChars]) {
  constexpr char Hex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    name[2 * i] = Hex[publicKey[i] >> 4];
    name[2 * i + 1] = Hex[publicKey[i] & 15];
  }
  name[32] = '\0';
}

int WriteRoomMessage(const RoomMessage& message, const SignKeys& keys, uint8_t* out, int capacity) {
  const uint8_t kind = uint8_t(message.Kind);
  if (out == nullptr || !KnownKind(kind) || message.Code > RoomCodeMost) return -1;
  const bool hasVersion = message.Kind == RoomKind::Ad || message.Kind == RoomKind::Join;
  if (hasVersion && !VersionValid(message.Version)) return -1;
  if (message.Kind == RoomKind::Ad && !SetupValid(message.Setup)) return -1;
  if (message.Kind == RoomKind::Refuse && !KnownReason(uint8_t(message.Reason))) return -1;
  const int descriptionLength = CarriesDescription(message.Kind) ? DescriptionLength(message) : 0;
  if (descriptionLength < 0 || !DescriptionValid(message.Description, descriptionLength)) return -1;
  const int size = SizeOf(message.Kind, descriptionLength);
  // This comparison covers all the writes below, the signature's included.
  if (size > BrokerPayloadMost || capacity < size) return -1;

  ByteWriter writer{out, 0};
  PutBytes(writer, RoomMagic, 4);
  PutU8(writer, RoomMessageVersion);
  PutU8(writer, kind);
  PutBytes(writer, keys.Public, SignPublicKeyBytes);
  PutU32(writer, message.Code);
  switch (message.Kind) {
    case RoomKind::Ad:
      PutU32(writer, message.Sequence);
      PutU32(writer, message.SecondsWaited);
      PutVersion(writer, message.Version);
      PutU64(writer, message.Build);
      PutSetupBytes(writer, message.Setup);
      break;
    case RoomKind::Join:
      PutBytes(writer, message.Nonce, RoomNonceBytes);
      PutVersion(writer, message.Version);
      PutU64(writer, message.Build);
      PutU16(writer, uint16_t(descriptionLength));
      PutBytes(writer, message.Description, descriptionLength);
      break;
    case RoomKind::Answer:
      PutBytes(writer, message.Nonce, RoomNonceBytes);
      PutU16(writer, uint16_t(descriptionLength));
      PutBytes(writer, message.Description, descriptionLength);
      break;
    case RoomKind::Refuse:
      PutBytes(writer, message.Nonce, RoomNonceBytes);
      PutU8(writer, uint8_t(message.Reason));
      break;
  }
  uint8_t signature[SignatureBytes];
  // The signature covers what has been written so far, the header and key included, so it must be
  // made after the last body field and appended afterwards.
  if (SignBytes(keys, out, writer.Used, signature) != 0) return -1;
  PutBytes(writer, signature, SignatureBytes);
  // Compares the fields written with SizeOf: a field added to only one of them makes every message
  // of that kind fail here.
  return writer.Used == size ? size : -1;
}

// Cheap checks on size and header come first, then the fields, and the signature last. The fields
// are gathered in a static message, so two threads must not read at the same time.
RoomRead ReadRoomMessage(const uint8_t* bytes, int size, const char* sender, RoomMessage& out) {
  // Tested before the null check, so an empty payload without a buffer still counts as Cleared.
  if (size == 0) return RoomRead::Cleared;
  if (size > BrokerPayloadMost) return RoomRead::Oversized;
  if (bytes == nullptr || size < RoomCommonBytes + SignatureBytes) return RoomRead::Junk;
  if (std::memcmp(bytes, RoomMagic, 4) != 0) return RoomRead::Junk;
  // Tested before the kind, so a message of another version with a kind unknown here is reported
  // as AnotherVersion and not as Junk.
  if (bytes[4] != RoomMessageVersion) return RoomRead::AnotherVersion;
  if (!KnownKind(bytes[5])) return RoomRead::Junk;
  const RoomKind kind = RoomKind(bytes[5]);

  // The description's length comes before its text: sized against the bytes given first.
  int descriptionLength = 0;
  if (CarriesDescription(kind)) {
    // The length field is the last thing before the description, so its place follows from the
    // fixed size: 148 - 64 - 2 = 82 for a Join, 124 - 64 - 2 = 58 for an Answer.
    const int at = kind == RoomKind::Join ? RoomJoinFixedBytes - SignatureBytes - 2
                                          : RoomAnswerFixedBytes - SignatureBytes - 2;
    if (size < at + 2) return RoomRead::Junk;
    // Low byte first: 0x2C, 0x01 gives 300.
    descriptionLength = bytes[at] | (bytes[at + 1] << 8);
    if (descriptionLength > RoomDescriptionMost) return RoomRead::Junk;
  }
  if (size != SizeOf(kind, descriptionLength)) return RoomRead::Junk;

  static RoomMessage read;  // a message is 3 KiB: kept out of the caller's stack
  // Clears what the previous message left, so fields that this kind does not carry hold their
  // defaults.
  read = RoomMessage{};
  read.Kind = kind;
  // The reader ends where the signature begins, so no field can run into it and a complete body
  // leaves exactly 0 bytes.
  ByteReader reader{bytes, size - SignatureBytes};
  reader.Position = RoomHeaderBytes;
  GetBytes(reader, read.PublicKey, SignPublicKeyBytes);
  read.Code = GetU32(reader);
  if (read.Code > RoomCodeMost) return RoomRead::Junk;
  bool fieldsValid = true;
  switch (kind) {
    case RoomKind::Ad:
      read.Sequence = GetU32(reader);
      read.SecondsWaited = GetU32(reader);
      fieldsValid = GetVersion(reader, read.Version);
      read.Build = GetU64(reader);
      fieldsValid = GetSetupBytes(reader, read.Setup) && fieldsValid;
      break;
    case RoomKind::Join:
      GetBytes(reader, read.Nonce, RoomNonceBytes);
      fieldsValid = GetVersion(reader, read.Version);
      read.Build = GetU64(reader);
      // Already read above; this only moves past the field.
      GetU16(reader);
      fieldsValid = GetDescription(reader, descriptionLength, read.Description) && fieldsValid;
      break;
    case RoomKind::Answer:
      GetBytes(reader, read.Nonce, RoomNonceBytes);
      GetU16(reader);
      fieldsValid = GetDescription(reader, descriptionLength, read.Description);
      break;
    case RoomKind::Refuse: {
      GetBytes(reader, read.Nonce, RoomNonceBytes);
      const uint8_t reason = GetU8(reader);
      fieldsValid = KnownReason(reason);
      read.Reason = RoomRefusal(reason);
      break;
    }
  }
  if (!fieldsValid || reader.Failed || BytesLeft(reader) != 0) return RoomRead::Junk;

  // Both checks are needed: the name ties the key to the topic's sender, and the signature ties
  // the bytes to that key.
  char name[RoomNameChars];
  RoomNameOf(read.PublicKey, name);
  if (sender == nullptr || std::strcmp(name, sender) != 0) return RoomRead::Forged;
  uint8_t signature[SignatureBytes];
  std::memcpy(signature, bytes + size - SignatureBytes, SignatureBytes);
  if (SignatureValid(read.PublicKey, bytes, size - SignatureBytes, signature) != 1)
    return RoomRead::Forged;
  out = read;
  return RoomRead::Ok;
}

const char* RoomReadName(RoomRead result) {
  switch (result) {
    case RoomRead::Ok: return "ok";
    case RoomRead::Cleared: return "cleared";
    case RoomRead::Oversized: return "oversized";
    case RoomRead::Junk: return "junk";
    case RoomRead::AnotherVersion: return "another version";
    case RoomRead::Forged: return "forged";
  }
  return "?";
}
