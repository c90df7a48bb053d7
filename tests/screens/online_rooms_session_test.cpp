// A session through a room on the match server, through the real frame loop on the fake kit's
// scripted broker, path and link, the test playing the other side: a room hosted and one joined
// by its code each play a match to its finish, and the two replays agree; the server silent, a
// room that is not there, and a busy host each end with one clear line, and direct play goes on.
#include "screens/online.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/replay.h"
#include "assets/assets.h"
#include "config/online_config.h"
#include "input/input.h"
#include "kit/fake/fake_kit.h"
#include "kit/input.h"
#include "match/recording.h"
#include "net/packet.h"
#include "net/room_message.h"
#include "net/rollback.h"
#include "net/spectate.h"
#include "render/label.h"
#include "rules/model.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/watch.h"
#include "tests/support/fresh_program.h"
#include "tests/support/label_reading.h"
#include "tests/support/online_packets.h"
#include "tests/support/room_messages.h"
#include "tests/support/saved_replays.h"

namespace {
constexpr const char* TestVersion = "test-version";
constexpr int PeerSlot = 0;
constexpr int FramesMost = 2000;  // a generous bound on every wait for a state

void Deliver(const Packet& packet) { FakeNetDeliver(PeerSlot, PacketBytes(packet), Fake.ClockMs); }

// The publishes on topics starting with prefix, in order.
std::vector<FakePublished> PublishedOn(const std::string& prefix) {
  std::vector<FakePublished> found;
  for (const FakePublished& published : Fake.BrokerPublished)
    if (published.Topic.rfind(prefix, 0) == 0) found.push_back(published);
  return found;
}

// The game's public name, from the user name it connected with.
std::string GameName() { return Fake.BrokerUser; }

// The label text of the last frame drawn holds text as one run.
bool Shown(const std::string& text) {
  return FindLabelText(LabelTextsOf(Fake.Frame), text) != nullptr;
}

class RoomsSessionTest : public ::testing::Test {
 protected:
  SignKeys Other;  // the other side's keys, the test's own
  std::string Out;

  void SetUp() override {
    ForgetSavedReplays();
    StartFreshProgram();
    LoadAllAssets();
    App.ScreenState = ScreenTitle;
    Fake.Record = false;
    OnlineConfig = OnlineConfigState{};
    ASSERT_EQ(SetServerForThisRun("198.51.100.7"), 0);
    ASSERT_EQ(MakeSignKeys(Other), 0);
  }
  void TearDown() override {
    if (SessionRunning()) EndSession();
    ForgetSavedReplays();
    OnlineConfig = OnlineConfigState{};
  }

  void Frames(int count) {
    for (int i = 0; i < count; ++i) RunFrame();
  }

  // Runs frames until done() holds (at most FramesMost); false when it never did.
  template <typename Done>
  bool FramesUntil(Done done) {
    for (int i = 0; i < FramesMost && !done(); ++i) RunFrame();
    return done();
  }

  void Start(int role, int mode, uint32_t code = 0) {
    SessionRequest request;
    request.Role = role;
    request.RoomsMode = mode;
    request.RoomCode = code;
    StartSession(request, TestVersion);
    Frames(1);
  }

  void PressZ() {
    FakeSetKey(KeyZ, true);
    Frames(1);
    FakeSetKey(KeyZ, false);
  }

  RoomMessage Join(uint32_t code) const {
    RoomMessage join;
    join.Kind = RoomKind::Join;
    join.Code = code;
    for (int i = 0; i < RoomNonceBytes; ++i) join.Nonce[i] = uint8_t(0xA0 + i);
    std::snprintf(join.Version, sizeof join.Version, "%s", TestVersion);
    join.Build = BuildDigest(TestVersion);
    std::snprintf(join.Description, sizeof join.Description, "the test's candidates\n");
    return join;
  }

  // Plays the match on screen to its finish menu, the other side keeping up with no keys, then
  // leaves for the title: the replay is saved. Returns its path.
  std::string PlayToTheEnd() {
    for (int frame = 0; frame < 30000 && Flow.FinishTimer > -120; ++frame) {
      Packet commands = MakePacket(PacketKind::Commands, Session.Protocol.Id);
      commands.Commands.FirstFrame = Rollback.RemoteUpTo;
      commands.Commands.Count = 1;
      commands.Commands.LastRemoteFrame = NoFrameReceived;
      Deliver(commands);
      Frames(1);
    }
    EXPECT_EQ(Flow.FinishTimer, -120) << "the finish menu shows";
    Menu.MenuCursor = 1;  // the title
    PressZ();
    EXPECT_FALSE(SessionRunning());
    const std::vector<std::string> saved = SavedReplays();
    EXPECT_EQ(saved.size(), 1u);
    return saved.empty() ? "" : saved[0];
  }

  // What --check-replay says of the replay at path (it must re-play as it was seen).
  std::string Checked(const std::string& path) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(CheckReplay(path.c_str()), 0);
    return ::testing::internal::GetCapturedStdout();
  }
};

