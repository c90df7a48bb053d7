// The replay file: round trips, sizes of real play, damaged files, saving, and pruning old replays.
#include "match/replay_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// The layout as docs/replay-format.md gives it, written out here on its own.
constexpr int VersionAt = 8;
// The offsets follow from the field widths, with no padding between fields: four bytes for a
// number, one for a flag. The start level at 10 takes four bytes, so the hide-next flag is at 14
// and the background index at 15. Tests below patch files through these offsets, so a change of
// layout has to be made here by hand as well.
constexpr int StartLevelAt = 10;
constexpr int HideNextAt = 14;
constexpr int BackgroundAt = 15;
constexpr int StartRowsOnAt = 19;
constexpr int StartRowsAt = 20;
constexpr int BgmAt = 24;
constexpr int AttackOffAt = 28;
constexpr int DoubleAttackAt = 29;
constexpr int GeneratorAt = 30;
// The generator's 624 words of four bytes take 2496 bytes, and 30 + 2496 = 2526.
constexpr int GeneratorIndexAt = 2526;
// The start time is eight bytes wide, which puts the ending at 2538.
constexpr int StartTimeAt = 2530;
constexpr int EndingAt = 2538;
constexpr int RetryAt = 2539;
constexpr int FrameCountAt = 2540;
constexpr int ClockCountAt = 2544;
constexpr int ClockReadsAt = 2548;
static_assert(ReplayHeadSize == ClockReadsAt);
// The smallest file has no frames: 2548 bytes of head, 4 of run count, 4 of digest count, 8 for
// the one digest still required and 8 of checksum make 2572. The largest has 65536 clock reads,
// 216000 two-byte runs and 3601 digests: 2548 + 262144 + 4 + 432000 + 4 + 28808 + 8 = 725516,
// before the summary.
static_assert(ReplayMinEncodedSize == 2572 && ReplayMaxEncodedSize == 725516 + ReplaySummarySize);

// The small file: 150 frames in four runs, three clock reads, three digests.
constexpr int SmallRunCountAt = ClockReadsAt + 3 * 4;
// From here the offsets work out to runs at 2564, digest count at 2572, digests at 2576, checksum
// at 2600 and a size of 2608. They hold as long as FillSmall makes four runs shorter than 128
// frames, because a longer run needs a second length byte.
constexpr int SmallRunsAt = SmallRunCountAt + 4;
constexpr int SmallDigestCountAt = SmallRunsAt + 4 * 2;
constexpr int SmallDigestsAt = SmallDigestCountAt + 4;
constexpr int SmallChecksumAt = SmallDigestsAt + 3 * 8;
constexpr int SmallSize = SmallChecksumAt + 8;

// The tests share these three buffers and leave their contents behind, so a test has to fill
// Original before it encodes or saves it.
ReplayRecording Original;
ReplayRecording Decoded;
uint8_t Encoded[ReplayMaxEncodedSize];

// Sets the fields in front of the counts. The summary fields are left alone and no test here sets
// them, which is why the files in these tests come out as version 1.
void FillHead(ReplayRecording& recording) {
  // Background 19, start rows 13 and music 4 are the highest values accepted; the damaged-file
  // cases show 20, 14 and 5 being refused.
  recording.Setup = SetupState{35, 1, 19, 1, 13, 4, 0, 1};
  MersenneSeed(recording.StartGenerator, 20240611u);
  // 700 draws go past one full table of 624 words, so the words saved are no longer the ones the
  // seed produced.
  for (int k = 0; k < 700; ++k) MersenneNext(recording.StartGenerator);  // an index mid-table
  recording.StartTimeSeconds = 1700000000;  // 2023-11-14 22:13:20 UTC
  recording.Ending = ReplayFinished;
  recording.StartedByRetry = 1;
}

// The runs add up to 20 + 30 + 1 + 99 = 150 frames, and 150 / 60 + 1 gives the three digests.
// Neighbouring runs differ in their command, so they stay four runs when encoded.
void FillSmall(ReplayRecording& recording) {
  FillHead(recording);
  const struct {
    int Frames;
    uint8_t Command;
  } runs[] = {{20, 0x00}, {30, 0x11}, {1, 0x80}, {99, 0x04}};
  // The count doubles as the append position in the loop below, so it has to start from zero
  // whatever the previous test left.
  recording.FrameCount = 0;
  for (const auto& run : runs)
    for (int k = 0; k < run.Frames; ++k) recording.Commands[recording.FrameCount++] = run.Command;
  recording.ClockReadCount = 3;
  recording.ClockReads[0] = 1234;
  // A negative value and the largest int32 show that the sign and all four bytes of a clock read
  // survive.
  recording.ClockReads[1] = -5;
  recording.ClockReads[2] = 2147483647;
  recording.DigestCount = 3;
  recording.Digests[0] = 0x0123456789abcdefull;
  recording.Digests[1] = 0xfedcba9876543210ull;
  recording.Digests[2] = 42;
}

// Copies the result out of the shared buffer, so later encodings do not change it. A refused
// encoding is reported and yields an empty vector, since a size of -1 must not be used as the end
// of a range.
std::vector<uint8_t> Encode(const ReplayRecording& recording) {
  const int size = EncodeReplay(recording, Encoded, int(sizeof Encoded));
  EXPECT_GT(size, 0);
  return std::vector<uint8_t>(Encoded, Encoded + (size > 0 ? size : 0));
}

