// The online protocol alone, without the link or the screens: sequences of link events, packets,
// setup frames and silences go in, and the effects that come out are compared, step by step, with
// what each case expects. No kit operation is called on the way.
#include "net/protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/fake/fake_kit.h"
#include "tests/support/fresh_program.h"

namespace {
// The messages the cases expect quote only the low half of this number in hex: 0x55667788 shows as
// "build 55667788", and OurBuild + 1 as "build 55667789". Changing it means changing those texts
// as well.
constexpr uint64_t OurBuild = 0x1122334455667788ull;
constexpr const char* OurVersion = "0.3.0";
constexpr int Peer = 0;
constexpr int Stranger = 1;
// The session a guest takes from the host's greeting in the table of cases; Make uses it by
// default, so the packets that follow the greeting carry the same number.
constexpr uint32_t HostSession = 4242;

Packet Make(PacketKind kind, uint32_t session = HostSession) {
  Packet packet;
  packet.Kind = kind;
  packet.Session = session;
  return packet;
}

// The session stays 0 for the greetings a joiner sends to a host; cases that play the host's side
// pass HostSession, which the guest under test then takes over.
Packet Hello(uint16_t version, uint64_t build, uint32_t session = 0) {
  Packet hello = Make(PacketKind::Hello, session);
  hello.Version = version;
  hello.Hello.BuildDigest = build;
  return hello;
}

// Sent with session 0, because in the cases it reaches a guest that has not been given a session
// yet. The digest comes back in the expected text as "build abcdef12".
Packet Refusal(RefuseReason reason) {
  Packet refuse = Make(PacketKind::Refuse, 0);
  refuse.Version = 3;
  refuse.Refuse.Reason = reason;
  refuse.Refuse.BuildDigest = 0xABCDEF12;
  return refuse;
}

// Cases feed this before the greeting or refusal it belongs to, so the version is known by the
// time the message is worded; without it the message says "version unknown". A text too long for
// the field is cut and still ends in a null.
Packet About(const char* version, uint32_t session = 0) {
  Packet about = Make(PacketKind::About, session);
  std::snprintf(about.About.Version, sizeof about.About.Version, "%s", version);
  return about;
}

// A fresh session's next match is number 1, so Ready(1) counts and Ready(2) is passed over without
// any effect.
Packet Ready(uint32_t match) {
  Packet ready = Make(PacketKind::Ready);
  ready.Ready.MatchNumber = match;
  return ready;
}

Packet SharedSetup(int startLevel, uint32_t seed, uint32_t clock) {
  Packet setup = Make(PacketKind::Setup);
  setup.Setup.Options.StartLevel = startLevel;
  setup.Setup.Seed = seed;
  setup.Setup.StartClock = clock;
  return setup;
}

// One thing that happens to the protocol.
enum class Do { Connect, Disconnect, Receive, SetupFrame, Silence };
// The helpers below fill this by position, so a field added or moved here must be followed in each
// of them. Take reads just the fields its kind of step needs.
struct Step {
  Do What;
  int From = Peer;
  Packet Got{};
  int LocalReady = 0;
  int StartLevel = 0;
  // Equal to the time the table test opens the protocol with, so a step that gives no time happens
  // with no silence behind it.
  int64_t Now = 1000;
};

// An effect, written as the test expects it: its kind, the kind of packet sent (for a send), and
// who it concerns; a text the message must hold.
struct Expect {
  int Kind;
  // Compared for sends alone. Elsewhere Quit is a filler, written out when a case has to reach To
  // or Says behind it.
  PacketKind Sent = PacketKind::Quit;
  // Compared for sends and drops alone; the other kinds of effect may carry any peer.
  int To = Peer;
  // Looked for anywhere in the message, so a case can quote the telling part and leave the rest of
  // the wording free.
  const char* Says = "";
};

// Used in failure messages only. The packet number is printed for every effect but means something
// only when the effect is a send.
std::string Describe(const ProtocolEffect& effect) {
  return "effect " + std::to_string(effect.Kind) + " peer " + std::to_string(effect.Peer) +
         " packet " + std::to_string(int(effect.Sent.Kind)) + " '" + effect.Message + "'";
}

// Steps and Effects run side by side: the list at index i holds everything step i must cause, in
// order, and an empty list means the step must cause nothing.
struct Case {
  const char* Name;
  int Role;
  std::vector<Step> Steps;
  std::vector<std::vector<Expect>> Effects;  // per step
  // Checked once, after the last step; phases passed through on the way show only through their
  // effects.
  int PhaseAfter;
};

// Each step gets an empty effect list while the state carries on, so an effect can't be credited
// to a later step than the one that caused it.
ProtocolEffects Take(ProtocolState& state, const Step& step) {
  ProtocolEffects out;
  switch (step.What) {
    case Do::Connect: OnPeerConnected(state, step.From, step.Now, out); break;
    case Do::Disconnect: OnPeerDisconnected(state, step.From, step.Now, out); break;
    case Do::Receive: OnPacket(state, step.From, step.Got, step.Now, out); break;
    case Do::SetupFrame: {
      // Built anew for every frame, so StartLevel is the one thing that can differ between two
      // frames. With levels 10, 10 and 15 the host sends its setup on the first and third frames
      // and stays quiet on the second.
      SetupState setup;
      setup.StartLevel = step.StartLevel;
      ProtocolSetupFrame(state, setup, step.LocalReady, out);
      break;
    }
    case Do::Silence: CheckSilence(state, step.Now, out); break;
  }
  return out;
}

Step Connect(int from = Peer) { return {Do::Connect, from}; }
Step Receive(const Packet& packet, int from = Peer, int64_t now = 1000) {
  return {Do::Receive, from, packet, 0, 0, now};
}
Step SetupFrame(int ready, int startLevel = 0) { return {Do::SetupFrame, Peer, {}, ready, startLevel}; }
// The time is a point on the protocol's clock, not a duration. With the peer last heard at 1000,
// the check at 1000 + SilenceLimitMs does nothing and the one at 1001 + SilenceLimitMs drops it:
// the limit must be passed, not just reached.
Step SilentUntil(int64_t now) { return {Do::Silence, Peer, {}, 0, 0, now}; }
Step Disconnect(int from = Peer) { return {Do::Disconnect, from}; }

// The greeting a host accepts. The refusal cases change either the protocol version or the build
// by one and leave the other alone, so each difference is shown to be enough by itself.
const Packet OurHello = Hello(ProtocolVersion, OurBuild);

TEST(Protocol, PacketSequencesGiveTheirEffects) {
  // Order within a step counts: About leaves before the Hello or Refuse it explains, and a drop
  // comes before the notice or ending shown to the player. After a failed joiner the host returns
  // to PhaseWaiting, while a guest in the same trouble finishes in PhaseEnded. In the start case
  // the guest's Ready(1) causes nothing by itself; the host's own ready then sends Setup and Ready
  // and starts the match, all in one step.
  const std::vector<Case> cases = {
      {"a host greets a guest of its own build and shows the setup",
       SessionHost,
       {Connect(), Receive(OurHello)},
       {{}, {{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}, {EffectEnterSetup}}},
       PhaseSetup},
      {"a host refuses another game version, naming both, and waits on",
       SessionHost,
       {Connect(), Receive(About("0.2.9")), Receive(Hello(ProtocolVersion, OurBuild + 1))},
       {{},
        {},
        {{EffectSend, PacketKind::About},
         {EffectSend, PacketKind::Refuse},
         {EffectDropPeer},
         {EffectNotice, PacketKind::Quit, Peer, "version 0.2.9 (build 55667789); this is version 0.3.0"}}},
       PhaseWaiting},
      {"a host refuses another protocol version from a build that names no game version",
       SessionHost,
       {Connect(), Receive(Hello(ProtocolVersion + 1, OurBuild))},
       {{},
        {{EffectSend, PacketKind::About},
         {EffectSend, PacketKind::Refuse},
         {EffectDropPeer},
         {EffectNotice, PacketKind::Quit, Peer, "version unknown (build 55667788)"}}},
       PhaseWaiting},
      {"a third computer is refused as full, the session goes on",
       SessionHost,
       {Connect(), Receive(OurHello), Connect(Stranger)},
       {{},
        {{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}, {EffectEnterSetup}},
        {{EffectSend, PacketKind::Refuse, Stranger}, {EffectDropPeer, PacketKind::Quit, Stranger}}},
       PhaseSetup},
      {"a packet from anyone but the peer is not heard",
       SessionHost,
       {Connect(), Receive(OurHello, Stranger)},
       {{}, {}},
       PhaseGreeting},
      {"a joiner that never greets is dropped, and the host waits on",
       SessionHost,
       {Connect(), SilentUntil(1000 + SilenceLimitMs), SilentUntil(1001 + SilenceLimitMs)},
       {{}, {}, {{EffectDropPeer}}},
       PhaseWaiting},
      {"a guest greets on connecting and takes the host's session",
       SessionGuest,
       {Connect(), Receive(Hello(ProtocolVersion, OurBuild, HostSession))},
       {{{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}}, {{EffectEnterSetup}}},
       PhaseSetup},
      {"a guest refused by a host of another version ends, naming both",
       SessionGuest,
       {Connect(), Receive(About("0.2.0")), Receive(Refusal(RefuseReason::WrongVersion))},
       {{{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}},
        {},
        {{EffectDropPeer},
         {EffectEnded, PacketKind::Quit, Peer,
          "the host is version 0.2.0 (build abcdef12); this is version 0.3.0 (build 55667788)"}}},
       PhaseEnded},
      {"a guest greeted by a host of another build ends, naming both",
       SessionGuest,
       {Connect(), Receive(About("0.2.0")), Receive(Hello(ProtocolVersion, 7, HostSession))},
       {{{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}},
        {},
        {{EffectDropPeer}, {EffectEnded, PacketKind::Quit, Peer, "The host is version 0.2.0 (build 00000007)"}}},
       PhaseEnded},
      {"a guest refused by a full host says so",
       SessionGuest,
       {Connect(), Receive(Refusal(RefuseReason::SessionFull))},
       {{{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}},
        {{EffectDropPeer}, {EffectEnded, PacketKind::Quit, Peer, "already playing"}}},
       PhaseEnded},
      {"a guest nobody answers cannot connect",
       SessionGuest,
       {Disconnect()},
       {{{EffectEnded, PacketKind::Quit, Peer, "nobody answers"}}},
       PhaseEnded},
      {"a host whose joiner leaves before greeting waits on",
       SessionHost,
       {Connect(), Disconnect()},
       {{}, {}},
       PhaseWaiting},
      {"a guest silent in the setup for five seconds has lost the connection",
       SessionGuest,
       {Connect(), Receive(Hello(ProtocolVersion, OurBuild, HostSession)),
        SilentUntil(1001 + SilenceLimitMs)},
       {{{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}},
        {{EffectEnterSetup}},
        {{EffectDropPeer}, {EffectEnded, PacketKind::Quit, Peer, "nothing heard for 5 seconds"}}},
       PhaseEnded},
      {"the host shares its setup when it changes, and starts once both are ready",
       SessionHost,
       {Connect(), Receive(OurHello), SetupFrame(0, 10), SetupFrame(0, 10), SetupFrame(0, 15),
        Receive(Ready(1), Peer, 1000), SetupFrame(1, 15)},
       {{},
        {{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}, {EffectEnterSetup}},
        {{EffectSend, PacketKind::Setup}},
        {},
        {{EffectSend, PacketKind::Setup}},
        {},
        {{EffectSend, PacketKind::Setup}, {EffectSend, PacketKind::Ready}, {EffectStartMatch}}},
       PhaseMatch},
      {"a guest takes the host's setup, says it is ready and starts on the host's word",
       SessionGuest,
       {Connect(), Receive(Hello(ProtocolVersion, OurBuild, HostSession)),
        Receive(SharedSetup(25, 77, 88)), SetupFrame(1), Receive(Ready(1))},
       {{{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}},
        {{EffectEnterSetup}},
        {{EffectTakeSetup}},
        {{EffectSend, PacketKind::Ready}},
        {{EffectStartMatch}}},
       PhaseMatch},
      {"a ready for another match than the next is not taken",
       SessionGuest,
       {Connect(), Receive(Hello(ProtocolVersion, OurBuild, HostSession)), SetupFrame(1),
        Receive(Ready(2))},
       {{{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}},
        {{EffectEnterSetup}},
        {{EffectSend, PacketKind::Ready}},
        {}},
       PhaseSetup},
      {"a peer that quits the setup ends the session",
       SessionGuest,
       {Connect(), Receive(Hello(ProtocolVersion, OurBuild, HostSession)), Receive(Make(PacketKind::Quit))},
       {{{EffectSend, PacketKind::About}, {EffectSend, PacketKind::Hello}},
        {{EffectEnterSetup}},
        {{EffectDropPeer}, {EffectEnded, PacketKind::Quit, Peer, "has left"}}},
       PhaseEnded},
  };
  for (const Case& c : cases) {
    // Names the case in any failure. It matters because all cases share one test, and a failed
    // ASSERT leaves the whole test, so the cases after it do not run.
    SCOPED_TRACE(c.Name);
    StartFreshProgram();
    // Drops whatever the fresh start recorded, so the check for an empty trace at the end covers
    // the protocol's calls alone, starting and opening included.
    Fake.Trace.clear();
    ProtocolState state;
    StartProtocol(state, c.Role, OurVersion, OurBuild);
    OpenProtocol(state, 1000, 99);
    // The loop uses one index for both lists, so a case with a missing effect list must stop here
    // before it is read past its end.
    ASSERT_EQ(c.Steps.size(), c.Effects.size());
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      const ProtocolEffects out = Take(state, c.Steps[i]);
      const std::vector<Expect>& expected = c.Effects[i];
      // Has to be an ASSERT: the loop below runs to out.Count and indexes expected with it, which
      // is in range only when the two counts agree.
      ASSERT_EQ(out.Count, int(expected.size())) << "step " << i << ", first "
                                                << (out.Count ? Describe(out.Items[0]) : "none");
      for (int e = 0; e < out.Count; ++e) {
        const ProtocolEffect& effect = out.Items[e];
        EXPECT_EQ(effect.Kind, expected[size_t(e)].Kind) << "step " << i << " " << Describe(effect);
        if (effect.Kind == EffectSend || effect.Kind == EffectDropPeer) {
          EXPECT_EQ(effect.Peer, expected[size_t(e)].To) << "step " << i << " " << Describe(effect);
        }
        if (effect.Kind == EffectSend) {
          EXPECT_EQ(effect.Sent.Kind, expected[size_t(e)].Sent) << "step " << i;
        }
        EXPECT_NE(std::string(effect.Message).find(expected[size_t(e)].Says), std::string::npos)
            << "step " << i << " " << Describe(effect);
      }
    }
    EXPECT_EQ(state.Phase, c.PhaseAfter);
    EXPECT_TRUE(Fake.Trace.empty()) << "the protocol calls no kit operation";
  }
}

