// The online match packets: the byte layout, round trips, the writer's refusals, damaged packets.
#include "net/packet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Four different byte values, so that a swapped or misplaced byte shows: the wire holds them low
// byte first, 0D 0C 0B 0A.
constexpr uint32_t Session = 0x0A0B0C0D;
// Eight different byte values for the same reason; the layout test expects them from 0x88 down to
// 0x11.
constexpr uint64_t Build = 0x1122334455667788;
// The window every sample's frames lie in.
constexpr PacketCheck Expected{false, Session, 1000, 2000};

// The offsets the layout gives, written out here on their own.
constexpr int VersionAt = 2;
// The kind follows two magic bytes and the two-byte version.
constexpr int KindAt = 4;
// Four bytes, low byte first, so SessionAt + 3 is the high byte.
constexpr int SessionAt = 5;
// The header is 2 + 2 + 1 + 4 = 9 bytes long, and every body starts right after it.
constexpr int BodyAt = 9;
// A Refuse body opens with its one-byte reason; then comes a second copy of the version, which has
// to agree with the one in the header.
constexpr int RefuseVersionAt = BodyAt + 1;
// The count stands behind the four bytes of the first frame's number.
constexpr int CountAt = BodyAt + 4;
// The commands start behind the first frame (4 bytes), the count (1), the last remote frame (4)
// and the advantage (1): 4 + 1 + 4 + 1 = 10.
constexpr int CommandBytesAt = BodyAt + 10;

// Leaves Version and the bodies at their defaults. The layout test pins the default version as 1,
// and a test that needs another one sets it afterwards.
Packet Header(PacketKind kind) {
  Packet packet;
  packet.Kind = kind;
  packet.Session = Session;
  return packet;
}

// With an eight-byte body and no frame number, a Hello is never judged by the frame window.
Packet SampleHello() {
  Packet packet = Header(PacketKind::Hello);
  packet.Hello.BuildDigest = Build;
  return packet;
}

// WrongBuild travels as 2, and reasons 1 to 3 are the valid ones. The version inside the body is
// not set here, as the writer has to supply it.
Packet SampleRefuse() {
  Packet packet = Header(PacketKind::Refuse);
  packet.Refuse.Reason = RefuseReason::WrongBuild;
  packet.Refuse.BuildDigest = Build;
  return packet;
}

// Start level, background, start rows and music are each at their highest valid value, so the
// damage cases need only add one: 99 to 100, 19 to 20, 13 to 14, 4 to 5. The linked options agree:
// start rows are on with a row count above zero, and double attack is set while attacks are not
// off. Changing one half of such a pair makes the packet invalid.
Packet SampleSetup() {
  Packet packet = Header(PacketKind::Setup);
  SetupState& setup = packet.Setup.Options;
  setup.StartLevel = 99;
  setup.HideNext = 1;
  setup.BackgroundIndex = 19;
  setup.StartRowsOn = 1;
  setup.StartRows = 13;
  setup.BgmIndex = 4;
  setup.AttackOff = 0;
  setup.DoubleAttack = 1;
  packet.Setup.StartClock = 0xC0C1C2C3;
  packet.Setup.Seed = 0x5EED0001;
  return packet;
}

// Meant for Ready and Retry alone: any kind but Ready has its number put into the Retry body.
Packet SampleMatchNumber(PacketKind kind, uint32_t number) {
  Packet packet = Header(kind);
  (kind == PacketKind::Ready ? packet.Ready : packet.Retry).MatchNumber = number;
  return packet;
}

