// The rooms' state machine alone: a host and guests wired through a tiny broker of the test's own
// (each publish handed to whoever the topic is for), the path's states given by hand, and the
// messages anybody could publish to a public broker fed in among the real ones.
#include "net/rooms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/room_messages.h"

namespace {
constexpr uint64_t OurBuild = 0xB0B0B0B0CAFEull;
constexpr const char* OurVersion = "0.3.0";

// Fresh bytes whose candidate codes are the ones given (the nonce from the first byte).
struct Fresh {
  uint8_t Bytes[RoomsFreshBytes] = {};
  explicit Fresh(uint8_t nonce = 1, std::vector<uint32_t> codes = {111111, 222222, 333333, 444444}) {
    for (int i = 0; i < RoomNonceBytes; ++i) Bytes[i] = uint8_t(nonce + i);
    for (int k = 0; k < 4; ++k)
      for (int b = 0; b < 4; ++b) Bytes[RoomNonceBytes + 4 * k + b] = uint8_t(codes[size_t(k)] >> (8 * b));
  }
};

BrokerMessage MessageOn(const std::string& topic, const std::vector<uint8_t>& payload,
                        int retained = 0) {
  BrokerMessage message;
  std::snprintf(message.Topic, sizeof message.Topic, "%s", topic.c_str());
  message.Size = int(payload.size());
  if (!payload.empty()) std::memcpy(message.Payload, payload.data(), payload.size());
  message.Retained = retained;
  return message;
}

std::string AdTopic(const std::string& name) { return "kelvaro/1/room/" + name; }
std::string ToTopic(const std::string& to, const std::string& from) {
  return "kelvaro/1/to/" + to + "/" + from;
}

// One client of the test: its machine, keys and what it was last told to do.
struct Client {
  SignKeys Keys;
  std::string Name;
  RoomsState State;
  RoomsEffects Effects;
  std::vector<RoomsEffect> Seen;  // every effect since the last Take
  std::vector<std::string> Subscribed;

  void Keep() {
    for (int i = 0; i < Effects.Count; ++i) {
      Seen.push_back(Effects.Items[i]);
      if (Effects.Items[i].Kind == RoomsEffectSubscribe) Subscribed.push_back(Effects.Items[i].Topic);
    }
    Effects.Count = 0;
  }
  std::vector<RoomsEffect> Take() {
    Keep();
    std::vector<RoomsEffect> taken;
    taken.swap(Seen);
    return taken;
  }
};

std::vector<RoomsEffect> Of(const std::vector<RoomsEffect>& effects, int kind) {
  std::vector<RoomsEffect> found;
  for (const RoomsEffect& effect : effects)
    if (effect.Kind == kind) found.push_back(effect);
  return found;
}

class RoomsTest : public ::testing::Test {
 protected:
  int64_t Now = 100000;
  std::vector<Client*> Clients;
  std::vector<BrokerMessage> Published;  // every publish, as the broker would give it on
  std::map<std::string, BrokerMessage> Retained;  // the broker's retained ads, by topic

  void SetUp() override {}
  void TearDown() override {
    for (Client* client : Clients) delete client;
  }

  Client& Make(int mode, uint32_t code = 0, const char* version = OurVersion, uint64_t build = OurBuild) {
    Client* client = new Client;
    Clients.push_back(client);
    client->Keys = FreshSignKeys();
    client->Name = NameOfKeys(client->Keys);
    RoomsRequest request;
    request.Mode = mode;
    request.Code = code;
    std::snprintf(request.ServerHost, sizeof request.ServerHost, "198.51.100.7");
    SetupState setup;
    setup.StartLevel = 10;
    StartRooms(client->State, request, client->Keys, version, build, setup, Now, Fresh().Bytes,
               client->Effects);
    client->Keep();
    return *client;
  }

  // The broker up: the client subscribes and is given the retained ads there.
  void Up(Client& client) {
    OnBrokerState(client.State, BrokerUp, "", Now, client.Effects);
    client.Keep();
    for (const auto& [topic, message] : Retained)
      if (message.Size > 0 && topic != AdTopic(client.Name)) {
        BrokerMessage given = message;
        given.Retained = 1;
        Give(client, given);
      }
  }

