// The online match packets: the writer and the reader that trusts no byte it is given.
#include "net/packet.h"

#include "match/bytes.h"

// Bytes go in and out through match/bytes.h: the writer once the size is known, the reader over
// bytes whose count was checked against the kind's exact size (its own bounds stand behind that).
namespace {

bool KnownKind(uint8_t kind) {
  return kind >= uint8_t(PacketKind::Hello) && kind <= uint8_t(PacketKind::About);
}

// Hello, Refuse and About keep their layout in every version, so they are read whatever the
// version.
bool HandshakeKind(uint8_t kind) {
  return kind == uint8_t(PacketKind::Hello) || kind == uint8_t(PacketKind::Refuse) ||
         kind == uint8_t(PacketKind::About);
}

// A version text: printable characters, at least one, then zeros to its end.
bool VersionTextValid(const char* text) {
  int length = 0;
  while (length < VersionTextBytes && text[length] != '\0') {
    if (text[length] < 0x20 || text[length] > 0x7E) return false;
    ++length;
  }
  for (int i = length; i <= VersionTextBytes; ++i)
    if (text[i] != '\0') return false;
  return length > 0;
}

// The size of a kind whose size does not depend on its body (all but Commands).
int FixedSize(PacketKind kind) {
  switch (kind) {
    case PacketKind::Hello: return HelloPacketBytes;
    case PacketKind::Refuse: return RefusePacketBytes;
    case PacketKind::Setup: return SetupPacketBytes;
    case PacketKind::Ready: return ReadyPacketBytes;
    case PacketKind::Retry: return RetryPacketBytes;
    case PacketKind::Quit: return QuitPacketBytes;
    case PacketKind::Commands: return CommandsFixedBytes;
    case PacketKind::Digest: return DigestPacketBytes;
    case PacketKind::About: return AboutPacketBytes;
  }
  return -1;
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

bool ReasonInRange(uint8_t reason) {
  return reason >= uint8_t(RefuseReason::WrongVersion) &&
         reason <= uint8_t(RefuseReason::SessionFull);
}

// Every body field's range, for the writer (the reader checks the same as it reads).
bool BodyInRange(const Packet& packet) {
  switch (packet.Kind) {
    case PacketKind::Refuse: return ReasonInRange(uint8_t(packet.Refuse.Reason));
    // The writer and the reader check a setup as every reader of one does, so a side never sends
    // what its peer refuses.
    case PacketKind::Setup: return SetupValid(packet.Setup.Options);
    case PacketKind::About: return VersionTextValid(packet.About.Version);
    case PacketKind::Commands: {
      const int count = packet.Commands.Count;
      if (!InRange(count, 1, CommandsPerPacketMost)) return false;
      for (int i = 0; i < count; ++i)
        if (packet.Commands.Commands[i] > 15) return false;
      return true;
    }
    default: return true;
  }
}

// Frames first..first + count - 1 inside [least, most], counted wide so that no sum wraps.
bool FramesInWindow(uint32_t first, int count, const PacketCheck& check) {
  const uint64_t last = uint64_t(first) + uint64_t(count) - 1;
  return first >= check.LeastFrame && last <= check.MostFrame;
}

}  // namespace

void PutSetupBytes(ByteWriter& writer, const SetupState& setup) {
  PutU8(writer, uint8_t(setup.StartLevel));
  PutU8(writer, setup.HideNext);
  PutU8(writer, uint8_t(setup.BackgroundIndex));
  PutU8(writer, setup.StartRowsOn);
  PutU8(writer, uint8_t(setup.StartRows));
  PutU8(writer, uint8_t(setup.BgmIndex));
  PutU8(writer, setup.AttackOff);
  PutU8(writer, setup.DoubleAttack);
}

bool GetSetupBytes(ByteReader& reader, SetupState& setup) {
  setup.StartLevel = GetU8(reader);
  setup.HideNext = GetU8(reader);
  setup.BackgroundIndex = GetU8(reader);
  setup.StartRowsOn = GetU8(reader);
  setup.StartRows = GetU8(reader);
  setup.BgmIndex = GetU8(reader);
  setup.AttackOff = GetU8(reader);
  setup.DoubleAttack = GetU8(reader);
  return !reader.Failed && SetupValid(setup);
}

int WritePacket(const Packet& packet, uint8_t* out, int capacity) {
  const uint8_t kind = uint8_t(packet.Kind);
  if (!out || !KnownKind(kind)) return -1;
  if (!HandshakeKind(kind) && packet.Version != ProtocolVersion) return -1;
  if (!BodyInRange(packet)) return -1;
  const int size = packet.Kind == PacketKind::Commands ? CommandsPacketBytes(packet.Commands.Count)
                                                       : FixedSize(packet.Kind);
  if (capacity < size) return -1;

  ByteWriter writer{out, 0};
  PutU8(writer, PacketMagic[0]);
  PutU8(writer, PacketMagic[1]);
  PutU16(writer, packet.Version);
  PutU8(writer, kind);
  PutU32(writer, packet.Session);
  switch (packet.Kind) {
    case PacketKind::Hello:
      PutU64(writer, packet.Hello.BuildDigest);
      break;
    case PacketKind::Refuse:
      PutU8(writer, uint8_t(packet.Refuse.Reason));
      PutU16(writer, packet.Version);
      PutU64(writer, packet.Refuse.BuildDigest);
      break;
    case PacketKind::Setup:
      PutSetupBytes(writer, packet.Setup.Options);
      PutU32(writer, packet.Setup.StartClock);
      PutU32(writer, packet.Setup.Seed);
      break;
    case PacketKind::Ready:
      PutU32(writer, packet.Ready.MatchNumber);
      break;
    case PacketKind::Retry:
      PutU32(writer, packet.Retry.MatchNumber);
      break;
    case PacketKind::Quit:
      break;
    case PacketKind::Commands: {
      const int count = packet.Commands.Count;
      PutU32(writer, packet.Commands.FirstFrame);
      PutU8(writer, uint8_t(count));
      PutU32(writer, packet.Commands.LastRemoteFrame);
      PutU8(writer, uint8_t(packet.Commands.Advantage));
      // An odd count leaves the last byte's high nibble 0.
      for (int i = 0; i < count; i += 2) {
        const uint8_t high = i + 1 < count ? packet.Commands.Commands[i + 1] : 0;
        PutU8(writer, uint8_t(packet.Commands.Commands[i] | high << 4));
      }
      break;
    }
    case PacketKind::Digest:
      PutU32(writer, packet.Digest.Frame);
      PutU64(writer, packet.Digest.Value);
      break;
    case PacketKind::About:
      for (int i = 0; i < VersionTextBytes; ++i) PutU8(writer, uint8_t(packet.About.Version[i]));
      break;
  }
  return writer.Used;
}

PacketRead ReadPacket(const uint8_t* bytes, int size, const PacketCheck& check, Packet& out) {
  if (!bytes || size < PacketHeaderBytes) return PacketRead::TooShort;
  if (size > PacketMostBytes) return PacketRead::TooLong;
  if (bytes[0] != PacketMagic[0] || bytes[1] != PacketMagic[1]) return PacketRead::BadMagic;

  ByteReader reader{bytes, size, 2};
  Packet packet;
  packet.Version = GetU16(reader);
  const uint8_t kind = GetU8(reader);
  packet.Session = GetU32(reader);
  // The version comes before the kind: a newer peer's new kinds are a wrong version, not noise.
  if (!HandshakeKind(kind) && packet.Version != ProtocolVersion) return PacketRead::WrongVersion;
  if (!KnownKind(kind)) return PacketRead::UnknownKind;
  packet.Kind = PacketKind(kind);
  if (!check.AnySession && packet.Session != check.Session) return PacketRead::WrongSession;

  if (packet.Kind == PacketKind::Commands) {
    // The count is range-checked before it sizes anything.
    if (size < CommandsFixedBytes) return PacketRead::WrongSize;
    const uint8_t count = bytes[PacketHeaderBytes + 4];
    if (!InRange(count, 1, CommandsPerPacketMost)) return PacketRead::FieldOutOfRange;
    if (size != CommandsPacketBytes(count)) return PacketRead::WrongSize;
  } else if (size != FixedSize(packet.Kind)) {
    return PacketRead::WrongSize;
  }

  switch (packet.Kind) {
    case PacketKind::Hello:
      packet.Hello.BuildDigest = GetU64(reader);
      break;
    case PacketKind::Refuse: {
      const uint8_t reason = GetU8(reader);
      const uint16_t refuserVersion = GetU16(reader);
      if (!ReasonInRange(reason) || refuserVersion != packet.Version)
        return PacketRead::FieldOutOfRange;
      packet.Refuse.Reason = RefuseReason(reason);
      packet.Refuse.BuildDigest = GetU64(reader);
      break;
    }
    case PacketKind::Setup:
      if (!GetSetupBytes(reader, packet.Setup.Options)) return PacketRead::FieldOutOfRange;
      packet.Setup.StartClock = GetU32(reader);
      packet.Setup.Seed = GetU32(reader);
      break;
    case PacketKind::Ready:
      packet.Ready.MatchNumber = GetU32(reader);
      break;
    case PacketKind::Retry:
      packet.Retry.MatchNumber = GetU32(reader);
      break;
    case PacketKind::Quit:
      break;
    case PacketKind::Commands: {
      packet.Commands.FirstFrame = GetU32(reader);
      const int count = GetU8(reader);
      packet.Commands.Count = uint8_t(count);
      packet.Commands.LastRemoteFrame = GetU32(reader);
      packet.Commands.Advantage = int8_t(GetU8(reader));
      for (int i = 0; i < count; i += 2) {
        const uint8_t pair = GetU8(reader);
        packet.Commands.Commands[i] = pair & 0x0F;
        if (i + 1 < count) {
          packet.Commands.Commands[i + 1] = uint8_t(pair >> 4);
        } else if (pair >> 4 != 0) {
          return PacketRead::FieldOutOfRange;  // an odd count's unused nibble
        }
      }
      if (!FramesInWindow(packet.Commands.FirstFrame, count, check))
        return PacketRead::OutsideWindow;
      break;
    }
    case PacketKind::Digest:
      packet.Digest.Frame = GetU32(reader);
      packet.Digest.Value = GetU64(reader);
      if (!FramesInWindow(packet.Digest.Frame, 1, check)) return PacketRead::OutsideWindow;
      break;
    case PacketKind::About:
      for (int i = 0; i < VersionTextBytes; ++i) packet.About.Version[i] = char(GetU8(reader));
      if (!VersionTextValid(packet.About.Version)) return PacketRead::FieldOutOfRange;
      break;
  }
  out = packet;
  return PacketRead::Ok;
}

const char* PacketReadName(PacketRead result) {
  switch (result) {
    case PacketRead::Ok: return "ok";
    case PacketRead::TooShort: return "too short";
    case PacketRead::TooLong: return "too long";
    case PacketRead::BadMagic: return "bad magic";
    case PacketRead::WrongVersion: return "wrong version";
    case PacketRead::UnknownKind: return "unknown kind";
    case PacketRead::WrongSession: return "wrong session";
    case PacketRead::WrongSize: return "wrong size";
    case PacketRead::FieldOutOfRange: return "field out of range";
    case PacketRead::OutsideWindow: return "outside the frame window";
  }
  return "unknown result";
}