// The packet covers frames first to first + count - 1, so 1200 with 5 commands ends at 1204. The
// count is narrowed to a byte, and callers pass 1 to 32; the writer test sets its invalid counts
// afterwards.
Packet SampleCommands(uint32_t first, int count) {
  Packet packet = Header(PacketKind::Commands);
  packet.Commands.FirstFrame = first;
  packet.Commands.Count = uint8_t(count);
  packet.Commands.LastRemoteFrame = 1500;
  packet.Commands.Advantage = -3;
  // Entries past the count are filled too: the writer must not send them.
  for (int i = 0; i < CommandsPerPacketMost; ++i)
    packet.Commands.Commands[i] = uint8_t((i * 7 + 1) % 16);
  // The command values step by 7 modulo 16: 1, 8, 15, 6, 13, 4 and so on. Sixteen entries in a row
  // hold each four-bit value once, so swapped or shifted nibbles cannot go unnoticed.
  return packet;
}

// The copy is bounded by the field and ends with a zero even if the text has to be cut.
Packet SampleAbout(const char* version) {
  Packet packet = Header(PacketKind::About);
  std::snprintf(packet.About.Version, sizeof packet.About.Version, "%s", version);
  return packet;
}

// The frame is the part the window check judges; the value has eight different bytes, which shows
// their order on the wire.
Packet SampleDigest(uint32_t frame) {
  Packet packet = Header(PacketKind::Digest);
  packet.Digest.Frame = frame;
  packet.Digest.Value = 0xFEDCBA9876543210;
  return packet;
}

// One valid packet of every kind, the Commands packets with an odd and an even count.
std::vector<Packet> Samples() {
  // Every frame here lies inside the window of Expected, the longest run being 1200 to 1231, and
  // every session matches. A refusal in a test that loops over these packets therefore comes from
  // what that test did to them. A new kind needs an entry here to be covered by the round trip,
  // buffer size and truncation tests.
  return {SampleHello(),
          SampleRefuse(),
          SampleSetup(),
          SampleMatchNumber(PacketKind::Ready, 7),
          SampleMatchNumber(PacketKind::Retry, 8),
          Header(PacketKind::Quit),
          SampleCommands(1200, 5),
          SampleCommands(1200, 32),
          SampleDigest(1980),
          SampleAbout("0.3.0"),
          SampleAbout("0.10.12-rc1+g1234abcdef")};
}

// For packets that must be writable. The check is non-fatal because a function that returns a
// value cannot use ASSERT; after a failed write the caller gets an empty vector.
Bytes Write(const Packet& packet) {
  Bytes bytes(PacketLargestBytes);
  // The buffer has just the largest packet's size, so a kind that outgrows PacketLargestBytes
  // fails here.
  const int size = WritePacket(packet, bytes.data(), int(bytes.size()));
  EXPECT_GT(size, 0) << "kind " << int(packet.Kind);
  bytes.resize(size > 0 ? size_t(size) : 0);
  return bytes;
}

