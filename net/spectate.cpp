// The watchers' stream: its messages written and read strictly, the host's batches cut from the
// confirmed frames, and the watcher's re-play of what it has taken.
#include "net/spectate.h"

#include <cstdio>
#include <cstring>

#include "kit/draw.h"
#include "kit/sound.h"
#include "match/bytes.h"
#include "net/packet.h"

namespace {
// The host's name follows, then "/head" or a batch index. TakePlayedHead takes topics apart by the
// same prefix, so the two have to change together.
constexpr const char* StreamPrefix = "kelvaro/1/match/";

// Does not check the room left in the buffer: WriteWatchMessage works out the full size and
// compares it with the capacity before the first byte is put.
void PutRaw(ByteWriter& writer, const void* bytes, int count) {
  std::memcpy(writer.Out + writer.Used, bytes, size_t(count));
  writer.Used += count;
}

// The runs of a batch's commands, as the replay file codes its frames.
int RunCount(const uint8_t* commands, int frames) {
  // A run starts at frame 0 and wherever the command differs from the one before: 5 5 5 0 0 5
  // makes three runs, six bytes in the batch.
  int runs = 0;
  for (int i = 0; i < frames; ++i)
    if (i == 0 || commands[i] != commands[i - 1]) ++runs;
  return runs;
}

// Called by the writer before it writes and by the reader after it has read, so a message one side
// would refuse to send the other refuses to take. Code and match number are checked for all kinds,
// the rest by kind.
bool Writable(const WatchMessage& message) {
  if (message.Code > RoomCodeMost || message.MatchNumber == 0) return false;
  if (message.Kind == WatchKind::Head) return SetupValid(message.Setup);
  if (message.Kind == WatchKind::Watching) return message.MatchNumber == 1;
  if (message.Kind != WatchKind::Batch) return false;
  if (message.Index >= uint32_t(WatchBatchesMost)) return false;
  if (message.Frames < 1 || message.Frames > WatchBatchFrames || message.Last > 1) return false;
  // Only a whole batch may carry a digest, and only the match's last batch may be short. A watcher
  // relies on this when it turns a batch's index into its first frame.
  const bool whole = message.Frames == WatchBatchFrames;
  if (!whole && (message.Digest != 0 || !message.Last)) return false;
  return true;
}
}  // namespace

void WatchHeadTopic(const char* host, char (&topic)[BrokerTopicChars]) {
  std::snprintf(topic, sizeof topic, "%s%s/head", StreamPrefix, host);
}

// Batches are numbered from 0 within a match, so a later match's batch 3 goes to the same topic as
// the earlier one's.
void WatchBatchTopic(const char* host, uint32_t index, char (&topic)[BrokerTopicChars]) {
  std::snprintf(topic, sizeof topic, "%s%s/%u", StreamPrefix, host, unsigned(index));
}

// The # takes in the head and all batch topics under the host's name with a single subscription.
void WatchStreamFilter(const char* host, char (&topic)[BrokerTopicChars]) {
  std::snprintf(topic, sizeof topic, "%s%s/#", StreamPrefix, host);
}

void WatcherTopic(const char* watcher, char (&topic)[BrokerTopicChars]) {
  std::snprintf(topic, sizeof topic, "kelvaro/1/watch/%s", watcher);
}

