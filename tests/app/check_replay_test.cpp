// --check-replay's answer: 0 for a file that re-plays to its digests, 2 for a file it cannot use
// (missing, cut short, damaged, not a replay at all) and 1 only for a readable match that goes
// another way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/replay.h"
#include "match/replay_file.h"
#include "rules/model.h"
#include "tests/support/temporary_folder.h"

namespace {
std::string GoldenReplay() {
  return (std::filesystem::path(__FILE__).parent_path() / "../data/golden-match.kelvaro-replay")
      .string();
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The file's bytes with its checksum made good again over whatever was changed.
std::vector<uint8_t> Resealed(std::vector<uint8_t> bytes) {
  const int body = int(bytes.size()) - 8;
  const uint64_t sum = ReplayChecksum(bytes.data(), body);
  for (int i = 0; i < 8; ++i) bytes[size_t(body + i)] = uint8_t(sum >> (8 * i));
  return bytes;
}

ReplayRecording Changed;  // large: kept off the stack

TEST(CheckReplay, ExitsTwoForAFileItCannotUseAndOneOnlyForAnotherMatch) {
  TemporaryFolder folder("kelvaro-check-replay");
  const std::vector<uint8_t> golden = ReadAll(GoldenReplay());
  ASSERT_GT(golden.size(), size_t(ReplayMinEncodedSize));

  // A match of the golden file's start with other commands from frame 1000 on, written whole.
  char why[256];
  ASSERT_EQ(ReadReplayFile(GoldenReplay().c_str(), Changed, why, int(sizeof why)), 0) << why;
  for (int frame = 1000; frame < 1060; ++frame) Changed.Commands[frame] = CommandLeft;
  std::vector<uint8_t> otherMatch(static_cast<size_t>(ReplayMaxEncodedSize), 0);
  const int otherSize = EncodeReplay(Changed, otherMatch.data(), int(otherMatch.size()));
  ASSERT_GT(otherSize, 0);
  otherMatch.resize(size_t(otherSize));

  std::vector<uint8_t> flipped = golden;
  flipped[golden.size() / 2] ^= 0x40;
  std::vector<uint8_t> badVersion = golden;
  badVersion[8] = 0x7F;  // the version after the magic, resealed: a file of a later format

  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Exists;
    int Expected;
  };
  const std::vector<Case> cases = {
      {"the golden match", golden, true, 0},
      {"missing", {}, false, 2},
      {"empty", {}, true, 2},
      {"cut short in its commands", std::vector<uint8_t>(golden.begin(), golden.end() - 40), true, 2},
      {"cut short in its head", std::vector<uint8_t>(golden.begin(), golden.begin() + 100), true, 2},
      {"a byte damaged", flipped, true, 2},
      {"a format this build does not know", Resealed(badVersion), true, 2},
      {"not a replay", std::vector<uint8_t>(4000, 'x'), true, 2},
      {"a readable match that goes another way", otherMatch, true, 1},
  };
  for (const Case& c : cases) {
    const std::string path = folder.Path() + "/case.kelvaro-replay";
    std::filesystem::remove(path);
    if (c.Exists) WriteAll(path, c.Bytes);
    EXPECT_EQ(CheckReplay(path.c_str()), c.Expected) << c.What;
  }
}
}  // namespace
