// The replay file: a match's recorded inputs as bytes, read and written without trusting the file.
#pragma once
#include <cstdint>

#include "kit/common/mersenne.h"
#include "rules/options.h"

inline constexpr int ReplayMaxFrames = 216000;  // one hour of match frames at 60 a second
inline constexpr int ReplayMaxClockReads = 65536;
inline constexpr int ReplayDigestEvery = 60;
inline constexpr int ReplayMaxDigests = ReplayMaxFrames / ReplayDigestEvery + 1;
inline constexpr int ReplaysKept = 100;


inline constexpr uint8_t ReplayFinished = 0;  // ended by a top-out (the finish)
inline constexpr uint8_t ReplayCutShort = 1;  // ended by Escape, a closed window, or anything else

// Who played a side: a person at this computer, the computer at strength 1..5, the other side of an
// online match, or unknown (files of version 1 do not say).
inline constexpr uint8_t ReplayPlayerPerson = 0;
inline constexpr uint8_t ReplayPlayerOnline = 6;
inline constexpr uint8_t ReplayPlayerUnknown = 255;
inline constexpr int32_t ReplayMaxLines = 1000000;

struct ReplayRecording {
  SetupState Setup{};  // the match setup options, as the setup screen left them
  MersenneState StartGenerator{};  // the shared generator's state when the match was reset
  int64_t StartTimeSeconds = 0;    // wall-clock seconds (Unix time) when the match started
  uint8_t Ending = ReplayCutShort;
  uint8_t StartedByRetry = 0;      // 1: the start frame also ran the countdown's step (a retry from
                                   // the finish menu), 0: a start from the setup screen
  int32_t FrameCount = 0;                // match frames recorded (the countdown's frames included)
  uint8_t Commands[ReplayMaxFrames]{};   // per frame: player 1 in bits 0..3, player 2 in bits 4..7
                                         // (each: 1 right, 2 left, 4 down, 8 turn)
  int32_t ClockReadCount = 0;
  int32_t ClockReads[ReplayMaxClockReads]{};  // every millisecond clock value the deals read, in order
  int32_t DigestCount = 0;
  uint64_t Digests[ReplayMaxDigests]{};  // Digests[i] after frame 60 (i + 1) for i < FrameCount / 60,
                                         // then one more after the last frame: DigestCount == FrameCount / 60 + 1
  // What the replay list shows without re-playing the match, known for the game's own recordings
  // (written as version 2) and unknown in files of version 1.
  uint8_t HasSummary = 0;  // 1: the three below are known
  uint8_t Players[2] = {ReplayPlayerUnknown, ReplayPlayerUnknown};  // who played each side
  uint8_t Winner = 0;      // 1 or 2; 0 when nobody won (cut short, or both out at once)
  int32_t Lines = 0;       // the match's shared line counter at its end
};

// The file's layout (docs/replay-format.md): a fixed head, then three counted sections.
inline constexpr char ReplayMagic[8] = {'K', 'E', 'L', 'V', 'R', 'E', 'P', 'L'};
// Version 2 adds the summary after the digests; a recording without a summary is still written as
// version 1, byte for byte as before, and both are read.
inline constexpr uint16_t ReplayVersion = 2;
inline constexpr uint16_t ReplayVersionWithoutSummary = 1;
// Both players (a byte each), the winner (a byte), the lines (4 bytes).
inline constexpr int ReplaySummarySize = 2 + 1 + 4;
inline constexpr const char* ReplaySuffix = ".kelvaro-replay";
// A kept replay carries this before the suffix (20240611-101500.kept.kelvaro-replay): the pruning
// never counts or removes it, and every reader takes it as any other replay.
inline constexpr const char* ReplayKeptMark = ".kept";
// Magic, version, setup (20), generator (624 words and the index), start time, ending, started by
// retry, frame count, clock-read count: everything before the first clock value.
inline constexpr int ReplayHeadSize = 8 + 2 + 20 + 624 * 4 + 4 + 8 + 1 + 1 + 4 + 4;
// The smallest file: no frames, no clock reads, no runs, the one final digest and the checksum.
inline constexpr int ReplayMinEncodedSize = ReplayHeadSize + 4 + 4 + 8 + 8;
// The largest file: every count at its cap and every run one frame long (two bytes a frame).
inline constexpr int ReplayMaxEncodedSize = ReplayMinEncodedSize + 4 * ReplayMaxClockReads +
                                            2 * ReplayMaxFrames + 8 * (ReplayMaxDigests - 1) +
                                            ReplaySummarySize;