// Returns the bytes written, or -1 for an invalid message, a buffer too small or a failed signing.
// The order is magic, version, kind, public key, code, match number, the kind's own fields, then
// the signature. ReadWatchMessage reads the fields in this same order.
int WriteWatchMessage(const WatchMessage& message, const SignKeys& keys, uint8_t* out, int capacity) {
  if (out == nullptr || !Writable(message)) return -1;
  const bool head = message.Kind == WatchKind::Head;
  const bool watching = message.Kind == WatchKind::Watching;
  // Has to agree with the run loop below, since the size is fixed from it before anything is
  // written. Each run costs two bytes, a command and a length.
  const int runs = head || watching ? 0 : RunCount(message.Commands, message.Frames);
  const int size = head       ? WatchHeadBytes
                   : watching ? WatchWatchingBytes
                              : WatchBatchFixedBytes + 2 * runs;
  if (capacity < size) return -1;

  ByteWriter writer{out, 0};
  PutRaw(writer, WatchMagic, 4);
  PutU8(writer, WatchMessageVersion);
  PutU8(writer, uint8_t(message.Kind));
  PutRaw(writer, keys.Public, SignPublicKeyBytes);
  PutU32(writer, message.Code);
  PutU32(writer, message.MatchNumber);
  if (head) {
    PutSetupBytes(writer, message.Setup);
    PutU32(writer, message.Seed);
    PutU32(writer, message.Clock);
  } else if (watching) {
    PutRaw(writer, message.HostKey, SignPublicKeyBytes);
  } else {
    PutU32(writer, message.Index);
    // Frames, the count of runs and each run's length travel as one byte, so WatchBatchFrames
    // cannot go above 255.
    PutU8(writer, uint8_t(message.Frames));
    PutU8(writer, message.Last);
    PutU64(writer, message.Digest);
    PutU8(writer, uint8_t(runs));
    // Each pass writes one run and jumps past it: 5 5 5 0 0 goes out as (5, 3), (0, 2).
    for (int i = 0; i < message.Frames;) {
      int length = 1;
      while (i + length < message.Frames && message.Commands[i + length] == message.Commands[i])
        ++length;
      PutU8(writer, message.Commands[i]);
      PutU8(writer, uint8_t(length));
      i += length;
    }
  }
  uint8_t signature[SignatureBytes];
  // The signature covers all bytes before it, header included, so it has to be made after the last
  // field is in place.
  if (SignBytes(keys, out, writer.Used, signature) != 0) return -1;
  PutRaw(writer, signature, SignatureBytes);
  // Catches a size constant that no longer fits the fields written above.
  return writer.Used == size ? size : -1;
}

// Checks run from cheap to costly: length, header, fields, then the signature. The caller's out is
// written only on Ok; on any other result it keeps what it held.
RoomRead ReadWatchMessage(const uint8_t* bytes, int size, const char* host, WatchMessage& out) {
  // Tested before the null check, because a cleared topic arrives as an empty payload and may have
  // no bytes to point at.
  if (size == 0) return RoomRead::Cleared;
  if (size > BrokerPayloadMost) return RoomRead::Oversized;
  // Any kind shorter than a head is refused here, which also lets the header bytes below be read
  // without a further length check.
  if (bytes == nullptr || size < WatchHeadBytes) return RoomRead::Junk;
  if (std::memcmp(bytes, WatchMagic, 4) != 0) return RoomRead::Junk;
  if (bytes[4] != WatchMessageVersion) return RoomRead::AnotherVersion;
  const uint8_t kind = bytes[5];
  if (kind < uint8_t(WatchKind::Head) || kind > uint8_t(WatchKind::Watching)) return RoomRead::Junk;

  // One static buffer serves all calls, so it is reset each time, and two threads must not read
  // messages at once.
  static WatchMessage read;
  read = WatchMessage{};
  read.Kind = WatchKind(kind);
  // The reader's end is set before the signature. With the six header bytes skipped, no bytes left
  // at the end means the fields filled the message exactly.
  ByteReader reader{bytes, size - SignatureBytes};
  reader.Position = 6;
  for (uint8_t& byte : read.PublicKey) byte = GetU8(reader);
  read.Code = GetU32(reader);
  read.MatchNumber = GetU32(reader);
  bool valid = read.Code <= RoomCodeMost && read.MatchNumber != 0;
  if (read.Kind == WatchKind::Head) {
    if (size != WatchHeadBytes) return RoomRead::Junk;
    // The setup is read first and valid tested second: the other way round, a bad code would skip
    // the read and leave the reader at the wrong place.
    valid = GetSetupBytes(reader, read.Setup) && valid;
    read.Seed = GetU32(reader);
    read.Clock = GetU32(reader);
  } else if (read.Kind == WatchKind::Watching) {
    if (size != WatchWatchingBytes) return RoomRead::Junk;
    for (uint8_t& byte : read.HostKey) byte = GetU8(reader);
  } else {
    if (size < WatchBatchFixedBytes) return RoomRead::Junk;
    read.Index = GetU32(reader);
    read.Frames = GetU8(reader);
    read.Last = GetU8(reader);
    read.Digest = GetU64(reader);
    const int runs = GetU8(reader);
    // The runs' count gives the exact size before any run is read.
    if (size != WatchBatchFixedBytes + 2 * runs) return RoomRead::Junk;
    int frames = 0;
    for (int run = 0; run < runs && valid; ++run) {
      const uint8_t command = GetU8(reader);
      const int length = GetU8(reader);
      // Tested before the memset, so that the runs cannot write past the batch's commands. A
      // length of 0 is refused too.
      if (length < 1 || frames + length > WatchBatchFrames) {
        valid = false;
        break;
      }
      std::memset(read.Commands + frames, command, size_t(length));
      frames += length;
    }
    // The runs must add up to the stated frames: 5 frames coded as 3 and 2 pass, 3 and 1 do not.
    valid = valid && frames == read.Frames;
  }
  if (!valid || !Writable(read) || reader.Failed || BytesLeft(reader) != 0) return RoomRead::Junk;

  // The public key comes from the message itself, so a matching signature alone would not tell
  // whose it is. The expected host name goes along for that; names are derived from public keys by
  // RoomNameOf.
  const RoomRead signedBy = SignedBySender(bytes, size, read.PublicKey, host);
  if (signedBy == RoomRead::Ok) out = read;
  return signedBy;
}

