// The replay file: encoding, the bounded decoder, and saving with a rename and pruning.
#include "match/replay_file.h"

#include <xxhash.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "kit/files.h"
#include "match/bytes.h"

namespace {
// One buffer for the file bytes of a save or a read; the game does one at a time.
uint8_t FileBytes[ReplayMaxEncodedSize];

constexpr int PathCapacity = 4096;
constexpr int SuffixLength = 15;           // ".kelvaro-replay"
constexpr int StampLength = 15;            // "YYYYMMDD-HHMMSS"
constexpr int MaxNameNumber = 9999;        // "-9999" is the last name tried for one start time
constexpr int MaxVarintBytes = 3;          // 21 bits hold any run up to ReplayMaxFrames

// --- Writing bytes (match/bytes.h); the encoder checks the total size before writing anything.

void PutVarint(ByteWriter& writer, uint32_t value) {
  // Seven bits go out per byte, lowest first, with the top bit set while more follow; the cast
  // drops the higher bits. A run of 300 becomes 0xAC, 0x02.
  while (value >= 0x80) {
    PutU8(writer, uint8_t(value | 0x80));
    value >>= 7;
  }
  PutU8(writer, uint8_t(value));
}

// Must agree with PutVarint byte for byte, because EncodeReplay checks its capacity by this length
// alone: 127 takes one byte, 128 two, 216000 three.
int VarintLength(uint32_t value) {
  int length = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++length;
  }
  return length;
}

// The range checks the encoder and the decoder share, so the game never saves a file it refuses;
// the setup's are those of every reader of a setup.
bool CheckRecording(const ReplayRecording& recording, char* why, int whyCapacity) {
  if (!SetupValid(recording.Setup, why, whyCapacity)) return false;
  struct Range {
    const char* Name;
    int64_t Value;
    int64_t Low;
    int64_t High;
  };
  // Every value is widened to 64 bits, so one signed comparison serves fields of different widths
  // and signs.
  const Range ranges[] = {
      {"generator index", recording.StartGenerator.Index, 0, 624},
      {"ending", recording.Ending, 0, 1},
      {"started-by-retry flag", recording.StartedByRetry, 0, 1},
      {"frame count", recording.FrameCount, 0, ReplayMaxFrames},
      {"clock-read count", recording.ClockReadCount, 0, ReplayMaxClockReads},
      {"digest count", recording.DigestCount, 0, ReplayMaxDigests},
  };
  for (const Range& range : ranges) {
    if (range.Value < range.Low || range.Value > range.High) {
      SetWhy(why, whyCapacity, "%s %lld is outside %lld..%lld", range.Name,
             (long long)range.Value, (long long)range.Low, (long long)range.High);
      return false;
    }
  }
  // The division drops the unfinished minute part: 150 frames have digests after 60 and 120 plus
  // the closing one, so 3. The frame count is known to be in range by now.
  const int expectedDigests = recording.FrameCount / ReplayDigestEvery + 1;
  if (recording.DigestCount != expectedDigests) {
    SetWhy(why, whyCapacity, "%d digests for %d frames (%d expected)", int(recording.DigestCount),
           int(recording.FrameCount), expectedDigests);
    return false;
  }
  return true;
}

// Must split the frames exactly as the writing loop in EncodeReplay does, since its result is
// stored ahead of the runs. Commands 1, 1, 2 give two runs; no frames give none.
int CommandRunCount(const ReplayRecording& recording) {
  int runs = 0;
  for (int frame = 0; frame < recording.FrameCount; ++frame)
    if (frame == 0 || recording.Commands[frame] != recording.Commands[frame - 1]) ++runs;
  return runs;
}

// ReplayMinEncodedSize already holds the closing digest, hence DigestCount - 1. Sixty frames of
// one command without clock reads add 8 bytes for the second digest and 2 for the single run. The
// counts must have passed CheckRecording, because they index Commands here.
int EncodedSize(const ReplayRecording& recording) {
  int size = ReplayMinEncodedSize + 4 * recording.ClockReadCount +
             8 * (recording.DigestCount - 1);
  for (int frame = 0; frame < recording.FrameCount;) {
    int end = frame + 1;
    while (end < recording.FrameCount && recording.Commands[end] == recording.Commands[frame]) ++end;
    size += VarintLength(uint32_t(end - frame)) + 1;
    frame = end;
  }
  return size;
}