// Decodes from an allocation of exactly the file's size, so a read past the end is caught by the
// address sanitizer.
int DecodeExact(const std::vector<uint8_t>& bytes, size_t size, std::string& why) {
  // The size may be smaller than the vector, which is how the truncation test cuts a file short.
  // For size 0 the decoder gets a null pointer, and the one byte allocated here goes unused.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(exact.get(), bytes.data(), size);
  char reason[256] = "";
  const int result = DecodeReplay(size ? exact.get() : nullptr, int(size), Decoded, reason,
                                  int(sizeof reason));
  why = reason;
  return result;
}

// Writes the lowest byte first: 300 in four bytes becomes 2c 01 00 00. The range from at to at +
// width must already exist in the vector, because nothing here grows it.
void PutLittle(std::vector<uint8_t>& bytes, int at, uint64_t value, int width) {
  for (int k = 0; k < width; ++k) bytes[at + k] = uint8_t(value >> (8 * k));
}

// A file changed on purpose gets a fresh checksum, so only the change itself can be refused.
void Reseal(std::vector<uint8_t>& bytes) {
  // The checksum is the last eight bytes and covers everything in front of them. Call this after
  // the last change to the bytes, with the vector already at its final length.
  const int body = int(bytes.size()) - 8;
  PutLittle(bytes, body, ReplayChecksum(bytes.data(), body), 8);
}

// Compares arrays only up to their counts, because what lies beyond is left over from an earlier
// recording or is the garbage the round-trip test puts there. The summary fields are not compared.
void ExpectSameRecording(const ReplayRecording& expected, const ReplayRecording& actual) {
  EXPECT_EQ(expected.Setup.StartLevel, actual.Setup.StartLevel);
  EXPECT_EQ(expected.Setup.HideNext, actual.Setup.HideNext);
  EXPECT_EQ(expected.Setup.BackgroundIndex, actual.Setup.BackgroundIndex);
  EXPECT_EQ(expected.Setup.StartRowsOn, actual.Setup.StartRowsOn);
  EXPECT_EQ(expected.Setup.StartRows, actual.Setup.StartRows);
  EXPECT_EQ(expected.Setup.BgmIndex, actual.Setup.BgmIndex);
  EXPECT_EQ(expected.Setup.AttackOff, actual.Setup.AttackOff);
  EXPECT_EQ(expected.Setup.DoubleAttack, actual.Setup.DoubleAttack);
  EXPECT_EQ(0, std::memcmp(expected.StartGenerator.Words, actual.StartGenerator.Words,
                           sizeof expected.StartGenerator.Words));
  EXPECT_EQ(expected.StartGenerator.Index, actual.StartGenerator.Index);
  EXPECT_EQ(expected.StartTimeSeconds, actual.StartTimeSeconds);
  EXPECT_EQ(expected.Ending, actual.Ending);
  EXPECT_EQ(expected.StartedByRetry, actual.StartedByRetry);
  // A wrong count has to stop the comparison here, since the memcmp after it takes its length from
  // the expected count. The ASSERT leaves this helper, not the test that called it.
  ASSERT_EQ(expected.FrameCount, actual.FrameCount);
  EXPECT_EQ(0, std::memcmp(expected.Commands, actual.Commands, size_t(expected.FrameCount)));
  ASSERT_EQ(expected.ClockReadCount, actual.ClockReadCount);
  EXPECT_EQ(0, std::memcmp(expected.ClockReads, actual.ClockReads,
                           size_t(expected.ClockReadCount) * sizeof(int32_t)));
  ASSERT_EQ(expected.DigestCount, actual.DigestCount);
  EXPECT_EQ(0, std::memcmp(expected.Digests, actual.Digests,
                           size_t(expected.DigestCount) * sizeof(uint64_t)));
}