// The host's stream.

void StartWatchStream(WatchStreamState& stream, const SignKeys& keys, uint32_t code) {
  // This also forgets which topics are still retained, so an earlier stream has to be emptied
  // through TakeWatchClearing first.
  stream = WatchStreamState{};
  stream.Keys = keys;
  stream.Code = code;
  RoomNameOf(keys.Public, stream.Name);
}

// Starts a match on the stream and fills out with its head. Returns 1 when out is to be published,
// 0 when not. A failed write sets Faulty, which stops heads and batches until StartWatchStream is
// called again.
int StreamMatchHead(WatchStreamState& stream, uint32_t matchNumber, const SetupState& setup,
                    uint32_t seed, uint32_t clock, WatchPublish& out) {
  if (stream.Faulty) return 0;
  stream.MatchNumber = matchNumber;
  stream.Streamed = 0;
  // Batches starts again at 0 but Retained is left alone: it still counts the match before's
  // batches, which TakeWatchClearing has yet to clear.
  stream.Batches = 0;
  stream.Ended = 0;
  WatchMessage head;
  head.Kind = WatchKind::Head;
  head.Code = stream.Code;
  head.MatchNumber = matchNumber;
  head.Setup = setup;
  head.Seed = seed;
  head.Clock = clock;
  WatchHeadTopic(stream.Name, out.Topic);
  out.Size = WriteWatchMessage(head, stream.Keys, out.Payload, int(sizeof out.Payload));
  if (out.Size <= 0) {
    stream.Faulty = 1;
    return 0;
  }
  stream.HeadRetained = 1;
  return 1;
}

// Cuts at most one batch a call, so the caller repeats it until it returns 0. With batches of 100
// frames and 100 confirmed it waits; at 101 it sends frames 0 to 99 unmarked; at 100 with last set
// it sends them marked as last.
int StreamNextBatch(WatchStreamState& stream, uint32_t confirmedUpTo, WatchCommandOf commandOf,
                    WatchDigestOf digestOf, int last, WatchPublish& out) {
  if (stream.Faulty || stream.Ended || stream.MatchNumber == 0) return 0;
  if (stream.Batches >= uint32_t(WatchBatchesMost)) return 0;
  const uint32_t first = stream.Streamed;
  const uint32_t wholeEnd = first + uint32_t(WatchBatchFrames);
  WatchMessage batch;
  batch.Kind = WatchKind::Batch;
  batch.Code = stream.Code;
  batch.MatchNumber = stream.MatchNumber;
  batch.Index = stream.Batches;
  // A whole batch waits for one frame more, so that the match's last batch is always marked.
  const bool whole = confirmedUpTo > wholeEnd || (last && confirmedUpTo == wholeEnd);
  if (whole) {
    // If the digest is not there yet, the return leaves the stream unchanged, and a later call
    // tries the same batch again.
    uint64_t digest = 0;
    // A digest not confirmed by the match's end is sent as none (0).
    if (!digestOf(wholeEnd, digest) && !last) return 0;
    batch.Frames = WatchBatchFrames;
    batch.Digest = digest;
    batch.Last = uint8_t(last && confirmedUpTo == wholeEnd ? 1 : 0);
  } else if (last && confirmedUpTo > first) {
    // The rest of the match: with batches of 100 and an end at 250, the third batch holds 50
    // frames, with its digest left at none.
    batch.Frames = int(confirmedUpTo - first);
    batch.Last = 1;
  } else {
    // As long as confirmedUpTo never shrinks, last gets here only for a match with no frames: a
    // full batch is held back until it is known whether more follows.
    if (last) stream.Ended = 1;
    return 0;
  }
  for (int i = 0; i < batch.Frames; ++i) batch.Commands[i] = commandOf(first + uint32_t(i));
  WatchBatchTopic(stream.Name, batch.Index, out.Topic);
  out.Size = WriteWatchMessage(batch, stream.Keys, out.Payload, int(sizeof out.Payload));
  if (out.Size <= 0) {
    stream.Faulty = 1;
    return 0;
  }
  // Moved on only after the message was written, so that Streamed and Batches describe what was
  // handed to the caller.
  stream.Streamed += uint32_t(batch.Frames);
  ++stream.Batches;
  // Retained is a high mark over matches: if the match before left 7 batches, it stays 7 until
  // this match passes that or clearing lowers it.
  if (stream.Batches > stream.Retained) stream.Retained = stream.Batches;
  if (batch.Last) stream.Ended = 1;
  return 1;
}

