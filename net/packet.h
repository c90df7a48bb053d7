// The online match packets: their fixed-size form in memory and the checked byte reader and writer.
#pragma once
#include <cstdint>

#include "match/bytes.h"
#include "rules/options.h"

// Every packet is little-endian: the header, then the body of its kind.
//   header: 'K' 'V', protocol version (u16), kind (u8), session id (u32)
// Every body has one exact size (for Commands: from the count), so no length is ever read from the
// packet itself. The header, the kinds' numbers and the Hello, Refuse and About layouts never change
// between protocol versions: builds of different versions must still greet and refuse each other.
inline constexpr uint16_t ProtocolVersion = 1;
inline constexpr uint8_t PacketMagic[2] = {'K', 'V'};
inline constexpr int PacketMostBytes = 512;  // the receive buffer; a longer datagram is not read
inline constexpr int CommandsPerPacketMost = 32;
inline constexpr uint32_t NoFrameReceived = 0xFFFFFFFF;  // Commands' last remote frame, before any

enum class PacketKind : uint8_t {
  Hello = 1,     // body: build digest (u64); the sender's version is the header's
  Refuse = 2,    // body: reason (u8), the refuser's version (u16, the header's too), build digest
                 // (u64)
  Setup = 3,     // body: the eight setup options (u8 each), start clock (u32), generator seed (u32)
  Ready = 4,     // body: match number (u32)
  Retry = 5,     // body: match number (u32)
  Quit = 6,      // no body
  Commands = 7,  // body: first frame (u32), count (u8), last remote frame (u32), advantage (i8),
                 // then the count's 4-bit commands, two to a byte, low nibble first
  Digest = 8,    // body: frame (u32), XXH3-64 digest of that frame's match state (u64)
  About = 9,     // body: the game's version as text (VersionTextBytes, printable ASCII, then zeros),
                 // sent before Hello and before Refuse so that a refusal can name both versions
};

enum class RefuseReason : uint8_t {
  WrongVersion = 1,
  WrongBuild = 2,
  SessionFull = 3,
};

inline constexpr int PacketHeaderBytes = 9;
inline constexpr int HelloPacketBytes = PacketHeaderBytes + 8;
inline constexpr int RefusePacketBytes = PacketHeaderBytes + 1 + 2 + 8;
inline constexpr int SetupPacketBytes = PacketHeaderBytes + 8 + 4 + 4;
inline constexpr int ReadyPacketBytes = PacketHeaderBytes + 4;
inline constexpr int RetryPacketBytes = PacketHeaderBytes + 4;
inline constexpr int QuitPacketBytes = PacketHeaderBytes;
inline constexpr int CommandsFixedBytes = PacketHeaderBytes + 4 + 1 + 4 + 1;
inline constexpr int DigestPacketBytes = PacketHeaderBytes + 4 + 8;
inline constexpr int VersionTextBytes = 24;
inline constexpr int AboutPacketBytes = PacketHeaderBytes + VersionTextBytes;

// The exact size of a Commands packet of count commands (count already checked 1..32).
constexpr int CommandsPacketBytes(int count) { return CommandsFixedBytes + (count + 1) / 2; }

inline constexpr int PacketLargestBytes = CommandsPacketBytes(CommandsPerPacketMost);
static_assert(PacketLargestBytes <= PacketMostBytes);

// A packet in fixed storage. Only Kind's body is meaningful (a read leaves the others zero).
struct Packet {
  PacketKind Kind = PacketKind::Quit;
  uint16_t Version = ProtocolVersion;  // the sender's protocol version, from the header
  uint32_t Session = 0;
  struct {
    uint64_t BuildDigest;
  } Hello{};
  struct {
    RefuseReason Reason;
    uint64_t BuildDigest;  // the refuser's; its version is Version
  } Refuse{};
  struct {
    SetupState Options;
    uint32_t StartClock;  // the clock value both sides start the match's deals from
    uint32_t Seed;        // the shared generator's seed
  } Setup{};
  struct {
    uint32_t MatchNumber;
  } Ready{}, Retry{};
  struct {
    uint32_t FirstFrame;
    uint8_t Count;                // 1..CommandsPerPacketMost
    uint32_t LastRemoteFrame;     // the last of the peer's frames received, or NoFrameReceived
    int8_t Advantage;             // the sender's frame advantage
    uint8_t Commands[CommandsPerPacketMost];  // Commands[i] for frame FirstFrame + i, 0..15 each
  } Commands{};
  struct {
    uint32_t Frame;
    uint64_t Value;
  } Digest{};
  struct {
    char Version[VersionTextBytes + 1];  // the text, always ended by a zero
  } About{};
};

// What the receiver expects of the next packet.
struct PacketCheck {
  bool AnySession = false;  // true only while waiting for the first Hello
  uint32_t Session = 0;
  // The frames a Commands or Digest packet may name, both ends included; every frame of a Commands
  // packet (FirstFrame + Count - 1 too) must lie inside.
  uint32_t LeastFrame = 0;
  uint32_t MostFrame = 0;
};

// One result per fault; the reader gives the first it finds, in this order, but for a Commands
// count out of range, found before the size it would give.
enum class PacketRead : uint8_t {
  Ok,
  TooShort,         // shorter than the header
  TooLong,          // longer than PacketMostBytes
  BadMagic,
  WrongVersion,     // not ProtocolVersion, on any kind but Hello, Refuse and About
  UnknownKind,
  WrongSession,
  WrongSize,        // not the kind's exact size (for Commands: the size its count gives)
  FieldOutOfRange,  // a count, option, reason, refuser's version or padding nibble out of range
  OutsideWindow,    // a frame outside [LeastFrame, MostFrame], or past the last frame number
};

// Writes packet into out[0..capacity). Called by the session before each send, and by tests.
// Refuses (-1) a packet the reader would refuse whatever its check (unknown kind, a version other
// than ProtocolVersion on a kind other than Hello or Refuse, a field out of range, a Commands
// entry above 15) and an out too small; PacketLargestBytes always suffices. Returns the byte count.
int WritePacket(const Packet& packet, uint8_t* out, int capacity);

// Reads bytes[0..size) into out. Called by the session for every datagram, and by the fuzz target.
// Touches nothing outside bytes[0..size) and checks the size against the kind's exact size (the
// Commands count range-checked first) before reading a body. Hello, Refuse and About are read whatever
// their version, so the session can name both versions; it compares Version itself. Fills out only
// when it returns PacketRead::Ok.
PacketRead ReadPacket(const uint8_t* bytes, int size, const PacketCheck& check, Packet& out);

// A short name of a read result, for log lines and test messages ("wrong session").
const char* PacketReadName(PacketRead result);

// The eight setup options as a Setup packet carries them (one byte each, SetupBytes in all).
// Callers: the packet writer and reader, and the room ad's, so a room shows what the match plays.
// GetSetupBytes is false when a read ran out of bytes or the options are no valid setup.
inline constexpr int SetupBytes = 8;
void PutSetupBytes(ByteWriter& writer, const SetupState& setup);
bool GetSetupBytes(ByteReader& reader, SetupState& setup);
