// The fake kit's scripted broker and path: messages come when the clock reaches them and only to
// a subscription that matches, retained ones on subscribing; publishes are observed and refused
// as the real broker's are; the path gathers, checks and fails as scripted; the link opens on it
// only once it is ready.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/broker.h"
#include "kit/fake/fake_kit.h"
#include "kit/net.h"
#include "kit/path.h"
#include "kit/window.h"

namespace {
// Drives the fake broker and path through the kit's own calls, while the tests script what happens
// through the global Fake and its helper functions. Time passes only where a test adds to
// Fake.ClockMs, so states can be checked exactly at their due moment without waiting. Because Fake
// is shared by the tests, it is reset before and after each one, and KitStart must succeed before
// a test body runs.
class FakeServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakeKit();
    ASSERT_EQ(KitStart(), 0);
  }
  void TearDown() override { ResetFakeKit(); }

  std::vector<std::string> PolledTopics() {
    std::vector<std::string> topics;
    // The same message is filled again by each poll, so its topic is copied into the list before
    // the next one. The loop ends on any result but 1, so an error looks the same as an empty
    // queue.
    static BrokerMessage message;
    while (BrokerPoll(&message) == 1) topics.push_back(message.Topic);
    return topics;
  }
};

TEST_F(FakeServer, TopicPatternsMatchAsMqttsDo) {
  struct Case {
    const char* Pattern;
    const char* Topic;
    bool Matches;
  };
  // A + stands for exactly one level: room/abc/x has one too many and room alone has one too few.
  // A # takes in all the levels that remain, here a/b/c.
  for (const Case& c : {Case{"kelvaro/1/room/+", "kelvaro/1/room/abc", true},
                        Case{"kelvaro/1/room/+", "kelvaro/1/room/abc/x", false},
                        Case{"kelvaro/1/room/+", "kelvaro/1/room", false},
                        Case{"kelvaro/1/to/me/+", "kelvaro/1/to/me/you", true},
                        Case{"kelvaro/1/to/me/+", "kelvaro/1/to/him/you", false},
                        Case{"kelvaro/1/match/#", "kelvaro/1/match/a/b/c", true},
                        Case{"kelvaro/1/room/abc", "kelvaro/1/room/abc", true}}) {
    SCOPED_TRACE(std::string(c.Pattern) + " " + c.Topic);
    EXPECT_EQ(FakeTopicMatches(c.Pattern, c.Topic), c.Matches);
  }
}

TEST_F(FakeServer, TheBrokerDeliversWhatIsDueToItsSubscriptions) {
  FakeBrokerRetain("kelvaro/1/room/kept", {1, 2, 3});
  Fake.BrokerUpAfterMs = 100;
  EXPECT_EQ(BrokerPoll(nullptr), -1) << "no broker open";
  ASSERT_EQ(BrokerConnect("198.51.100.7", 1883, "id", "name", "", nullptr), 0);
  EXPECT_EQ(BrokerConnect("198.51.100.7", 1883, "id", "name", "", nullptr), -1) << "one at a time";
  EXPECT_EQ(BrokerState(), BrokerConnecting);
  // A subscription made while connecting is refused and not kept for later, so the test subscribes
  // again once the broker is up.
  EXPECT_EQ(BrokerSubscribe("kelvaro/1/room/+"), -1) << "not up yet";
  Fake.ClockMs += 100;
  EXPECT_EQ(BrokerState(), BrokerUp);
  // Scripted before any subscription exists: one message due now that will match, one due 50 ms
  // later, and one due now that nobody will want. The first still arrives below, so a message is
  // not lost for having been scripted before its subscription.
  FakeBrokerDeliver("kelvaro/1/to/name/x", {9}, Fake.ClockMs);
  FakeBrokerDeliver("kelvaro/1/room/later", {7}, Fake.ClockMs + 50);
  FakeBrokerDeliver("elsewhere", {8}, Fake.ClockMs);
  ASSERT_EQ(BrokerSubscribe("kelvaro/1/room/+"), 0);
  ASSERT_EQ(BrokerSubscribe("kelvaro/1/to/name/+"), 0);
  // The due message comes ahead of the retained one, although the room pattern was subscribed
  // first. room/later matches as well but is held back until the clock has moved 50 ms.
  EXPECT_EQ(PolledTopics(), (std::vector<std::string>{"kelvaro/1/to/name/x", "kelvaro/1/room/kept"}));
  EXPECT_EQ(Fake.BrokerUndelivered, 1) << "nobody subscribed to it";
  Fake.ClockMs += 50;
  EXPECT_EQ(PolledTopics(), (std::vector<std::string>{"kelvaro/1/room/later"}));

  const uint8_t payload[2] = {4, 5};
  EXPECT_EQ(BrokerPublish("kelvaro/1/room/name", payload, 2, 1), 0);
  EXPECT_EQ(BrokerPublish("kelvaro/1/room/+", payload, 2, 0), -1) << "no wildcard";
  // The array holds just 2 bytes, so the size has to be refused before the payload is read.
  EXPECT_EQ(BrokerPublish("kelvaro/1/room/name", payload, BrokerPayloadMost + 1, 0), -1);
  // Three publishes were tried and one was taken: refused ones leave no trace in the record.
  ASSERT_EQ(Fake.BrokerPublished.size(), 1u);
  EXPECT_EQ(Fake.BrokerRetained.count("kelvaro/1/room/name"), 1u);
  // Retained with no bytes removes the kept message, as MQTT has it; a null payload is accepted
  // here because the size is 0.
  EXPECT_EQ(BrokerPublish("kelvaro/1/room/name", nullptr, 0, 1), 0);
  EXPECT_EQ(Fake.BrokerRetained.count("kelvaro/1/room/name"), 0u) << "an empty retained one clears";

  FakeBrokerSetState(BrokerLost, "the match server at 198.51.100.7:1883 does not answer",
                     Fake.ClockMs + 10);
  // The loss is scripted 10 ms ahead, and its reason must not show before the state itself
  // changes.
  EXPECT_STREQ(BrokerWhy(), "");
  Fake.ClockMs += 10;
  EXPECT_EQ(BrokerState(), BrokerLost);
  EXPECT_STREQ(BrokerWhy(), "the match server at 198.51.100.7:1883 does not answer");
  BrokerClose();
  EXPECT_EQ(BrokerState(), BrokerOff);
  EXPECT_EQ(Fake.BrokerClosed, 1);
}

