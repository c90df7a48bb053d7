// The online session through the real frame loop on the fake kit's scripted link, the test playing
// the peer: the greeting and its refusals, a third computer, junk, silence, the shared setup, the
// start, a digest that differs and a peer that quits.
#include "screens/online.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/replay.h"
#include "assets/assets.h"
#include "input/input.h"
#include "kit/fake/fake_kit.h"
#include "kit/input.h"
#include "match/recording.h"
#include "net/packet.h"
#include "net/rollback.h"
#include "rules/model.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "tests/support/fresh_program.h"
#include "tests/support/label_reading.h"
#include "tests/support/online_packets.h"
#include "tests/support/saved_replays.h"

namespace {
constexpr const char* TestVersion = "test-version";
constexpr int PeerSlot = 0;  // the kit's slot of the session's peer
constexpr int StrangerSlot = 1;  // a third computer

Packet AboutFrom(const char* version) {
  Packet about = MakePacket(PacketKind::About, 0);
  std::snprintf(about.About.Version, sizeof about.About.Version, "%s", version);
  return about;
}

Packet HelloFrom(uint16_t version, uint64_t build) {
  Packet hello = MakePacket(PacketKind::Hello, 0);
  hello.Version = version;
  hello.Hello.BuildDigest = build;
  return hello;
}

void Deliver(int peer, const Packet& packet) { FakeNetDeliver(peer, PacketBytes(packet), Fake.ClockMs); }

void Frames(int count) {
  for (int i = 0; i < count; ++i) RunFrame();
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetSavedReplays();
    StartFreshProgram();
    LoadAllAssets();
    App.ScreenState = ScreenTitle;  // loaded: the session opens the network at once
    Fake.Record = false;
  }
  void TearDown() override {
    if (SessionRunning()) EndSession();
    ForgetSavedReplays();
  }

  // A session of the given role, its network opened by one frame.
  void Start(int role, int inputDelay = InputDelayChosen) {
    SessionRequest request;
    request.Role = role;
    request.InputDelay = inputDelay;
    std::snprintf(request.Address, sizeof request.Address, "192.0.2.7");
    StartSession(request, TestVersion);
    EXPECT_FALSE(Fake.PauseWhenInactive) << "a copy still loading does not wait for its window";
    Frames(1);
  }

  // A host greeted by a peer of the same build: the setup screen shows.
  void HostGreeted(int inputDelay = InputDelayChosen) {
    Start(SessionHost, inputDelay);
    FakeNetConnect(PeerSlot, Fake.ClockMs);
    Deliver(PeerSlot, HelloFrom(ProtocolVersion, BuildDigest(TestVersion)));
    Frames(2);
    ASSERT_EQ(Session.Protocol.Phase, PhaseSetup);
  }

  // The host greeted, ready on the start row, and the peer ready: the match starts.
  void HostInMatch(int inputDelay = InputDelayChosen) {
    Fake.NetSent.clear();
    HostGreeted(inputDelay);
    Menu.MenuCursor = SetupStartRow;
    FakeSetKey(KeyZ, true);
    Frames(1);
    FakeSetKey(KeyZ, false);
    Packet ready = MakePacket(PacketKind::Ready, Session.Protocol.Id);
    ready.Ready.MatchNumber = 1;
    Deliver(PeerSlot, ready);
    Frames(1);
    ASSERT_EQ(Session.Protocol.Phase, PhaseMatch);
  }

  // The peer's empty commands for frames first .. first + count - 1.
  void PeerCommands(uint32_t first, int count) {
    Packet commands = MakePacket(PacketKind::Commands, Session.Protocol.Id);
    commands.Commands.FirstFrame = first;
    commands.Commands.Count = uint8_t(count);
    commands.Commands.LastRemoteFrame = NoFrameReceived;
    Deliver(PeerSlot, commands);
  }

  // Runs match frames with the peer keeping up, until the host has sent the digest of frame 60.
  Packet PlayToFirstDigest() {
    for (int frame = 0; frame < 200 && PacketsSentTo(PeerSlot, PacketKind::Digest).empty(); ++frame) {
      PeerCommands(uint32_t(frame), 1);
      Frames(1);
    }
    const std::vector<Packet> digests = PacketsSentTo(PeerSlot, PacketKind::Digest);
    EXPECT_FALSE(digests.empty());
    return digests.empty() ? Packet{} : digests.front();
  }
};
}  // namespace