// Packs both commands of a frame into one byte, player 0 in the low four bits and player 1 in the
// high four. Local 3 and remote 5 give 0x53 when LocalSide is 1, else 0x35. A frame must be asked
// for before the ring comes round to its slot again.
uint8_t HostStreamCommand(uint32_t frame) {
  const uint8_t local = Rollback.Local[frame % uint32_t(CommandRingFrames)];
  const uint32_t at = frame % uint32_t(CommandRingFrames);
  // Frames past RemoteUpTo are reached only once the match is over, when HostStreamUpTo counts up
  // to Rollback.Frame; for them the command in Used stands in.
  const uint8_t remote = frame < Rollback.RemoteUpTo ? Rollback.Remote[at] : Rollback.Used[at];
  return Rollback.LocalSide == 1 ? uint8_t(local | remote << 4) : uint8_t(remote | local << 4);
}

// The stream's limit, exclusive. With RemoteUpTo 120 and Frame 125 it is 120 during the match and
// 125 once it is over.
uint32_t HostStreamUpTo(int matchOver) {
  if (matchOver) return Rollback.Frame;
  return Rollback.RemoteUpTo < Rollback.Frame ? Rollback.RemoteUpTo : Rollback.Frame;
}

// Names one topic a call, to be published with an empty payload, which readers take as Cleared.
// Call it until it returns 0; batches go from the highest index down, the head last.
int TakeWatchClearing(WatchStreamState& stream, int all, WatchPublish& out) {
  out.Size = 0;
  // During a match only leftovers above its own batches go: with 7 retained and 2 sent, the calls
  // clear 6, 5, 4, 3 and 2.
  const uint32_t keep = all || stream.Ended ? 0 : stream.Batches;
  if (stream.Retained > keep) {
    --stream.Retained;
    WatchBatchTopic(stream.Name, stream.Retained, out.Topic);
    return 1;
  }
  if ((all || stream.Ended) && stream.HeadRetained) {
    stream.HeadRetained = 0;
    WatchHeadTopic(stream.Name, out.Topic);
    return 1;
  }
  return 0;
}

// The watcher.

const char* WatchTakeName(WatchTake take) {
  switch (take) {
    case WatchTake::Taken: return "taken";
    case WatchTake::Cleared: return "cleared";
    case WatchTake::Junk: return "junk";
    case WatchTake::Oversized: return "oversized";
    case WatchTake::AnotherVersion: return "another version";
    case WatchTake::Forged: return "forged";
    case WatchTake::AnotherRoom: return "another room";
    case WatchTake::Stale: return "stale";
  }
  return "?";
}

void StartWatching(WatchState& state, const char* host, uint32_t code) {
  // The state is wiped before host is copied, so host must not point into state.Host.
  state = WatchState{};
  std::snprintf(state.Host, sizeof state.Host, "%s", host);
  state.Code = code;
}