// Returns false in every case, so that a decoding step can report and fail in one statement. A
// failed read leaves Position alone, so the offset named is where that read began.
bool Truncated(char* why, int whyCapacity, const ByteReader& reader, const char* what, int64_t needed) {
  SetWhy(why, whyCapacity, "truncated: %s needs %lld bytes at offset %d, %d are left", what,
         (long long)needed, reader.Position, BytesLeft(reader));
  return false;
}

// Reads and bounds one section count: never above cap, never more items than the bytes left hold.
bool GetCount(ByteReader& reader, const char* what, int cap, int bytesPerItem, int32_t& count,
              char* why, int whyCapacity) {
  const uint32_t value = GetU32(reader);
  if (reader.Failed) return Truncated(why, whyCapacity, reader, what, 4);
  // Compared while still unsigned: a value with the top bit set is refused here instead of turning
  // negative in the conversion to int32_t.
  if (value > uint32_t(cap)) {
    SetWhy(why, whyCapacity, "%s %u is beyond the cap %d", what, value, cap);
    return false;
  }
  // The product is formed in 64 bits so it cannot overflow. Five clock reads need 20 bytes, so 19
  // left is a refusal. For items of fixed size this lets the caller read them all without checking
  // again.
  if (int64_t{value} * bytesPerItem > BytesLeft(reader)) {
    SetWhy(why, whyCapacity, "truncated: %s %u needs at least %lld bytes, %d are left", what, value,
           (long long)(int64_t{value} * bytesPerItem), BytesLeft(reader));
    return false;
  }
  count = int32_t(value);
  return true;
}