TEST_F(SessionTest, AGreetedHostSharesItsSetupAndBothStartTheSameMatch) {
  HostGreeted();
  const std::vector<Packet> hellos = PacketsSentTo(PeerSlot, PacketKind::Hello);
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_NE(hellos[0].Session, 0u) << "the host names the session";
  EXPECT_EQ(hellos[0].Hello.BuildDigest, BuildDigest(TestVersion));

  // The host changes an option: the guest is told at once.
  Menu.MenuCursor = 0;
  FakeSetKey(KeyRight, true);
  Frames(1);
  FakeSetKey(KeyRight, false);
  const std::vector<Packet> setups = PacketsSentTo(PeerSlot, PacketKind::Setup);
  ASSERT_FALSE(setups.empty());
  EXPECT_EQ(setups.back().Setup.Options.StartLevel, 5);

  Menu.MenuCursor = SetupStartRow;
  FakeSetKey(KeyZ, true);
  Frames(1);
  FakeSetKey(KeyZ, false);
  EXPECT_EQ(Session.Protocol.Phase, PhaseSetup) << "the host waits for the guest";
  Packet ready = MakePacket(PacketKind::Ready, Session.Protocol.Id);
  ready.Ready.MatchNumber = 1;
  Deliver(PeerSlot, ready);
  Frames(1);
  ASSERT_EQ(Session.Protocol.Phase, PhaseMatch);
  // What the guest is told before the start is the match's setup, seed and clock.
  const Packet start = PacketsSentTo(PeerSlot, PacketKind::Setup).back();
  EXPECT_EQ(start.Setup.Options.StartLevel, 5);
  EXPECT_EQ(DealClock.Mode, DealClockMatch);
  EXPECT_EQ(DealClock.MatchStart, start.Setup.StartClock);
  EXPECT_EQ(Recording.Setup.StartLevel, 5);
  EXPECT_EQ(PacketsSentTo(PeerSlot, PacketKind::Ready).size(), 1u);
}

// Another version or build is refused with the host's own; the host keeps waiting.
// Z on the waiting screen gives up: the network closed, the title again.
TEST_F(SessionTest, ZGivesUpWaiting) {
  Start(SessionHost);
  ASSERT_TRUE(Fake.NetOpen);
  EXPECT_EQ(App.ScreenState, ScreenOnline);
  FakeSetKey(KeyZ, true);
  Frames(1);
  EXPECT_FALSE(SessionRunning());
  EXPECT_FALSE(Fake.NetOpen);
  EXPECT_EQ(App.ScreenState, ScreenTitle);
}

TEST_F(SessionTest, AnotherVersionOrBuildIsRefusedNamingBoth) {
  struct Case {
    uint16_t Version;
    uint64_t Build;
    RefuseReason Reason;
  };
  const uint64_t ours = BuildDigest(TestVersion);
  for (const Case& c : {Case{ProtocolVersion + 1, ours, RefuseReason::WrongVersion},
                        Case{ProtocolVersion, ours ^ 1, RefuseReason::WrongBuild}}) {
    SCOPED_TRACE(int(c.Reason));
    Start(SessionHost);
    FakeNetConnect(PeerSlot, Fake.ClockMs);
    Deliver(PeerSlot, AboutFrom("0.2.9"));
    Deliver(PeerSlot, HelloFrom(c.Version, c.Build));
    Frames(2);
    const std::vector<Packet> abouts = PacketsSentTo(PeerSlot, PacketKind::About);
    ASSERT_EQ(abouts.size(), 1u) << "the refused player learns our version first";
    EXPECT_STREQ(abouts[0].About.Version, TestVersion);
    const std::vector<Packet> refusals = PacketsSentTo(PeerSlot, PacketKind::Refuse);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].Refuse.Reason, c.Reason);
    EXPECT_EQ(refusals[0].Refuse.BuildDigest, ours);
    ASSERT_FALSE(Fake.NetDropped.empty());
    EXPECT_EQ(Fake.NetDropped.back(), PeerSlot);
    EXPECT_EQ(Session.Protocol.Phase, PhaseWaiting);
    const std::string message = Session.Message;
    EXPECT_NE(message.find("a player of version 0.2.9 (build "), std::string::npos) << message;
    EXPECT_NE(message.find(std::string("this is version ") + TestVersion), std::string::npos)
        << message;
    EndSession();
    Fake.NetSent.clear();
  }
}