// Header fields and the body of the packet's kind; the other bodies carry no meaning.
void ExpectSame(const Packet& a, const Packet& b) {
  // Fatal, because the switch goes by the kind of a alone and would otherwise compare a body that
  // b does not carry.
  ASSERT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.Version, b.Version);
  EXPECT_EQ(a.Session, b.Session);
  switch (a.Kind) {
    case PacketKind::Hello:
      EXPECT_EQ(a.Hello.BuildDigest, b.Hello.BuildDigest);
      break;
    case PacketKind::Refuse:
      EXPECT_EQ(a.Refuse.Reason, b.Refuse.Reason);
      EXPECT_EQ(a.Refuse.BuildDigest, b.Refuse.BuildDigest);
      break;
    case PacketKind::Setup: {
      const SetupState& x = a.Setup.Options;
      const SetupState& y = b.Setup.Options;
      EXPECT_EQ(x.StartLevel, y.StartLevel);
      EXPECT_EQ(x.HideNext, y.HideNext);
      EXPECT_EQ(x.BackgroundIndex, y.BackgroundIndex);
      EXPECT_EQ(x.StartRowsOn, y.StartRowsOn);
      EXPECT_EQ(x.StartRows, y.StartRows);
      EXPECT_EQ(x.BgmIndex, y.BgmIndex);
      EXPECT_EQ(x.AttackOff, y.AttackOff);
      EXPECT_EQ(x.DoubleAttack, y.DoubleAttack);
      EXPECT_EQ(a.Setup.StartClock, b.Setup.StartClock);
      EXPECT_EQ(a.Setup.Seed, b.Setup.Seed);
      break;
    }
    case PacketKind::Ready:
      EXPECT_EQ(a.Ready.MatchNumber, b.Ready.MatchNumber);
      break;
    case PacketKind::Retry:
      EXPECT_EQ(a.Retry.MatchNumber, b.Retry.MatchNumber);
      break;
    case PacketKind::Quit:
      // A Quit is header only, so nothing is left to compare.
      break;
    case PacketKind::Commands:
      EXPECT_EQ(a.Commands.FirstFrame, b.Commands.FirstFrame);
      // Fatal, because the loop below runs to the count of a and must not compare entries that b
      // never received. Entries past the count are left out, as they are not sent.
      ASSERT_EQ(a.Commands.Count, b.Commands.Count);
      EXPECT_EQ(a.Commands.LastRemoteFrame, b.Commands.LastRemoteFrame);
      EXPECT_EQ(a.Commands.Advantage, b.Commands.Advantage);
      for (int i = 0; i < a.Commands.Count; ++i)
        EXPECT_EQ(a.Commands.Commands[i], b.Commands.Commands[i]) << "command " << i;
      break;
    case PacketKind::Digest:
      EXPECT_EQ(a.Digest.Frame, b.Digest.Frame);
      EXPECT_EQ(a.Digest.Value, b.Digest.Value);
      break;
    case PacketKind::About:
      EXPECT_STREQ(a.About.Version, b.About.Version);
      break;
  }
}

// Reads bytes and expects the given result; a refused read must leave out untouched.
void ExpectRead(const Bytes& bytes, const PacketCheck& check, PacketRead expected,
                const std::string& name) {
  // Names the case in each failure below, since many table rows share these checks.
  SCOPED_TRACE(name);
  Packet out;
  // A filler that is not zero, so that a refused read which merely clears fields is caught too.
  std::memset(static_cast<void*>(&out), 0xA5, sizeof out);
  uint8_t before[sizeof out];
  // Snapshot of the whole object, padding included, for the bytewise comparison after a refusal.
  std::memcpy(before, static_cast<const void*>(&out), sizeof out);
  const PacketRead result = ReadPacket(bytes.data(), int(bytes.size()), check, out);
  EXPECT_EQ(result, expected) << "read: " << PacketReadName(result) << ", expected "
                              << PacketReadName(expected);
  // The comparison goes by the expected result, so a packet that is wrongly accepted fails both
  // checks.
  if (expected != PacketRead::Ok) {
    EXPECT_EQ(std::memcmp(before, static_cast<const void*>(&out), sizeof out), 0)
        << "a refused read changed the packet";
  }
}