TEST(ReplayEncoding, EveryFieldSurvivesARoundTrip) {
  // Random commands make runs of one frame; held ones make runs that need two and three bytes.
  enum Pattern { Random, Alternating, HeldAMinuteAndAHalf, HeldAllAlong };
  const struct {
    const char* Name;
    int Frames;
    int ClockReads;
    Pattern Commands;
  } cases[] = {
      {"no frames", 0, 0, Random},
      {"59 frames", 59, 1, Random},
      {"60 frames", 60, 2, Random},
      {"61 frames", 61, 3, Random},
      {"every count at its cap", ReplayMaxFrames, ReplayMaxClockReads, Random},
      {"every frame a new command", ReplayMaxFrames, ReplayMaxClockReads, Alternating},
      {"a command held for 5400 frames", 30000, 100, HeldAMinuteAndAHalf},
      {"one command all along", ReplayMaxFrames, 0, HeldAllAlong},
  };
  // The fixed seed gives the same recordings on every run, so a failure can be repeated. The cases
  // draw from one sequence, and adding or reordering cases changes the values of those after them.
  std::mt19937_64 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FillHead(Original);
    // Start rows run from 0 to 13, and the flag is set when there are any. The remainders in the
    // next statement likewise keep each value in the range the encoder accepts; one step beyond,
    // it would return -1.
    const int32_t startRows = int32_t(random() % 14);
    Original.Setup = SetupState{int32_t(random() % 100), 0, int32_t(random() % 20),
                                uint8_t(startRows > 0), startRows, int32_t(random() % 5), 1, 0};
    for (uint32_t& word : Original.StartGenerator.Words) word = uint32_t(random());
    // 624 is the highest index accepted; 625 is among the refused cases.
    Original.StartGenerator.Index = 624;
    // Shifting by two leaves at most 62 bits, so the value fits a signed 64-bit integer and can be
    // negated without overflow. A negative time exercises the sign and the upper bytes.
    Original.StartTimeSeconds = -int64_t(random() >> 2);
    Original.Ending = ReplayCutShort;
    Original.StartedByRetry = uint8_t(random() & 1);
    Original.FrameCount = c.Frames;
    for (int k = 0; k < c.Frames; ++k) {
      switch (c.Commands) {
        case Random: Original.Commands[k] = uint8_t(random()); break;
        // The command changes on every frame, so there are as many runs as frames, which is the
        // most a recording can need.
        case Alternating: Original.Commands[k] = uint8_t(k & 1); break;
        // 30000 frames make five runs of 5400 and a last one of 3000, with commands 0x41 to 0x46.
        // Lengths carry seven bits per byte, so these take two bytes, while the 216000 frames of
        // the next pattern take three.
        case HeldAMinuteAndAHalf: Original.Commands[k] = uint8_t(0x41 + k / 5400); break;
        case HeldAllAlong: Original.Commands[k] = 0x84; break;
      }
    }
    Original.ClockReadCount = c.ClockReads;
    for (int k = 0; k < c.ClockReads; ++k) Original.ClockReads[k] = int32_t(random());
    // One digest for the start and one more per full 60 frames: 59 frames need 1, 60 and 61 need
    // 2, and 216000 need 3601. The encoder refuses another count.
    Original.DigestCount = c.Frames / ReplayDigestEvery + 1;
    for (int k = 0; k < Original.DigestCount; ++k) Original.Digests[k] = random();

    const std::vector<uint8_t> bytes = Encode(Original);
    if (c.Commands == Alternating) {
      // The largest file of version 1: version 2 adds its summary to that.
      EXPECT_EQ(int(bytes.size()), ReplayMaxEncodedSize - ReplaySummarySize);
    }
    // Ten bytes are the magic and the two-byte version, lowest byte first. The length is given
    // because the expected text contains a zero byte.
    EXPECT_EQ(0, std::memcmp(bytes.data(), "KELVREPL\x01\x00", 10));
    // Garbage in the target shows any field the decoder forgets to set.
    std::memset(static_cast<void*>(&Decoded), 0xab, sizeof Decoded);
    std::string why;
    ASSERT_EQ(0, DecodeExact(bytes, bytes.size(), why)) << why;
    ExpectSameRecording(Original, Decoded);
  }
}

