// Watching an online match through the match server's broker: the host's stream of the match (a
// head with what the match starts from, then one signed batch of confirmed commands a second, each
// retained on its own topic), and the watcher that takes the stream and re-plays it.
#pragma once
#include <cstdint>

#include "kit/broker.h"
#include "kit/sign.h"
#include "match/replay_file.h"  // ReplayMaxFrames
#include "match/world.h"
#include "net/room_message.h"  // RoomRead, RoomNameChars
#include "net/rollback.h"      // DigestEveryFrames
#include "rules/options.h"

// Every message is little-endian: the header, the common body, the body of its kind, the signature.
//   header: 'K' 'V' 'R' 'W', message version (u8), kind (u8)
//   common: the host's public key (32 bytes), the room code (u32), the match number (u32, from 1)
//   Head:   the eight setup options (u8 each, as the online packets write them), the generator's
//           seed (u32), the deals' match clock at frame 0 (u32)
//   Batch:  batch index (u32), frames (u8, 1..WatchBatchFrames), last (u8: 1 the match's last
//           batch), digest (u64: the state after the batch's last frame when the batch is whole
//           and its digest was confirmed, else 0 for none), run count (u8), runs of (command u8, length u8 1..WatchBatchFrames) whose
//           lengths add up to the frames; a command is player 1 in bits 0..3, player 2 in 4..7
//   Watching: the host's public key (32 bytes): a watcher says it watches that host's room (its
//           match number is 1); retained on the watcher's own topic, cleared when it leaves
//   signature: 64 bytes of Ed25519 over everything before it
// Batch i holds frames i * WatchBatchFrames onwards: only the last batch may be short.
inline constexpr uint8_t WatchMagic[4] = {'K', 'V', 'R', 'W'};
inline constexpr uint8_t WatchMessageVersion = 1;
inline constexpr int WatchBatchFrames = int(DigestEveryFrames);  // a second: one confirmed digest
inline constexpr int WatchBatchesMost = ReplayMaxFrames / WatchBatchFrames;
inline constexpr int WatchCommonBytes = 4 + 1 + 1 + SignPublicKeyBytes + 4 + 4;
inline constexpr int WatchHeadBytes = WatchCommonBytes + 8 + 4 + 4 + SignatureBytes;
inline constexpr int WatchBatchFixedBytes = WatchCommonBytes + 4 + 1 + 1 + 8 + 1 + SignatureBytes;
inline constexpr int WatchBatchMostBytes = WatchBatchFixedBytes + 2 * WatchBatchFrames;
inline constexpr int WatchWatchingBytes = WatchCommonBytes + SignPublicKeyBytes + SignatureBytes;
inline constexpr int WatchersCountedMost = 64;
static_assert(WatchBatchMostBytes <= BrokerPayloadMost);

enum class WatchKind : uint8_t { Head = 1, Batch = 2, Watching = 3 };

// One stream message in fixed storage. Only the fields of Kind mean anything.
struct WatchMessage {
  WatchKind Kind = WatchKind::Head;
  uint8_t PublicKey[SignPublicKeyBytes] = {};  // the host's; the writer takes the keys' own
  uint32_t Code = 0;                           // the room's, 0..RoomCodeMost
  uint32_t MatchNumber = 0;                    // 1 and up: a retry is the next match
  SetupState Setup{};                          // Head
  uint32_t Seed = 0;                           // Head: as the protocol agreed it
  uint32_t Clock = 0;                          // Head
  uint32_t Index = 0;                          // Batch: 0..WatchBatchesMost - 1
  int Frames = 0;                              // Batch: 1..WatchBatchFrames
  uint8_t Last = 0;                            // Batch
  uint64_t Digest = 0;                         // Batch: 0 unless whole
  uint8_t Commands[WatchBatchFrames] = {};     // Batch: one a frame
  uint8_t HostKey[SignPublicKeyBytes] = {};    // Watching
};

// The topics of host's stream: its head, a batch, and the filter that takes them all.
// Callers: the stream's publisher and the watcher, and tests.
void WatchHeadTopic(const char* host, char (&topic)[BrokerTopicChars]);
void WatchBatchTopic(const char* host, uint32_t index, char (&topic)[BrokerTopicChars]);
void WatchStreamFilter(const char* host, char (&topic)[BrokerTopicChars]);
// A watcher's own topic, "kelvaro/1/watch/NAME", and the filter of every watcher's.
void WatcherTopic(const char* watcher, char (&topic)[BrokerTopicChars]);
inline constexpr const char* WatchersFilter = "kelvaro/1/watch/+";