// What is sent carries what was agreed: the host's greeting its session number and build, the
// start its seed and clock, the same on the wire as in the match it starts; a guest starts on
// the values the host's setup carried.
TEST(Protocol, TheAgreedSeedAndClockAreTheOnesSent) {
  StartFreshProgram();
  ProtocolState host;
  StartProtocol(host, SessionHost, OurVersion, OurBuild);
  OpenProtocol(host, 0, 7);
  // Shared by several calls, each adding behind the last. Connecting adds nothing for a host, so
  // the greeting's About is item 0 and its Hello item 1.
  ProtocolEffects out;
  OnPeerConnected(host, Peer, 0, out);
  OnPacket(host, Peer, OurHello, 0, out);
  ASSERT_EQ(out.Items[1].Kind, EffectSend);
  EXPECT_STREQ(out.Items[0].Sent.About.Version, OurVersion);
  EXPECT_NE(out.Items[1].Sent.Session, 0u) << "a session number is chosen";
  EXPECT_EQ(out.Items[1].Sent.Hello.BuildDigest, OurBuild);
  // Read after the greeting, and used below both for the guest's ready and for the greeting handed
  // to the second protocol, so the two sides are in one session.
  const uint32_t session = host.Id;
  SetupState setup;
  setup.BgmIndex = 3;
  ProtocolSetupFrame(host, setup, 0, out);  // the setup shared as it stands
  // Forgets the greeting and the first shared setup, so the effects of the start are counted from
  // item 0.
  out.Count = 0;
  Packet ready = Ready(1);
  // Ready fills in HostSession, but this host chose its own number.
  ready.Session = session;
  // The guest's ready comes first and starts nothing; the host's ready in the next call completes
  // the pair and gives the Setup, Ready and start counted below.
  OnPacket(host, Peer, ready, 0, out);
  ProtocolSetupFrame(host, setup, 1, out);
  ASSERT_EQ(out.Count, 3);
  // Refers into out rather than copying, so out must stay untouched until the guest's checks are
  // done; the guest's effects go to a list of their own.
  const Packet& shared = out.Items[0].Sent;
  EXPECT_EQ(shared.Session, session);
  EXPECT_EQ(shared.Setup.Options.BgmIndex, 3);
  EXPECT_EQ(out.Items[2].Kind, EffectStartMatch);
  EXPECT_EQ(out.Items[2].Seed, shared.Setup.Seed);
  EXPECT_EQ(out.Items[2].Clock, shared.Setup.StartClock);

  ProtocolState guest;
  StartProtocol(guest, SessionGuest, OurVersion, OurBuild);
  OpenProtocol(guest, 0, 8);
  ProtocolEffects seen;
  OnPeerConnected(guest, Peer, 0, seen);
  OnPacket(guest, Peer, Hello(ProtocolVersion, OurBuild, session), 0, seen);
  OnPacket(guest, Peer, shared, 0, seen);
  // The guest passes a default setup of its own, yet must start on the seed and clock it received.
  // Its ready has to come before the host's, which is what sets off the start.
  ProtocolSetupFrame(guest, SetupState{}, 1, seen);
  Packet start = Ready(1);
  start.Session = session;
  OnPacket(guest, Peer, start, 0, seen);
  // The list holds everything since connecting, so the start is looked for at the end: About,
  // Hello, entering the setup, taking it, Ready, then the start at index 5. Had the host's word
  // been passed over, the last item would be the Ready and the test would stop here.
  ASSERT_EQ(seen.Items[seen.Count - 1].Kind, EffectStartMatch);
  EXPECT_EQ(seen.Items[seen.Count - 1].Seed, shared.Setup.Seed);
  EXPECT_EQ(seen.Items[seen.Count - 1].Clock, shared.Setup.StartClock);
}
}  // namespace