// The limits are the same on both sides, so a recording that could not be loaded again is turned
// down before it is written. Most cases take the first value past a limit; the digest case has 2
// where 150 frames need 3.
TEST(ReplayEncoding, TheEncoderRefusesWhatTheReaderWouldRefuseAndASmallBuffer) {
  const struct {
    const char* Name;
    std::function<void(ReplayRecording&)> Change;
  } cases[] = {
      {"frame count past the cap", [](ReplayRecording& r) { r.FrameCount = ReplayMaxFrames + 1; }},
      {"negative frame count", [](ReplayRecording& r) { r.FrameCount = -1; }},
      {"clock reads past the cap",
       [](ReplayRecording& r) { r.ClockReadCount = ReplayMaxClockReads + 1; }},
      {"a digest missing", [](ReplayRecording& r) { r.DigestCount = 2; }},
      {"start level 100", [](ReplayRecording& r) { r.Setup.StartLevel = 100; }},
      {"generator index 625", [](ReplayRecording& r) { r.StartGenerator.Index = 625; }},
      {"ending 2", [](ReplayRecording& r) { r.Ending = 2; }},
      {"started-by-retry 2", [](ReplayRecording& r) { r.StartedByRetry = 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The change is made to the shared recording itself, so it is filled afresh for each case;
    // otherwise one bad value would hide whether the next is refused.
    FillSmall(Original);
    c.Change(Original);
    EXPECT_EQ(-1, EncodeReplay(Original, Encoded, int(sizeof Encoded)));
  }
  FillSmall(Original);
  // The capacity check is exact: 2607 bytes are refused and 2608 are enough.
  EXPECT_EQ(-1, EncodeReplay(Original, Encoded, SmallSize - 1));
  EXPECT_EQ(SmallSize, EncodeReplay(Original, Encoded, SmallSize));
}

// Two players' commands as people play: long holds of down and of a side, brief taps of a side or
// of the turn, pauses between, each player on their own rhythm.
void FillRealisticPlay(ReplayRecording& recording, int frames) {
  FillHead(recording);
  recording.FrameCount = frames;
  // Seeding with the length makes the play for a given length the same each time, so the sizes
  // measured below do not vary between runs.
  std::mt19937 random(frames);
  // Player 0 has to come first: that pass overwrites the whole byte and so clears what an earlier
  // recording left, while the second pass keeps the low half and replaces the high one.
  for (int player = 0; player < 2; ++player) {
    int frame = 0;
    while (frame < frames) {
      int length;
      uint8_t command;
      switch (random() % 6) {
        case 0: length = 10 + int(random() % 40); command = 0; break;                    // pause
        case 1: length = 1 + int(random() % 3); command = 1 + uint8_t(random() % 2); break;  // tap
        case 2: length = 12 + int(random() % 25); command = 1 + uint8_t(random() % 2); break;
        case 3: length = 1 + int(random() % 4); command = 8; break;                       // turn
        case 4: length = 20 + int(random() % 70); command = 4; break;                     // drop
        default: length = 3 + int(random() % 10); command = 0; break;
      }
      // The last action is cut off at the end of the recording, so its length may run past the
      // frame count without writing there.
      for (int k = 0; k < length && frame < frames; ++k, ++frame) {
        uint8_t& both = recording.Commands[frame];
        // One byte holds both players, four bits each. Player 0 holding 4 and player 1 holding 8
        // give 0x84. Commands must stay below 16 to fit their half.
        both = uint8_t(player == 0 ? command : (both & 0x0f) | command << 4);
      }
    }
  }
  // About one deal a second for each player, each reading the clock once.
  recording.ClockReadCount = 2 * frames / 60;
  for (int k = 0; k < recording.ClockReadCount; ++k) recording.ClockReads[k] = 1000 + k * 517;
  recording.DigestCount = frames / ReplayDigestEvery + 1;
  for (int k = 0; k < recording.DigestCount; ++k)
    recording.Digests[k] = (uint64_t(random()) << 32) | random();
}

// For one minute the parts other than the runs take 2548 + 480 + 4 + 4 + 488 + 8 = 3532 bytes,
// which leaves 6707 for runs under the limit of 10240. For three minutes they take 5452 of 30720.
// What the test really bounds is how often the commands change.
TEST(ReplayEncoding, AMinuteOfPlayIsUnderTenKilobytesAndThreeUnderThirty) {
  FillRealisticPlay(Original, 60 * 60);
  const int minute = EncodeReplay(Original, Encoded, int(sizeof Encoded));
  FillRealisticPlay(Original, 3 * 60 * 60);
  const int threeMinutes = EncodeReplay(Original, Encoded, int(sizeof Encoded));
  std::printf("one minute: %d bytes, three minutes: %d bytes\n", minute, threeMinutes);
  EXPECT_GT(minute, 0);
  EXPECT_LT(minute, 10 * 1024);
  EXPECT_GT(threeMinutes, 0);
  EXPECT_LT(threeMinutes, 30 * 1024);
}

// Tries each length from 0 to 2607 of the 2608-byte file. The cut files keep no valid checksum, so
// the reason also shows that the decoder notices the lack of bytes before it compares checksums.
TEST(ReplayDecoding, EveryTruncationIsRefusedAsTruncated) {
  FillSmall(Original);
  const std::vector<uint8_t> bytes = Encode(Original);
  ASSERT_EQ(int(bytes.size()), SmallSize);
  std::string why;
  ASSERT_EQ(0, DecodeExact(bytes, bytes.size(), why)) << why;
  ExpectSameRecording(Original, Decoded);
  EXPECT_EQ(-1, DecodeExact(bytes, 0, why));
  EXPECT_EQ("no data", why);
  for (size_t size = 1; size < bytes.size(); ++size) {
    // Stops at the first length that decodes, while a wrong reason is noted and the loop goes on.
    ASSERT_EQ(-1, DecodeExact(bytes, size, why)) << size;
    EXPECT_EQ(0u, why.find("truncated")) << size << ": " << why;
  }
}

TEST(ReplayDecoding, DamagedAndLyingFilesAreRefusedWithTheirReason) {
  using Bytes = std::vector<uint8_t>;
  // The returned lambda captures by value because it runs long after the parameters of this one
  // are gone.
  auto flip = [](int at, uint8_t mask) { return [=](Bytes& b) { b[at] ^= mask; }; };
  auto put = [](int at, uint64_t value, int width) {
    return [=](Bytes& b) { PutLittle(b, at, value, width); };
  };
  // Structure is checked before the checksum: flipping the frame count from 150 to 151 is reported
  // as runs that cover too few frames, although the checksum is wrong too. A flip that leaves a
  // plausible value, such as start level 35 becoming 34, can be caught by the checksum alone. For
  // the altered first run, 127 + 30 + 1 + 99 = 257 frames is too many and 1 + 30 + 1 + 99 = 131
  // too few.
  const struct {
    const char* Name;
    std::function<void(Bytes&)> Change;
    // True recomputes the checksum after the change, so a refusal has to come from the value
    // itself. False leaves the old one in place.
    bool Reseal;
    const char* Reason;  // a part of the reason given; empty when the damage can read many ways
  } cases[] = {
      {"wrong magic", put(0, 0x4c50455256454c4bull ^ 0x20, 8), false, "wrong magic"},
      {"a foreign file", [](Bytes& b) { std::memcpy(b.data(), "\x89PNG\r\n\x1a\n", 8); }, false,
       "wrong magic"},
      {"version 3", put(VersionAt, 3, 2), false, "version 3 is newer"},
      // A version-1 body that says it is version 2 lacks the summary's seven bytes.
      {"version 2 without its summary", put(VersionAt, 2, 2), true, "truncated"},
      {"version 0", put(VersionAt, 0, 2), false, "unknown version 0"},
      // One flipped bit in each part of the file.
      {"flip in the magic", flip(3, 0x01), false, "wrong magic"},
      {"flip in the version", flip(VersionAt + 1, 0x80), false, "newer"},
      {"flip in the setup", flip(StartLevelAt, 0x01), false, "bad checksum"},
      {"flip in the generator", flip(GeneratorAt + 1000, 0x10), false, "bad checksum"},
      {"flip in the generator index", flip(GeneratorIndexAt, 0x01), false, "bad checksum"},
      {"flip in the start time", flip(StartTimeAt + 3, 0x04), false, "bad checksum"},
      {"flip in the ending", flip(EndingAt, 0x01), false, "bad checksum"},
      {"flip in the retry flag", flip(RetryAt, 0x01), false, "bad checksum"},
      {"flip in the frame count", flip(FrameCountAt, 0x01), false, "runs cover 150 frames"},
      {"flip in the clock-read count", flip(ClockCountAt, 0x01), false, ""},
      {"flip in a clock read", flip(ClockReadsAt + 5, 0x40), false, "bad checksum"},
      {"flip in the run count", flip(SmallRunCountAt, 0x01), false, ""},
      {"flip in a run length", flip(SmallRunsAt, 0x02), false, ""},
      {"flip in a run's command", flip(SmallRunsAt + 1, 0x20), false, "bad checksum"},
      {"flip in the digest count", flip(SmallDigestCountAt, 0x01), false, ""},
      {"flip in a digest", flip(SmallDigestsAt + 9, 0x01), false, "bad checksum"},
      {"flip in the checksum", flip(SmallChecksumAt + 7, 0x80), false, "bad checksum"},
      // Counts that lie, in a file whose checksum is right.
      {"frame count past the cap", put(FrameCountAt, ReplayMaxFrames + 1, 4), true,
       "frame count 216001 is beyond the cap"},
      {"frame count of all ones", put(FrameCountAt, 0xffffffffu, 4), true, "frame count"},
      {"clock reads past the bytes left", put(ClockCountAt, ReplayMaxClockReads, 4), true,
       "truncated: clock-read count 65536 needs"},
      {"clock reads past the cap", put(ClockCountAt, 0x80000000u, 4), true,
       "clock-read count 2147483648 is beyond the cap"},
      {"more runs than frames", put(SmallRunCountAt, 151, 4), true, "command run count 151 is beyond"},
      {"runs past the frame count", put(SmallRunsAt, 127, 1), true, "runs must cover 150 frames"},
      {"runs short of the frame count", put(SmallRunsAt, 1, 1), true,
       "the command runs cover 131 frames"},
      {"a run of no frames", put(SmallRunsAt, 0, 1), true, "runs must cover"},
      // Two-byte run lengths, so 300 runs do not fit the 600 bytes the count check makes sure of:
      // the file ends inside the runs.
      {"runs that go past the end of the file",
       [](Bytes& b) {
         // Keeps the head and four bytes after it. With the clock-read count set to 0 below, the
         // run count sits directly behind the head, in those four bytes.
         b.resize(ClockReadsAt + 4);
         // The frame count has to be at least 300, or the run count would be refused as more runs
         // than frames before the runs are read.
         PutLittle(b, FrameCountAt, ReplayMaxFrames, 4);
         PutLittle(b, ClockCountAt, 0, 4);
         PutLittle(b, ClockReadsAt, 300, 4);
         // Each run has a length of 0x80 0x01, which is 128 frames, and a command. 200 runs of
         // three bytes fill exactly the 600 bytes that 300 runs need at least, so the count passes
         // and the 201st run finds no bytes.
         for (int run = 0; run < 200; ++run) b.insert(b.end(), {0x80, 0x01, uint8_t(run)});
       },
       false, "truncated: a command run"},
      {"a run length of four bytes", put(SmallRunsAt, 0x808080, 3), true, "longer than 3 bytes"},
      {"digests past the cap", put(SmallDigestCountAt, ReplayMaxDigests + 1, 4), true,
       "digest count 3602 is beyond"},
      {"digests past the bytes left", put(SmallDigestCountAt, 5, 4), true,
       "truncated: digest count 5 needs"},
      {"a digest missing",
       [](Bytes& b) {
         // Removes the third digest and lowers the count to match, so the file agrees with itself
         // and only its 150 frames tell that a digest is lacking.
         b.erase(b.begin() + SmallDigestsAt + 16, b.begin() + SmallDigestsAt + 24);
         PutLittle(b, SmallDigestCountAt, 2, 4);
       },
       true, "2 digests for 150 frames (3 expected)"},
      {"bytes after the digests", [](Bytes& b) { b.insert(b.end() - 8, 5, uint8_t{0}); }, true,
       "5 unknown bytes after the digests"},
      // Setup values outside their ranges.
      {"start level 100", put(StartLevelAt, 100, 4), true, "start level 100 is outside 0..99"},
      {"start level -1", put(StartLevelAt, 0xffffffffu, 4), true, "start level -1"},
      {"hide-next 2", put(HideNextAt, 2, 1), true, "hide-next flag 2"},
      {"background 20", put(BackgroundAt, 20, 4), true, "background index 20"},
      {"start-rows flag 2", put(StartRowsOnAt, 2, 1), true, "start-rows flag 2"},
      {"start rows 14", put(StartRowsAt, 14, 4), true, "start rows 14"},
      {"music 5", put(BgmAt, 5, 4), true, "music index 5"},
      {"attacks off 2", put(AttackOffAt, 2, 1), true, "attacks-off flag 2"},
      {"double attack 255", put(DoubleAttackAt, 255, 1), true, "double-attack flag 255"},
      {"generator index 625", put(GeneratorIndexAt, 625, 4), true, "generator index 625"},
      {"ending 2", put(EndingAt, 2, 1), true, "ending 2"},
      {"started-by-retry 3", put(RetryAt, 3, 1), true, "started-by-retry flag 3"},
  };
  FillSmall(Original);
  const Bytes valid = Encode(Original);
  ASSERT_EQ(int(valid.size()), SmallSize);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Damage is done to a copy, so the cases do not build on each other.
    Bytes bytes = valid;
    c.Change(bytes);
    if (c.Reseal) Reseal(bytes);
    std::string why;
    EXPECT_EQ(-1, DecodeExact(bytes, bytes.size(), why));
    // Searching for an empty reason finds it in any text, so for those cases this check is what
    // demands that a reason was given.
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(std::string::npos, why.find('\n')) << why;
    EXPECT_NE(std::string::npos, why.find(c.Reason)) << why;
  }
}

TEST(ReplayDecoding, AReasonFitsAnySpaceGivenAndNoSpaceAtAll) {
  FillSmall(Original);
  std::vector<uint8_t> bytes = Encode(Original);
  PutLittle(bytes, StartLevelAt, 100, 4);
  Reseal(bytes);
  // Seven characters and the terminating zero are all that fit, so the longer reason is cut to
  // "start l".
  char why[8];
  // The filler makes a forgotten terminator visible, as the comparison would then run on into the
  // x characters.
  std::memset(why, 'x', sizeof why);
  EXPECT_EQ(-1, DecodeReplay(bytes.data(), int(bytes.size()), Decoded, why, int(sizeof why)));
  EXPECT_STREQ("start l", why);
  // A caller that wants no reason may pass null with capacity 0 and still gets the refusal.
  EXPECT_EQ(-1, DecodeReplay(bytes.data(), int(bytes.size()), Decoded, nullptr, 0));
}

// Every test here works in a fresh folder under /tmp that it removes, whatever the outcome, and
// puts back the environment it changed.
class ReplaySaving : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the name has to be in a writable array.
    char folder[] = "/tmp/kelvaro-replay-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    Root = folder;
    // The old values must be read before XDG_DATA_HOME is pointed at the fresh folder, or TearDown
    // would put the test's own folder back.
    Remember("XDG_DATA_HOME", OldDataHome);
    Remember("HOME", OldHome);
    setenv("XDG_DATA_HOME", Root.c_str(), 1);
    FillSmall(Original);
  }
  void TearDown() override {
    if (!Root.empty()) {
      std::error_code error;
      // Removing entries needs write permission on the folder that holds them, and one test leaves
      // a folder at 0500. Symbolic links are passed over because changing permissions through a
      // link would change its target.
      for (auto entry = fs::recursive_directory_iterator(Root, error);
           !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
        if (entry->is_directory(error) && !entry->is_symlink(error))
          fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, error);
      fs::remove_all(Root, error);
      EXPECT_FALSE(fs::exists(Root));
    }
    Restore("XDG_DATA_HOME", OldDataHome);
    Restore("HOME", OldHome);
  }
  static void Remember(const char* name, std::unique_ptr<std::string>& value) {
    // A null pointer stands for a variable that was not set, which differs from one set to an
    // empty text; Restore tells the two apart.
    if (const char* text = std::getenv(name)) value = std::make_unique<std::string>(text);
  }
  static void Restore(const char* name, const std::unique_ptr<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // Every name under the root, folders and their contents, relative to it.
  std::set<std::string> Listing() const {
    // Folders are listed along with files, so a temporary file or a new folder left anywhere under
    // the root shows up when two listings are compared.
    std::set<std::string> names;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(Root, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
      names.insert(fs::relative(entry->path(), Root).string());
    return names;
  }
  std::string Folder() const { return Root + "/kelvaro/replays"; }

  // Stays empty until the folder exists, and TearDown removes nothing in that case.
  std::string Root;
  std::unique_ptr<std::string> OldDataHome;
  std::unique_ptr<std::string> OldHome;
};

TEST_F(ReplaySaving, TheFolderFollowsXdgDataHomeThenHome) {
  const struct {
    const char* Name;
    const char* DataHome;  // null: unset
    const char* Home;
    // "/data/kelvaro/replays" has 21 characters, so 22 is the smallest capacity that holds it with
    // its terminating zero.
    int Capacity;
    const char* Expected;  // null: refused
  } cases[] = {
      {"absolute data home", "/data", "/home/u", 256, "/data/kelvaro/replays"},
      {"relative data home", "data", "/home/u", 256, "/home/u/.local/share/kelvaro/replays"},
      {"empty data home", "", "/home/u", 256, "/home/u/.local/share/kelvaro/replays"},
      {"home alone", nullptr, "/home/u", 256, "/home/u/.local/share/kelvaro/replays"},
      {"neither", nullptr, nullptr, 256, nullptr},
      {"an empty home", "data", "", 256, nullptr},
      {"no room", "/data", "/home/u", 21, nullptr},
      {"just enough room", "/data", "/home/u", 22, "/data/kelvaro/replays"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both variables are set or unset for each case, so no case sees the values of the one before;
    // TearDown brings back the real ones.
    Restore("XDG_DATA_HOME", c.DataHome ? std::make_unique<std::string>(c.DataHome) : nullptr);
    Restore("HOME", c.Home ? std::make_unique<std::string>(c.Home) : nullptr);
    char folder[256] = "untouched";
    const int result = ReplayFolder(folder, c.Capacity);
    if (c.Expected) {
      ASSERT_EQ(0, result);
      EXPECT_STREQ(c.Expected, folder);
    } else {
      EXPECT_EQ(-1, result);
    }
  }
}

TEST_F(ReplaySaving, SavesUnderItsStartTimeThroughATemporaryAndReadsBack) {
  char folder[512];
  ASSERT_EQ(0, ReplayFolder(folder, int(sizeof folder)));
  ASSERT_EQ(Folder(), folder);
  ASSERT_FALSE(fs::exists(folder));
  const char* expected[] = {"20231114-221320.kelvaro-replay", "20231114-221320-2.kelvaro-replay",
                            "20231114-221320-3.kelvaro-replay"};
  // Neither folder exists yet, so the first save has to create both levels, and from then on they
  // belong to each listing.
  std::set<std::string> names = {"kelvaro", "kelvaro/replays"};
  for (const char* name : expected) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    char written[512] = "";
    // The three saves share one start second, so the later ones must take the endings -2 and -3
    // instead of overwriting the first.
    const int result = WriteReplayFile(Original, folder, written, int(sizeof written));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    ASSERT_EQ(0, result);
    EXPECT_EQ(Folder() + "/" + name, written);
    names.insert(std::string("kelvaro/replays/") + name);
    EXPECT_EQ(names, Listing());  // the temporary is gone
    char why[256] = "";
    ASSERT_EQ(0, ReadReplayFile(written, Decoded, why, int(sizeof why))) << why;
    ExpectSameRecording(Original, Decoded);
  }
}

TEST_F(ReplaySaving, ReadingRefusesAMissingFileAndOneLargerThanAnyReplay) {
  char why[512] = "";
  const std::string missing = Root + "/missing.kelvaro-replay";
  EXPECT_EQ(-1, ReadReplayFile(missing.c_str(), Decoded, why, int(sizeof why)));
  EXPECT_EQ("cannot open " + missing + ": No such file or directory", std::string(why));

  // On Linux a folder can be opened for reading and fails at the read, so this reaches a different
  // error from the missing file above.
  EXPECT_EQ(-1, ReadReplayFile(Root.c_str(), Decoded, why, int(sizeof why)));
  EXPECT_EQ("cannot read " + Root + ": Is a directory", std::string(why));

  // A valid replay with one byte too many behind it.
  FillSmall(Original);
  std::vector<uint8_t> bytes = Encode(Original);
  // Zeros pad the 2608 bytes of the small replay to one past the largest size. The reason expected
  // below speaks of the size, not of the contents.
  bytes.resize(ReplayMaxEncodedSize + 1);
  const std::string large = Root + "/large.kelvaro-replay";
  std::FILE* file = std::fopen(large.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  EXPECT_EQ(-1, ReadReplayFile(large.c_str(), Decoded, why, int(sizeof why)));
  EXPECT_NE(std::string::npos, std::string(why).find("larger than any replay")) << why;
}

// The one line a failed save prints, and that it left nothing behind.
void ExpectOneLineAndNothingNew(const std::string& output, const std::set<std::string>& before,
                                const std::set<std::string>& after) {
  EXPECT_EQ(0u, output.find("kelvaro: cannot save the replay: ")) << output;
  // The first newline is the last character, so there is exactly one line. An empty output would
  // pass here, as both sides become npos; the check of the prefix above catches that.
  EXPECT_EQ(output.size() - 1, output.find('\n')) << output;
  EXPECT_EQ(before, after);
}

TEST_F(ReplaySaving, AFolderThatCannotBeMadeOrAFullDiskIsOneLineAndLeavesNothing) {
  // A regular file where a folder should be.
  std::FILE* plain = std::fopen((Root + "/plain").c_str(), "wb");
  ASSERT_NE(nullptr, plain);
  std::fclose(plain);
  // A disk that fills up after the temporary file is made: the size limit of this process.
  struct FileSizeLimit {
    rlimit Old{};
    void (*OldHandler)(int) = SIG_DFL;
    bool Set = false;
    void Apply(rlim_t bytes) {
      getrlimit(RLIMIT_FSIZE, &Old);
      // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, the
      // write fails with the error "File too large" instead, so the signal has to be dealt with
      // before the limit drops.
      OldHandler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit = Old;
      // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
      // limit again without privileges.
      limit.rlim_cur = bytes;
      Set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
      // The limit goes back before the signal handler, so nothing is written under the low limit
      // with the default handler in place.
      if (Set) setrlimit(RLIMIT_FSIZE, &Old);
      std::signal(SIGXFSZ, OldHandler);
    }
  };
  const struct {
    const char* Name;
    std::string Folder;
    rlim_t FileSizeLimit;  // 0: none
    const char* Reason;
  } cases[] = {
      {"under a regular file", Root + "/plain/replays", 0, "cannot make the folder"},
      {"a full disk", Root + "/full", 1000, "File too large"},
  };
  // This folder exists beforehand and is part of the first listing, so the failure comes from
  // writing the 2608-byte file against a limit of 1000 and not from making a folder.
  fs::create_directory(Root + "/full");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::set<std::string> before = Listing();
    std::string output;
    int result;
    {
      // The limit holds for the whole process, including test output sent to a log file. The block
      // ends before the checks below, so their messages are written under the old limit.
      FileSizeLimit limit;
      if (c.FileSizeLimit) {
        limit.Apply(c.FileSizeLimit);
        ASSERT_TRUE(limit.Set);
      }
      testing::internal::CaptureStderr();
      result = WriteReplayFile(Original, c.Folder.c_str(), nullptr, 0);
      output = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(-1, result);
    ExpectOneLineAndNothingNew(output, before, Listing());
    EXPECT_NE(std::string::npos, output.find(c.Reason)) << output;
  }
}

TEST_F(ReplaySaving, AReadOnlyFolderIsOneLineAndLeavesNothing) {
  ASSERT_TRUE(fs::create_directories(Folder()));
  // The owner may list and enter the folder but not create a file in it. TearDown gives the write
  // permission back.
  fs::permissions(Folder(), fs::perms(0500));
  if (access(Folder().c_str(), W_OK) == 0)
    GTEST_SKIP() << "this user writes into a read-only folder anyway (root)";
  const std::set<std::string> before = Listing();
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, WriteReplayFile(Original, Folder().c_str(), nullptr, 0));
  const std::string output = testing::internal::GetCapturedStderr();
  ExpectOneLineAndNothingNew(output, before, Listing());
  EXPECT_NE(std::string::npos, output.find("Permission denied")) << output;
}

TEST_F(ReplaySaving, OnlyTheNewestReplaysAreKeptAndOtherFilesAreLeftAlone) {
  ASSERT_TRUE(fs::create_directories(Folder()));
  // Files that are not ours, or not regular files, whatever their names say.
  const char* foreign[] = {"notes.txt", "20200101-000000.kelvaro-replay.bak",
                           "my-best.kelvaro-replay", "20200101-000000-02.kelvaro-replay",
                           "20200101-000000-1.kelvaro-replay", "2020010-0000000.kelvaro-replay"};
  // The last three names come close to ours: a number with a leading zero, the number 1, which a
  // first replay does not carry, and seven digits on both sides of the dash instead of eight and
  // six.
  for (const char* name : foreign) {
    std::FILE* file = std::fopen((Folder() + "/" + name).c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fclose(file);
  }
  // This folder and the link after it have valid names from 1999, older than all the others.
  // Pruning by name alone would remove them first.
  fs::create_directory(Folder() + "/19990101-000000.kelvaro-replay");
  fs::create_symlink("notes.txt", Folder() + "/19990101-000001.kelvaro-replay");
  std::set<std::string> expected(std::begin(foreign), std::end(foreign));
  expected.insert("19990101-000000.kelvaro-replay");
  expected.insert("19990101-000001.kelvaro-replay");

  // 103 matches: the first twelve start in the same second (numbers 2 to 12, where "-10" must
  // count as newer than "-9"), the rest a minute apart.
  std::vector<std::string> written;
  for (int match = 0; match < 103; ++match) {
    // Match 12 starts 720 seconds after the first twelve, so the start times do not go down from
    // one match to the next.
    Original.StartTimeSeconds = 1700000000 + (match < 12 ? 0 : 60 * match);
    char path[512];
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, WriteReplayFile(Original, Folder().c_str(), path, int(sizeof path)));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    written.push_back(fs::path(path).filename().string());
  }
  EXPECT_EQ("20231114-221320-10.kelvaro-replay", written[9]);
  auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(Folder()))
      found.insert(entry.path().filename().string());
    return found;
  };
  std::set<std::string> kept = expected;
  // Of 103 replays the newest 100 stay, so the plain name, -2 and -3 are gone. If the numbers were
  // compared as text, -10, -11 and -12 would go before -2.
  kept.insert(written.begin() + 3, written.end());
  EXPECT_EQ(kept, names());

  // A match whose clock went back: its replay is the oldest by name, yet it stays, and the
  // oldest of the others goes.
  Original.StartTimeSeconds = 1600000000;
  // The save makes 101 replays, so one has to go. By name it would be the one just written, yet
  // that one is exempt, and written[3], which ends in -4, is removed.
  char path[512];
  ASSERT_EQ(0, WriteReplayFile(Original, Folder().c_str(), path, int(sizeof path)));
  kept.erase(written[3]);
  kept.insert(fs::path(path).filename().string());
  EXPECT_EQ(kept, names());
}
}  // namespace