  bool Subscribes(const Client& client, const std::string& topic) {
    for (const std::string& pattern : client.Subscribed) {
      const std::string stem = pattern.substr(0, pattern.size() - 1);  // every pattern ends in +
      if (topic.rfind(stem, 0) == 0 && topic.find('/', stem.size()) == std::string::npos) return true;
    }
    return false;
  }

  void Give(Client& client, const BrokerMessage& message) {
    OnBrokerMessage(client.State, message, Now, client.Effects);
    client.Keep();
  }

  void Tick(Client& client, const Fresh& fresh = Fresh()) {
    TickRooms(client.State, Now, fresh.Bytes, client.Effects);
    client.Keep();
  }

  void Path(Client& client, int state, const char* description = nullptr, int relayed = 0) {
    PathRoute route;
    route.Relayed = relayed;
    OnPathState(client.State, state, description, state == PathReady ? &route : nullptr,
                state == PathFailed ? "no pair answered" : "", Now, client.Effects);
    client.Keep();
  }

  // Hands every publish of from to the clients subscribed to its topic, as the broker would;
  // a retained one is kept for those who subscribe later.
  void Relay(Client& from) {
    for (const RoomsEffect& effect : Of(from.Take(), RoomsEffectPublish)) {
      const BrokerMessage message =
          MessageOn(effect.Topic, std::vector<uint8_t>(effect.Payload, effect.Payload + effect.Size),
                    0);
      Published.push_back(message);
      if (effect.Retained) Retained[effect.Topic] = message;
      for (Client* client : Clients)
        if (client != &from && Subscribes(*client, effect.Topic)) Give(*client, message);
    }
  }

