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
};

// The file's layout (docs/replay-format.md): a fixed head, then three counted sections.
inline constexpr char ReplayMagic[8] = {'K', 'E', 'L', 'V', 'R', 'E', 'P', 'L'};
inline constexpr uint16_t ReplayVersion = 1;
inline constexpr const char* ReplaySuffix = ".kelvaro-replay";
// Magic, version, setup (20), generator (624 words and the index), start time, ending, started by
// retry, frame count, clock-read count: everything before the first clock value.
inline constexpr int ReplayHeadSize = 8 + 2 + 20 + 624 * 4 + 4 + 8 + 1 + 1 + 4 + 4;
// The smallest file: no frames, no clock reads, no runs, the one final digest and the checksum.
inline constexpr int ReplayMinEncodedSize = ReplayHeadSize + 4 + 4 + 8 + 8;
// The largest file: every count at its cap and every run one frame long (two bytes a frame).
inline constexpr int ReplayMaxEncodedSize = ReplayMinEncodedSize + 4 * ReplayMaxClockReads +
                                            2 * ReplayMaxFrames + 8 * (ReplayMaxDigests - 1);

// Writes the recording's file bytes into out[0..capacity). Called when a match ends, and by tests.
// Refuses (-1) a recording the reader would refuse (a count beyond its cap, DigestCount other than
// FrameCount / 60 + 1, a setup value or the generator index out of range, an unknown ending or retry flag) and an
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