// Starts behind the magic and version, 10 bytes in, and reads the fields in the order EncodeReplay
// writes them. On success exactly the 8 checksum bytes are left for DecodeReplay. It bounds
// whatever sizes a loop or a fill; the setup, the flags and the match between digests and frames
// are left to CheckRecording.
bool DecodeBody(ByteReader& reader, ReplayRecording& out, char* why, int whyCapacity) {
  SetupState& setup = out.Setup;
  // The head has a fixed size: check it once, then read it without further checks failing.
  if (BytesLeft(reader) < ReplayHeadSize - 10)
    return Truncated(why, whyCapacity, reader, "the head", ReplayHeadSize - 10);
  setup.StartLevel = int32_t(GetU32(reader));
  setup.HideNext = GetU8(reader);
  setup.BackgroundIndex = int32_t(GetU32(reader));
  setup.StartRowsOn = GetU8(reader);
  setup.StartRows = int32_t(GetU32(reader));
  setup.BgmIndex = int32_t(GetU32(reader));
  setup.AttackOff = GetU8(reader);
  setup.DoubleAttack = GetU8(reader);
  for (uint32_t& word : out.StartGenerator.Words) word = GetU32(reader);
  const uint32_t index = GetU32(reader);
  if (index > 624u) {
    SetWhy(why, whyCapacity, "generator index %u is outside 0..624", index);
    return false;
  }
  out.StartGenerator.Index = int(index);
  out.StartTimeSeconds = int64_t(GetU64(reader));
  out.Ending = GetU8(reader);
  out.StartedByRetry = GetU8(reader);
  const uint32_t frames = GetU32(reader);
  // Has to be settled before the runs, since FrameCount limits both their number and how far they
  // fill Commands.
  if (frames > uint32_t(ReplayMaxFrames)) {
    SetWhy(why, whyCapacity, "frame count %u is beyond the cap %d", frames, ReplayMaxFrames);
    return false;
  }
  out.FrameCount = int32_t(frames);

  if (!GetCount(reader, "clock-read count", ReplayMaxClockReads, 4, out.ClockReadCount, why,
                whyCapacity))
    return false;
  // GetCount has confirmed the room in the data, and its cap is the size of ClockReads.
  for (int k = 0; k < out.ClockReadCount; ++k) out.ClockReads[k] = int32_t(GetU32(reader));

  // Every run takes at least two bytes and at least one frame.
  int32_t runs;
  if (!GetCount(reader, "command run count", out.FrameCount, 2, runs, why, whyCapacity)) return false;
  int frame = 0;
  for (int run = 0; run < runs; ++run) {
    uint32_t length = 0;
    // Takes seven bits per byte until one has its top bit clear: 0xAC, 0x02 gives 44 + (2 << 7) =
    // 300. A fourth byte is refused before it is read, which keeps the shift at 14 or less.
    // GetCount only allowed for two bytes per run, so each read is checked here.
    for (int k = 0;; ++k) {
      if (k == MaxVarintBytes) {
        SetWhy(why, whyCapacity, "command run %d: a length longer than %d bytes", run, MaxVarintBytes);
        return false;
      }
      const uint8_t byte = GetU8(reader);
      if (reader.Failed) return Truncated(why, whyCapacity, reader, "a command run", 1);
      length |= uint32_t(byte & 0x7f) << (7 * k);
      if (!(byte & 0x80)) break;
    }
    // This keeps the memset below inside the recorded frames: at frame 90 of 100, a run of 11 is
    // refused. An empty run is refused too, so every run moves frame forward.
    if (length == 0 || length > uint32_t(out.FrameCount - frame)) {
      SetWhy(why, whyCapacity, "command run %d of %u frames at frame %d: runs must cover %d frames",
             run, length, frame, int(out.FrameCount));
      return false;
    }
    const uint8_t command = GetU8(reader);
    if (reader.Failed) return Truncated(why, whyCapacity, reader, "a command run", 1);
    std::memset(out.Commands + frame, command, length);
    frame += int(length);
  }
  // Runs that stop early, such as 40 and 50 for 100 frames, would leave the last commands holding
  // whatever out had before.
  if (frame != out.FrameCount) {
    SetWhy(why, whyCapacity, "the command runs cover %d frames, the frame count is %d", frame,
           int(out.FrameCount));
    return false;
  }

  if (!GetCount(reader, "digest count", ReplayMaxDigests, 8, out.DigestCount, why, whyCapacity))
    return false;
  for (int k = 0; k < out.DigestCount; ++k) out.Digests[k] = GetU64(reader);

  if (BytesLeft(reader) < 8) return Truncated(why, whyCapacity, reader, "the checksum", 8);
  // Nothing may stand between the digests and the checksum, because DecodeReplay takes the file's
  // last 8 bytes as the checksum and hashes all those before them.
  if (BytesLeft(reader) > 8) {
    SetWhy(why, whyCapacity, "%d unknown bytes after the digests", BytesLeft(reader) - 8);
    return false;
  }
  return true;
}

// --- Saving.

// The last failure's line, for a caller that shows it as well.
char LastSaveFailure[2 * PathCapacity];

// PruneReplays reports through this as well, after the replay itself was saved. So a text in
// LastSaveFailure does not show that the save failed; only WriteReplayFile's return value does.
void SaveFailed(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(LastSaveFailure, sizeof LastSaveFailure, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "kelvaro: cannot save the replay: %s\n", LastSaveFailure);
}