TEST_F(SessionTest, AGuestRefusedSaysBothVersionsAndGoesToTheTitle) {
  Start(SessionGuest);
  EXPECT_TRUE(Fake.NetJoined);
  EXPECT_EQ(Fake.NetJoinAddress, "192.0.2.7");
  EXPECT_EQ(Fake.NetJoinPort, NetDefaultPort);
  FakeNetConnect(PeerSlot, Fake.ClockMs);
  Frames(1);
  ASSERT_EQ(PacketsSentTo(PeerSlot, PacketKind::Hello).size(), 1u) << "the guest greets first";
  Deliver(PeerSlot, AboutFrom("0.2.0"));
  Packet refuse = MakePacket(PacketKind::Refuse, 0);
  refuse.Version = ProtocolVersion + 1;
  refuse.Refuse.Reason = RefuseReason::WrongVersion;
  refuse.Refuse.BuildDigest = 0xABCDEF12;
  Deliver(PeerSlot, refuse);
  Frames(1);
  EXPECT_EQ(Session.Protocol.Phase, PhaseEnded);
  EXPECT_STREQ(Session.Message,
               (std::string("Refused: the host is version 0.2.0 (build abcdef12); this is version ") +
                TestVersion + " (build " +
                [] {
                  char build[9];
                  std::snprintf(build, sizeof build, "%08x",
                                unsigned(BuildDigest(TestVersion) & 0xFFFFFFFF));
                  return std::string(build);
                }() + ")")
                   .c_str());
  Frames(181);
  EXPECT_FALSE(SessionRunning());
  EXPECT_EQ(App.ScreenState, ScreenTitle);
}

// A third computer is refused as the session is full; what it or anyone but the opponent sends,
// and junk from the opponent, change nothing.
TEST_F(SessionTest, AThirdComputerAndJunkChangeNothing) {
  HostGreeted();
  const uint32_t session = Session.Protocol.Id;
  FakeNetConnect(StrangerSlot, Fake.ClockMs);
  Deliver(StrangerSlot, MakePacket(PacketKind::Quit, session));
  Deliver(PeerSlot, HelloFrom(ProtocolVersion, 0));  // a second hello is not a new greeting
  FakeNetDeliver(PeerSlot, {'K', 'V', 1, 0, 6, 0, 0, 0, 0}, Fake.ClockMs);  // a quit of session 0
  FakeNetDeliver(PeerSlot, {0xFF, 0x00, 0x13}, Fake.ClockMs);
  std::vector<uint8_t> junk(300);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37);
  FakeNetDeliver(PeerSlot, junk, Fake.ClockMs);
  Frames(3);
  const std::vector<Packet> refusals = PacketsSentTo(StrangerSlot, PacketKind::Refuse);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].Refuse.Reason, RefuseReason::SessionFull);
  EXPECT_EQ(Fake.NetDropped.back(), StrangerSlot);
  EXPECT_EQ(Session.Protocol.Phase, PhaseSetup);
  EXPECT_EQ(Session.Protocol.Id, session);
  EXPECT_EQ(Session.Protocol.Peer, PeerSlot);

  // The host's options are the host's: a guest's setup packet changes nothing.
  Packet setup = MakePacket(PacketKind::Setup, session);
  setup.Setup.Options.StartLevel = 50;
  Deliver(PeerSlot, setup);
  Frames(1);
  EXPECT_EQ(::Setup.StartLevel, 0);
}

// Each side says something every second outside a match; a peer silent for 5 seconds is lost.
TEST_F(SessionTest, SilenceForFiveSecondsIsAConnectionLost) {
  HostGreeted();
  const size_t setupsBefore = PacketsSentTo(PeerSlot, PacketKind::Setup).size();
  Frames(61);
  EXPECT_GT(PacketsSentTo(PeerSlot, PacketKind::Setup).size(), setupsBefore) << "the host keeps talking";
  const int started = Fake.ClockMs;
  for (int frame = 0; frame < 400 && Session.Protocol.Phase == PhaseSetup; ++frame) Frames(1);
  EXPECT_EQ(Session.Protocol.Phase, PhaseEnded);
  EXPECT_GE(Fake.ClockMs - started, SilenceLimitMs - 1100);
  EXPECT_LE(Fake.ClockMs - started, SilenceLimitMs + 100);
  EXPECT_NE(std::string(Session.Message).find("Connection lost"), std::string::npos);
}