namespace {
// What a reader's fault means to a taker.
WatchTake TakeOfRead(RoomRead read) {
  switch (read) {
    case RoomRead::Ok: return WatchTake::Taken;
    case RoomRead::Cleared: return WatchTake::Cleared;
    case RoomRead::Oversized: return WatchTake::Oversized;
    case RoomRead::AnotherVersion: return WatchTake::AnotherVersion;
    case RoomRead::Forged: return WatchTake::Forged;
    case RoomRead::Junk: return WatchTake::Junk;
  }
  return WatchTake::Junk;
}

// A later match starts the watcher over: what it had belongs to the match before.
void FollowMatch(WatchState& state, uint32_t matchNumber) {
  // Copied out first, because StartWatching wipes the state that holds the name.
  char host[RoomNameChars];
  std::memcpy(host, state.Host, sizeof host);
  const uint32_t code = state.Code;
  StartWatching(state, host, code);
  state.MatchNumber = matchNumber;
}

// Moves KnownUpTo over the unbroken row of batches, which may arrive in any order. With batches of
// 100, having 0 and 2 gives 100; when 1 arrives it becomes 300, or 250 if batch 2 was the last
// with 50 frames.
void AdvanceKnown(WatchState& state) {
  while (!state.EndKnown || state.KnownUpTo < state.EndFrame) {
    const uint32_t index = state.KnownUpTo / uint32_t(WatchBatchFrames);
    if (index >= uint32_t(WatchBatchesMost) || !state.Have[index]) break;
    const uint32_t batchEnd = state.EndKnown && index == state.EndFrame / uint32_t(WatchBatchFrames)
                                  ? state.EndFrame
                                  : (index + 1) * uint32_t(WatchBatchFrames);
    if (batchEnd <= state.KnownUpTo) break;
    state.KnownUpTo = batchEnd;
  }
}
}  // namespace

// Files one message of the host's stream. Head and batches may come in either order: whichever
// first shows a later match number starts that match, and batches wait in the state until the head
// allows the re-play to begin.
WatchTake TakeWatchMessage(WatchState& state, const uint8_t* payload, int size) {
  static WatchMessage message;
  const RoomRead read = ReadWatchMessage(payload, size, state.Host, message);
  if (read != RoomRead::Ok) return TakeOfRead(read);
  if (message.Code != state.Code) return WatchTake::AnotherRoom;
  if (message.Kind == WatchKind::Watching) return WatchTake::Junk;  // not on a host's stream
  if (message.MatchNumber < state.MatchNumber) return WatchTake::Stale;
  if (message.MatchNumber > state.MatchNumber) FollowMatch(state, message.MatchNumber);
  if (message.Kind == WatchKind::Head) {
    if (state.HeadKnown) return WatchTake::Stale;
    state.HeadKnown = 1;
    state.Setup = message.Setup;
    state.Seed = message.Seed;
    state.Clock = message.Clock;
    return WatchTake::Taken;
  }
  const uint32_t index = message.Index;
  // The reader has already refused an index of WatchBatchesMost or above, so it can be used on the
  // arrays directly. The first copy of a batch is kept.
  if (state.Have[index]) return WatchTake::Stale;
  // Nothing comes after the last batch, and a short batch is only ever the last.
  if (state.EndKnown && index > state.EndFrame / uint32_t(WatchBatchFrames)) return WatchTake::Junk;
  const uint32_t first = index * uint32_t(WatchBatchFrames);
  std::memcpy(state.Commands + first, message.Commands, size_t(message.Frames));
  state.Digests[index] = message.Digest;
  state.Have[index] = 1;
  if (message.Last) {
    state.EndKnown = 1;
    state.EndFrame = first + uint32_t(message.Frames);
  }
  AdvanceKnown(state);
  return WatchTake::Taken;
}