// The link itself is looked at, not its target, so a link pointing nowhere still counts as a taken
// name.
bool Exists(const char* path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Our own names: YYYYMMDD-HHMMSS, then -N for N 2..9999 without leading zeros, then the suffix.
// The key orders them by start time, then by number (the plain name is number 1).
bool ReplayNameKey(const char* name, int64_t& key) {
  const int length = int(std::strlen(name));
  // The length is tested first, since the suffix comparison would otherwise start before the
  // beginning of a short name.
  if (length < StampLength + SuffixLength ||
      std::strcmp(name + length - SuffixLength, ReplaySuffix) != 0)
    return false;
  int64_t stamp = 0;
  for (int k = 0; k < StampLength; ++k) {
    if (k == 8) {
      if (name[k] != '-') return false;
      continue;
    }
    if (name[k] < '0' || name[k] > '9') return false;
    stamp = stamp * 10 + (name[k] - '0');
  }
  int number = 1;
  const int numberEnd = length - SuffixLength;
  if (numberEnd > StampLength) {
    // For "-12" numberEnd is 18, so digits is 2. Refusing a leading zero here and the number 1
    // below gives each key a single spelling, which PruneReplays needs to tell files apart by key.
    const int digits = numberEnd - StampLength - 1;
    if (name[StampLength] != '-' || digits < 1 || digits > 4 || name[StampLength + 1] == '0')
      return false;
    number = 0;
    for (int k = StampLength + 1; k < numberEnd; ++k) {
      if (name[k] < '0' || name[k] > '9') return false;
      number = number * 10 + (name[k] - '0');
    }
    if (number < 2) return false;
  }
  // The stamp has 14 digits and the number at most 4, so the number never spills into the stamp
  // and the 18-digit result fits in int64_t.
  key = stamp * 10000 + number;
  return true;
}

// Only regular files count: a folder or a link that happens to carry one of our names stays.
bool IsOurReplay(const std::filesystem::directory_entry& entry, const char* keptName, int64_t& key) {
  const std::string name = entry.path().filename().string();
  std::error_code error;
  // The key is filled in only when the name parses, so callers may use it only after a true
  // result. A file whose status cannot be read is not seen as regular and therefore stays.
  return name != keptName && ReplayNameKey(name.c_str(), key) &&
         entry.symlink_status(error).type() == std::filesystem::file_type::regular;
}

// Keeps the new replay and the ReplaysKept - 1 newest others: the new one is never removed, even
// when a clock set back gives it an older name.
void PruneReplays(const char* folder, const char* keptName) {
  // Two passes over the folder replace a list of all its files: the first finds the smallest key
  // worth keeping, the second removes what lies below it. At least one other replay must be kept,
  // or newest would have no last entry to compare with.
  static_assert(ReplaysKept >= 2);
  constexpr int Others = ReplaysKept - 1;
  int64_t newest[Others];  // the newest keys seen, in descending order
  int newestCount = 0;
  int matching = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    int64_t key;
    if (!IsOurReplay(*entry, keptName, key)) continue;
    ++matching;
    int at;
    // A free slot is used while there is one; after that a key must beat the smallest kept, whose
    // slot it takes. With three slots holding 50, 40, 20, the key 45 replaces 20 and then moves up
    // past 40, leaving 50, 45, 40.
    if (newestCount < Others)
      at = newestCount++;
    else if (key > newest[Others - 1])
      at = Others - 1;
    else
      continue;
    while (at > 0 && newest[at - 1] < key) {
      newest[at] = newest[at - 1];
      --at;
    }
    newest[at] = key;
  }
  // No file has been removed at this point, so a folder that cannot be listed to its end loses
  // nothing.
  if (error) {
    SaveFailed("saved, but cannot list %s to remove old replays: %s", folder,
               error.message().c_str());
    return;
  }
  // Besides saving the second pass, this guards the line below: with fewer matches than slots, the
  // last entry of newest was never set.
  if (matching <= Others) return;
  // Names are unique and so are their keys: everything older than the oldest kept goes.
  const int64_t oldestKept = newest[Others - 1];
  bool reported = false;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    int64_t key;
    if (!IsOurReplay(*entry, keptName, key) || key >= oldestKept) continue;
    std::error_code removeError;
    // remove also returns false, without an error, when the file is already gone, and that is not
    // reported. After a real failure the loop goes on with the other files, but only the first one
    // gets a line.
    if (!std::filesystem::remove(entry->path(), removeError) && removeError && !reported) {
      SaveFailed("saved, but cannot remove the old replay %s: %s", entry->path().c_str(),
                 removeError.message().c_str());
      reported = true;
    }
  }
}
}  // namespace

uint64_t ReplayChecksum(const uint8_t* data, int size) {
  // A negative size would become a huge size_t, so it is hashed as no bytes at all.
  return XXH3_64bits(data, size > 0 ? size_t(size) : 0);
}