  // A host with its room open on code 111111.
  Client& OpenHost() {
    Client& host = Make(RoomsHost);
    Up(host);
    Now += RoomsLookMs;
    Tick(host);
    EXPECT_EQ(host.State.Phase, RoomsOpen);
    return host;
  }
};

TEST_F(RoomsTest, HostingPicksAnUnusedCodeAndPublishesItsAdWithAWill) {
  Client& host = Make(RoomsHost);
  std::vector<RoomsEffect> effects = host.Take();
  ASSERT_EQ(Of(effects, RoomsEffectConnect).size(), 1u);
  EXPECT_EQ(std::string(Of(effects, RoomsEffectConnect)[0].Topic), AdTopic(host.Name))
      << "the will clears the room should the host vanish";
  Up(host);
  effects = host.Take();
  ASSERT_EQ(Of(effects, RoomsEffectSubscribe).size(), 2u);
  EXPECT_STREQ(Of(effects, RoomsEffectSubscribe)[0].Topic, "kelvaro/1/room/+");
  EXPECT_EQ(std::string(Of(effects, RoomsEffectSubscribe)[1].Topic), "kelvaro/1/to/" + host.Name + "/+");

  // Another room already holds the first code drawn: the host takes the next.
  const SignKeys other = FreshSignKeys();
  Give(host, MessageOn(AdTopic(NameOfKeys(other)), SignedRoomBytes(RoomAdFor(111111, 3, OurVersion, OurBuild), other), 1));
  Now += RoomsLookMs - 1;
  Tick(host);
  EXPECT_TRUE(Of(host.Take(), RoomsEffectPublish).empty()) << "the ads there have a second to come";
  Now += 1;
  Tick(host);
  effects = host.Take();
  ASSERT_EQ(Of(effects, RoomsEffectRoomOpen).size(), 1u);
  EXPECT_EQ(Of(effects, RoomsEffectRoomOpen)[0].Code, 222222u);
  const std::vector<RoomsEffect> ads = Of(effects, RoomsEffectPublish);
  ASSERT_EQ(ads.size(), 1u);
  EXPECT_EQ(std::string(ads[0].Topic), AdTopic(host.Name));
  EXPECT_EQ(ads[0].Retained, 1);
  RoomMessage ad;
  ASSERT_EQ(ReadRoomMessage(ads[0].Payload, ads[0].Size, host.Name.c_str(), ad), RoomRead::Ok);
  EXPECT_EQ(ad.Code, 222222u);
  EXPECT_EQ(ad.Sequence, 1u);
  EXPECT_EQ(ad.Setup.StartLevel, 10);
  EXPECT_EQ(ad.Build, OurBuild);

  // Re-published every ten seconds with a growing sequence and the time waited.
  Now += RoomsAdEveryMs;
  Tick(host);
  const std::vector<RoomsEffect> again = Of(host.Take(), RoomsEffectPublish);
  ASSERT_EQ(again.size(), 1u);
  ASSERT_EQ(ReadRoomMessage(again[0].Payload, again[0].Size, host.Name.c_str(), ad), RoomRead::Ok);
  EXPECT_EQ(ad.Sequence, 2u);
  EXPECT_EQ(ad.SecondsWaited, 10u);
}

// The whole way from a code typed to a link on the path, both machines talking through the
// test's broker; the room goes from the broker once the host starts playing.
TEST_F(RoomsTest, AJoinByCodeFindsTheAdAndBothSidesOpenTheLink) {
  Client& host = OpenHost();
  Client& guest = Make(RoomsJoinCode, 111111);
  Relay(host);  // the ad, retained: the guest sees it on subscribing
  Up(guest);
  std::vector<RoomsEffect> effects = guest.Take();
  ASSERT_EQ(Of(effects, RoomsEffectOpenPath).size(), 1u);
  EXPECT_EQ(Of(effects, RoomsEffectOpenPath)[0].Controlling, 1) << "the guest controls the path";
  EXPECT_EQ(guest.State.PeerName, host.Name);

  Path(guest, PathGathered, "guest candidates\n");
  EXPECT_EQ(guest.State.Phase, RoomsAsking);
  Relay(guest);
  effects = host.Take();
  ASSERT_EQ(Of(effects, RoomsEffectOpenPath).size(), 1u);
  EXPECT_EQ(Of(effects, RoomsEffectOpenPath)[0].Controlling, 0);
  EXPECT_EQ(host.State.PeerName, guest.Name);

  Path(host, PathGathered, "host candidates\n");
  effects = host.Seen;
  ASSERT_EQ(Of(effects, RoomsEffectSetRemote).size(), 1u);
  EXPECT_STREQ(host.State.PeerDescription, "guest candidates\n");
  Relay(host);
  effects = guest.Take();
  ASSERT_EQ(Of(effects, RoomsEffectSetRemote).size(), 1u);
  EXPECT_STREQ(guest.State.PeerDescription, "host candidates\n");

  Path(host, PathReady);
  Path(guest, PathReady, nullptr, 1);
  effects = host.Take();
  ASSERT_EQ(Of(effects, RoomsEffectOpenLink).size(), 1u);
  EXPECT_EQ(Of(effects, RoomsEffectOpenLink)[0].Controlling, 0) << "the host hosts the link";
  const std::vector<RoomsEffect> cleared = Of(effects, RoomsEffectPublish);
  ASSERT_EQ(cleared.size(), 1u) << "the room closes as the match begins";
  EXPECT_EQ(std::string(cleared[0].Topic), AdTopic(host.Name));
  EXPECT_EQ(cleared[0].Size, 0);
  EXPECT_EQ(cleared[0].Retained, 1);
  EXPECT_EQ(Of(guest.Take(), RoomsEffectOpenLink)[0].Controlling, 1);
  EXPECT_EQ(host.State.Phase, RoomsLinked);
  EXPECT_EQ(guest.State.Phase, RoomsLinked);
  EXPECT_EQ(guest.State.Relayed, 1);
  EXPECT_EQ(host.State.FaultsIgnored + guest.State.FaultsIgnored, 0);
}

TEST_F(RoomsTest, AJoinToABusyHostIsRefused) {
  Client& host = OpenHost();
  Client& first = Make(RoomsJoinCode, 111111);
  Client& second = Make(RoomsJoinCode, 111111);
  Relay(host);
  for (Client* guest : {&first, &second}) {
    Up(*guest);
    Path(*guest, PathGathered, "candidates");
  }
  Relay(first);
  EXPECT_EQ(host.State.Phase, RoomsGathering);
  host.Take();
  Relay(second);
  const std::vector<RoomsEffect> refusals = Of(host.Seen, RoomsEffectPublish);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(std::string(refusals[0].Topic), ToTopic(second.Name, host.Name));
  Relay(host);
  EXPECT_EQ(second.State.Phase, RoomsFailed);
  EXPECT_STREQ(second.State.FailedWhy, "Room 111111 is taken: another player joined first");
  EXPECT_EQ(first.State.Phase, RoomsAsking) << "the first guest's attempt goes on";
  EXPECT_EQ(host.State.PeerName, first.Name);

  // The same join again (a copy the broker gave twice) is no second player.
  host.Take();
  Relay(first);
  EXPECT_TRUE(host.Seen.empty());
}

// Whatever anybody publishes, each message that fails a check is one line naming why (at most one
// a second for a sender and fault), changes nothing, and the real flow goes on unharmed.
TEST_F(RoomsTest, HostileMessagesAreIgnoredWithOneLineEach) {
  Client& host = OpenHost();
  Client& guest = Make(RoomsJoinCode, 111111);
  Relay(host);
  Up(guest);  // the real ad first: a later copy of it is stale
  const SignKeys stranger = FreshSignKeys();
  const std::string strangerName = NameOfKeys(stranger);
  std::vector<uint8_t> newer = SignedRoomBytes(RoomAdFor(555555, 9, OurVersion, OurBuild), stranger);
  newer[4] = 2;  // a message version from the future
  RoomMessage wrongRoom;
  wrongRoom.Kind = RoomKind::Join;
  wrongRoom.Code = 999999;
  std::snprintf(wrongRoom.Version, sizeof wrongRoom.Version, "%s", OurVersion);
  wrongRoom.Build = OurBuild;
  std::snprintf(wrongRoom.Description, sizeof wrongRoom.Description, "x");
  RoomMessage answer;
  answer.Kind = RoomKind::Answer;
  answer.Code = 111111;
  std::snprintf(answer.Description, sizeof answer.Description, "y");
  struct Case {
    const char* What;
    bool ToHost;
    BrokerMessage Message;
    const char* Named;
  };
  std::vector<Case> cases = {
      {"junk on a room topic", false, MessageOn(AdTopic(strangerName), {1, 2, 3}), "junk"},
      {"junk on an odd topic", false, MessageOn("kelvaro/1/elsewhere", {1}), "junk"},
      {"a sender name that is no name", true, MessageOn("kelvaro/1/to/" + host.Name + "/ZZ", {1}), "junk"},
      {"too large", false, MessageOn(AdTopic(strangerName), std::vector<uint8_t>(10, 0)), "oversized"},
      {"the host's ad on a stranger's topic", false,
       MessageOn(AdTopic(strangerName), std::vector<uint8_t>(Published.back().Payload,
                                                             Published.back().Payload + Published.back().Size)),
       "forged"},
      {"a stale ad", false, Published.back(), "stale"},
      {"a join for another room", true, MessageOn(ToTopic(host.Name, strangerName), SignedRoomBytes(wrongRoom, stranger)),
       "another room"},
      {"an answer from someone not our host", false,
       MessageOn(ToTopic(guest.Name, strangerName), SignedRoomBytes(answer, stranger)), "another room"},
      {"another message version", false, MessageOn(AdTopic(strangerName), newer), "another version"},
  };
  cases[3].Message.Size = BrokerPayloadMost + 1;
  ASSERT_EQ(guest.State.Phase, RoomsGathering);
  guest.Take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Client& to = c.ToHost ? host : guest;
    to.Take();
    Give(to, c.Message);
    std::vector<RoomsEffect> effects = to.Take();
    ASSERT_EQ(effects.size(), 1u);
    ASSERT_EQ(effects[0].Kind, RoomsEffectLog);
    EXPECT_NE(std::string(effects[0].Text).find(c.Named), std::string::npos) << effects[0].Text;
    Give(to, c.Message);
    EXPECT_TRUE(to.Take().empty()) << "the same fault of the same sender again: no line within the second";
  }
  EXPECT_EQ(host.State.Phase, RoomsOpen);
  EXPECT_EQ(guest.State.Phase, RoomsGathering);
  EXPECT_EQ(guest.State.ListedCount, 1) << "nothing false listed";
  // A second on, a fault is named again.
  Now += 1000;
  Give(guest, cases[0].Message);
  EXPECT_EQ(Of(guest.Take(), RoomsEffectLog).size(), 1u);