// The match played when the game hosts a room and when it joins one by code, the test playing the
// other side each time with the same setup: the two replays re-play to the same frames and digest.
TEST_F(RoomsSessionTest, ARoomHostedAndOneJoinedByCodePlayTheSameMatch) {
  // The game hosts.
  ::testing::internal::CaptureStdout();
  Start(SessionHost, RoomsHost);
  EXPECT_EQ(Fake.BrokerHost, "198.51.100.7");
  EXPECT_EQ(Fake.BrokerPort, 1883);
  EXPECT_EQ(Fake.BrokerPassword, "");
  EXPECT_EQ(Fake.BrokerClientId.size(), 32u);
  EXPECT_NE(Fake.BrokerClientId, Fake.BrokerUser) << "the secret id is not the public name";
  const std::string host = GameName();
  EXPECT_EQ(std::string(Fake.BrokerWillGiven.Topic), "kelvaro/1/room/" + host);
  EXPECT_EQ(Fake.BrokerWillGiven.Size, 0);
  EXPECT_EQ(Fake.BrokerWillGiven.Retained, 1);
  ASSERT_TRUE(FramesUntil([&] { return !PublishedOn("kelvaro/1/room/").empty(); }));
  const FakePublished adPublished = PublishedOn("kelvaro/1/room/")[0];
  EXPECT_EQ(adPublished.Retained, 1);
  RoomMessage ad;
  ASSERT_EQ(ReadRoomMessage(adPublished.Payload.data(), int(adPublished.Payload.size()), host.c_str(), ad),
            RoomRead::Ok);
  Frames(1);
  Fake.Record = true;
  Frames(1);
  char code[16];
  std::snprintf(code, sizeof code, "Room %06u", unsigned(ad.Code));
  EXPECT_TRUE(Shown(code)) << "the waiting screen shows the code";
  Fake.Record = false;
  Fake.Trace.clear();

  const std::string guest = NameOfKeys(Other);
  FakeBrokerDeliver("kelvaro/1/to/" + host + "/" + guest, SignedRoomBytes(Join(ad.Code), Other), Fake.ClockMs);
  ASSERT_TRUE(FramesUntil([] { return Fake.NetOpen; }));
  EXPECT_TRUE(Fake.NetOnPath);
  EXPECT_TRUE(Fake.NetHosting);
  EXPECT_EQ(Fake.PathControlling, 0);
  EXPECT_EQ(Fake.PathRemoteDescription, "the test's candidates\n");
  EXPECT_EQ(std::string(Fake.PathServersGiven.StunHost), "198.51.100.7");
  const std::vector<FakePublished> answers = PublishedOn("kelvaro/1/to/" + guest + "/" + host);
  ASSERT_EQ(answers.size(), 1u);
  RoomMessage answer;
  ASSERT_EQ(ReadRoomMessage(answers[0].Payload.data(), int(answers[0].Payload.size()), host.c_str(), answer),
            RoomRead::Ok);
  EXPECT_EQ(answer.Kind, RoomKind::Answer);
  EXPECT_EQ(std::memcmp(answer.Nonce, Join(ad.Code).Nonce, RoomNonceBytes), 0);
  EXPECT_EQ(std::string(answer.Description), Fake.PathDescription);
  const std::vector<FakePublished> roomTopic = PublishedOn("kelvaro/1/room/" + host);
  ASSERT_FALSE(roomTopic.empty());
  EXPECT_TRUE(roomTopic.back().Payload.empty()) << "the room closes as the match begins";
  EXPECT_EQ(Fake.BrokerRetained.count("kelvaro/1/room/" + host), 0u);

  // The protocol as ever, over the link on the path.
  FakeNetConnect(PeerSlot, Fake.ClockMs);
  Packet hello = MakePacket(PacketKind::Hello, 0);
  hello.Hello.BuildDigest = BuildDigest(TestVersion);
  Deliver(hello);
  ASSERT_TRUE(FramesUntil([] { return Session.Protocol.Phase == PhaseSetup; }));
  Fake.Record = true;
  Frames(1);
  EXPECT_TRUE(Shown("Direct, ping 20 ms, delay 2")) << "the setup screen names the connection";
  Fake.Record = false;
  Menu.MenuCursor = SetupStartRow;
  PressZ();
  Packet ready = MakePacket(PacketKind::Ready, Session.Protocol.Id);
  ready.Ready.MatchNumber = 1;
  Deliver(ready);
  ASSERT_TRUE(FramesUntil([] { return Session.Protocol.Phase == PhaseMatch; }));
  const Packet dealt = PacketsSentTo(-1, PacketKind::Setup).back();
  Fake.Record = true;
  Frames(1);
  EXPECT_TRUE(Shown("Direct, ping 20 ms")) << "the match screen names the connection";
  Fake.Record = false;
  const std::string hostedPath = PlayToTheEnd();
  Out = ::testing::internal::GetCapturedStdout();
  const std::string hosted = Checked(hostedPath);
  char opened[32];
  std::snprintf(opened, sizeof opened, "kelvaro: room %06u\n", unsigned(ad.Code));
  EXPECT_NE(Out.find(opened), std::string::npos) << Out;
  EXPECT_NE(Out.find("kelvaro: connected direct (lan to lan), ping 20 ms\n"), std::string::npos) << Out;
  EXPECT_GE(Fake.BrokerClosed, 1);
  EXPECT_GE(Fake.PathClosed, 1);

  // The game joins the test's room by its code; the test deals the same match.
  ForgetSavedReplays();
  StartFreshProgram();
  LoadAllAssets();
  App.ScreenState = ScreenTitle;
  Fake.Record = false;
  Fake.PathRouteChosen.LocalKind = CandidateRelayed;
  Fake.PathRouteChosen.Relayed = 1;
  const RoomMessage ours = RoomAdFor(424242, 1, TestVersion, BuildDigest(TestVersion));
  const std::string hostName = NameOfKeys(Other);
  FakeBrokerRetain("kelvaro/1/room/" + hostName, SignedRoomBytes(ours, Other));
  ::testing::internal::CaptureStdout();
  Start(SessionGuest, RoomsJoinCode, 424242);
  const std::string prefix = "kelvaro/1/to/" + hostName + "/";
  ASSERT_TRUE(FramesUntil([&] { return !PublishedOn(prefix).empty(); }));
  EXPECT_EQ(Fake.PathControlling, 1);
  const FakePublished joinPublished = PublishedOn(prefix)[0];
  RoomMessage join;
  ASSERT_EQ(ReadRoomMessage(joinPublished.Payload.data(), int(joinPublished.Payload.size()),
                            GameName().c_str(), join),
            RoomRead::Ok);
  EXPECT_EQ(join.Kind, RoomKind::Join);
  EXPECT_EQ(join.Code, 424242u);
  EXPECT_EQ(std::string(join.Description), Fake.PathDescription);
  RoomMessage reply;
  reply.Kind = RoomKind::Answer;
  reply.Code = 424242;
  std::memcpy(reply.Nonce, join.Nonce, RoomNonceBytes);
  std::snprintf(reply.Description, sizeof reply.Description, "the host's candidates");
  FakeBrokerDeliver("kelvaro/1/to/" + GameName() + "/" + hostName, SignedRoomBytes(reply, Other), Fake.ClockMs);
  ASSERT_TRUE(FramesUntil([] { return Fake.NetOpen; }));
  EXPECT_TRUE(Fake.NetJoined);
  EXPECT_EQ(Fake.PathRemoteDescription, "the host's candidates");
  FakeNetConnect(PeerSlot, Fake.ClockMs);
  Frames(1);
  Packet greeting = MakePacket(PacketKind::Hello, dealt.Session);
  greeting.Hello.BuildDigest = BuildDigest(TestVersion);
  Deliver(greeting);
  ASSERT_TRUE(FramesUntil([] { return Session.Protocol.Phase == PhaseSetup; }));
  Deliver(dealt);
  Frames(1);
  Menu.MenuCursor = SetupStartRow;
  PressZ();
  Packet go = MakePacket(PacketKind::Ready, dealt.Session);
  go.Ready.MatchNumber = 1;
  Deliver(go);
  ASSERT_TRUE(FramesUntil([] { return Session.Protocol.Phase == PhaseMatch; }));
  const std::string joinedPath = PlayToTheEnd();
  Out = ::testing::internal::GetCapturedStdout();
  const std::string joined = Checked(joinedPath);
  EXPECT_NE(Out.find("kelvaro: connected relayed (relay to lan), ping 20 ms\n"), std::string::npos) << Out;
  ASSERT_FALSE(hosted.empty());
  EXPECT_EQ(hosted, joined) << "both sides' replays re-play alike";
}

