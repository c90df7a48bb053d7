// The rooms' messages: each kind written and read back, the writer refusing what the reader
// refuses, and one result for each kind of damage, forgery included.
#include "net/room_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/room_messages.h"

namespace {
// Fills the fields of all four kinds whatever kind is asked for, so a test can spoil or compare a
// field without first setting it up. The setup has its start rows on with 3 of them, which the
// "rows on with none" case depends on.
RoomMessage Sample(RoomKind kind) {
  RoomMessage message;
  message.Kind = kind;
  message.Code = 123456;
  message.Sequence = 7;
  message.SecondsWaited = 42;
  std::snprintf(message.Version, sizeof message.Version, "0.3.0");
  message.Build = 0x1122334455667788ull;
  message.Setup.StartLevel = 15;
  message.Setup.StartRowsOn = 1;
  message.Setup.StartRows = 3;
  message.Setup.BgmIndex = 2;
  // Gives 1, 12, 23 and so on, so neighbouring bytes differ and a shifted or swapped nonce fails
  // the comparison.
  for (int i = 0; i < RoomNonceBytes; ++i) message.Nonce[i] = uint8_t(i * 11 + 1);
  message.Reason = RoomRefusal::Version;
  std::snprintf(message.Description, sizeof message.Description,
                "ufrag pwd\r\ncandidate 1 udp 192.0.2.4 5000 host\n");
  return message;
}

// Writes into a buffer of the broker's largest payload, then cuts it to the size the writer
// returns. A refusal (-1) fails the test and gives back an empty vector, but the caller runs on.
std::vector<uint8_t> Written(const RoomMessage& message, const SignKeys& keys) {
  std::vector<uint8_t> bytes(BrokerPayloadMost);
  const int size = WriteRoomMessage(message, keys, bytes.data(), int(bytes.size()));
  EXPECT_GT(size, 0);
  bytes.resize(size > 0 ? size_t(size) : 0);
  return bytes;
}

// Signs bytes again after a test has changed their body, so that only the change is at fault.
void Resign(std::vector<uint8_t>& bytes, const SignKeys& keys) {
  uint8_t signature[SignatureBytes];
  // The signature is the last SignatureBytes bytes and covers everything before it, magic and
  // version included. The bytes must be at least that long, or body goes negative.
  const int body = int(bytes.size()) - SignatureBytes;
  ASSERT_EQ(SignBytes(keys, bytes.data(), body, signature), 0);
  std::memcpy(bytes.data() + body, signature, SignatureBytes);
}

// The sender stands for the name taken from the topic. The message read lands in a static that
// later calls reuse, so these tests judge by the result alone.
RoomRead Read(const std::vector<uint8_t>& bytes, const std::string& sender) {
  static RoomMessage out;
  return ReadRoomMessage(bytes.data(), int(bytes.size()), sender.c_str(), out);
}

// Both loops over kinds take them from here: a new kind is not tested for reading back or for
// being cut short until it is added.
constexpr RoomKind AllKinds[] = {RoomKind::Ad, RoomKind::Join, RoomKind::Answer, RoomKind::Refuse};
// The code follows the header and the sender's public key. It takes four bytes, lowest first, and
// the nonce of a join comes right after them.
constexpr int CodeAt = RoomHeaderBytes + SignPublicKeyBytes;

TEST(RoomMessage, EachKindReadsBackAsWritten) {
  const SignKeys keys = FreshSignKeys();
  for (RoomKind kind : AllKinds) {
    SCOPED_TRACE(int(kind));
    const RoomMessage sent = Sample(kind);
    const std::vector<uint8_t> bytes = Written(sent, keys);
    RoomMessage got;
    // Stops the test here on failure, since the fields compared below mean nothing after a refused
    // read.
    ASSERT_EQ(ReadRoomMessage(bytes.data(), int(bytes.size()), NameOfKeys(keys).c_str(), got),
              RoomRead::Ok);
    EXPECT_EQ(got.Kind, kind);
    EXPECT_EQ(std::memcmp(got.PublicKey, keys.Public, SignPublicKeyBytes), 0);
    EXPECT_EQ(got.Code, 123456u);
    // Each branch compares just the fields its kinds carry. An ad has no text of free length, so
    // its size is a constant; the other three kinds carry the nonce in its place.
    if (kind == RoomKind::Ad) {
      EXPECT_EQ(int(bytes.size()), RoomAdBytes);
      EXPECT_EQ(got.Sequence, 7u);
      EXPECT_EQ(got.SecondsWaited, 42u);
      EXPECT_EQ(got.Setup.StartLevel, 15);
      EXPECT_EQ(got.Setup.StartRows, 3);
      EXPECT_EQ(got.Setup.BgmIndex, 2);
    } else {
      EXPECT_EQ(std::memcmp(got.Nonce, sent.Nonce, RoomNonceBytes), 0);
    }
    if (kind == RoomKind::Ad || kind == RoomKind::Join) {
      EXPECT_STREQ(got.Version, "0.3.0");
      EXPECT_EQ(got.Build, sent.Build);
    }
    if (kind == RoomKind::Join || kind == RoomKind::Answer) {
      EXPECT_STREQ(got.Description, sent.Description);
    }
    if (kind == RoomKind::Refuse) {
      EXPECT_EQ(got.Reason, RoomRefusal::Version);
    }
  }
}

TEST(RoomMessage, TheWriterRefusesWhatTheReaderWouldRefuse) {
  const SignKeys keys = FreshSignKeys();
  struct Case {
    const char* What;
    RoomKind Kind;
    // Changes a message that could be written until then, so the -1 can come from that one change.
    void (*Spoil)(RoomMessage&);
  };
  // The values sit just past a limit where there is one: 1000000 follows the last code, and a
  // version has one character more than RoomVersionBytes. The escape character replaces the 'a' of
  // "ufrag", while the line ends already in the sample are allowed. The last case fills the whole
  // array and so leaves no terminator.
  const Case cases[] = {
      {"unknown kind", RoomKind::Ad, [](RoomMessage& m) { m.Kind = RoomKind(9); }},
      {"code past 999999", RoomKind::Ad, [](RoomMessage& m) { m.Code = 1000000; }},
      {"empty version", RoomKind::Ad, [](RoomMessage& m) { m.Version[0] = '\0'; }},
      {"version of 17", RoomKind::Join,
       [](RoomMessage& m) { std::memset(m.Version, 'v', RoomVersionBytes + 1); }},
      {"unprintable version", RoomKind::Join, [](RoomMessage& m) { m.Version[1] = '\x01'; }},
      {"invalid setup", RoomKind::Ad, [](RoomMessage& m) { m.Setup.StartLevel = 100; }},
      {"rows on with none", RoomKind::Ad, [](RoomMessage& m) { m.Setup.StartRows = 0; }},
      {"unknown reason", RoomKind::Refuse, [](RoomMessage& m) { m.Reason = RoomRefusal(3); }},
      {"control character in a description", RoomKind::Answer,
       [](RoomMessage& m) { m.Description[3] = '\x1b'; }},
      {"a description with no end", RoomKind::Join,
       [](RoomMessage& m) { std::memset(m.Description, 'd', sizeof m.Description); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    RoomMessage message = Sample(c.Kind);
    c.Spoil(message);
    uint8_t out[BrokerPayloadMost];
    EXPECT_EQ(WriteRoomMessage(message, keys, out, int(sizeof out)), -1);
  }
  // One byte less than an ad needs: the writer has to respect the size it is given, even for a
  // valid message.
  uint8_t small[RoomAdBytes - 1];
  EXPECT_EQ(WriteRoomMessage(Sample(RoomKind::Ad), keys, small, int(sizeof small)), -1);
  // The longest description fits the broker's bound.
  RoomMessage longest = Sample(RoomKind::Join);
  std::memset(longest.Description, 'x', RoomDescriptionMost);
  // memset writes no terminator, and without one here the text could run past the longest length
  // allowed.
  longest.Description[RoomDescriptionMost] = '\0';
  const std::vector<uint8_t> bytes = Written(longest, keys);
  // The fixed part already counts the signature, and the description adds its characters without
  // the terminator.
  EXPECT_EQ(int(bytes.size()), RoomJoinFixedBytes + RoomDescriptionMost);
  EXPECT_LE(int(bytes.size()), BrokerPayloadMost);
  EXPECT_EQ(Read(bytes, NameOfKeys(keys)), RoomRead::Ok);
}

// Changes that are signed again must be caught by the checks on the content, and the Forged cases
// by those on sender and signature. Signing again is what keeps the two apart.
TEST(RoomMessage, EachDamageHasItsOwnResult) {
  const SignKeys keys = FreshSignKeys();
  const SignKeys other = FreshSignKeys();
  const std::string name = NameOfKeys(keys);
  const std::vector<uint8_t> good = Written(Sample(RoomKind::Join), keys);
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::string Sender;
    RoomRead Expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty: a room cleared", {}, name, RoomRead::Cleared});
  cases.push_back({"past the broker's bound", std::vector<uint8_t>(BrokerPayloadMost + 1, 'K'),
                   name, RoomRead::Oversized});
  cases.push_back({"a few bytes", {'K', 'V', 'R', 'M', 1, 2}, name, RoomRead::Junk});
  {
    std::vector<uint8_t> bytes = good;
    // Not signed again, so the signature is wrong too: Junk shows that the magic is judged before
    // the signature.
    bytes[3] = 'X';
    cases.push_back({"bad magic", bytes, name, RoomRead::Junk});
  }
  {
    std::vector<uint8_t> bytes = good;
    bytes[4] = 2;
    Resign(bytes, keys);
    cases.push_back({"a later message version", bytes, name, RoomRead::AnotherVersion});
  }
  {
    std::vector<uint8_t> bytes = good;
    bytes[5] = 5;
    Resign(bytes, keys);
    cases.push_back({"unknown kind", bytes, name, RoomRead::Junk});
  }
  {
    std::vector<uint8_t> bytes = good;
    // Goes in before the signature, so the signed body grows by one byte while the description
    // length inside it stays as it was.
    bytes.insert(bytes.end() - SignatureBytes, 'x');
    Resign(bytes, keys);
    cases.push_back({"one byte past the length it gives", bytes, name, RoomRead::Junk});
  }
  {
    std::vector<uint8_t> bytes = good;
    // The description's two-byte length is the last thing before its text. RoomJoinFixedBytes also
    // counts the signature, which comes after the text, so both are taken off.
    const int at = RoomJoinFixedBytes - SignatureBytes - 2;
    bytes[at] = 0xFF;
    bytes[at + 1] = 0xFF;
    Resign(bytes, keys);
    cases.push_back({"a description length past the bound", bytes, name, RoomRead::Junk});
  }
  {
    std::vector<uint8_t> bytes = good;
    bytes[CodeAt + 0] = 0x40;  // 0x000F4240 = 1000000
    bytes[CodeAt + 1] = 0x42;
    bytes[CodeAt + 2] = 0x0F;
    bytes[CodeAt + 3] = 0x00;
    Resign(bytes, keys);
    cases.push_back({"a code past 999999", bytes, name, RoomRead::Junk});
  }
  {
    std::vector<uint8_t> bytes = good;
    // Steps over the code's four bytes and the nonce to the version's second character, the first
    // dot of "0.3.0".
    bytes[CodeAt + 4 + RoomNonceBytes + 1] = 0x07;  // in the version text
    Resign(bytes, keys);
    cases.push_back({"an unprintable version", bytes, name, RoomRead::Junk});
  }
  {
    std::vector<uint8_t> bytes = good;
    bytes[RoomJoinFixedBytes - SignatureBytes + 2] = 0x00;  // in the description
    Resign(bytes, keys);
    cases.push_back({"a NUL in the description", bytes, name, RoomRead::Junk});
  }
  // The bytes are untouched and rightly signed; what fails is that the key they carry does not
  // give the name in the topic.
  cases.push_back({"another sender's topic", good, NameOfKeys(other), RoomRead::Forged});
  {
    std::vector<uint8_t> bytes = good;
    // The vector is empty if Written failed, and there would be no last byte to change.
    if (!bytes.empty()) *(bytes.data() + bytes.size() - 1) ^= 1;
    cases.push_back({"a damaged signature", bytes, name, RoomRead::Forged});
  }
  {
    std::vector<uint8_t> bytes = good;
    // Turns the code 123456 into 123457, which is still valid, so the signature alone can give the
    // change away.
    bytes[CodeAt] ^= 1;
    cases.push_back({"a body changed after signing", bytes, name, RoomRead::Forged});
  }
  {
    std::vector<uint8_t> bytes = good;
    Resign(bytes, other);
    cases.push_back({"signed by another key than it carries", bytes, name, RoomRead::Forged});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Read(c.Bytes, c.Sender), c.Expected);
  }
}

// Every message cut short is refused, whatever length it stops at.
TEST(RoomMessage, EveryShortenedMessageIsRefused) {
  const SignKeys keys = FreshSignKeys();
  for (RoomKind kind : AllKinds) {
    const std::vector<uint8_t> good = Written(Sample(kind), keys);
    // Starts at 1 because no bytes at all mean a cleared room, and stops one short of the whole
    // message, which would be accepted.
    for (size_t length = 1; length < good.size(); ++length) {
      const std::vector<uint8_t> cut(good.begin(), good.begin() + long(length));
      const RoomRead read = Read(cut, NameOfKeys(keys));
      // Either result will do: the test asks that a cut message is refused, not which check
      // refuses it.
      EXPECT_TRUE(read == RoomRead::Junk || read == RoomRead::Forged)
          << int(kind) << " cut to " << length << ": " << RoomReadName(read);
    }
  }
}
}  // namespace