TEST_F(FakeServer, ThePathGathersChecksAndCarriesTheLinkOnceReady) {
  PathServers servers;
  // With the path opened at time T, gathering ends at T + 200; the other side's description is set
  // at that moment, so checking ends at T + 500.
  Fake.PathGatherMs = 200;
  Fake.PathCheckMs = 300;
  EXPECT_EQ(PathPoll(), -1);
  ASSERT_EQ(PathOpen(servers, 1), 0);
  EXPECT_EQ(PathOpen(servers, 1), -1) << "one at a time";
  char text[PathDescriptionChars];
  EXPECT_EQ(PathPoll(), PathGathering);
  // There is no description to give until gathering is done; the same call then returns its
  // length.
  EXPECT_EQ(PathLocalDescription(text, int(sizeof text)), -1);
  EXPECT_EQ(NetJoinOnPath(), -1) << "not ready";
  Fake.ClockMs += 200;
  EXPECT_EQ(PathPoll(), PathGathered);
  EXPECT_EQ(PathLocalDescription(text, int(sizeof text)), int(Fake.PathDescription.size()));
  EXPECT_EQ(PathSetRemoteDescription("theirs"), 1);
  // One remote description per path: a second is refused and does not disturb the checking under
  // way.
  EXPECT_EQ(PathSetRemoteDescription("again"), -1);
  EXPECT_EQ(PathPoll(), PathChecking);
  Fake.ClockMs += 300;
  EXPECT_EQ(PathPoll(), PathReady);
  PathRoute route;
  ASSERT_EQ(PathChosenRoute(&route), 0);
  EXPECT_EQ(route.LocalKind, CandidateHost);
  ASSERT_EQ(NetJoinOnPath(), 0);
  EXPECT_TRUE(Fake.NetOpen);
  EXPECT_TRUE(Fake.NetOnPath);
  PathClose();
  EXPECT_FALSE(Fake.NetOpen) << "the link goes with its path";

  // A failure reason set in the script makes the next path end in PathFailed instead of PathReady.
  // Opening again works because the first path was closed.
  Fake.PathFailWhy = "no pair answered";
  ASSERT_EQ(PathOpen(servers, 0), 0);
  PathPoll();
  PathSetRemoteDescription("theirs");
  Fake.ClockMs += 300;
  EXPECT_EQ(PathPoll(), PathFailed);
  EXPECT_STREQ(PathWhy(), "no pair answered");
  // Hosting needs a ready path just as joining does, so a failed one is refused.
  EXPECT_EQ(NetHostOnPath(), -1);
}
}  // namespace