int EncodeReplay(const ReplayRecording& recording, uint8_t* out, int capacity) {
  // The order matters: EncodedSize walks Commands by FrameCount, so the counts must be checked
  // first. The Put functions have no bounds check of their own, so all refusals come before the
  // first byte.
  if (!out || !CheckRecording(recording, nullptr, 0) || EncodedSize(recording) > capacity) return -1;
  ByteWriter writer{out, 0};
  for (char letter : ReplayMagic) PutU8(writer, uint8_t(letter));
  PutU16(writer, ReplayVersion);
  const SetupState& setup = recording.Setup;
  PutU32(writer, uint32_t(setup.StartLevel));
  PutU8(writer, setup.HideNext);
  PutU32(writer, uint32_t(setup.BackgroundIndex));
  PutU8(writer, setup.StartRowsOn);
  PutU32(writer, uint32_t(setup.StartRows));
  PutU32(writer, uint32_t(setup.BgmIndex));
  PutU8(writer, setup.AttackOff);
  PutU8(writer, setup.DoubleAttack);
  for (uint32_t word : recording.StartGenerator.Words) PutU32(writer, word);
  PutU32(writer, uint32_t(recording.StartGenerator.Index));
  PutU64(writer, uint64_t(recording.StartTimeSeconds));
  PutU8(writer, recording.Ending);
  PutU8(writer, recording.StartedByRetry);
  PutU32(writer, uint32_t(recording.FrameCount));
  PutU32(writer, uint32_t(recording.ClockReadCount));
  for (int k = 0; k < recording.ClockReadCount; ++k) PutU32(writer, uint32_t(recording.ClockReads[k]));
  // The reader needs the number of runs before the runs themselves, so they are counted in a pass
  // of their own.
  PutU32(writer, uint32_t(CommandRunCount(recording)));
  for (int frame = 0; frame < recording.FrameCount;) {
    int end = frame + 1;
    while (end < recording.FrameCount && recording.Commands[end] == recording.Commands[frame]) ++end;
    // 300 frames without a command take three bytes: 0xAC, 0x02 for the length, then 0x00.
    PutVarint(writer, uint32_t(end - frame));
    PutU8(writer, recording.Commands[frame]);
    frame = end;
  }
  PutU32(writer, uint32_t(recording.DigestCount));
  for (int k = 0; k < recording.DigestCount; ++k) PutU64(writer, recording.Digests[k]);
  // The hash is taken before PutU64 advances Used, so it covers everything from the magic to the
  // last digest but not itself.
  PutU64(writer, ReplayChecksum(out, writer.Used));
  return writer.Used;
}

int DecodeReplay(const uint8_t* data, int size, ReplayRecording& out, char* why, int whyCapacity) {
  if (!data || size <= 0) {
    SetWhy(why, whyCapacity, "no data");
    return -1;
  }
  // Only the bytes present are compared, so a file cut off after "KELVR" is reported as truncated
  // rather than as not a replay.
  const int magicBytes = size < 8 ? size : 8;
  if (std::memcmp(data, ReplayMagic, size_t(magicBytes)) != 0) {
    SetWhy(why, whyCapacity, "wrong magic: not a replay file");
    return -1;
  }
  ByteReader reader{data, size, 8};
  // With fewer than 8 bytes the reader already stands past the end, so the version is not read;
  // with 8 or 9 the read itself fails. Both end in the same message.
  const uint16_t version = magicBytes < 8 ? 0 : GetU16(reader);
  if (magicBytes < 8 || reader.Failed) {
    SetWhy(why, whyCapacity, "truncated: %d bytes, not even the version", size);
    return -1;
  }
  if (version > ReplayVersion) {
    SetWhy(why, whyCapacity, "version %u is newer than this game reads (%u)", unsigned(version),
           unsigned(ReplayVersion));
    return -1;
  }
  if (version != ReplayVersion) {
    SetWhy(why, whyCapacity, "unknown version %u", unsigned(version));
    return -1;
  }
  if (!DecodeBody(reader, out, why, whyCapacity)) return -1;
  const uint64_t stored = GetU64(reader);
  // The body is decoded before this test, so damage that breaks its structure is reported with
  // that reason instead, and out may already be partly overwritten.
  if (stored != ReplayChecksum(data, size - 8)) {
    SetWhy(why, whyCapacity, "bad checksum: the file was changed or damaged");
    return -1;
  }
  // A matching checksum says nothing about the values, so the setup, the flags and the digest
  // count still have to pass the rules used for saving.
  return CheckRecording(out, why, whyCapacity) ? 0 : -1;
}