// A joiner that connects and sends nothing but junk is no player: after the silence it is
// dropped, the host waits on, and a real guest then greets it and plays.
TEST_F(SessionTest, AJoinerThatNeverGreetsIsDroppedAndTheHostWaitsOn) {
  Start(SessionHost);
  FakeNetConnect(PeerSlot, Fake.ClockMs);
  Frames(1);
  ASSERT_EQ(Session.Protocol.Phase, PhaseGreeting);
  FakeNetDeliver(PeerSlot, std::vector<uint8_t>(40, 0x5A), Fake.ClockMs);
  for (int frame = 0; frame < 400 && Session.Protocol.Phase == PhaseGreeting; ++frame) Frames(1);
  EXPECT_EQ(Session.Protocol.Phase, PhaseWaiting) << "still hosting";
  ASSERT_FALSE(Fake.NetDropped.empty());
  EXPECT_EQ(Fake.NetDropped.back(), PeerSlot);
  EXPECT_TRUE(SessionRunning());
  FakeNetDisconnect(PeerSlot, Fake.ClockMs);
  FakeNetConnect(StrangerSlot, Fake.ClockMs);
  Deliver(StrangerSlot, HelloFrom(ProtocolVersion, BuildDigest(TestVersion)));
  Frames(2);
  EXPECT_EQ(Session.Protocol.Phase, PhaseSetup) << "the next joiner plays";
}

// The confirmed digest of frame 60 goes to the peer; the same one back changes nothing, another
// stops the match as out of sync, with its replay saved and the peer told.
TEST_F(SessionTest, ADigestThatDiffersIsOutOfSync) {
  for (bool differs : {false, true}) {
    SCOPED_TRACE(differs);
    HostInMatch();
    Packet digest = PlayToFirstDigest();
    ASSERT_EQ(digest.Digest.Frame, 60u);
    digest.Digest.Value ^= differs ? 1 : 0;
    Deliver(PeerSlot, digest);
    PeerCommands(Rollback.RemoteUpTo, 1);
    // The peer that found the difference says so and quits at once: this side finds it too.
    if (differs) Deliver(PeerSlot, MakePacket(PacketKind::Quit, Session.Protocol.Id));
    Frames(1);
    if (!differs) {
      EXPECT_EQ(Session.Protocol.Phase, PhaseMatch);
      EXPECT_EQ(Session.Protocol.DigestsCompared, 1);
      EndSession();
      FinishMatchRecording();  // as the game's end does
      ForgetSavedReplays();
      continue;
    }
    EXPECT_EQ(Session.Protocol.Phase, PhaseEnded);
    EXPECT_EQ(Session.Protocol.MismatchFrame, 60);
    EXPECT_NE(std::string(Session.Message).find("Out of sync"), std::string::npos);
    EXPECT_FALSE(PacketsSentTo(PeerSlot, PacketKind::Quit).empty());
    EXPECT_EQ(SavedReplays().size(), 1u) << "the match so far is saved";
  }
}

// A peer that quits mid-match: connection lost, the replay saved, the title after the message.
TEST_F(SessionTest, APeerThatQuitsMidMatchIsAConnectionLost) {
  HostInMatch();
  for (int frame = 0; frame < 30; ++frame) {
    PeerCommands(uint32_t(frame), 1);
    Frames(1);
  }
  Deliver(PeerSlot, MakePacket(PacketKind::Quit, Session.Protocol.Id));
  Frames(1);
  EXPECT_EQ(Session.Protocol.Phase, PhaseEnded);
  EXPECT_NE(std::string(Session.Message).find("Connection lost"), std::string::npos);
  EXPECT_EQ(SavedReplays().size(), 1u);
  EXPECT_FALSE(Fake.PauseWhenInactive) << "an online match does not pause";
  FakeSetKey(KeyZ, true);
  Frames(1);
  EXPECT_FALSE(SessionRunning());
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_TRUE(Fake.PauseWhenInactive);
  EXPECT_EQ(DealClock.Mode, DealClockLive);
}

