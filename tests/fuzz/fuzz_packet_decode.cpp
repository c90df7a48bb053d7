// Fuzz target: the online packet reader, and a packet it takes written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "net/packet.h"

namespace {
uint8_t Written[PacketMostBytes];

bool SamePacket(const Packet& a, const Packet& b) {
  if (a.Kind != b.Kind || a.Version != b.Version || a.Session != b.Session) return false;
  switch (a.Kind) {
    case PacketKind::Hello: return a.Hello.BuildDigest == b.Hello.BuildDigest;
    case PacketKind::Refuse:
      return a.Refuse.Reason == b.Refuse.Reason && a.Refuse.BuildDigest == b.Refuse.BuildDigest;
    case PacketKind::Setup: {
      const SetupState& x = a.Setup.Options;
      const SetupState& y = b.Setup.Options;
      return x.StartLevel == y.StartLevel && x.HideNext == y.HideNext &&
             x.BackgroundIndex == y.BackgroundIndex && x.StartRowsOn == y.StartRowsOn &&
             x.StartRows == y.StartRows && x.BgmIndex == y.BgmIndex &&
             x.AttackOff == y.AttackOff && x.DoubleAttack == y.DoubleAttack &&
             a.Setup.StartClock == b.Setup.StartClock && a.Setup.Seed == b.Setup.Seed;
    }
    case PacketKind::Ready: return a.Ready.MatchNumber == b.Ready.MatchNumber;
    case PacketKind::Retry: return a.Retry.MatchNumber == b.Retry.MatchNumber;
    case PacketKind::Quit: return true;
    case PacketKind::Commands:
      return a.Commands.FirstFrame == b.Commands.FirstFrame &&
             a.Commands.Count == b.Commands.Count &&
             a.Commands.LastRemoteFrame == b.Commands.LastRemoteFrame &&
             a.Commands.Advantage == b.Commands.Advantage &&
             std::memcmp(a.Commands.Commands, b.Commands.Commands, a.Commands.Count) == 0;
    case PacketKind::Digest:
      return a.Digest.Frame == b.Digest.Frame && a.Digest.Value == b.Digest.Value;
    case PacketKind::About:
      return std::memcmp(a.About.Version, b.About.Version, sizeof a.About.Version) == 0;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > size_t(PacketMostBytes) + 1) return 0;
  // An exact copy, so the sanitizer sees any read past the end.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  // Every check: any session with every frame, and one session with a narrow window, so both the
  // session and the window's edges are reached.
  const PacketCheck checks[] = {{true, 0, 0, 0xFFFFFFFF}, {false, 0x0A0B0C0D, 1000, 2000}};
  for (const PacketCheck& check : checks) {
    Packet first;
    if (ReadPacket(bytes.get(), int(size), check, first) != PacketRead::Ok) continue;
    // A packet the reader takes is one the writer writes, to the same bytes, and reads back alike.
    const int written = WritePacket(first, Written, int(sizeof Written));
    if (written != int(size) || std::memcmp(Written, bytes.get(), size) != 0) __builtin_trap();
    Packet second;
    if (ReadPacket(Written, written, check, second) != PacketRead::Ok || !SamePacket(first, second))
      __builtin_trap();
  }
  return 0;
}