// Writes message, signed with keys, into out[0..capacity). Refuses (-1) what the reader refuses:
// an unknown kind, a code past RoomCodeMost, match number 0, an invalid setup, an index past
// WatchBatchesMost, a frame count out of 1..WatchBatchFrames, a digest on a short batch, a last
// flag other than 0 or 1, a short batch not marked last, an out too small, a signing failure.
// Returns the byte count. Callers: the publisher, and tests.
int WriteWatchMessage(const WatchMessage& message, const SignKeys& keys, uint8_t* out, int capacity);

// Reads bytes[0..size) that the broker gave on a topic of host's stream (host: its NAME; for a
// Watching message, the watcher's NAME from its topic) into out,
// with the rooms' results: Cleared for no payload, Junk for anything out of shape (wrong size,
// runs not adding up), Forged for a key other than host's or a bad signature. Touches nothing
// outside bytes[0..size); fills out only on Ok. Callers: the watcher, and the fuzz target.
RoomRead ReadWatchMessage(const uint8_t* bytes, int size, const char* host, WatchMessage& out);

// What the stream asks of its caller: publish Payload[0..Size) on Topic, retained (Size 0 clears).
struct WatchPublish {
  char Topic[BrokerTopicChars] = {};
  uint8_t Payload[WatchBatchMostBytes] = {};
  int Size = 0;
};

// The host's stream of its matches.
struct WatchStreamState {
  SignKeys Keys{};
  char Name[RoomNameChars] = {};
  uint32_t Code = 0;
  uint32_t MatchNumber = 0;     // 0: no match streamed yet
  uint32_t Streamed = 0;        // frames given out in batches
  uint32_t Batches = 0;         // batches of this match published
  uint32_t Retained = 0;        // batch topics 0..Retained - 1 may hold a retained message
  uint8_t HeadRetained = 0;
  uint8_t Ended = 0;            // the last batch is out
  uint8_t Faulty = 0;           // a message could not be written: the stream stops
};

// A stream of the room code hosted as keys. Callers: the online session when a room's match
// server carries its matches, and tests.
void StartWatchStream(WatchStreamState& stream, const SignKeys& keys, uint32_t code);

// A new match on setup, seed and clock: its head, into out (returns 1), or 0 when the stream is
// faulty. The topics of the match before it stay until TakeWatchClearing has cleared them, except
// that the head and the first batches are overwritten. Caller: the online match's start.
int StreamMatchHead(WatchStreamState& stream, uint32_t matchNumber, const SetupState& setup,
                    uint32_t seed, uint32_t clock, WatchPublish& out);

// The next batch of the match when its frames are confirmed: the commands of frames below
// confirmedUpTo (read through commandOf), the digest of a whole batch from digestOf (1 when it
// knows the digest of the state after that frame). A whole batch goes once a frame past it is
// confirmed, so that the last is always marked. last: the match is over at confirmedUpTo, so the
// rest goes out as its last batch (a digest still unknown then as none). Returns 1 with out filled, 0 when no batch is due. Caller: the online session after each
// match frame, until it gives 0.
using WatchCommandOf = uint8_t (*)(uint32_t frame);
using WatchDigestOf = int (*)(uint32_t frame, uint64_t& value);
int StreamNextBatch(WatchStreamState& stream, uint32_t confirmedUpTo, WatchCommandOf commandOf,
                    WatchDigestOf digestOf, int last, WatchPublish& out);

// The host's reading of its rollback for the stream: the command frame last ran with (this side's
// and the peer's, known or, after the finish, guessed, which the finish does not read), and the
// frames streamable now (both sides' commands known and run; all run once matchOver). The
// rollback keeps CommandRingFrames frames, so the caller streams every frame. Caller: the online
// session, as StreamNextBatch's commandOf and confirmedUpTo.
uint8_t HostStreamCommand(uint32_t frame);
uint32_t HostStreamUpTo(int matchOver);

// The next retained topic to clear (an empty retained message in out): the batches past the
// current match's and, once its last batch is out or whenever all is asked for, everything.
// Returns 1 with out filled, 0 when nothing is left. Caller: the online session, a few a frame
// after a match and all of them before it closes the broker.
int TakeWatchClearing(WatchStreamState& stream, int all, WatchPublish& out);

// The watcher's side: what it has taken of one host's stream.
inline constexpr int WatchBehindMostFrames = 120;  // further behind the newest known frame
                                                   // than this, it re-plays up to it quietly,
inline constexpr int WatchKeptBackFrames = 30;     // all but these: a batch a little late then
                                                   // does not hold the picture