// Retry needs both players: the host's choice waits for the guest's; then the host deals the next
// match to both. The title's choice ends the session for both. Both matches, played to a real
// top-out (nobody presses a key), are saved and re-play from their files: the retry's new match
// clock does not take the clock values of the match before it.
TEST_F(SessionTest, RetryWaitsForBothAndTheTitleEndsTheSession) {
  HostInMatch();
  auto playToFinishMenu = [this] {
    for (int frame = 0; frame < 30000 && Flow.FinishTimer > -120; ++frame) {
      PeerCommands(Rollback.RemoteUpTo, 1);
      Frames(1);
    }
    ASSERT_EQ(Flow.FinishTimer, -120) << "the finish menu shows";
  };
  auto choose = [](int row) {
    Menu.MenuCursor = row;
    FakeSetKey(KeyZ, true);
    Frames(1);
    FakeSetKey(KeyZ, false);
  };
  for (int frame = 0; frame < 30; ++frame) {
    PeerCommands(uint32_t(frame), 1);
    Frames(1);
  }
  playToFinishMenu();
  choose(0);
  EXPECT_EQ(OnlineScreens.FinishChoice, 1);
  PeerCommands(Rollback.RemoteUpTo, 1);
  Frames(5);
  EXPECT_EQ(Session.Protocol.MatchNumber, 1u) << "the host waits for the guest's retry";
  EXPECT_TRUE(PacketsSentTo(PeerSlot, PacketKind::Retry).empty());
  Packet retry = MakePacket(PacketKind::Retry, Session.Protocol.Id);
  retry.Retry.MatchNumber = 2;
  Deliver(PeerSlot, retry);
  Frames(1);
  EXPECT_EQ(Session.Protocol.MatchNumber, 2u);
  ASSERT_EQ(PacketsSentTo(PeerSlot, PacketKind::Retry).size(), 1u);
  EXPECT_EQ(PacketsSentTo(PeerSlot, PacketKind::Retry)[0].Retry.MatchNumber, 2u);
  EXPECT_EQ(Player(1).ToppedOut, 0) << "a new match";
  EXPECT_LT(Rollback.Frame, 5u);
  EXPECT_EQ(SavedReplays().size(), 1u) << "the first match is saved";

  for (int frame = 0; frame < 30; ++frame) {
    PeerCommands(uint32_t(frame), 1);
    Frames(1);
  }
  playToFinishMenu();
  choose(1);
  EXPECT_FALSE(SessionRunning());
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_FALSE(PacketsSentTo(PeerSlot, PacketKind::Quit).empty()) << "the guest is told";
  const std::vector<std::string> saved = SavedReplays();
  ASSERT_EQ(saved.size(), 2u);
  for (const std::string& path : saved) EXPECT_EQ(CheckReplay(path.c_str()), 0) << path;
}

// Unless the command line fixed it, the keys' delay is chosen from the round trip the link has
// measured before the match starts, and the setup screen shows both.
TEST_F(SessionTest, TheKeysWaitForHalfTheRoundTrip) {
  Fake.NetRoundTripMs = 150;
  HostGreeted();
  Fake.Trace.clear();
  Fake.Record = true;
  Frames(1);
  // The line is label text, read back from the frame's glyph draws.
  EXPECT_NE(FindLabelText(LabelTextsOf(Fake.Frame), "Ping 150 ms, delay 5"), nullptr)
      << "the setup screen shows the round trip and the delay";
  EndSession();
  HostInMatch();
  EXPECT_EQ(Rollback.InputDelay, 5) << "75 ms one way: five frames";
  EXPECT_EQ(Rollback.LocalUpTo, 5u);
}

TEST_F(SessionTest, AnInputDelayGivenStaysWhatever) {
  Fake.NetRoundTripMs = 400;
  HostInMatch(1);
  EXPECT_EQ(Rollback.InputDelay, 1);
}

// A side that has chosen to start, or to retry, says what it waits for, as label text.
TEST_F(SessionTest, ASideThatChoseToStartSaysItWaitsForTheOther) {
  HostGreeted();
  Menu.MenuCursor = SetupStartRow;
  FakeSetKey(KeyZ, true);
  Frames(1);
  FakeSetKey(KeyZ, false);
  Fake.Record = true;
  Frames(1);
  EXPECT_NE(FindLabelText(LabelTextsOf(Fake.Frame), "Waiting for the other player"), nullptr);
}