namespace {
void SetUpWatchedMatch(MatchWorld& world, WatchState& state) {
  // As the online match starts: the generator seeded from the agreed seed, the deals on the
  // agreed match clock, nothing recorded.
  MersenneState generator{};
  // Only the low 31 bits of the seed are used; a generator seeded otherwise would deal differently
  // from the players' match.
  MersenneSeed(generator, state.Seed & 0x7FFFFFFF);
  MatchStart start;
  start.Setup = state.Setup;
  start.ClockMode = DealClockMatch;
  start.MatchClockStart = state.Clock;
  start.Generator = &generator;
  start.Recorded = 0;
  SetUpMatch(world, start);
  state.SetUp = 1;
}

// Steps the next known frame and checks the digest that ends a whole batch.
CommandState CommandsOf(const WatchState& state, uint32_t frame) {
  CommandState commands;
  // Undoes the packing of HostStreamCommand: 0x53 gives 3 for player 0 and 5 for player 1.
  commands.Player[0] = uint8_t(state.Commands[frame] & 15);
  commands.Player[1] = uint8_t(state.Commands[frame] >> 4);
  return commands;
}

// After the step, a frame count that is a multiple of the batch length means a batch has just
// ended: with batches of 100, frame 200 is checked against the digest of batch 1.
void StepWatchedFrame(MatchWorld& world, WatchState& state) {
  state.LastStep = StepMatch(world, CommandsOf(state, world.Frame));
  if (world.Frame % uint32_t(WatchBatchFrames) != 0) return;
  const uint32_t index = world.Frame / uint32_t(WatchBatchFrames) - 1;
  // A digest of 0 means the host sent none, so there is nothing to compare.
  if (!state.Have[index] || state.Digests[index] == 0) return;
  ++state.DigestsChecked;
  if (WorldDigest(world) != state.Digests[index]) {
    // Runnable turns false from here on, so the re-play stops at the first difference.
    state.OutOfSync = 1;
    state.OutOfSyncFrame = world.Frame;
  }
}

bool Runnable(const MatchWorld& world, const WatchState& state) {
  return state.SetUp && !state.OutOfSync && world.Frame < state.KnownUpTo;
}
}  // namespace

int CatchUpWatchedMatch(MatchWorld& world, WatchState& state) {
  if (!state.SetUp && state.HeadKnown) SetUpWatchedMatch(world, state);
  // The earlier settings are kept and put back afterwards, so a caller that was already quiet
  // stays so.
  const int drawingWas = SetDrawingQuiet(1);
  const int soundWas = SetSoundQuiet(1);
  int frames = 0;
  while (Runnable(world, state)) {
    StepWatchedFrame(world, state);
    ++frames;
  }
  SetDrawingQuiet(drawingWas);
  SetSoundQuiet(soundWas);
  state.FramesCaughtUp += frames;
  return frames;
}

// Returns 1 when a new frame was stepped, 0 when the last one was shown again, and -1 when there
// was nothing to show.
int RunWatchFrame(MatchWorld& world, WatchState& state) {
  if (!state.SetUp && state.HeadKnown) SetUpWatchedMatch(world, state);
  if (!state.SetUp) return -1;
  // Far behind (a mid-match join, a stall): re-played quietly to a little before the newest, so
  // that what follows is shown frame by frame.
  if (!state.OutOfSync && state.KnownUpTo > world.Frame + uint32_t(WatchBehindMostFrames)) {
    const uint32_t known = state.KnownUpTo;
    // KnownUpTo is lowered for the catch-up alone, as it is the limit Runnable stops at. With 1000
    // known and 30 kept back, the re-play halts at 970 and the other 30 follow one a call.
    // WatchKeptBackFrames must not exceed WatchBehindMostFrames, or the limit could fall behind
    // the world.
    state.KnownUpTo = known - uint32_t(WatchKeptBackFrames);
    CatchUpWatchedMatch(world, state);
    state.KnownUpTo = known;
  }
  if (Runnable(world, state)) {
    // Taken before the step, so that the frame can be stepped again while no newer one is known.
    state.BeforeShown = world;
    StepWatchedFrame(world, state);
    return 1;
  }
  // A catch-up steps without filling BeforeShown, so the kept world may not be the one just
  // before; then there is nothing to repeat.
  if (world.Frame == 0 || state.BeforeShown.Frame + 1 != world.Frame) return -1;
  // The frame shown again from the world before it: the same picture, its sounds not again.
  world = state.BeforeShown;
  const int soundWas = SetSoundQuiet(1);
  // Calls StepMatch directly, not StepWatchedFrame, so that a repeated frame does not count or
  // check its digest twice.
  state.LastStep = StepMatch(world, CommandsOf(state, world.Frame));
  SetSoundQuiet(soundWas);
  return 0;
}

