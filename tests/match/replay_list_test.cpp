// The replay list's part of the replay file: the summary of version 2, the list of a folder newest
// first, keeping (which the pruning respects) and deleting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "match/replay_file.h"
#include "tests/support/temporary_folder.h"

namespace {
namespace fs = std::filesystem;

// Both recordings and the byte buffer are shared by the tests. FillShort starts from an empty
// recording, so nothing set by an earlier test reaches the next.
ReplayRecording Written;
ReplayRecording Read;
uint8_t Bytes[ReplayMaxEncodedSize];

// A short valid recording: 90 frames, no clock reads, two digests.
void FillShort(ReplayRecording& recording) {
  recording = ReplayRecording{};
  MersenneSeed(recording.StartGenerator, 99u);
  recording.StartTimeSeconds = 1700000000;
  recording.FrameCount = 90;
  // 90 frames need 90 / 60 + 1 = 2 digests; with any other count the encoder would refuse the
  // recording.
  recording.DigestCount = 2;
  recording.Digests[0] = 1;
  recording.Digests[1] = 2;
}

// Creates the file or empties an existing one. A failed ASSERT leaves this helper, while the
// calling test goes on.
void Touch(const std::string& path, const char* text = "") {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::fputs(text, file);
  std::fclose(file);
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(ReplaySummary, AVersionTwoFileCarriesWhoPlayedTheWinnerAndTheLines) {
  FillShort(Written);
  // This flag decides the version written: set, the file is version 2 with the summary; clear, it
  // is version 1 and the summary fields are ignored.
  Written.HasSummary = 1;
  Written.Players[0] = ReplayPlayerPerson;
  Written.Players[1] = ReplayPlayerOnline;
  Written.Winner = 2;
  Written.Lines = 37;
  const int size = EncodeReplay(Written, Bytes, int(sizeof Bytes));
  ASSERT_GT(size, 0);
  EXPECT_EQ(0, std::memcmp(Bytes, "KELVREPL\x02\x00", 10));
  // The garbage shows whether the decoder sets the summary fields itself. That matters most for
  // the second decoding, where the file has no bytes for them.
  std::memset(static_cast<void*>(&Read), 0xab, sizeof Read);
  char why[256] = "";
  ASSERT_EQ(0, DecodeReplay(Bytes, size, Read, why, int(sizeof why))) << why;
  EXPECT_EQ(1, Read.HasSummary);
  EXPECT_EQ(ReplayPlayerPerson, Read.Players[0]);
  EXPECT_EQ(ReplayPlayerOnline, Read.Players[1]);
  EXPECT_EQ(2, Read.Winner);
  EXPECT_EQ(37, Read.Lines);
  EXPECT_EQ(90, Read.FrameCount);

  // Without a summary the same recording is written as version 1, seven bytes shorter, and read
  // back with who played unknown.
  Written.HasSummary = 0;
  const int oldSize = EncodeReplay(Written, Bytes, int(sizeof Bytes));
  EXPECT_EQ(size - ReplaySummarySize, oldSize);
  EXPECT_EQ(0, std::memcmp(Bytes, "KELVREPL\x01\x00", 10));
  std::memset(static_cast<void*>(&Read), 0xab, sizeof Read);
  ASSERT_EQ(0, DecodeReplay(Bytes, oldSize, Read, why, int(sizeof why))) << why;
  EXPECT_EQ(0, Read.HasSummary);
  EXPECT_EQ(ReplayPlayerUnknown, Read.Players[0]);
  EXPECT_EQ(ReplayPlayerUnknown, Read.Players[1]);
  EXPECT_EQ(0, Read.Winner);
  EXPECT_EQ(0, Read.Lines);
}

TEST(ReplaySummary, ASummaryOutOfRangeIsNeitherWrittenNorRead) {
  const struct {
    const char* Name;
    // Zero and one pick the player whose kind is changed.
    int Side;  // -1: the winner, -2: the lines
    int Value;
    const char* Reason;
  } cases[] = {
      {"player 1 past online", 0, ReplayPlayerOnline + 1, "player 1 is 7"},
      {"player 2 past online", 1, 200, "player 2 is 200"},
      {"winner 3", -1, 3, "winner 3 is outside"},
      {"lines past the cap", -2, ReplayMaxLines + 1, "lines 1000001 are outside"},
      {"negative lines", -2, -1, "lines -1 are outside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FillShort(Written);
    Written.HasSummary = 1;
    // The valid encoding is made first because its bytes are patched further down. They must still
    // be in the buffer after the refused encoding, which is given the same buffer.
    const int size = EncodeReplay(Written, Bytes, int(sizeof Bytes));
    ASSERT_GT(size, 0);
    // The encoder refuses the bad value; the same value put into valid bytes is refused on reading.
    if (c.Side >= 0) Written.Players[c.Side] = uint8_t(c.Value);
    if (c.Side == -1) Written.Winner = uint8_t(c.Value);
    if (c.Side == -2) Written.Lines = c.Value;
    EXPECT_EQ(-1, EncodeReplay(Written, Bytes + 0, int(sizeof Bytes)));
    // The summary is the last thing before the eight checksum bytes: one byte for each player, one
    // for the winner and four for the lines, so it starts 15 bytes before the end.
    const int summaryAt = size - 8 - ReplaySummarySize;
    if (c.Side >= 0) Bytes[summaryAt + c.Side] = uint8_t(c.Value);
    if (c.Side == -1) Bytes[summaryAt + 2] = uint8_t(c.Value);
    if (c.Side == -2)
      for (int k = 0; k < 4; ++k) Bytes[summaryAt + 3 + k] = uint8_t(uint32_t(c.Value) >> (8 * k));
    // Without a fresh checksum the file could be refused for that alone, and the range check would
    // go untested.
    const uint64_t checksum = ReplayChecksum(Bytes, size - 8);
    for (int k = 0; k < 8; ++k) Bytes[size - 8 + k] = uint8_t(checksum >> (8 * k));
    char why[256] = "";
    EXPECT_EQ(-1, DecodeReplay(Bytes, size, Read, why, int(sizeof why)));
    EXPECT_NE(nullptr, std::strstr(why, c.Reason)) << why;
  }
}

TEST(ReplayList, ListsOurReplaysNewestFirstKeptOnesTooAndNothingElse) {
  TemporaryFolder folder;
  const std::string at = folder.Path();
  for (const char* name :
       {"20240101-120000.kelvaro-replay", "20240101-120000-2.kelvaro-replay",
        "20240101-120000-10.kelvaro-replay", "20231231-235959.kept.kelvaro-replay",
        "20240102-000000-3.kept.kelvaro-replay", "notes.txt", "20240101-120000.kelvaro-replay.tmp",
        "x.kept.kelvaro-replay", "20240101-120000.kept.kept.kelvaro-replay"})
    Touch(at + "/" + name);
  // Its name would make it the newest replay, so it would head the list if folders were not left
  // out.
  fs::create_directory(at + "/20250101-000000.kelvaro-replay");
  ReplayListEntry entries[ReplayListMost];
  // Starts at a value no count can have, so a total that is not written would show.
  int total = -1;
  char why[256] = "";
  ASSERT_EQ(5, ListReplays(at.c_str(), entries, ReplayListMost, &total, why, int(sizeof why)));
  EXPECT_EQ(5, total);
  // Newest first goes by the time and then by the number as a number: 10 comes before 2, and the
  // plain name counts as the first of its second. The kept mark has no influence on the order.
  const char* expected[] = {"20240102-000000-3.kept.kelvaro-replay", "20240101-120000-10.kelvaro-replay",
                            "20240101-120000-2.kelvaro-replay", "20240101-120000.kelvaro-replay",
                            "20231231-235959.kept.kelvaro-replay"};
  const int kept[] = {1, 0, 0, 0, 1};
  for (int k = 0; k < 5; ++k) {
    EXPECT_STREQ(expected[k], entries[k].Name);
    EXPECT_EQ(kept[k], entries[k].Kept);
  }

  // A full list keeps the newest; the total still counts them all.
  ASSERT_EQ(2, ListReplays(at.c_str(), entries, 2, &total, why, int(sizeof why)));
  EXPECT_EQ(5, total);
  EXPECT_STREQ(expected[0], entries[0].Name);
  EXPECT_STREQ(expected[1], entries[1].Name);

  // No folder yet: an empty list, no error.
  EXPECT_EQ(0, ListReplays((at + "/none").c_str(), entries, ReplayListMost, &total, why,
                           int(sizeof why)));
  // The total is still 5 from the call before, so it has to be set to 0 even when there is no
  // folder to read.
  EXPECT_EQ(0, total);
}

TEST(ReplayList, AKeptReplayIsNeverPrunedAndStillReadsAsAReplay) {
  TemporaryFolder folder;
  const std::string at = folder.Path();
  FillShort(Written);
  Written.StartTimeSeconds = 1500000000;  // the oldest of all
  char path[512];
  ASSERT_EQ(0, WriteReplayFile(Written, at.c_str(), path, int(sizeof path)));
  const std::string oldest = fs::path(path).filename();
  // The second call passes this array both as the name to keep and as the place for the answer, so
  // the name must be used before the answer is written over it.
  char keptName[ReplayNameCapacity];
  char why[256] = "";
  ASSERT_EQ(0, SetReplayKept(at.c_str(), oldest.c_str(), 1, keptName, int(sizeof keptName), why,
                             int(sizeof why)))
      << why;
  EXPECT_STREQ("20170714-024000.kept.kelvaro-replay", keptName);
  // Keeping it again changes nothing.
  ASSERT_EQ(0, SetReplayKept(at.c_str(), keptName, 1, keptName, int(sizeof keptName), why,
                             int(sizeof why)));
  EXPECT_STREQ("20170714-024000.kept.kelvaro-replay", keptName);

  // A save in the same second takes another name than the kept one's plain name.
  testing::internal::CaptureStderr();
  ASSERT_EQ(0, WriteReplayFile(Written, at.c_str(), path, int(sizeof path)));
  // The kept file still holds on to its plain name. If a new replay took that name, letting the
  // kept one go could not give it back, as the end of this test does.
  EXPECT_EQ("20170714-024000-2.kelvaro-replay", fs::path(path).filename().string());
  // A full folder's worth of newer matches: the kept one outlives them all.
  for (int match = 0; match < ReplaysKept + 5; ++match) {
    Written.StartTimeSeconds = 1700000000 + 60 * match;
    ASSERT_EQ(0, WriteReplayFile(Written, at.c_str(), path, int(sizeof path)));
  }
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  const std::set<std::string> names = NamesIn(at);
  EXPECT_EQ(size_t(ReplaysKept + 1), names.size());
  EXPECT_EQ(1u, names.count(keptName));
  EXPECT_EQ(0u, names.count("20170714-024000-2.kelvaro-replay"));  // the unkept one went
  ASSERT_EQ(0, ReadReplayFile((at + "/" + keptName).c_str(), Read, why, int(sizeof why))) << why;
  EXPECT_EQ(90, Read.FrameCount);

  // Let go again, it has its plain name back (and counts for the pruning once more).
  char plainName[ReplayNameCapacity];
  ASSERT_EQ(0, SetReplayKept(at.c_str(), keptName, 0, plainName, int(sizeof plainName), why,
                             int(sizeof why)));
  EXPECT_STREQ("20170714-024000.kelvaro-replay", plainName);
  // Letting go is a rename: the plain name appears and the kept one disappears, with no second
  // copy.
  EXPECT_TRUE(fs::exists(at + "/" + plainName));
  EXPECT_FALSE(fs::exists(at + "/" + keptName));
}

TEST(ReplayList, KeepingAndDeletingRefuseWhatTheyCannotDoWithAReason) {
  TemporaryFolder folder;
  const std::string at = folder.Path();
  Touch(at + "/20240101-120000.kelvaro-replay", "damaged");
  // With both names present, keeping the plain one would have to replace this file, so the call is
  // expected to refuse and leave both.
  Touch(at + "/20240101-120000.kept.kelvaro-replay", "a kept file of the same name");
  Touch(at + "/notes.txt");
  char name[ReplayNameCapacity];
  char why[256] = "";
  const struct {
    const char* Name;
    const char* File;
    int Keep;  // 1 keep, 0 let go, -1 delete
    const char* Reason;
  } cases[] = {
      {"keep onto a taken name", "20240101-120000.kelvaro-replay", 1, "is taken"},
      {"keep a missing file", "20240101-120001.kelvaro-replay", 1, "is gone"},
      {"keep a file that is not ours", "notes.txt", 1, "is not the name of a replay"},
      {"keep a path outside the folder", "../20240101-120000.kelvaro-replay", 1, "not the name"},
      {"delete a file that is not ours", "notes.txt", -1, "is not the name of a replay"},
      {"delete a missing file", "20240101-120002.kelvaro-replay", -1, "cannot remove"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Emptied for each case, so a reason left by the previous one cannot satisfy the check below.
    why[0] = 0;
    const int result =
        c.Keep >= 0 ? SetReplayKept(at.c_str(), c.File, c.Keep, name, int(sizeof name), why, int(sizeof why))
                    : DeleteReplay(at.c_str(), c.File, why, int(sizeof why));
    EXPECT_EQ(-1, result);
    EXPECT_NE(nullptr, std::strstr(why, c.Reason)) << why;
  }
  // The three files from the start are all there, so none of the refused calls removed or added
  // anything.
  EXPECT_EQ(3u, NamesIn(at).size());

  // A damaged replay is deleted like any other; the rest stays.
  ASSERT_EQ(0, DeleteReplay(at.c_str(), "20240101-120000.kelvaro-replay", why, int(sizeof why)));
  // The deleted file held just the word "damaged", so deleting goes by the name and does not need
  // contents that decode. The kept file of the same second has a different name and stays.
  EXPECT_EQ((std::set<std::string>{"20240101-120000.kept.kelvaro-replay", "notes.txt"}), NamesIn(at));
}
}  // namespace
