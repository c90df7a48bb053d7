// A session through a room on the match server, through the real frame loop on the fake kit's
// scripted broker, path and link, the test playing the other side: a room hosted and one joined
// by its code each play a match to its finish, and the two replays agree; the server silent, a
// room that is not there, and a busy host each end with one clear line, and direct play goes on.
#include "screens/online.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "render/label.h"
#include "rules/model.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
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