int WatchedMatchOver(const MatchWorld& world, const WatchState& state) {
  return state.SetUp && state.EndKnown && world.Frame >= state.EndFrame ? 1 : 0;
}

// Keeps the list of those watching this host, each name once. Taken means a newly counted watcher,
// Stale one already counted, and Cleared takes the name off.
WatchTake CountWatcher(WatchersState& state, const char* topic, const uint8_t* payload, int size,
                       const uint8_t (&hostKey)[SignPublicKeyBytes], uint32_t code) {
  constexpr const char* Prefix = "kelvaro/1/watch/";
  const size_t prefix = std::strlen(Prefix);
  // The exact length is required because the name is later copied as RoomNameChars bytes, ending
  // zero included.
  if (std::strncmp(topic, Prefix, prefix) != 0 || std::strlen(topic + prefix) != RoomNameChars - 1)
    return WatchTake::Junk;
  const char* watcher = topic + prefix;
  int found = -1;
  for (int i = 0; i < state.Count; ++i)
    if (std::strcmp(state.Names[i], watcher) == 0) found = i;
  static WatchMessage message;
  const RoomRead read = ReadWatchMessage(payload, size, watcher, message);
  if (read == RoomRead::Cleared) {
    if (found >= 0) {
      // The last name fills the gap, so the order of the list changes when someone leaves.
      std::memcpy(state.Names[found], state.Names[state.Count - 1], RoomNameChars);
      --state.Count;
    }
    return WatchTake::Cleared;
  }
  if (read != RoomRead::Ok) return TakeOfRead(read);
  if (message.Kind != WatchKind::Watching) return WatchTake::Junk;
  if (message.Code != code || std::memcmp(message.HostKey, hostKey, SignPublicKeyBytes) != 0) {
    // A watcher counted here that now watches elsewhere is no longer ours.
    if (found >= 0) {
      std::memcpy(state.Names[found], state.Names[state.Count - 1], RoomNameChars);
      --state.Count;
    }
    return WatchTake::AnotherRoom;
  }
  if (found >= 0) return WatchTake::Stale;
  if (state.Count >= WatchersCountedMost) return WatchTake::Junk;
  std::memcpy(state.Names[state.Count++], watcher, RoomNameChars);
  return WatchTake::Taken;
}

// Keeps one entry for each host with a match being played. A cleared head removes the entry, a
// valid one adds it or replaces what was there.
WatchTake TakePlayedHead(PlayedMatches& list, const char* topic, const uint8_t* payload, int size) {
  const size_t prefix = std::strlen(StreamPrefix);
  if (std::strncmp(topic, StreamPrefix, prefix) != 0) return WatchTake::Junk;
  const char* host = topic + prefix;
  // The 5 is the length of "/head", so batch topics such as "/12" are turned away before their
  // payload is read.
  if (std::strlen(host) != RoomNameChars - 1 + 5 || std::strcmp(host + RoomNameChars - 1, "/head") != 0)
    return WatchTake::Junk;
  char name[RoomNameChars];
  std::memcpy(name, host, RoomNameChars - 1);
  name[RoomNameChars - 1] = '\0';
  int found = -1;
  for (int i = 0; i < list.Count; ++i)
    if (std::strcmp(list.Items[i].Host, name) == 0) found = i;
  static WatchMessage head;
  // The name cut from the topic is the one the signature check is given, so the message has to fit
  // the topic it came on.
  const RoomRead read = ReadWatchMessage(payload, size, name, head);
  if (read == RoomRead::Cleared) {
    if (found >= 0) list.Items[found] = list.Items[--list.Count];
    return WatchTake::Cleared;
  }
  if (read != RoomRead::Ok) return TakeOfRead(read);
  if (head.Kind != WatchKind::Head) return WatchTake::Junk;
  if (found < 0) {
    // A full list refuses new hosts only; those already in it are still updated.
    if (list.Count >= PlayedMatchesMost) return WatchTake::Junk;
    found = list.Count++;
  }
  PlayedMatch& entry = list.Items[found];
  std::memcpy(entry.Host, name, sizeof entry.Host);
  entry.Code = head.Code;
  entry.Setup = head.Setup;
  entry.MatchNumber = head.MatchNumber;
  return WatchTake::Taken;
}
