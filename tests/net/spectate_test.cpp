// The watchers' stream: its messages read back as written and refused when damaged, forged or out
// of place; and an online match streamed by its host through the real rollback, watched from the
// start and joined mid-way, ending on the players' digest.
#include "net/spectate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kit/fake/fake_kit.h"
#include "kit/random.h"
#include "match/world.h"
#include "net/rollback.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "tests/support/match_fixture.h"
#include "tests/support/room_messages.h"

namespace {
// The room that host and watchers share in these tests. Code + 1 serves as another room and must
// stay a valid code too.
constexpr uint32_t Code = 424242;

// Sets what a head carries and leaves the batch fields at their defaults, which the test of
// reading back compares as well.
WatchMessage HeadSample() {
  WatchMessage head;
  head.Kind = WatchKind::Head;
  head.Code = Code;
  head.MatchNumber = 3;
  head.Setup.StartLevel = 20;
  head.Setup.BgmIndex = 4;
  head.Seed = 0x12345678;
  head.Clock = 987654;
  return head;
}

// Keeps the rules the writer enforces for any count from 1 to WatchBatchFrames: a whole batch has
// a digest and is not marked last, a shorter one is the last and has a digest of 0.
WatchMessage BatchSample(int frames = WatchBatchFrames) {
  WatchMessage batch;
  batch.Kind = WatchKind::Batch;
  batch.Code = Code;
  batch.MatchNumber = 3;
  batch.Index = 7;
  batch.Frames = frames;
  batch.Last = frames < WatchBatchFrames ? 1 : 0;
  batch.Digest = frames == WatchBatchFrames ? 0x0102030405060708ull : 0;
  // Holds a command for seven frames, then steps it by 0x13: 0x00 for frames 0 to 6, 0x13 for 7 to
  // 13, 0x26 for 14 to 20. A batch of 37 frames thus makes six runs, five of seven frames and one
  // of two.
  for (int i = 0; i < frames; ++i) batch.Commands[i] = uint8_t((i / 7) * 0x13);
  return batch;
}

// A refused write fails the test and gives an empty vector, which a reader would take for a
// cleared topic.
std::vector<uint8_t> Written(const WatchMessage& message, const SignKeys& keys) {
  std::vector<uint8_t> bytes(BrokerPayloadMost);
  const int size = WriteWatchMessage(message, keys, bytes.data(), int(bytes.size()));
  EXPECT_GT(size, 0);
  bytes.resize(size > 0 ? size_t(size) : 0);
  return bytes;
}

RoomRead Read(const std::vector<uint8_t>& bytes, const std::string& host) {
  static WatchMessage out;
  return ReadWatchMessage(bytes.data(), int(bytes.size()), host.c_str(), out);
}

// Offsets into a written batch for the tests that damage it. They have to follow the writer's
// layout: if it changes, the damage lands in another field.
constexpr int BatchFramesAt = WatchCommonBytes + 4;
// After the count come the runs, two bytes each: the command at RunCountAt + 1 and the number of
// frames it is held at RunCountAt + 2.
constexpr int RunCountAt = BatchFramesAt + 1 + 1 + 8;

TEST(WatchMessage, HeadsAndBatchesReadBackAsWritten) {
  const SignKeys keys = FreshSignKeys();
  // The sizes cover a whole batch, the shortest one, and one whose last run is cut off by the end
  // of the batch.
  for (const WatchMessage& sent : {HeadSample(), BatchSample(), BatchSample(1), BatchSample(37)}) {
    SCOPED_TRACE(sent.Frames);
    const std::vector<uint8_t> bytes = Written(sent, keys);
    WatchMessage got;
    ASSERT_EQ(ReadWatchMessage(bytes.data(), int(bytes.size()), NameOfKeys(keys).c_str(), got),
              RoomRead::Ok);
    // All fields are compared for both kinds, so those a message does not carry must come back at
    // their defaults. The commands are compared over the whole array, past Frames as well.
    EXPECT_EQ(got.Kind, sent.Kind);
    EXPECT_EQ(0, std::memcmp(got.PublicKey, keys.Public, SignPublicKeyBytes));
    EXPECT_EQ(got.Code, sent.Code);
    EXPECT_EQ(got.MatchNumber, sent.MatchNumber);
    EXPECT_EQ(got.Setup.StartLevel, sent.Setup.StartLevel);
    EXPECT_EQ(got.Seed, sent.Seed);
    EXPECT_EQ(got.Clock, sent.Clock);
    EXPECT_EQ(got.Index, sent.Index);
    EXPECT_EQ(got.Frames, sent.Frames);
    EXPECT_EQ(got.Last, sent.Last);
    EXPECT_EQ(got.Digest, sent.Digest);
    EXPECT_EQ(0, std::memcmp(got.Commands, sent.Commands, sizeof got.Commands));
  }
  // Runs make a quiet second small: one run for a whole batch of one command.
  WatchMessage still = BatchSample();
  // One command throughout gives a single run, so the message is the fixed part and two bytes.
  std::memset(still.Commands, 5, sizeof still.Commands);
  EXPECT_EQ(Written(still, keys).size(), size_t(WatchBatchFixedBytes + 2));
}

TEST(WatchMessage, TheWriterRefusesWhatTheReaderWould) {
  const SignKeys keys = FreshSignKeys();
  // Each change starts from a whole, valid batch. Cutting it to 10 frames breaks two rules at
  // once, so the "not last" case also clears the digest and the "digest" case also sets Last,
  // which leaves one rule broken in each. WatchBatchesMost is itself refused: the last index
  // allowed is one less.
  const std::vector<std::pair<const char*, std::function<void(WatchMessage&)>>> cases = {
      {"unknown kind", [](WatchMessage& m) { m.Kind = WatchKind(9); }},
      {"code past the most", [](WatchMessage& m) { m.Code = RoomCodeMost + 1; }},
      {"match number 0", [](WatchMessage& m) { m.MatchNumber = 0; }},
      {"index past the most", [](WatchMessage& m) { m.Index = WatchBatchesMost; }},
      {"no frames", [](WatchMessage& m) { m.Frames = 0; }},
      {"too many frames", [](WatchMessage& m) { m.Frames = WatchBatchFrames + 1; }},
      {"a short batch not last", [](WatchMessage& m) { m.Frames = 10; m.Digest = 0; m.Last = 0; }},
      {"a digest on a short batch", [](WatchMessage& m) { m.Frames = 10; m.Last = 1; }},
      {"last neither 0 nor 1", [](WatchMessage& m) { m.Last = 2; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    WatchMessage message = BatchSample();
    change(message);
    uint8_t out[BrokerPayloadMost];
    EXPECT_EQ(WriteWatchMessage(message, keys, out, int(sizeof out)), -1);
  }
  WatchMessage head = HeadSample();
  head.Setup.StartLevel = 200;
  uint8_t out[BrokerPayloadMost];
  EXPECT_EQ(WriteWatchMessage(head, keys, out, int(sizeof out)), -1) << "an invalid setup";
  // There is room for the fixed part but not for the runs, and a batch has at least one run of two
  // bytes.
  EXPECT_EQ(WriteWatchMessage(BatchSample(), keys, out, WatchBatchFixedBytes), -1) << "too small";
}

// Each kind of damage gives its own result, with everything else about the message sound.
TEST(WatchMessage, DamagedForgedAndForeignBytesAreRefused) {
  const SignKeys keys = FreshSignKeys();
  const SignKeys other = FreshSignKeys();
  const std::string host = NameOfKeys(keys);
  const std::vector<uint8_t> batch = Written(BatchSample(), keys);
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Change;
    // False for the damage that must be noticed without a valid signature: the size of the bytes,
    // and the signature itself.
    bool Resigned;  // signed again by the host after the change: only the change is at fault
    RoomRead Expected;
  };
  // The first run covers seven frames. Stretching it to WatchBatchFrames makes the runs add up to
  // more than the batch, as the later ones are still there. Raising the run count by one asks for
  // a pair that the bytes do not hold.
  const std::vector<Case> cases = {
      {"empty: a cleared topic", [](std::vector<uint8_t>& b) { b.clear(); }, false,
       RoomRead::Cleared},
      {"oversized", [](std::vector<uint8_t>& b) { b.resize(BrokerPayloadMost + 1); }, false,
       RoomRead::Oversized},
      {"short", [](std::vector<uint8_t>& b) { b.resize(20); }, false, RoomRead::Junk},
      {"cut by one", [](std::vector<uint8_t>& b) { b.pop_back(); }, false, RoomRead::Junk},
      {"one byte more", [](std::vector<uint8_t>& b) { b.push_back(0); }, true, RoomRead::Junk},
      {"bad magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, true, RoomRead::Junk},
      {"another version", [](std::vector<uint8_t>& b) { b[4] = 2; }, true,
       RoomRead::AnotherVersion},
      {"unknown kind", [](std::vector<uint8_t>& b) { b[5] = 7; }, true, RoomRead::Junk},
      {"a run of no frames",
       [](std::vector<uint8_t>& b) { b[RunCountAt + 2] = 0; }, true, RoomRead::Junk},
      {"runs longer than the batch",
       [](std::vector<uint8_t>& b) { b[RunCountAt + 2] = WatchBatchFrames; }, true,
       RoomRead::Junk},
      {"frames more than the runs give",
       [](std::vector<uint8_t>& b) { b[BatchFramesAt] = WatchBatchFrames - 1; }, true,
       RoomRead::Junk},
      {"a run count past the bytes",
       [](std::vector<uint8_t>& b) { b[RunCountAt] = uint8_t(b[RunCountAt] + 1); }, true,
       RoomRead::Junk},
      {"a flipped signature bit", [](std::vector<uint8_t>& b) { b.back() ^= 1; }, false,
       RoomRead::Forged},
      {"a changed command, not signed again",
       [](std::vector<uint8_t>& b) { b[RunCountAt + 1] ^= 1; }, false, RoomRead::Forged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = batch;
    c.Change(bytes);
    // Has to follow the change, as the signature covers the changed bytes.
    if (c.Resigned) ResignBytes(bytes, keys);
    EXPECT_EQ(Read(bytes, host), c.Expected);
  }
  EXPECT_EQ(Read(batch, NameOfKeys(other)), RoomRead::Forged) << "another host's topic";
  // Another client that writes the host's key into its message cannot sign for it.
  std::vector<uint8_t> borrowed = Written(BatchSample(), other);
  // The key starts at byte 6, after the four of the magic, the version and the kind. With the
  // host's key in place the name matches the topic, so the signature check is what has to refuse
  // the message.
  std::memcpy(borrowed.data() + 6, keys.Public, SignPublicKeyBytes);
  ResignBytes(borrowed, other);
  EXPECT_EQ(Read(borrowed, host), RoomRead::Forged);
  EXPECT_EQ(Read(batch, host), RoomRead::Ok);
}

// The host counts the watchers whose Watching message names its room, each once, and no longer
// once they clear it or watch elsewhere.
TEST(WatchersCount, CountsEachWatcherOfThisRoomOnce) {
  const SignKeys host = FreshSignKeys();
  const SignKeys otherHost = FreshSignKeys();
  const SignKeys first = FreshSignKeys();
  const SignKeys second = FreshSignKeys();
  // Signed by the watcher, while HostKey and the code say whose room is watched. The two keys have
  // different parts: one proves the sender, the other chooses the room.
  auto watching = [](const SignKeys& watcher, const SignKeys& of, uint32_t code) {
    WatchMessage message;
    message.Kind = WatchKind::Watching;
    message.Code = code;
    message.MatchNumber = 1;
    std::memcpy(message.HostKey, of.Public, SignPublicKeyBytes);
    return Written(message, watcher);
  };
  auto topicOf = [](const SignKeys& watcher) { return "kelvaro/1/watch/" + NameOfKeys(watcher); };
  static WatchersState count;
  // The static outlives the test body, so it is set back for a run that repeats the test in one
  // process.
  count = WatchersState{};
  auto take = [&](const std::string& topic, const std::vector<uint8_t>& bytes) {
    return CountWatcher(count, topic.c_str(), bytes.data(), int(bytes.size()), host.Public, Code);
  };
  struct Step {
    const char* What;
    std::string Topic;
    std::vector<uint8_t> Bytes;
    WatchTake Expected;
    // The count after this step. The steps share one state, so their order matters.
    int Count;
  };
  // The second watcher is turned away three times before it is counted, which must leave the count
  // at 1. The message on the first watcher's topic is forged and must not push the first one out.
  // In the last step AnotherRoom is the result again, but this time the sender was counted, so the
  // count drops from 1 to 0.
  const std::vector<Step> steps = {
      {"a watcher of this room", topicOf(first), watching(first, host, Code), WatchTake::Taken, 1},
      {"the same again", topicOf(first), watching(first, host, Code), WatchTake::Stale, 1},
      {"another room's", topicOf(second), watching(second, host, Code + 1), WatchTake::AnotherRoom, 1},
      {"another host's", topicOf(second), watching(second, otherHost, Code), WatchTake::AnotherRoom, 1},
      {"on another's topic", topicOf(first), watching(second, host, Code), WatchTake::Forged, 1},
      {"not a watcher's topic", "kelvaro/1/watch/abc", watching(second, host, Code), WatchTake::Junk, 1},
      {"a second watcher", topicOf(second), watching(second, host, Code), WatchTake::Taken, 2},
      {"a head is no watcher", topicOf(second), Written(HeadSample(), second), WatchTake::Junk, 2},
      {"the first leaves", topicOf(first), {}, WatchTake::Cleared, 1},
      {"the second watches elsewhere", topicOf(second), watching(second, otherHost, Code),
       WatchTake::AnotherRoom, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.What);
    EXPECT_EQ(take(step.Topic, step.Bytes), step.Expected);
    EXPECT_EQ(count.Count, step.Count);
  }
}

// What a watcher keeps: its room's current match only, each batch once.
TEST(WatchState, KeepsOnlyItsRoomsCurrentMatch) {
  const SignKeys keys = FreshSignKeys();
  static WatchState state;
  StartWatching(state, NameOfKeys(keys).c_str(), Code);
  // Signs with the host's key, so a refusal comes from the watcher's state and not from the
  // signature.
  auto take = [&](const WatchMessage& message) {
    const std::vector<uint8_t> bytes = Written(message, keys);
    return TakeWatchMessage(state, bytes.data(), int(bytes.size()));
  };
  WatchMessage batch0 = BatchSample();
  batch0.Index = 0;
  WatchMessage batch1 = batch0;
  batch1.Index = 1;
  // Messages may come in any order. Batch 1 is stored, but KnownUpTo stays at 0 until batch 0
  // closes the gap, and then jumps over both.
  EXPECT_EQ(take(batch1), WatchTake::Taken) << "a batch before its head is kept";
  EXPECT_EQ(state.KnownUpTo, 0u) << "frames known only without a gap from the start";
  EXPECT_EQ(take(HeadSample()), WatchTake::Taken);
  EXPECT_EQ(take(batch0), WatchTake::Taken);
  EXPECT_EQ(state.KnownUpTo, uint32_t(2 * WatchBatchFrames));
  EXPECT_EQ(take(batch0), WatchTake::Stale) << "a batch index already taken";
  EXPECT_EQ(take(HeadSample()), WatchTake::Stale) << "the head again";
  WatchMessage elsewhere = batch0;
  elsewhere.Code = Code + 1;
  EXPECT_EQ(take(elsewhere), WatchTake::AnotherRoom);
  WatchMessage earlier = batch0;
  // The watcher is on match 3, so a batch of match 2 comes too late.
  earlier.MatchNumber = 2;
  EXPECT_EQ(take(earlier), WatchTake::Stale) << "an earlier match's batch";
  EXPECT_EQ(TakeWatchMessage(state, nullptr, 0), WatchTake::Cleared);

  WatchMessage next = HeadSample();
  next.MatchNumber = 4;
  next.Seed = 99;
  // A higher match number drops what was gathered for match 3: the known frames go back to 0 and
  // batch 0 must be taken anew.
  EXPECT_EQ(take(next), WatchTake::Taken) << "the next match starts the watcher over";
  EXPECT_EQ(state.MatchNumber, 4u);
  EXPECT_EQ(state.Seed, 99u);
  EXPECT_EQ(state.KnownUpTo, 0u);
  EXPECT_EQ(state.Have[0], 0);

  // With 25 frames the sample marks itself last, so the end is known and KnownUpTo stops inside
  // the batch, at 25.
  WatchMessage last = BatchSample(25);
  last.MatchNumber = 4;
  last.Index = 0;
  EXPECT_EQ(take(last), WatchTake::Taken);
  EXPECT_EQ(state.EndKnown, 1);
  EXPECT_EQ(state.KnownUpTo, 25u);
  WatchMessage after = batch0;
  after.MatchNumber = 4;
  after.Index = 1;
  EXPECT_EQ(take(after), WatchTake::Junk) << "nothing comes after the last batch";
}

// The broker as far as the stream needs one: retained messages by topic (an empty one clears),
// and every publish in order for the watchers subscribed at the time.
struct RetainingBroker {
  std::map<std::string, std::vector<uint8_t>> Retained;
  // Holds the clearing publishes too, as empty entries. A watcher's place in the stream is an
  // index into this list, so entries are added at the end and not removed.
  std::vector<std::vector<uint8_t>> Published;
  int64_t BytesPublished = 0;
  void Publish(const WatchPublish& publish) {
    std::vector<uint8_t> bytes(publish.Payload, publish.Payload + publish.Size);
    BytesPublished += publish.Size;
    // An empty payload removes the topic instead of storing nothing under it, so a later
    // subscriber is not handed a clearing.
    if (bytes.empty())
      Retained.erase(publish.Topic);
    else
      Retained[publish.Topic] = bytes;
    Published.push_back(bytes);
  }
};

// Shared by the match and the stream's callback: RunUntil fills it, HostDigestOf looks into it and
// Start empties it. Two streamed matches running at once would mix their digests.
std::map<uint32_t, uint64_t> HostDigests;
// Returns 0 and leaves value alone when the frame has no confirmed digest yet.
int HostDigestOf(uint32_t frame, uint64_t& value) {
  const auto found = HostDigests.find(frame);
  if (found == HostDigests.end()) return 0;
  value = found->second;
  return 1;
}

constexpr uint32_t Seed = 0x2468ACE1;
constexpr uint32_t Clock = 55555;

// A host's online match as the online session starts and runs it: seeded, on the match clock,
// through the rollback with the guest's commands a few frames late; its stream published after
// each frame. Stops after stopAt frames (the match goes on later) or at the finish menu.
struct StreamedMatch {
  WatchStreamState Stream;
  RetainingBroker Broker;
  // The commands of players 1 and 2 for the whole match, made in advance. Remote is indexed by
  // frame, Local by the count in Shown.
  std::vector<uint8_t> Local, Remote;
  // A fixed seed, so the guest's commands come equally late on each run of the test.
  std::mt19937 Random{7};
  int Shown = 0;
  bool Over = false;

  // Begins the match from the same setup, seed and clock that go into the head. A watcher re-plays
  // from these three, so a value changed in one place and not in the other would part the two
  // matches.
  void Start(const SignKeys& keys) {
    StartMatch();
    MatchRecordingEnabled = 0;
    Setup = SetupState{};
    Setup.StartLevel = 10;
    // The mask keeps the number from going negative as an int; this seed has its top bit clear and
    // passes unchanged. Seeding comes before BeginMatchAs, so the match starts from a known state.
    SeedRandom(int(Seed & 0x7FFFFFFF));
    MatchStart start;
    start.Setup = Setup;
    start.ClockMode = DealClockMatch;
    start.MatchClockStart = Clock;
    BeginMatchAs(start);
    StartRollback(1, 2);
    HostDigests.clear();
    Local = HeldCommands(1, ReplayMaxFrames);
    Remote = HeldCommands(2, ReplayMaxFrames);
    StartWatchStream(Stream, keys, Code);
    WatchPublish head;
    // The head is published before any batch, and being retained it also reaches the watchers who
    // join later.
    ASSERT_EQ(StreamMatchHead(Stream, 1, Setup, Seed, Clock, head), 1);
    Broker.Publish(head);
  }

  // Can be called again to go on from where it stopped. It does nothing once the match is over or
  // when the frame is already at stopAt.
  void RunUntil(uint32_t stopAt) {
    while (!Over && Rollback.Frame < stopAt) {
      AddLocalCommand(Local[size_t(Shown++)]);
      // The guest is 0 to 5 frames late. The sum is signed because it can go below zero: at frame
      // 2 and 5 late it gives -3, and then no command is added.
      const int64_t arrived = int64_t(Rollback.Frame) - int64_t(Random() % 6);
      while (int64_t(Rollback.RemoteUpTo) < arrived) {
        const uint32_t first = Rollback.RemoteUpTo;
        // Hands over 1 to 3 commands starting at the first one missing, so there is no gap, though
        // a few may arrive early. With 94 known and 96 wanted, a group of 3 takes it to 97.
        AddRemoteCommands(first, 1 + int(Random() % 3), Remote.data() + first);
      }
      // Tells the rollback that the guest has the same advantage as the host, so the two sides
      // count as level.
      Rollback.RemoteAdvantage = LocalAdvantage();
      BeginMatchFrame();
      RunRollbackFrame();
      EndMatchFrame(Rollback.LastStep);
      // The digests are gathered before the stream is asked for batches, since HostDigestOf can
      // give out just what is stored by then.
      ConfirmedDigest digest;
      while (TakeConfirmedDigest(digest)) HostDigests[digest.Frame] = digest.Value;
      // A player topping out is not the end yet: the frames until the finish menu belong to the
      // match and are streamed too.
      Over = (Player(1).ToppedOut || Player(2).ToppedOut) && Flow.FinishTimer <= FinishTimerMenu;
      WatchPublish batch;
      // Loops because several batches can become ready at once. The flag is 1 after the match is
      // over, which is when the remaining frames go out as a short last batch.
      while (StreamNextBatch(Stream, HostStreamUpTo(Over), HostStreamCommand, HostDigestOf,
                             Over ? 1 : 0, batch))
        Broker.Publish(batch);
      // Both command lists hold ReplayMaxFrames entries, so this also stops the loop before it
      // reads past their ends. It leaves just this method, not the test that called it.
      ASSERT_LT(Rollback.Frame, uint32_t(ReplayMaxFrames)) << "the match never ended";
    }
  }
};

// Hands the watcher what a subscription gets: the retained messages at once, in any order.
void Subscribe(WatchState& watcher, const RetainingBroker& broker, uint32_t shuffle) {
  std::vector<std::vector<uint8_t>> retained;
  for (const auto& [topic, bytes] : broker.Retained) retained.push_back(bytes);
  // The map gives the topics in sorted order. Shuffling with a fixed seed puts batches ahead of
  // the head and of each other, in the same way on each run.
  std::shuffle(retained.begin(), retained.end(), std::mt19937(shuffle));
  for (const std::vector<uint8_t>& bytes : retained)
    ASSERT_EQ(TakeWatchMessage(watcher, bytes.data(), int(bytes.size())), WatchTake::Taken);
}

// Goes on from delivered and moves it forward, so a call hands over what was published since the
// last one. Stale is allowed, as a message may already have come in another way.
void Deliver(WatchState& watcher, const RetainingBroker& broker, size_t& delivered) {
  for (; delivered < broker.Published.size(); ++delivered) {
    const std::vector<uint8_t>& bytes = broker.Published[delivered];
    const WatchTake take = TakeWatchMessage(watcher, bytes.data(), int(bytes.size()));
    ASSERT_TRUE(take == WatchTake::Taken || take == WatchTake::Stale) << WatchTakeName(take);
  }
}

// Counts image parts and sounds in the fake kit's trace from mark on. A caller notes the trace's
// size first and so measures one step alone.
int StepsDrawnSince(size_t mark) {
  int count = 0;
  for (size_t i = mark; i < Fake.Trace.size(); ++i)
    count += Fake.Trace[i].Op == KitOp::DrawImagePart || Fake.Trace[i].Op == KitOp::PlaySound;
  return count;
}

// A watcher who joins mid-match takes every retained batch at once, re-plays them without a
// trace, and from then on follows the stream within two seconds, every digest checked, to the
// players' very last frame and digest. The host's stream costs the same whoever watches.
TEST(WatchStream, AWatcherJoiningMidMatchEndsOnThePlayersDigest) {
  const SignKeys keys = FreshSignKeys();
  static StreamedMatch host;
  host.Start(keys);
  host.RunUntil(1500);
  ASSERT_FALSE(host.Over) << "the match lasts past the join";


  static WatchState watcher;
  static MatchWorld watched;
  StartWatching(watcher, NameOfKeys(keys).c_str(), Code);
  Subscribe(watcher, host.Broker, 5);
  // What was published so far has come through the retained messages, so the deliveries start
  // after it.
  size_t delivered = host.Broker.Published.size();
  // The newest frames may still wait for the guest's commands or for their batch to fill, so up to
  // two batches may be missing.
  EXPECT_GE(watcher.KnownUpTo, 1500u - 2 * WatchBatchFrames);

  const size_t mark = Fake.Trace.size();
  EXPECT_EQ(RunWatchFrame(watched, watcher), 1);
  EXPECT_EQ(watched.Frame, watcher.KnownUpTo - WatchKeptBackFrames + 1)
      << "caught up to a little before the newest known frame, then one shown";
  EXPECT_GE(watcher.FramesCaughtUp, 1300);
  // The frames caught up must add nothing to the trace. Had they been drawn, well over a thousand
  // frames would go far past 40.
  EXPECT_LE(StepsDrawnSince(mark), 40) << "only the frame shown is drawn and heard";
  EXPECT_GT(watcher.DigestsChecked, 20);

  // From here on, one frame of the players, one frame of the watcher.
  uint32_t mostBehind = 0;
  for (int frames = 0; !WatchedMatchOver(watched, watcher); ++frames) {
    ASSERT_LT(frames, 20000) << "the watcher never saw the end";
    // Runs one more frame, or none once the match is over. The watcher then plays out the frames
    // it had kept back while the host stands still.
    host.RunUntil(Rollback.Frame + 1);
    Deliver(watcher, host.Broker, delivered);
    const uint32_t before = watched.Frame;
    const size_t shownMark = Fake.Trace.size();
    // A result of 0 means that no new frame could be run yet. The watcher must stay where it is
    // and still draw, or the screen would be left empty.
    if (RunWatchFrame(watched, watcher) == 0) {
      EXPECT_EQ(watched.Frame, before) << "a frame shown again";
      EXPECT_GT(StepsDrawnSince(shownMark), 0) << "the picture is drawn again";
    }
    ASSERT_FALSE(watcher.OutOfSync) << "frame " << watcher.OutOfSyncFrame;
    // Measured while the host still plays. The difference is unsigned, so a watcher ahead of the
    // host would wrap to a huge number and fail the limit of 120.
    if (!host.Over) mostBehind = std::max(mostBehind, Rollback.Frame - watched.Frame);
  }
  EXPECT_TRUE(host.Over);

  EXPECT_EQ(watched.Frame, Rollback.Frame) << "the watcher ends on the players' last frame";
  EXPECT_EQ(WorldDigest(watched), MatchDigest()) << "and on their digest";
  EXPECT_LE(mostBehind, 120u) << "within 2 s of the players";
  // The division drops the remainder on purpose: a short last batch has no digest to check.
  EXPECT_EQ(uint32_t(watcher.DigestsChecked), Rollback.Frame / WatchBatchFrames - 0u)
      << "every whole batch's digest was checked";

  // A watcher joining after the end gets the same match whole.
  static WatchState late;
  static MatchWorld lateWorld;
  StartWatching(late, NameOfKeys(keys).c_str(), Code);
  Subscribe(late, host.Broker, 9);
  // With the end known nothing is kept back, so one call takes the late watcher to the last frame.
  EXPECT_GT(CatchUpWatchedMatch(lateWorld, late), 0);
  EXPECT_TRUE(WatchedMatchOver(lateWorld, late));
  EXPECT_EQ(WorldDigest(lateWorld), MatchDigest());

  // The stream is about one small message a second.
  const double seconds = double(Rollback.Frame) / 60.0;
  // Counts the head and all batches over the length of the match at 60 frames a second.
  EXPECT_LT(double(host.Broker.BytesPublished) / seconds, 1024.0);

  // The host's end: every retained topic cleared.
  WatchPublish clearing;
  while (TakeWatchClearing(host.Stream, 1, clearing)) host.Broker.Publish(clearing);
  // A clearing removes just its own topic, so one left out would still be here.
  EXPECT_TRUE(host.Broker.Retained.empty());
}

// A batch signed by the host whose commands are not the ones played (a host that lies) is caught
// by the digest that ends it: the watcher stops there, where the countdown is long over.
TEST(WatchStream, CommandsThatDoNotMatchTheDigestStopTheWatcher) {
  const SignKeys keys = FreshSignKeys();
  static StreamedMatch host;
  host.Start(keys);
  host.RunUntil(600);
  static WatchState watcher;
  static MatchWorld watched;
  StartWatching(watcher, NameOfKeys(keys).c_str(), Code);
  for (const auto& [topic, bytes] : host.Broker.Retained) {
    static WatchMessage message;
    ASSERT_EQ(ReadWatchMessage(bytes.data(), int(bytes.size()), NameOfKeys(keys).c_str(), message),
              RoomRead::Ok);
    // Batch 6 gets other commands while its digest stays that of the match really played. The
    // batches before it are passed on with their content unchanged.
    if (message.Kind == WatchKind::Batch && message.Index == 6)
      for (int i = 0; i < message.Frames; ++i) message.Commands[i] = uint8_t(i % 3 == 0 ? 0x22 : 0x81);
    // Signed with the host's own key, so the message is taken like the rest and the mismatch shows
    // when the frames are run.
    const std::vector<uint8_t> told = Written(message, keys);
    ASSERT_EQ(TakeWatchMessage(watcher, told.data(), int(told.size())), WatchTake::Taken);
  }
  CatchUpWatchedMatch(watched, watcher);
  EXPECT_TRUE(watcher.OutOfSync);
  // A batch's digest belongs to the state after its last frame. Batch 6 covers the frames from 6
  // to 7 times WatchBatchFrames, so its check falls at the latter.
  EXPECT_EQ(watcher.OutOfSyncFrame, uint32_t(7 * WatchBatchFrames));
  EXPECT_EQ(watched.Frame, uint32_t(7 * WatchBatchFrames)) << "nothing is run after it";
  // The halt must last: asking for another frame may not move the watcher on, even though later
  // batches are there.
  EXPECT_NE(RunWatchFrame(watched, watcher), 1) << "no new frame is run";
  EXPECT_EQ(watched.Frame, uint32_t(7 * WatchBatchFrames));
}
}  // namespace