  // A flood from many senders is bounded too.
  int lines = 0;
  for (int i = 0; i < 200; ++i) {
    char name[RoomNameChars];
    std::snprintf(name, sizeof name, "%032x", i);
    Give(host, MessageOn(AdTopic(name), {9, 9}));
    lines += int(Of(host.Take(), RoomsEffectLog).size());
  }
  EXPECT_LE(lines, RoomsFaultLinesPerSecondMost);

  // The real flow, unharmed.
  Path(guest, PathGathered, "g");
  Relay(guest);
  Path(host, PathGathered, "h");
  Relay(host);
  Path(host, PathReady);
  Path(guest, PathReady);
  EXPECT_EQ(host.State.Phase, RoomsLinked);
  EXPECT_EQ(guest.State.Phase, RoomsLinked);
}

TEST_F(RoomsTest, TheAdIsClearedWhenTheHostLeaves) {
  Client& host = OpenHost();
  host.Take();
  LeaveRooms(host.State, host.Effects);
  const std::vector<RoomsEffect> effects = host.Take();
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].Kind, RoomsEffectPublish);
  EXPECT_EQ(std::string(effects[0].Topic), AdTopic(host.Name));
  EXPECT_EQ(effects[0].Size, 0);
  EXPECT_EQ(effects[0].Retained, 1);
  EXPECT_EQ(effects[1].Kind, RoomsEffectClose);

  // A guest on its way there hears the room close and stops.
  Client& again = OpenHost();
  Client& guest = Make(RoomsJoinCode, 111111);
  Relay(again);
  Up(guest);
  ASSERT_EQ(guest.State.Phase, RoomsGathering);
  LeaveRooms(again.State, again.Effects);
  Relay(again);
  EXPECT_EQ(guest.State.Phase, RoomsFailed);
  EXPECT_STREQ(guest.State.FailedWhy, "The room closed: its host left");
}