int ReadReplayFile(const char* path, ReplayRecording& out, char* why, int whyCapacity) {
  int size = 0;
  const int found = ReadSmallFile(path, FileBytes, ReplayMaxEncodedSize, &size, why, whyCapacity);
  // The size limit gets a message in terms of replays; for other failures why is left as it stands
  // after ReadSmallFile.
  if (found == SmallFileTooLarge) {
    SetWhy(why, whyCapacity, "%s is larger than any replay (%d bytes at most)", path,
           ReplayMaxEncodedSize);
    return -1;
  }
  if (found != SmallFileRead) return -1;
  return DecodeReplay(FileBytes, size, out, why, whyCapacity);
}

const char* LastReplaySaveFailure() { return LastSaveFailure; }

int ReplayFolder(char* out, int capacity) {
  return XdgFolder("XDG_DATA_HOME", ".local/share", "kelvaro/replays", out, capacity);
}

int WriteReplayFile(const ReplayRecording& recording, const char* folder, char* writtenPath,
                    int pathCapacity) {
  char why[PathCapacity + 256];
  // EncodeReplay makes the same check but without a reason, so it runs here first to have one to
  // report.
  if (!CheckRecording(recording, why, int(sizeof why))) {
    SaveFailed("the recording is not valid: %s", why);
    return -1;
  }
  const int size = EncodeReplay(recording, FileBytes, int(sizeof FileBytes));
  if (size < 0) {
    SaveFailed("the recording does not encode");
    return -1;
  }
  const std::time_t seconds = std::time_t(recording.StartTimeSeconds);
  // gmtime returns a buffer shared by the whole process, so the fields are formatted at once. UTC
  // keeps the names in order of start time across time zones and clock changes.
  const std::tm* utc = std::gmtime(&seconds);
  if (!utc) {
    SaveFailed("start time %lld has no calendar date", (long long)recording.StartTimeSeconds);
    return -1;
  }
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", utc->tm_year + 1900,
                utc->tm_mon + 1, utc->tm_mday, utc->tm_hour, utc->tm_min, utc->tm_sec);

  char name[128];
  char path[PathCapacity];
  int number = 1;
  for (;; ++number) {
    if (number > MaxNameNumber) {
      SaveFailed("every name for %s is taken in %s", stamp, folder);
      return -1;
    }
    // The first number is left out of the name, matching ReplayNameKey, which counts a plain name
    // as 1 and refuses "-1".
    if (number == 1)
      std::snprintf(name, sizeof name, "%s%s", stamp, ReplaySuffix);
    else
      std::snprintf(name, sizeof name, "%s-%d%s", stamp, number, ReplaySuffix);
    const int length = std::snprintf(path, sizeof path, "%s/%s", folder, name);
    // snprintf returns the length the full path needs, so a cut-off path shows up here. The
    // caller's capacity is tested before anything is written, so a saved replay's path is never
    // handed back shortened.
    if (length < 0 || length >= int(sizeof path) - 4 ||
        (writtenPath && length >= pathCapacity)) {
      SaveFailed("the path %s/%s is too long", folder, name);
      return -1;
    }
    if (!Exists(path)) break;
  }
  // The temporary name does not end in the suffix, so neither a reader nor the pruning takes it
  // for a replay.
  if (WriteFileAtomically(folder, name, FileBytes, size, why, int(sizeof why)) != 0) {
    SaveFailed("%s", why);
    return -1;
  }
  if (writtenPath) std::snprintf(writtenPath, size_t(pathCapacity), "%s", path);
  // Pruning comes last, so a save that failed has not cost any older replay.
  PruneReplays(folder, name);
  return 0;
}