enum class WatchTake : uint8_t {
  Taken,        // kept
  Cleared,      // an empty retained message: the host cleared a topic
  Junk,
  Oversized,
  AnotherVersion,
  Forged,
  AnotherRoom,  // signed by the host, for another room code
  Stale,        // an earlier match's, or a batch already taken
};
const char* WatchTakeName(WatchTake take);

struct WatchState {
  char Host[RoomNameChars] = {};
  uint32_t Code = 0;
  uint32_t MatchNumber = 0;    // the match followed: the highest seen
  uint8_t HeadKnown = 0;
  SetupState Setup{};
  uint32_t Seed = 0;
  uint32_t Clock = 0;
  uint8_t Have[WatchBatchesMost] = {};
  uint64_t Digests[WatchBatchesMost] = {};  // a whole batch's, by index
  uint8_t Commands[ReplayMaxFrames] = {};
  uint32_t KnownUpTo = 0;      // every frame below is known
  uint8_t EndKnown = 0;        // the last batch is in
  uint32_t EndFrame = 0;       // the match's frames, once EndKnown
  // The re-play.
  uint8_t SetUp = 0;           // the match has been set up from the head
  uint8_t OutOfSync = 0;       // a digest differed: the watcher stops
  uint32_t OutOfSyncFrame = 0;
  int DigestsChecked = 0;
  int64_t FramesCaughtUp = 0;  // frames re-played quietly
  int LastStep = MatchStepPlayed;  // what the step of the frame last shown returned
  MatchWorld BeforeShown{};    // the world before the frame last shown, to show it again
};

// A watcher of host's room code. Callers: the watch screen, and tests.
void StartWatching(WatchState& state, const char* host, uint32_t code);

// One message the broker gave on the stream's filter: checked, and kept when it belongs to the
// match followed (a later match's head or batch starts that match over). Caller: the watch screen.
WatchTake TakeWatchMessage(WatchState& state, const uint8_t* payload, int size);

// One shown frame of the watched match in world: sets it up once the head is known, re-plays
// quietly (nothing drawn or heard) up to WatchKeptBackFrames before the newest known frame when
// more than WatchBehindMostFrames behind, then steps one frame when it is known (returns 1),
// checking each whole batch's digest as its last frame is reached; else shows the last frame
// again, unheard (returns 0), or nothing before the first (-1). Once out of sync nothing runs. Callers: the watch
// screen between the match frame's halves, tests, the benchmark.
int RunWatchFrame(MatchWorld& world, WatchState& state);

// Re-plays quietly every known frame not run yet. Returns the frames run. Callers: RunWatchFrame,
// tests and the benchmark.
int CatchUpWatchedMatch(MatchWorld& world, WatchState& state);

// 1 once the whole match has been shown.
int WatchedMatchOver(const MatchWorld& world, const WatchState& state);

// The host's count of its watchers: the watchers whose retained Watching message names this host
// and room; an empty one (a watcher left, or its will) takes it off.
struct WatchersState {
  char Names[WatchersCountedMost][RoomNameChars] = {};
  int Count = 0;
};

// One message on WatchersFilter's topic (its last word the watcher's NAME) for the host of
// hostKey and room code: counted, taken off, or set aside with its reason (AnotherRoom for
// another host's or room's watcher, Junk for a topic not a watcher's or a full table). Caller:
// the online session of a room's host, for each message on WatchersFilter.
WatchTake CountWatcher(WatchersState& state, const char* topic, const uint8_t* payload, int size,
                       const uint8_t (&hostKey)[SignPublicKeyBytes], uint32_t code);

// The matches being played on the server, as Find a match lists them to watch: one a host, from
// the retained heads (kelvaro/1/match/+/head); a cleared head takes its match off.
inline constexpr int PlayedMatchesMost = 16;
inline constexpr const char* PlayedHeadsFilter = "kelvaro/1/match/+/head";
struct PlayedMatch {
  char Host[RoomNameChars] = {};
  uint32_t Code = 0;
  SetupState Setup{};
  uint32_t MatchNumber = 0;
};
struct PlayedMatches {
  PlayedMatch Items[PlayedMatchesMost]{};
  int Count = 0;
};

// One message on PlayedHeadsFilter's topics: a valid head listed (or its entry updated), an empty
// one taking its host's match off, anything else set aside with its reason (Junk for a topic not
// a head's or a full list). Callers: Find a match's session, for each such message, and tests.
WatchTake TakePlayedHead(PlayedMatches& list, const char* topic, const uint8_t* payload, int size);