// Compares the writer's output with bytes spelled out by hand. A round trip alone would miss a
// mistake that the writer and the reader share, such as a swapped field order.
TEST(Packet, LayoutOfEveryKindByteByByte) {
  // The two magic characters, then version 1 with its low byte first.
  const Bytes head = {'K', 'V', 0x01, 0x00};
  const Bytes session = {0x0D, 0x0C, 0x0B, 0x0A};
  const Bytes build = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  // Puts the common header before a body: magic and version, kind, session, body. A Quit passes an
  // empty body and comes out as 9 bytes.
  auto join = [&](uint8_t kind, Bytes body) {
    Bytes all = head;
    all.push_back(kind);
    all.insert(all.end(), session.begin(), session.end());
    all.insert(all.end(), body.begin(), body.end());
    return all;
  };
  // Reason 2, then version 1 again as two bytes, then the build digest, which makes 11 body bytes.
  Bytes refuse = {0x02, 0x01, 0x00};
  refuse.insert(refuse.end(), build.begin(), build.end());
  // Size holds the header's own size constant, checked against the length of the handwritten
  // bytes, so the constant and the layout cannot drift apart.
  struct Case {
    const char* Name;
    Packet Written;
    Bytes Wire;
    int Size;
  };
  const Case cases[] = {
      {"hello", SampleHello(), join(1, build), HelloPacketBytes},
      {"refuse", SampleRefuse(), join(2, refuse), RefusePacketBytes},
      {"setup", SampleSetup(),
       join(3, {99, 1, 19, 1, 13, 4, 0, 1, 0xC3, 0xC2, 0xC1, 0xC0, 0x01, 0x00, 0xED, 0x5E}),
       SetupPacketBytes},
      {"ready", SampleMatchNumber(PacketKind::Ready, 0x01020304), join(4, {4, 3, 2, 1}),
       ReadyPacketBytes},
      {"retry", SampleMatchNumber(PacketKind::Retry, 0x01020305), join(5, {5, 3, 2, 1}),
       RetryPacketBytes},
      {"quit", Header(PacketKind::Quit), join(6, {}), QuitPacketBytes},
      // Commands 1, 8, 15, 6, 13: two to a byte, low nibble first, the odd last one alone.
      {"commands", SampleCommands(0x000004B0, 5),
       join(7, {0xB0, 0x04, 0, 0, 5, 0xDC, 0x05, 0, 0, 0xFD, 0x81, 0x6F, 0x0D}),
       CommandsPacketBytes(5)},
      {"digest", SampleDigest(0x000007BC),
       join(8, {0xBC, 0x07, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}),
       DigestPacketBytes},
      // The version's characters, then zeros to 24 bytes.
      {"about", SampleAbout("0.3.0"),
       join(9, {'0', '.', '3', '.', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       AboutPacketBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Write(c.Written), c.Wire);
    EXPECT_EQ(int(c.Wire.size()), c.Size);
  }
  // The largest is a Commands packet of 32: 9 header bytes, 10 before the commands and 32 / 2 = 16
  // for them. An About packet comes next with 9 + 24 = 33.
  EXPECT_EQ(PacketLargestBytes, 35);
}

TEST(Packet, EveryKindRoundTrips) {
  std::vector<Packet> packets = Samples();
  // The edges of each field's range.
  Packet lowSetup = Header(PacketKind::Setup);
  // A Setup whose options were never touched has to be valid as well.
  packets.push_back(lowSetup);
  Packet attacksOff = SampleSetup();
  attacksOff.Setup.Options.AttackOff = 1;
  // Must be cleared along with setting AttackOff, because both flags at once are refused.
  attacksOff.Setup.Options.DoubleAttack = 0;
  // The least row count that is valid while start rows are on; 0 would contradict the flag.
  attacksOff.Setup.Options.StartRows = 1;
  packets.push_back(attacksOff);
  Packet newer = SampleHello();
  newer.Version = 0xFFFF;  // a handshake from any version reads, so it can be answered
  packets.push_back(newer);
  Packet older = SampleRefuse();
  // Only the header's version is set. The read succeeds only if the writer puts the same version
  // into the Refuse body.
  older.Version = 0;
  older.Refuse.Reason = RefuseReason::WrongVersion;
  packets.push_back(older);
  Packet full = SampleRefuse();
  full.Refuse.Reason = RefuseReason::SessionFull;
  packets.push_back(full);
  // With one command the first frame is also the last, so 2000 still fits; a second command would
  // reach 2001.
  Packet one = SampleCommands(2000, 1);  // the window's last frame
  // The greatest value that fits a nibble. Being the only command, it goes out in the low half of
  // its byte with the high half zero.
  one.Commands.Commands[0] = 15;
  one.Commands.LastRemoteFrame = NoFrameReceived;
  // The least value of a signed byte; 127 in the next packet is the greatest.
  one.Commands.Advantage = -128;
  packets.push_back(one);
  Packet two = SampleCommands(1000, 2);  // the window's first frame
  two.Commands.Advantage = 127;
  packets.push_back(two);
  // A match number has no upper limit short of its 32 bits.
  packets.push_back(SampleMatchNumber(PacketKind::Ready, 0xFFFFFFFF));
  // This digest and the next sit on the two ends of the window, both of which count as inside.
  packets.push_back(SampleDigest(1000));
  packets.push_back(SampleDigest(2000));

  for (const Packet& packet : packets) {
    SCOPED_TRACE("kind " + std::to_string(int(packet.Kind)));
    const Bytes bytes = Write(packet);
    Packet read;
    ASSERT_EQ(ReadPacket(bytes.data(), int(bytes.size()), Expected, read), PacketRead::Ok);
    ExpectSame(packet, read);
    // The first Hello is read before any session is agreed.
    const PacketCheck any{true, 0, 1000, 2000};
    // Session 0 does not match the packets' session, so this read succeeds only because the first
    // field turns the session check off. The frame window stays in force.
    ASSERT_EQ(ReadPacket(bytes.data(), int(bytes.size()), any, read), PacketRead::Ok);
  }
}

// The writer is given no PacketCheck, so session and window cases appear only in the reader's
// tests. What it can judge is the packet's own content and the room in the buffer.
TEST(Packet, WriterRefusesWhatTheReaderRefuses) {
  // Spoil breaks one thing in a copy of the valid Base, so the refusal can be put down to that
  // change.
  struct Case {
    const char* Name;
    std::function<void(Packet&)> Spoil;
    Packet Base;
  };
  // Lets a table row name just the option it changes. The inner lambda holds its own copy of the
  // change, since it is called long after this one has returned.
  auto setup = [](std::function<void(SetupState&)> change) {
    return [change](Packet& packet) { change(packet.Setup.Options); };
  };
  // Most numeric rows sit one step outside the range: kind 10 after About's 9, count 33 after 32,
  // command 16 after 15. The spoiled command has index 4, the last of the five that are sent; an
  // entry past the count would not reach the wire. The other version is tried on a Digest because
  // a Hello, Refuse or About may carry any version.
  const Case cases[] = {
      {"unknown kind", [](Packet& p) { p.Kind = PacketKind(10); }, SampleHello()},
      {"about without text", [](Packet& p) { p.About.Version[0] = '\0'; }, SampleAbout("0.3.0")},
      {"about with a tab", [](Packet& p) { p.About.Version[2] = '\t'; }, SampleAbout("0.3.0")},
      {"kind zero", [](Packet& p) { p.Kind = PacketKind(0); }, SampleHello()},
      {"other version", [](Packet& p) { p.Version = 2; }, SampleDigest(1500)},
      {"refuse reason 0", [](Packet& p) { p.Refuse.Reason = RefuseReason(0); }, SampleRefuse()},
      {"refuse reason 4", [](Packet& p) { p.Refuse.Reason = RefuseReason(4); }, SampleRefuse()},
      {"start level", setup([](SetupState& s) { s.StartLevel = 100; }), SampleSetup()},
      {"negative level", setup([](SetupState& s) { s.StartLevel = -1; }), SampleSetup()},
      {"background", setup([](SetupState& s) { s.BackgroundIndex = 20; }), SampleSetup()},
      {"rows on, no rows", setup([](SetupState& s) { s.StartRows = 0; }), SampleSetup()},
      {"rows, not on", setup([](SetupState& s) { s.StartRowsOn = 0; }), SampleSetup()},
      {"both attack flags", setup([](SetupState& s) { s.AttackOff = 1; }), SampleSetup()},
      {"music", setup([](SetupState& s) { s.BgmIndex = 5; }), SampleSetup()},
      {"count 0", [](Packet& p) { p.Commands.Count = 0; }, SampleCommands(1200, 5)},
      {"count 33", [](Packet& p) { p.Commands.Count = 33; }, SampleCommands(1200, 5)},
      {"command 16", [](Packet& p) { p.Commands.Commands[4] = 16; }, SampleCommands(1200, 5)},
  };
  // Room for more than any valid packet, so that no row of the table is refused for lack of space.
  uint8_t out[PacketMostBytes];
  for (const Case& c : cases) {
    Packet packet = c.Base;
    c.Spoil(packet);
    EXPECT_EQ(WritePacket(packet, out, int(sizeof out)), -1) << c.Name;
  }
  // Exactly the packet's size is enough; one byte less is not.
  for (const Packet& packet : Samples()) {
    // The exact size must be accepted because callers may pass a buffer cut to the packet; the
    // return value is the number of bytes written.
    const int size = int(Write(packet).size());
    EXPECT_EQ(WritePacket(packet, out, size), size);
    EXPECT_EQ(WritePacket(packet, out, size - 1), -1);
  }
  // A null buffer is refused even though the size given with it would do.
  EXPECT_EQ(WritePacket(SampleHello(), nullptr, PacketMostBytes), -1);
}

TEST(Packet, EveryTruncationAndOneByteMoreIsRefused) {
  for (const Packet& packet : Samples()) {
    const Bytes whole = Write(packet);
    // Runs from the empty packet to one byte short of the whole. For Commands this includes cuts
    // that end before the count at offset 13, where the reader cannot yet work out the full size
    // and still has to answer WrongSize.
    for (size_t size = 0; size < whole.size(); ++size) {
      const PacketRead expected =
          int(size) < PacketHeaderBytes ? PacketRead::TooShort : PacketRead::WrongSize;
      // Each cut is a vector of its own length, so the reader sees no more than the bytes that are
      // left.
      ExpectRead(Bytes(whole.begin(), whole.begin() + long(size)), Expected, expected,
                 "kind " + std::to_string(int(packet.Kind)) + " cut to " + std::to_string(size));
    }
    Bytes longer = whole;
    // Even a harmless zero at the end is refused: a packet's size must match exactly, not merely
    // suffice.
    longer.push_back(0);
    ExpectRead(longer, Expected, PacketRead::WrongSize,
               "kind " + std::to_string(int(packet.Kind)) + " one byte more");
  }
}

// The results also fix the order of the reader's checks where a packet is wrong in two ways: the
// reader must report the earlier check, as callers can tell the results apart.
TEST(Packet, DamagedPacketsEachGiveTheirOwnResult) {
  struct Case {
    const char* Name;
    Packet Base;
    std::function<void(Bytes&)> Damage;
    PacketRead Result;
    // Rows that give no fifth value are read against the usual session and window.
    PacketCheck Check = Expected;
  };
  // Overwrites one byte of the finished packet, which reaches states the writer would refuse to
  // produce.
  auto set = [](int at, uint8_t value) { return [at, value](Bytes& b) { b[size_t(at)] = value; }; };
  // For rows whose result depends only on the frame numbers and the window.
  auto none = [](Bytes&) {};
  // Every 32-bit frame number is inside, so only overflow can put a packet outside. From
  // 0xFFFFFFE0, 32 commands end exactly at 0xFFFFFFFF; from 0xFFFFFFE1 the last would wrap to 0
  // and must be refused.
  const PacketCheck edge{false, Session, 0, 0xFFFFFFFF};
  // The least frame lies above the most, so the window holds no frame; both 1999 and 2000 are
  // tried and refused.
  const PacketCheck empty{false, Session, 2000, 1999};
  // Count rows show that range comes before size: 33 gives FieldOutOfRange, while 7 on a packet of
  // five is valid in itself and fails with WrongSize. Window rows judge the last command as well
  // as the first: 1996 with five commands ends at 2000 and passes, 1997 ends at 2001 and does not.
  const Case cases[] = {
      // Sizes the reader refuses before reading anything.
      {"longest datagram taken, plus one", SampleHello(),
       [](Bytes& b) { b.resize(PacketMostBytes + 1); }, PacketRead::TooLong},
      {"longest datagram taken", SampleHello(), [](Bytes& b) { b.resize(PacketMostBytes); },
       PacketRead::WrongSize},
      // The header.
      {"magic first byte", SampleHello(), set(0, 'k'), PacketRead::BadMagic},
      {"magic second byte", SampleDigest(1500), set(1, 'W'), PacketRead::BadMagic},
      {"version 0", SampleDigest(1500), set(VersionAt, 0), PacketRead::WrongVersion},
      {"version 2", SampleCommands(1200, 5), set(VersionAt, 2), PacketRead::WrongVersion},
      {"version 257", SampleMatchNumber(PacketKind::Ready, 1), set(VersionAt + 1, 1),
       PacketRead::WrongVersion},
      {"newer version's unknown kind", Header(PacketKind::Quit),
       [](Bytes& b) {
         // Version and kind are both foreign here, and the version must win: another version may
         // well define a kind 10. The same kind under version 1 is UnknownKind.
         b[VersionAt] = 2;
         b[KindAt] = 10;
       }, PacketRead::WrongVersion},
      {"kind 0", Header(PacketKind::Quit), set(KindAt, 0), PacketRead::UnknownKind},
      {"kind 10", Header(PacketKind::Quit), set(KindAt, 10), PacketRead::UnknownKind},
      // About: read whatever the version, its text printable and then zeros only.
      {"about of a later version", SampleAbout("9.0"), set(VersionAt, 7), PacketRead::Ok},
      {"about with no text", SampleAbout("0.3.0"), set(BodyAt, 0), PacketRead::FieldOutOfRange},
      {"about with a control character", SampleAbout("0.3.0"), set(BodyAt + 1, '\n'),
       PacketRead::FieldOutOfRange},
      {"about with text after its end", SampleAbout("0.3.0"), set(BodyAt + 10, 'x'),
       PacketRead::FieldOutOfRange},
      {"about with a high byte", SampleAbout("0.3.0"), set(BodyAt + 2, 0xC3),
       PacketRead::FieldOutOfRange},
      {"kind 255", Header(PacketKind::Quit), set(KindAt, 255), PacketRead::UnknownKind},
      {"session low byte", SampleHello(), set(SessionAt, 0x0E), PacketRead::WrongSession},
      {"session high byte", SampleDigest(1500), set(SessionAt + 3, 0x8A),
       PacketRead::WrongSession},
      {"other kind's size", Header(PacketKind::Quit), set(KindAt, uint8_t(PacketKind::Ready)),
       PacketRead::WrongSize},
      // Refuse.
      {"refuse reason 0", SampleRefuse(), set(BodyAt, 0), PacketRead::FieldOutOfRange},
      {"refuse reason 4", SampleRefuse(), set(BodyAt, 4), PacketRead::FieldOutOfRange},
      {"refuser's version not the header's", SampleRefuse(), set(RefuseVersionAt, 2),
       PacketRead::FieldOutOfRange},
      // Setup: each option one past its range, and the pairs that must agree.
      {"start level 100", SampleSetup(), set(BodyAt + 0, 100), PacketRead::FieldOutOfRange},
      {"hide next 2", SampleSetup(), set(BodyAt + 1, 2), PacketRead::FieldOutOfRange},
      {"background 20", SampleSetup(), set(BodyAt + 2, 20), PacketRead::FieldOutOfRange},
      {"start rows on 2", SampleSetup(), set(BodyAt + 3, 2), PacketRead::FieldOutOfRange},
      {"start rows 14", SampleSetup(), set(BodyAt + 4, 14), PacketRead::FieldOutOfRange},
      {"start rows on, none", SampleSetup(), set(BodyAt + 4, 0), PacketRead::FieldOutOfRange},
      {"start rows, not on", SampleSetup(), set(BodyAt + 3, 0), PacketRead::FieldOutOfRange},
      {"music 5", SampleSetup(), set(BodyAt + 5, 5), PacketRead::FieldOutOfRange},
      {"attacks off 2", SampleSetup(), set(BodyAt + 6, 2), PacketRead::FieldOutOfRange},
      {"double attack 2", SampleSetup(), set(BodyAt + 7, 2), PacketRead::FieldOutOfRange},
      {"attacks off and double", SampleSetup(), set(BodyAt + 6, 1), PacketRead::FieldOutOfRange},
      // Commands: the count before the size it gives, the padding nibble.
      {"count 0", SampleCommands(1200, 5), set(CountAt, 0), PacketRead::FieldOutOfRange},
      {"count 33", SampleCommands(1200, 32), set(CountAt, 33), PacketRead::FieldOutOfRange},
      {"count 255", SampleCommands(1200, 32), set(CountAt, 255), PacketRead::FieldOutOfRange},
      {"count larger than the bytes", SampleCommands(1200, 5), set(CountAt, 7),
       PacketRead::WrongSize},
      {"count smaller than the bytes", SampleCommands(1200, 5), set(CountAt, 3),
       PacketRead::WrongSize},
      {"odd count, high nibble set", SampleCommands(1200, 5), set(CommandBytesAt + 2, 0x1D),
       PacketRead::FieldOutOfRange},
      {"count 1, high nibble set", SampleCommands(1200, 1), set(CommandBytesAt, 0x81),
       PacketRead::FieldOutOfRange},
      // The frame window, both ends included.
      {"commands at the least frame", SampleCommands(1000, 5), none, PacketRead::Ok},
      {"commands one before", SampleCommands(999, 5), none, PacketRead::OutsideWindow},
      {"last command at the most frame", SampleCommands(1996, 5), none, PacketRead::Ok},
      {"last command one past", SampleCommands(1997, 5), none, PacketRead::OutsideWindow},
      {"first inside, last far past", SampleCommands(1990, 32), none, PacketRead::OutsideWindow},
      {"commands up to the last frame number", SampleCommands(0xFFFFFFE0, 32), none,
       PacketRead::Ok, edge},
      {"commands past the last frame number", SampleCommands(0xFFFFFFE1, 32), none,
       PacketRead::OutsideWindow, edge},
      {"one command at the last frame number", SampleCommands(0xFFFFFFFF, 1), none,
       PacketRead::Ok, edge},
      {"two from the last frame number", SampleCommands(0xFFFFFFFF, 2), none,
       PacketRead::OutsideWindow, edge},
      {"commands from frame 0", SampleCommands(0, 32), none, PacketRead::Ok, edge},
      {"commands, empty window", SampleCommands(1999, 1), none, PacketRead::OutsideWindow, empty},
      {"digest at the least frame", SampleDigest(1000), none, PacketRead::Ok},
      {"digest one before", SampleDigest(999), none, PacketRead::OutsideWindow},
      {"digest at the most frame", SampleDigest(2000), none, PacketRead::Ok},
      {"digest one past", SampleDigest(2001), none, PacketRead::OutsideWindow},
      {"digest at the last frame number", SampleDigest(0xFFFFFFFF), none, PacketRead::Ok, edge},
      {"digest, empty window", SampleDigest(2000), none, PacketRead::OutsideWindow, empty},
      // Handshakes of another version still read, so they can be answered by name.
      {"hello of version 2", SampleHello(), set(VersionAt, 2), PacketRead::Ok},
      {"refuse of version 2", SampleRefuse(),
       [](Bytes& b) {
         // Both copies of the version have to change together; with the header's alone the two
         // would disagree and the read would end in FieldOutOfRange.
         b[VersionAt] = 2;
         b[RefuseVersionAt] = 2;
       }, PacketRead::Ok},
  };
  for (const Case& c : cases) {
    // Written afresh for each row, so one row's damage never reaches the next.
    Bytes bytes = Write(c.Base);
    c.Damage(bytes);
    ExpectRead(bytes, c.Check, c.Result, c.Name);
  }
  Packet out;
  // An empty read with no buffer gets the same answer as any packet shorter than the header.
  EXPECT_EQ(ReadPacket(nullptr, 0, Expected, out), PacketRead::TooShort);
}
}  // namespace
