// The one check of a setup's values, and the two readers of a setup from outside (the replay file
// and the online Setup packet) taking exactly the setups it takes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "match/replay_file.h"
#include "net/packet.h"
#include "rules/options.h"

namespace {
struct SetupCase {
  const char* Name;
  SetupState Setup;
  const char* Fault;  // a part of the reason, or null for a valid setup
};

// Start level, hide next, background, start-rows flag, start rows, music, attacks off, double attack.
const SetupCase Cases[] = {
    {"the defaults", {0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
    {"every value at its top", {99, 1, 19, 1, 13, 4, 0, 1}, nullptr},
    {"a level between the steps of five", {94, 0, 3, 1, 1, 2, 0, 0}, nullptr},
    {"attacks off alone", {5, 0, 0, 0, 0, 0, 1, 0}, nullptr},
    {"start level 100", {100, 0, 0, 0, 0, 0, 0, 0}, "start level 100 is outside 0..99"},
    {"start level -1", {-1, 0, 0, 0, 0, 0, 0, 0}, "start level -1 is outside 0..99"},
    {"hide next 2", {0, 2, 0, 0, 0, 0, 0, 0}, "hide-next flag 2 is outside 0..1"},
    {"background 20", {0, 0, 20, 0, 0, 0, 0, 0}, "background index 20 is outside 0..19"},
    {"background -1", {0, 0, -1, 0, 0, 0, 0, 0}, "background index -1"},
    {"start-rows flag 2", {0, 0, 0, 2, 1, 0, 0, 0}, "start-rows flag 2 is outside 0..1"},
    {"start rows 14", {0, 0, 0, 1, 14, 0, 0, 0}, "start rows 14 is outside 0..13"},
    {"start rows on with none", {0, 0, 0, 1, 0, 0, 0, 0}, "start-rows flag 1 with 0 start rows"},
    {"start rows with the flag off", {0, 0, 0, 0, 3, 0, 0, 0}, "start-rows flag 0 with 3 start rows"},
    {"music 5", {0, 0, 0, 0, 0, 5, 0, 0}, "music index 5 is outside 0..4"},
    {"attacks off 2", {0, 0, 0, 0, 0, 0, 2, 0}, "attacks-off flag 2"},
    {"double attack 255", {0, 0, 0, 0, 0, 0, 0, 255}, "double-attack flag 255"},
    {"attacks off and double attack", {0, 0, 0, 0, 0, 0, 1, 1}, "attacks off and double attack are both on"},
};

// The setup's place in each format, from the layouts documented beside them.
constexpr int ReplaySetupAt = 10;
constexpr int PacketSetupAt = PacketHeaderBytes;

void PutLittle(uint8_t* at, uint32_t value, int count) {
  for (int k = 0; k < count; ++k) at[k] = uint8_t(value >> (8 * k));
}

// A whole replay file of no frames with the setup written into its bytes and the checksum made
// right again, so that only the setup can make the reader refuse it.
std::vector<uint8_t> ReplayBytesWith(const SetupState& setup) {
  auto recording = std::make_unique<ReplayRecording>();
  recording->DigestCount = 1;
  std::vector<uint8_t> bytes(ReplayMinEncodedSize);
  EXPECT_EQ(EncodeReplay(*recording, bytes.data(), int(bytes.size())), ReplayMinEncodedSize);
  uint8_t* at = bytes.data() + ReplaySetupAt;
  const struct {
    uint32_t Value;
    int Bytes;
  } fields[] = {{uint32_t(setup.StartLevel), 4}, {setup.HideNext, 1},  {uint32_t(setup.BackgroundIndex), 4},
                {setup.StartRowsOn, 1},          {uint32_t(setup.StartRows), 4}, {uint32_t(setup.BgmIndex), 4},
                {setup.AttackOff, 1},            {setup.DoubleAttack, 1}};
  for (const auto& field : fields) {
    PutLittle(at, field.Value, field.Bytes);
    at += field.Bytes;
  }
  const uint64_t checksum = ReplayChecksum(bytes.data(), int(bytes.size()) - 8);
  PutLittle(bytes.data() + bytes.size() - 8, uint32_t(checksum), 4);
  PutLittle(bytes.data() + bytes.size() - 4, uint32_t(checksum >> 32), 4);
  return bytes;
}

bool SameSetup(const SetupState& a, const SetupState& b) {
  return a.StartLevel == b.StartLevel && a.HideNext == b.HideNext && a.BackgroundIndex == b.BackgroundIndex &&
         a.StartRowsOn == b.StartRowsOn && a.StartRows == b.StartRows && a.BgmIndex == b.BgmIndex &&
         a.AttackOff == b.AttackOff && a.DoubleAttack == b.DoubleAttack;
}

// A Setup packet with the setup written into its eight option bytes.
std::vector<uint8_t> PacketBytesWith(const SetupState& setup) {
  Packet packet;
  packet.Kind = PacketKind::Setup;
  packet.Session = 7;
  std::vector<uint8_t> bytes(SetupPacketBytes);
  EXPECT_EQ(WritePacket(packet, bytes.data(), int(bytes.size())), SetupPacketBytes);
  const int values[] = {setup.StartLevel, setup.HideNext, setup.BackgroundIndex, setup.StartRowsOn,
                        setup.StartRows,  setup.BgmIndex, setup.AttackOff,       setup.DoubleAttack};
  for (int k = 0; k < 8; ++k) bytes[size_t(PacketSetupAt + k)] = uint8_t(values[k]);
  return bytes;
}
}  // namespace

TEST(SetupValid, TakesEverySetupTheScreenMakesAndNamesTheFirstFaultOfAnyOther) {
  for (const SetupCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    char why[128] = "";
    EXPECT_EQ(SetupValid(c.Setup, why, int(sizeof why)), c.Fault == nullptr);
    EXPECT_EQ(SetupValid(c.Setup), c.Fault == nullptr) << "without a reason wanted";
    if (c.Fault) {
      EXPECT_NE(std::string(why).find(c.Fault), std::string::npos) << why;
    }
  }
}

// Before the check was shared, a replay file took start rows on with none, and both attack options
// on, which the online packets refused.
TEST(SetupValid, TheReplayReaderAndThePacketReaderTakeTheSameSetups) {
  auto decoded = std::make_unique<ReplayRecording>();
  for (const SetupCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    const bool valid = c.Fault == nullptr;
    const std::vector<uint8_t> file = ReplayBytesWith(c.Setup);
    char why[128] = "";
    EXPECT_EQ(DecodeReplay(file.data(), int(file.size()), *decoded, why, int(sizeof why)) == 0, valid) << why;
    if (valid) {
      EXPECT_TRUE(SameSetup(decoded->Setup, c.Setup));
    } else {
      EXPECT_NE(std::string(why).find(c.Fault), std::string::npos) << why;
    }

    const std::vector<uint8_t> datagram = PacketBytesWith(c.Setup);
    Packet read;
    const PacketRead result = ReadPacket(datagram.data(), int(datagram.size()), PacketCheck{true}, read);
    EXPECT_EQ(result, valid ? PacketRead::Ok : PacketRead::FieldOutOfRange) << PacketReadName(result);
    if (valid) {
      EXPECT_TRUE(SameSetup(read.Setup.Options, c.Setup));
    }
  }
}