// Each way a room cannot be had is one clear line, and the title follows; direct play by address
// still works after it.
TEST_F(RoomsSessionTest, NoRoomIsOneClearLineAndDirectPlayStillWorks) {
  struct Case {
    const char* What;
    int Mode;
    void (*Script)(const SignKeys& other);
    const char* Line;
  };
  const Case cases[] = {
      {"the server does not answer", RoomsHost,
       [](const SignKeys&) {
         FakeBrokerSetState(BrokerLost, "the match server at 198.51.100.7:1883 does not answer",
                            Fake.ClockMs);
       },
       "The match server at 198.51.100.7:1883 does not answer"},
      {"the server refuses", RoomsHost,
       [](const SignKeys&) {
         FakeBrokerSetState(BrokerLost,
                            "the match server at 198.51.100.7:1883 refused the connection: "
                            "not authorised",
                            Fake.ClockMs);
       },
       "The match server at 198.51.100.7:1883 refused the connection: not authorised"},
      {"no room has the code", RoomsJoinCode, [](const SignKeys&) {}, "No open room has the code 123456"},
      {"the host is busy", RoomsJoinCode,
       [](const SignKeys& other) {
         const RoomMessage ad = RoomAdFor(123456, 1, TestVersion, BuildDigest(TestVersion));
         FakeBrokerRetain("kelvaro/1/room/" + NameOfKeys(other), SignedRoomBytes(ad, other));
       },
       "Room 123456 is taken: another player joined first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SetUp();
    c.Script(Other);
    ::testing::internal::CaptureStderr();
    Start(c.Mode == RoomsHost ? SessionHost : SessionGuest, c.Mode, 123456);
    if (std::string(c.What) == "the host is busy") {
      const std::string prefix = "kelvaro/1/to/" + NameOfKeys(Other) + "/";
      EXPECT_TRUE(FramesUntil([&] { return !PublishedOn(prefix).empty(); }));
      RoomMessage join;
      const FakePublished sent = PublishedOn(prefix)[0];
      ASSERT_EQ(ReadRoomMessage(sent.Payload.data(), int(sent.Payload.size()), GameName().c_str(), join),
                RoomRead::Ok);
      RoomMessage refusal;
      refusal.Kind = RoomKind::Refuse;
      refusal.Code = 123456;
      refusal.Reason = RoomRefusal::Taken;
      std::memcpy(refusal.Nonce, join.Nonce, RoomNonceBytes);
      FakeBrokerDeliver("kelvaro/1/to/" + GameName() + "/" + NameOfKeys(Other), SignedRoomBytes(refusal, Other),
                        Fake.ClockMs);
    }
    EXPECT_TRUE(FramesUntil([] { return Session.Protocol.Phase == PhaseEnded; }));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(Session.Message, c.Line);
    EXPECT_NE(said.find(std::string("kelvaro: ") + c.Line + "\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << said;
    EXPECT_TRUE(FramesUntil([] { return !SessionRunning(); }));
    EXPECT_EQ(App.ScreenState, ScreenTitle);
    EXPECT_EQ(Fake.BrokerStateNow, BrokerOff) << "the broker is closed with the session";

    SessionRequest direct;
    direct.Role = SessionGuest;
    std::snprintf(direct.Address, sizeof direct.Address, "192.0.2.7");
    StartSession(direct, TestVersion);
    Frames(1);
    EXPECT_TRUE(Fake.NetJoined);
    EXPECT_FALSE(Fake.NetOnPath);
    EXPECT_EQ(Fake.NetJoinAddress, "192.0.2.7");
    FakeNetConnect(PeerSlot, Fake.ClockMs);
    Packet hello = MakePacket(PacketKind::Hello, 77);
    hello.Hello.BuildDigest = BuildDigest(TestVersion);
    Frames(1);
    Deliver(hello);
    EXPECT_TRUE(FramesUntil([] { return Session.Protocol.Phase == PhaseSetup; }));
    EndSession();
  }
}

// Find a match: the rooms on the server listed, Z on one joins it as its code would.
TEST_F(RoomsSessionTest, FindAMatchListsTheRoomsAndZJoinsOne) {
  RoomMessage ad = RoomAdFor(777001, 1, TestVersion, BuildDigest(TestVersion), 75);
  ad.Setup.StartLevel = 20;
  ad.Setup.AttackOff = 1;
  FakeBrokerRetain("kelvaro/1/room/" + NameOfKeys(Other), SignedRoomBytes(ad, Other));
  Start(SessionGuest, RoomsFind);
  ASSERT_TRUE(FramesUntil([] { return Session.Rooms.ListedCount == 1; }));
  EXPECT_EQ(App.ScreenState, ScreenRooms);
  Fake.Record = true;
  Frames(1);
  bool listed = false;
  for (const LabelRun& run : LabelTextsOf(Fake.Frame))
    listed = listed || run.Text.rfind("777001  level 20, attacks off", 0) == 0;
  EXPECT_TRUE(listed) << "the code and the setup in short";
  Fake.Record = false;
  Menu.MenuCursor = 0;
  PressZ();
  const std::string prefix = "kelvaro/1/to/" + NameOfKeys(Other) + "/";
  EXPECT_TRUE(FramesUntil([&] { return !PublishedOn(prefix).empty(); }));
  EXPECT_EQ(App.ScreenState, ScreenOnline);

  // Back, from a list, ends the session and gives the online menu.
  EndSession();
  Start(SessionGuest, RoomsFind);
  ASSERT_TRUE(FramesUntil([] { return App.ScreenState == ScreenRooms; }));
  Menu.MenuCursor = 1;  // Back, below the one room
  ASSERT_TRUE(FramesUntil([] { return Session.Rooms.ListedCount == 1; }));
  PressZ();
  EXPECT_FALSE(SessionRunning());
  EXPECT_EQ(App.ScreenState, ScreenOnlineMenu);
}
}  // namespace

// A peer that never connects over the path found leaves no host waiting for ever.
TEST_F(RoomsSessionTest, APeerThatNeverConnectsOverThePathEndsTheWait) {
  Start(SessionHost, RoomsHost);
  ASSERT_TRUE(FramesUntil([] { return !PublishedOn("kelvaro/1/room/").empty(); }));
  const FakePublished adPublished = PublishedOn("kelvaro/1/room/")[0];
  RoomMessage ad;
  ASSERT_EQ(ReadRoomMessage(adPublished.Payload.data(), int(adPublished.Payload.size()),
                            GameName().c_str(), ad),
            RoomRead::Ok);
  const RoomMessage join = Join(ad.Code);
  FakeBrokerDeliver("kelvaro/1/to/" + GameName() + "/" + NameOfKeys(Other),
                    SignedRoomBytes(join, Other), Fake.ClockMs);
  ASSERT_TRUE(FramesUntil([] { return Fake.NetOpen; }));
  const int opened = Fake.ClockMs;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(FramesUntil([] { return Session.Protocol.Phase == PhaseEnded; }));
  ::testing::internal::GetCapturedStderr();
  EXPECT_STREQ(Session.Message, "The other player did not connect over the way found");
  EXPECT_GE(Fake.ClockMs - opened, 15000);
  EXPECT_LE(Fake.ClockMs - opened, 15100);
}

// A hosted room's match streams to watchers through the broker: its head, then batches of the
// confirmed frames, retained. A watcher joining mid-match from what the broker retains, and one
// there from the start, both end on the host's last frame and digest; the host clears the stream
// as it leaves.
TEST_F(RoomsSessionTest, AHostedMatchStreamsToWatchersWhoEndOnItsDigest) {
  SignKeys Third;
  ASSERT_EQ(MakeSignKeys(Third), 0);
  ::testing::internal::CaptureStdout();
  Start(SessionHost, RoomsHost);
  const std::string host = GameName();
  ASSERT_TRUE(FramesUntil([&] { return !PublishedOn("kelvaro/1/room/").empty(); }));
  RoomMessage ad;
  const FakePublished adPublished = PublishedOn("kelvaro/1/room/")[0];
  ASSERT_EQ(ReadRoomMessage(adPublished.Payload.data(), int(adPublished.Payload.size()),
                            host.c_str(), ad),
            RoomRead::Ok);
  FakeBrokerDeliver("kelvaro/1/to/" + host + "/" + NameOfKeys(Other),
                    SignedRoomBytes(Join(ad.Code), Other), Fake.ClockMs);
  ASSERT_TRUE(FramesUntil([] { return Fake.NetOpen; }));
  FakeNetConnect(PeerSlot, Fake.ClockMs);
  Packet hello = MakePacket(PacketKind::Hello, 0);
  hello.Hello.BuildDigest = BuildDigest(TestVersion);
  Deliver(hello);
  ASSERT_TRUE(FramesUntil([] { return Session.Protocol.Phase == PhaseSetup; }));
  EXPECT_TRUE(PublishedOn("kelvaro/1/match/").empty()) << "nothing is streamed before a match";
  Menu.MenuCursor = SetupStartRow;
  PressZ();
  Packet ready = MakePacket(PacketKind::Ready, Session.Protocol.Id);
  ready.Ready.MatchNumber = 1;
  Deliver(ready);
  ASSERT_TRUE(FramesUntil([] { return Session.Protocol.Phase == PhaseMatch; }));

  const std::string stream = "kelvaro/1/match/" + host + "/";
  static WatchState fromStart;
  static WatchState midway;
  StartWatching(fromStart, host.c_str(), ad.Code);
  StartWatching(midway, host.c_str(), ad.Code);
  size_t delivered = 0;
  auto deliverTo = [&](WatchState& watcher) {
    for (; delivered < Fake.BrokerPublished.size(); ++delivered) {
      const FakePublished& published = Fake.BrokerPublished[delivered];
      if (published.Topic.rfind(stream, 0) != 0) continue;
      EXPECT_EQ(published.Retained, 1);
      const WatchTake take =
          TakeWatchMessage(watcher, published.Payload.data(), int(published.Payload.size()));
      EXPECT_TRUE(take == WatchTake::Taken || take == WatchTake::Cleared) << WatchTakeName(take);
    }
  };
  // The other side keeps up with no keys until the finish menu and sends its digest of every 60th
  // frame as soon as it has played it, as a peer on a fast link does: it comes no later than the
  // host confirms that frame, so the comparison is done in the frame the host takes its own, and
  // the two agree (no keys: nothing is guessed wrong). The midway watcher subscribes once 1000 frames are played, and takes what the
  // broker retains then.
  uint32_t peerDigestSent = 0;
  int64_t streamBytes = 0;
  uint64_t finalDigest = 0;
  uint32_t finalFrame = 0;
  std::map<std::string, std::vector<uint8_t>> retainedAtJoin;
  size_t publishedAtJoin = 0;
  for (int frame = 0; frame < 30000 && Flow.FinishTimer > FinishTimerMenu; ++frame) {
    Packet commands = MakePacket(PacketKind::Commands, Session.Protocol.Id);
    commands.Commands.FirstFrame = Rollback.RemoteUpTo;
    commands.Commands.Count = 1;
    commands.Commands.LastRemoteFrame = NoFrameReceived;
    Deliver(commands);
    if (Rollback.Frame % DigestEveryFrames == 0 && Rollback.Frame > peerDigestSent) {
      Packet digest = MakePacket(PacketKind::Digest, Session.Protocol.Id);
      digest.Digest.Frame = Rollback.Frame;
      digest.Digest.Value = MatchDigest();
      Deliver(digest);
      peerDigestSent = Rollback.Frame;
    }
    Frames(1);
    if (Rollback.Frame == 1000 && midway.KnownUpTo == 0) {
      for (const auto& [topic, retained] : Fake.BrokerRetained) {
        if (topic.rfind(stream, 0) != 0) continue;
        ASSERT_EQ(TakeWatchMessage(midway, retained.Payload.data(), int(retained.Payload.size())),
                  WatchTake::Taken);
        retainedAtJoin[topic] = retained.Payload;
      }
      publishedAtJoin = Fake.BrokerPublished.size();
      ASSERT_TRUE(midway.HeadKnown);
      EXPECT_GE(midway.KnownUpTo, 1000u - 3 * WatchBatchFrames);
    }
    // Two watchers say they watch; the players see them counted, and one fewer when one leaves.
    const SignKeys* watchers[] = {&Other, &Third};
    if (Rollback.Frame == 500) {
      for (const SignKeys* watcher : watchers) {
        WatchMessage watching;
        watching.Kind = WatchKind::Watching;
        watching.Code = ad.Code;
        watching.MatchNumber = 1;
        std::memcpy(watching.HostKey, ad.PublicKey, SignPublicKeyBytes);
        std::vector<uint8_t> bytes(WatchWatchingBytes);
        ASSERT_EQ(WriteWatchMessage(watching, *watcher, bytes.data(), int(bytes.size())),
                  WatchWatchingBytes);
        FakeBrokerDeliver("kelvaro/1/watch/" + NameOfKeys(*watcher), bytes, Fake.ClockMs, 1);
      }
    }
    if (Rollback.Frame == 700)
      FakeBrokerDeliver("kelvaro/1/watch/" + NameOfKeys(Third), {}, Fake.ClockMs, 1);
    const uint32_t at = Rollback.Frame;
    if (at == 400 || at == 600 || at == 800) {
      Fake.Record = true;
      Frames(1);
      Fake.Record = false;
      EXPECT_EQ(Shown("2 watching"), at == 600) << at;
      EXPECT_EQ(Shown("1 watching"), at == 800) << at;
      Fake.Trace.clear();
    }
    finalDigest = MatchDigest();
    finalFrame = Rollback.Frame;
  }
  ASSERT_EQ(Flow.FinishTimer, FinishTimerMenu);
  EXPECT_GT(Session.Protocol.DigestsCompared, int(finalFrame / DigestEveryFrames) - 3)
      << "the peer's digests came and agreed";
  for (const FakePublished& published : PublishedOn(stream)) streamBytes += int64_t(published.Payload.size());
  Menu.MenuCursor = 1;  // the title
  PressZ();
  ASSERT_FALSE(SessionRunning());
  ::testing::internal::GetCapturedStdout();
  for (const auto& [topic, retained] : Fake.BrokerRetained)
    EXPECT_NE(topic.rfind("kelvaro/1/match/", 0), 0u) << topic << " is left retained";

  // Every publish reaches the watcher from the start; the midway one takes those after its join.
  deliverTo(fromStart);
  delivered = 0;
  for (; delivered < Fake.BrokerPublished.size(); ++delivered) {
    const FakePublished& published = Fake.BrokerPublished[delivered];
    if (published.Topic.rfind(stream, 0) != 0) continue;
    TakeWatchMessage(midway, published.Payload.data(), int(published.Payload.size()));
  }
  for (WatchState* watcher : {&fromStart, &midway}) {
    static MatchWorld watched;
    watched = MatchWorld{};
    ASSERT_TRUE(watcher->EndKnown);
    CatchUpWatchedMatch(watched, *watcher);
    EXPECT_FALSE(watcher->OutOfSync) << watcher->OutOfSyncFrame;
    EXPECT_TRUE(WatchedMatchOver(watched, *watcher));
    EXPECT_EQ(watched.Frame, finalFrame);
    EXPECT_EQ(WorldDigest(watched), finalDigest);
    EXPECT_GT(watcher->DigestsChecked, int(finalFrame / WatchBatchFrames) - 3);
  }
  EXPECT_LT(double(streamBytes) / (double(finalFrame) / 60.0), 1024.0) << "bytes a second";

  // The same stream watched through the frame loop, as --spectate CODE --one-match runs it: the
  // broker holds what was retained at the join, the rest comes as it was published, a second
  // apart for each batch. The watcher ends on the host's digest, having sent nothing at all.
  const std::vector<FakePublished> published = Fake.BrokerPublished;
  StartFreshProgram();
  LoadAllAssets();
  App.ScreenState = ScreenTitle;
  Fake.Record = false;
  FakeBrokerRetain("kelvaro/1/match/0123456789abcdef0123456789abcdef/head",
                   std::vector<uint8_t>{1, 2, 3});  // another host's junk: passed over
  for (const auto& [topic, bytes] : retainedAtJoin) FakeBrokerRetain(topic, bytes);
  int at = Fake.ClockMs + 2000;
  for (size_t i = publishedAtJoin; i < published.size(); ++i) {
    if (published[i].Topic.rfind(stream, 0) != 0) continue;
    FakeBrokerDeliver(published[i].Topic, published[i].Payload, at, published[i].Retained);
    at += 1000;
  }
  ArmWatching(ad.Code, 1);
  App.ScreenState = ScreenTitle;
  ::testing::internal::CaptureStdout();
  int outcome = 0;
  for (int frame = 0; frame < 30000 && outcome == 0; ++frame) outcome = RunFrame();
  const std::string watchedOut = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(outcome, 0) << "the watch ends with the match";
  char line[96];
  std::snprintf(line, sizeof line, "kelvaro: watched frames %u, digest %016llx\n", unsigned(finalFrame),
                (unsigned long long)finalDigest);
  EXPECT_NE(watchedOut.find(line), std::string::npos) << watchedOut;
  EXPECT_EQ(WatchingExitStatus(), 0);
  // It says it watches on its own topic alone, and takes it back as it leaves.
  ASSERT_GE(Fake.BrokerPublished.size(), 2u);
  const std::string own = "kelvaro/1/watch/" + Fake.BrokerUser;
  for (const FakePublished& said : Fake.BrokerPublished) EXPECT_EQ(said.Topic, own);
  EXPECT_EQ(std::string(Fake.BrokerWillGiven.Topic), own);
  EXPECT_EQ(Fake.BrokerWillGiven.Size, 0);
  static WatchMessage said;
  const std::vector<uint8_t>& first = Fake.BrokerPublished.front().Payload;
  ASSERT_EQ(ReadWatchMessage(first.data(), int(first.size()), Fake.BrokerUser.c_str(), said), RoomRead::Ok);
  EXPECT_EQ(said.Kind, WatchKind::Watching);
  EXPECT_EQ(said.Code, ad.Code);
  EXPECT_EQ(std::memcmp(said.HostKey, ad.PublicKey, SignPublicKeyBytes), 0);
  EXPECT_TRUE(Fake.BrokerPublished.back().Payload.empty());
  EXPECT_EQ(Fake.BrokerRetained.count(own), 0u);
  EXPECT_FALSE(Fake.NetOpen) << "a watcher has no link to the players";
  EndWatching();
}

// Each way a match cannot be watched is one clear line on standard error, then the title (or the
// end of a --one-match run, with a failure status): no match in that room (another room's head
// and a forged one passed over), the server lost, no server set.
TEST_F(RoomsSessionTest, AMatchThatCannotBeWatchedIsOneClearLine) {
  struct Case {
    const char* What;
    int OneMatch;
    void (*Script)(const SignKeys& other);
    const char* Line;
  };
  const Case cases[] = {
      {"no match in that room", 0,
       [](const SignKeys& other) {
         WatchMessage head;
         head.Kind = WatchKind::Head;
         head.Code = 111111;  // another room's
         head.MatchNumber = 1;
         std::vector<uint8_t> bytes(BrokerPayloadMost);
         bytes.resize(size_t(WriteWatchMessage(head, other, bytes.data(), int(bytes.size()))));
         FakeBrokerRetain("kelvaro/1/match/" + NameOfKeys(other) + "/head", bytes);
         head.Code = 222222;  // ours, but on a topic not the signer's
         bytes.resize(BrokerPayloadMost);
         bytes.resize(size_t(WriteWatchMessage(head, other, bytes.data(), int(bytes.size()))));
         FakeBrokerRetain("kelvaro/1/match/0123456789abcdef0123456789abcdef/head", bytes);
       },
       "kelvaro: No match is being played in room 222222\n"},
      {"a stream that stops", 1,
       [](const SignKeys& other) {
         WatchMessage head;
         head.Kind = WatchKind::Head;
         head.Code = 222222;
         head.MatchNumber = 1;
         std::vector<uint8_t> bytes(BrokerPayloadMost);
         bytes.resize(size_t(WriteWatchMessage(head, other, bytes.data(), int(bytes.size()))));
         FakeBrokerRetain("kelvaro/1/match/" + NameOfKeys(other) + "/head", bytes);
       },
       "kelvaro: The match's stream has stopped: its host is gone\n"},
      {"the server lost", 1,
       [](const SignKeys&) {
         FakeBrokerSetState(BrokerLost, "the connection was closed", Fake.ClockMs + 500);
       },
       "kelvaro: Lost the match server at 198.51.100.7: the connection was closed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    StartFreshProgram();
    LoadAllAssets();
    Fake.Record = false;
    c.Script(Other);
    ArmWatching(222222, c.OneMatch);
    App.ScreenState = ScreenTitle;
    ::testing::internal::CaptureStderr();
    int outcome = 0;
    for (int frame = 0; frame < FramesMost && outcome == 0 &&
                        (c.OneMatch || App.ScreenState != ScreenTitle || frame == 0);
         ++frame)
      outcome = RunFrame();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.Line), std::string::npos) << err;
    if (c.OneMatch) {
      EXPECT_NE(outcome, 0) << "the run ends";
      EXPECT_EQ(WatchingExitStatus(), 1);
    } else {
      EXPECT_EQ(App.ScreenState, ScreenTitle) << "the title follows the line";
      EXPECT_FALSE(WatchingRunning());
    }
    for (const FakePublished& said : Fake.BrokerPublished)
      EXPECT_EQ(said.Topic, "kelvaro/1/watch/" + Fake.BrokerUser) << "only on its own topic";
    EXPECT_EQ(Fake.BrokerRetained.count("kelvaro/1/watch/" + Fake.BrokerUser), 0u);
    EndWatching();
  }
  // No server set: watching needs one.
  StartFreshProgram();
  LoadAllAssets();
  OnlineConfig = OnlineConfigState{};
  ArmWatching(222222, 1);
  App.ScreenState = ScreenTitle;
  ::testing::internal::CaptureStderr();
  int outcome = 0;
  for (int frame = 0; frame < FramesMost && outcome == 0; ++frame) outcome = RunFrame();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("kelvaro: No match server is set: watching needs one\n"), std::string::npos) << err;
  EXPECT_EQ(Fake.BrokerConnects, 0);
  EndWatching();
}

