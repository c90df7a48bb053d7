// Fuzz target: the replay file decoder, on the bytes as given and again with the checksum made right.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "match/replay_file.h"

namespace {
ReplayRecording First;
ReplayRecording Second;
uint8_t Encoded[ReplayMaxEncodedSize];

bool SameRecording(const ReplayRecording& a, const ReplayRecording& b) {
  const SetupState& x = a.Setup;
  const SetupState& y = b.Setup;
  return x.StartLevel == y.StartLevel && x.HideNext == y.HideNext &&
         x.BackgroundIndex == y.BackgroundIndex && x.StartRowsOn == y.StartRowsOn &&
         x.StartRows == y.StartRows && x.BgmIndex == y.BgmIndex && x.AttackOff == y.AttackOff &&
         x.DoubleAttack == y.DoubleAttack &&
         std::memcmp(a.StartGenerator.Words, b.StartGenerator.Words,
                     sizeof a.StartGenerator.Words) == 0 &&
         a.StartGenerator.Index == b.StartGenerator.Index &&
         a.StartTimeSeconds == b.StartTimeSeconds && a.Ending == b.Ending &&
         a.StartedByRetry == b.StartedByRetry && a.FrameCount == b.FrameCount &&
         a.ClockReadCount == b.ClockReadCount && a.DigestCount == b.DigestCount &&
         std::memcmp(a.Commands, b.Commands, size_t(a.FrameCount)) == 0 &&
         std::memcmp(a.ClockReads, b.ClockReads, size_t(a.ClockReadCount) * 4) == 0 &&
         std::memcmp(a.Digests, b.Digests, size_t(a.DigestCount) * 8) == 0 &&
         a.HasSummary == b.HasSummary && a.Players[0] == b.Players[0] &&
         a.Players[1] == b.Players[1] && a.Winner == b.Winner && a.Lines == b.Lines;
}

// A file the decoder takes must be one the encoder writes, and must read back the same.
void CheckAccepted() {
  if (First.FrameCount < 0 || First.FrameCount > ReplayMaxFrames ||
      First.DigestCount != First.FrameCount / ReplayDigestEvery + 1)
    __builtin_trap();
  const int size = EncodeReplay(First, Encoded, int(sizeof Encoded));
  if (size < ReplayMinEncodedSize) __builtin_trap();
  if (DecodeReplay(Encoded, size, Second, nullptr, 0) != 0 || !SameRecording(First, Second))
    __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > size_t(ReplayMaxEncodedSize)) return 0;
  char why[256] = "";
  // An exact copy, so the sanitizer sees any read past the end.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  if (DecodeReplay(bytes.get(), int(size), First, why, int(sizeof why)) == 0) {
    CheckAccepted();
  } else if (why[0] == '\0' || std::strchr(why, '\n')) {
    __builtin_trap();
  }
  // Almost every change breaks the checksum; with it made right the fuzzer reaches the checks
  // behind it.
  if (size >= 8) {
    const uint64_t checksum = ReplayChecksum(bytes.get(), int(size) - 8);
    for (int k = 0; k < 8; ++k) bytes[size - 8 + k] = uint8_t(checksum >> (8 * k));
    if (DecodeReplay(bytes.get(), int(size), First, why, int(sizeof why)) == 0) CheckAccepted();
  }
  return 0;
}