TEST_F(RoomsTest, TheBrokerLostOrSilentIsOneClearLine) {
  struct Case {
    const char* What;
    bool Up;
    int64_t After;
    int State;
    const char* Why;   // the kit's
    const char* Line;  // the one line the session ends with
  };
  constexpr const char* Silent = "The match server at 198.51.100.7:1883 does not answer";
  for (const Case& c :
       {Case{"not answering", false, 0, BrokerLost,
             "the match server at 198.51.100.7:1883 does not answer", Silent},
        Case{"refused", false, 0, BrokerLost,
             "the match server at 198.51.100.7:1883 refused the connection: not authorised",
             "The match server at 198.51.100.7:1883 refused the connection: not authorised"},
        Case{"dropped while open, no reason", true, RoomsLookMs, BrokerLost, "", Silent},
        Case{"never up", false, 16000, BrokerConnecting, "", Silent}}) {
    SCOPED_TRACE(c.What);
    Client& host = Make(RoomsHost);
    if (c.Up) Up(host);
    Now += c.After;
    Tick(host);
    OnBrokerState(host.State, c.State, c.Why, Now, host.Effects);
    host.Keep();
    const std::vector<RoomsEffect> effects = host.Take();
    const std::vector<RoomsEffect> failed = Of(effects, RoomsEffectFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_STREQ(failed[0].Text, c.Line);
    EXPECT_TRUE(Of(effects, RoomsEffectLog).empty()) << "one line, no more";
    EXPECT_EQ(host.State.Phase, RoomsFailed);
  }
}

TEST_F(RoomsTest, NoServerSetOrNoSuchRoomEndsWithOneLine) {
  Client& none = Make(RoomsHost);
  RoomsRequest request;
  request.Mode = RoomsHost;
  StartRooms(none.State, request, none.Keys, OurVersion, OurBuild, SetupState{}, Now, Fresh().Bytes,
             none.Effects);
  none.Take();
  EXPECT_EQ(none.State.Phase, RoomsFailed);
  EXPECT_EQ(std::string(none.State.FailedWhy).find("No match server is set"), 0u);

  Client& guest = Make(RoomsJoinCode, 424242);
  Up(guest);
  Now += RoomsFindCodeMs;
  Tick(guest);
  EXPECT_EQ(guest.State.Phase, RoomsLooking);
  Now += 1;
  Tick(guest);
  EXPECT_STREQ(guest.State.FailedWhy, "No open room has the code 424242");
}

// Another game version: the guest learns it from the ad and names both; a join of another version
// that reaches the host anyway is refused, and the host waits on.
TEST_F(RoomsTest, AnotherGameVersionIsRefusedNamingBoth) {
  Client& host = OpenHost();
  Client& guest = Make(RoomsJoinCode, 111111, "0.2.9", 0x12345678);
  Relay(host);
  Up(guest);
  EXPECT_EQ(guest.State.Phase, RoomsFailed);
  EXPECT_STREQ(guest.State.FailedWhy,
               "Refused: the host is version 0.3.0 (build b0b0cafe); this is version 0.2.9 (build 12345678)");

  RoomMessage join;
  join.Kind = RoomKind::Join;
  join.Code = 111111;
  std::snprintf(join.Version, sizeof join.Version, "0.2.9");
  join.Build = 0x12345678;
  std::snprintf(join.Description, sizeof join.Description, "d");
  host.Take();
  Give(host, MessageOn(ToTopic(host.Name, guest.Name), SignedRoomBytes(join, guest.Keys)));
  const std::vector<RoomsEffect> refusals = Of(host.Take(), RoomsEffectPublish);
  ASSERT_EQ(refusals.size(), 1u);
  RoomMessage refusal;
  ASSERT_EQ(ReadRoomMessage(refusals[0].Payload, refusals[0].Size, host.Name.c_str(), refusal),
            RoomRead::Ok);
  EXPECT_EQ(refusal.Kind, RoomKind::Refuse);
  EXPECT_EQ(refusal.Reason, RoomRefusal::Version);
  EXPECT_EQ(host.State.Phase, RoomsOpen);
}

// Find a match: the valid ads newest first, a cleared room gone, a choice joins as a code does.
TEST_F(RoomsTest, FindListsTheOpenRoomsNewestFirst) {
  Client& finder = Make(RoomsFind);
  Up(finder);
  EXPECT_EQ(finder.State.Phase, RoomsOpen);
  const SignKeys a = FreshSignKeys(), b = FreshSignKeys(), c = FreshSignKeys();
  Give(finder, MessageOn(AdTopic(NameOfKeys(a)), SignedRoomBytes(RoomAdFor(100001, 1, OurVersion, OurBuild, 60), a), 1));
  Give(finder, MessageOn(AdTopic(NameOfKeys(b)), SignedRoomBytes(RoomAdFor(100002, 1, OurVersion, OurBuild, 5), b), 1));
  Give(finder, MessageOn(AdTopic(NameOfKeys(c)), SignedRoomBytes(RoomAdFor(100003, 1, OurVersion, OurBuild, 30), c), 1));
  ASSERT_EQ(finder.State.ListedCount, 3);
  EXPECT_EQ(finder.State.Listed[0].Code, 100002u);
  EXPECT_EQ(finder.State.Listed[1].Code, 100003u);
  EXPECT_EQ(finder.State.Listed[2].Code, 100001u);
  Give(finder, MessageOn(AdTopic(NameOfKeys(c)), {}, 1));
  ASSERT_EQ(finder.State.ListedCount, 2);
  EXPECT_EQ(finder.State.Listed[1].Code, 100001u);
  // A room whose host stopped re-publishing goes from the list.
  Now += RoomsAdForgottenMs - 1000;
  Give(finder, MessageOn(AdTopic(NameOfKeys(b)), SignedRoomBytes(RoomAdFor(100002, 2, OurVersion, OurBuild, 40), b)));
  Now += 2000;
  Tick(finder);
  ASSERT_EQ(finder.State.ListedCount, 1);
  finder.Take();
  ChooseListedRoom(finder.State, 0, Now, finder.Effects);
  EXPECT_EQ(Of(finder.Take(), RoomsEffectOpenPath).size(), 1u);
  EXPECT_EQ(finder.State.PeerName, NameOfKeys(b));
  EXPECT_EQ(finder.State.Code, 100002u);
}

// A guest the host cannot reach does not close the room: the host waits for the next.
TEST_F(RoomsTest, AHostWhosePathFailsWaitsOn) {
  Client& host = OpenHost();
  Client& guest = Make(RoomsJoinCode, 111111);
  Relay(host);
  Up(guest);
  Path(guest, PathGathered, "g");
  Relay(guest);
  Path(host, PathGathered, "h");
  host.Take();
  Path(host, PathFailed);
  EXPECT_EQ(Of(host.Take(), RoomsEffectClosePath).size(), 1u);
  EXPECT_EQ(host.State.Phase, RoomsOpen);
  EXPECT_TRUE(host.State.AdOut);
  Path(guest, PathFailed);
  EXPECT_EQ(guest.State.Phase, RoomsFailed);
  EXPECT_EQ(std::string(guest.State.FailedWhy).find("No way through to the other player"), 0u);
}
}  // namespace