// Writes the recording's file bytes into out[0..capacity): version 2 with its summary when
// HasSummary is 1, else version 1. Called when a match ends, and by tests.
// Refuses (-1) a recording the reader would refuse (a count beyond its cap, DigestCount other than
// FrameCount / 60 + 1, a setup value or the generator index out of range, an unknown ending or retry flag, a
// summary's player, winner or lines out of range) and an
// out too small; ReplayMaxEncodedSize bytes always suffice. Returns the number of bytes written.
int EncodeReplay(const ReplayRecording& recording, uint8_t* out, int capacity);

// Reads a file's bytes into out. Called by the replay reader and the fuzz target. Never reads
// outside data[0..size), and checks every length against the caps and the bytes left before using
// it. Returns 0, or -1 with a one-line reason in why (when why is not null); after a failure out
// holds no meaning. Entries beyond the counts are left as they were.
int DecodeReplay(const uint8_t* data, int size, ReplayRecording& out, char* why, int whyCapacity);

// Reads and decodes the file at path (larger files than ReplayMaxEncodedSize are refused after
// trying to read one byte past that). Uses a static buffer, so it is not reentrant. Returns 0, or -1 with
// a one-line reason in why, such as "cannot open <path>: <system reason>".
int ReadReplayFile(const char* path, ReplayRecording& out, char* why, int whyCapacity);

// Saves the recording at the end of a match: makes the folder (and its parents) when missing,
// writes <folder>/<UTC start time as YYYYMMDD-HHMMSS>.kelvaro-replay (-2, -3 ... appended before
// the suffix when the name is taken) through a temporary file in the folder, synced, renamed and
// the folder synced (WriteFileAtomically), so no half file ever carries the final name. Then removes the oldest of our replays (names of
// that pattern only, ordered by start time and number) so that the new one and the 99 newest others
// remain; other files are never touched. writtenPath (may be null) receives the file's path.
// Returns 0; or -1 after printing one line "kelvaro: cannot save the replay: ..." on standard
// error, leaving no temporary file. A failure to remove an old replay is one such line too, but
// the replay is saved and 0 is returned. Uses a static buffer, so it is not reentrant.
int WriteReplayFile(const ReplayRecording& recording, const char* folder, char* writtenPath,
                    int pathCapacity);

// The reason WriteReplayFile gave in its last line on standard error (after "cannot save the
// replay: "), empty before any. Caller: the recording, after a save that returned -1.
const char* LastReplaySaveFailure();

// The folder replays are saved in: $XDG_DATA_HOME/kelvaro/replays when XDG_DATA_HOME is set and
// absolute, else $HOME/.local/share/kelvaro/replays. Returns 0, or -1 when neither can be formed
// (no usable variable, or out too small).
int ReplayFolder(char* out, int capacity);

// XXH3-64 of data[0..size): the file's checksum. Tests use it to reseal a file they change.
uint64_t ReplayChecksum(const uint8_t* data, int size);

// The replay list: our replays in a folder, newest first, in fixed storage.
inline constexpr int ReplayListMost = 200;
inline constexpr int ReplayNameCapacity = 48;  // the longest of our names, "...-9999.kept.kelvaro-replay", is 40

struct ReplayListEntry {
  char Name[ReplayNameCapacity];  // the file's name in its folder
  int64_t Key = 0;                // start time (YYYYMMDDHHMMSS) * 10000 + the name's number
  uint8_t Kept = 0;               // 1: the name carries the kept mark
};

// Lists the regular files in folder that have our names (kept or not), newest first by start time
// and number, the newest ReplayListMost at most. total (may be null) receives how many there are.
// Returns the count listed: 0 for a folder that does not exist, -1 with a one-line reason when it
// cannot be read. Caller: the replay theatre, when it opens and after a change.
int ListReplays(const char* folder, ReplayListEntry* out, int capacity, int* total, char* why,
                int whyCapacity);

// Keeps (kept 1) or lets go (kept 0) the replay name in folder by renaming it with or without the
// kept mark; newName receives the name it has afterwards. Returns 0 (also when it already was so),
// or -1 with a one-line reason: not one of our names, the file missing, the other name taken, the
// rename refused. Caller: the replay theatre.
int SetReplayKept(const char* folder, const char* name, int kept, char* newName,
                  int newNameCapacity, char* why, int whyCapacity);

// Removes the replay name (one of our names, damaged or not) from folder. Returns 0, or -1 with a
// one-line reason. Caller: the replay theatre, after the player said yes.
int DeleteReplay(const char* folder, const char* name, char* why, int whyCapacity);