// Find a match lists the matches being played after the open rooms, from their hosts' heads (a
// forged one and a cleared one left out); Z on one leaves the session for the watch of it.
TEST_F(RoomsSessionTest, FindAMatchListsPlayedMatchesAndZWatchesOne) {
  SignKeys third;
  ASSERT_EQ(MakeSignKeys(third), 0);
  RoomMessage ad = RoomAdFor(777001, 1, TestVersion, BuildDigest(TestVersion), 75);
  FakeBrokerRetain("kelvaro/1/room/" + NameOfKeys(third), SignedRoomBytes(ad, third));
  auto headOf = [](uint32_t code, const SignKeys& keys) {
    WatchMessage head;
    head.Kind = WatchKind::Head;
    head.Code = code;
    head.MatchNumber = 2;
    head.Setup.StartLevel = 35;
    std::vector<uint8_t> bytes(WatchHeadBytes);
    EXPECT_EQ(WriteWatchMessage(head, keys, bytes.data(), int(bytes.size())), WatchHeadBytes);
    return bytes;
  };
  const std::string stream = "kelvaro/1/match/" + NameOfKeys(Other) + "/head";
  FakeBrokerRetain(stream, headOf(333333, Other));
  FakeBrokerRetain("kelvaro/1/match/0123456789abcdef0123456789abcdef/head", headOf(444444, Other));
  Start(SessionGuest, RoomsFind);
  ASSERT_TRUE(FramesUntil([] { return Session.Rooms.ListedCount == 1 && Session.Played.Count == 1; }));
  Frames(30);
  EXPECT_EQ(Session.Played.Count, 1) << "the forged head is not listed";
  Fake.Record = true;
  Frames(1);
  Fake.Record = false;
  int rooms = 0, watches = 0;
  for (const LabelRun& run : LabelTextsOf(Fake.Frame)) {
    rooms += run.Text.rfind("777001  ", 0) == 0;
    watches += run.Text.rfind("333333  level 35", 0) == 0 && run.Text.find("Watch") != std::string::npos;
    EXPECT_EQ(run.Text.find("444444"), std::string::npos);
  }
  EXPECT_EQ(rooms, 1);
  EXPECT_EQ(watches, 1) << "the played match, to watch";

  // Its host clears the head as the match ends: it leaves the list.
  FakeBrokerDeliver(stream, {}, Fake.ClockMs, 1);
  ASSERT_TRUE(FramesUntil([] { return Session.Played.Count == 0; }));
  FakeBrokerDeliver(stream, headOf(333333, Other), Fake.ClockMs, 1);
  ASSERT_TRUE(FramesUntil([] { return Session.Played.Count == 1; }));

  Menu.MenuCursor = 1;  // below the one room
  PressZ();
  EXPECT_FALSE(SessionRunning());
  EXPECT_TRUE(WatchingRunning());
  const std::string filter = "kelvaro/1/match/" + NameOfKeys(Other) + "/#";
  EXPECT_TRUE(FramesUntil([&] {
    return std::find(Fake.BrokerSubscriptions.begin(), Fake.BrokerSubscriptions.end(), filter) !=
           Fake.BrokerSubscriptions.end();
  })) << "the watch takes that host's stream";
  EXPECT_EQ(App.ScreenState, ScreenWatch);
  EndWatching();
}
