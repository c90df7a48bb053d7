// The kit's broker client against a real mosquitto: connecting in the background, subscriptions,
// retained messages, wills, the access list, oversized messages, and every way a connection fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kit/broker.h"
#include "tests/kit_broker/test_broker.h"

namespace {
// Drives the kit's single broker connection against a mosquitto server that the fixture starts for
// each test. A test connects, polls until the state it needs is reached, then publishes and reads
// messages back through BrokerPoll. That a message does not come cannot be waited for, so several
// tests send a later message and rely on the order of arrival: what has not come before it was
// dropped. Separate programs do what this client cannot, such as vanishing without closing or
// sending more than the kit allows.
constexpr int WithinMs = 10000;  // generous: the tests wait for states, never for a time

// The length comes from Size, not from a closing zero, so an empty payload gives an empty string.
std::string Text(const BrokerMessage& message) {
  return std::string(reinterpret_cast<const char*>(message.Payload), size_t(message.Size));
}

// The state is read once more after the loop, so a change during the last sleep still counts.
// Waiting for BrokerUp does not stop early on BrokerLost: a failed connection uses up the whole
// time.
bool WaitForState(int state, int withinMs = WithinMs) {
  const long long until = NowMs() + withinMs;
  while (BrokerState() != state && NowMs() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return BrokerState() == state;
}

// The next message within the time, polling as the game does.
bool NextMessage(BrokerMessage& message, int withinMs = WithinMs) {
  const long long until = NowMs() + withinMs;
  for (;;) {
    const int polled = BrokerPoll(&message);
    if (polled == 1) return true;
    // A result other than 0 or 1 ends the wait at once, as with -1 when nothing is open. The clock
    // is looked at after the poll, so even a wait of 0 ms polls once. A lost connection still
    // polls 0 and so runs to the time limit.
    if (polled != 0 || NowMs() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Hands the topic on unchanged, null included, so the tests of bad arguments can use it too.
int Publish(const char* topic, const std::string& payload, int retained = 0) {
  return BrokerPublish(topic, reinterpret_cast<const uint8_t*>(payload.data()),
                       int(payload.size()), retained);
}

// An MQTT packet's size from its remaining length, to check the byte counters against.
int64_t PacketBytes(int64_t remaining) {
  // One byte for the packet type, then the remaining length at 7 bits a byte: one byte below 128,
  // two below 16384, otherwise three. With 27 bytes remaining the packet is 1 + 1 + 27 = 29 bytes.
  return 1 + (remaining < 128 ? 1 : remaining < 16384 ? 2 : 3) + remaining;
}

// GoogleTest builds a new fixture object for each test, so Server and Message are new each time.
// The client's connection is not a member but state of the whole process, which is why TearDown
// has to close it.
class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but TearDown still follows.
    if (!BrokerInstalled()) GTEST_SKIP() << "mosquitto is not installed";
    ASSERT_TRUE(Server.Start()) << Server.Failure();
  }

  void TearDown() override {
    // Reached after a skip, after a failed start and after tests that closed or stopped things
    // themselves, so both calls have to cope with nothing being left to end.
    BrokerClose();
    Server.Stop();
  }

  // Connects as user (its client id made from it) and waits until the broker is up.
  void ConnectAs(const char* user, const BrokerWill* will = nullptr) {
    const std::string clientId = std::string("test-") + user;
    ASSERT_EQ(BrokerConnect("127.0.0.1", Server.Port(), clientId.c_str(), user, "", will), 0);
    // A failed ASSERT leaves just this helper, not the test that called it. The caller goes on,
    // and its next subscribe or publish fails with -1.
    ASSERT_TRUE(WaitForState(BrokerUp)) << BrokerWhy();
  }

  // Starts the second client program; its exit status.
  int RunPeer(const char* user, const char* willTopic, const char* willPayload, int retained,
              const char* mode) {
    // The arguments stand in the order the peer's main reads them. Status 0 means the broker had
    // accepted the peer, will included, before it ended; by then its process is gone, so a test
    // can go on to look for the will.
    return RunToEnd({KELVARO_BROKER_PEER, std::to_string(Server.Port()), user, willTopic,
                     willPayload, std::to_string(retained), mode},
                    WithinMs);
  }

  TestBroker Server;
  BrokerMessage Message;
};

TEST_F(BrokerTest, ConnectsInTheBackgroundAndReceivesItsOwnPublish) {
  ASSERT_EQ(BrokerConnect("127.0.0.1", Server.Port(), "test-alice", "alice", "", nullptr), 0);
  // BrokerConnect returns before the broker has answered.
  const int first = BrokerState();
  // Both states are right: the connection is made in the background and may be up before this
  // thread gets to ask.
  EXPECT_TRUE(first == BrokerConnecting || first == BrokerUp) << first;
  ASSERT_TRUE(WaitForState(BrokerUp)) << BrokerWhy();
  EXPECT_STREQ(BrokerWhy(), "");
  ASSERT_EQ(BrokerSubscribe("kelvaro/1/room/+"), 0);

  // Taken after subscribing, so that the difference holds the PUBLISH alone. This needs the bytes
  // of a call to be counted by the time the call returns.
  const int64_t sentBefore = BrokerBytesSent();
  ASSERT_EQ(Publish("kelvaro/1/room/alice", "hello"), 0);
  // A QoS 0 PUBLISH: type and length, the topic with its two length bytes, the payload.
  const int64_t publishBytes = PacketBytes(2 + 20 + 5);
  // The 20 are the characters of the topic and the 5 those of "hello": 27 remaining bytes, a
  // packet of 29.
  EXPECT_EQ(BrokerBytesSent() - sentBefore, publishBytes);

  ASSERT_TRUE(NextMessage(Message));
  EXPECT_STREQ(Message.Topic, "kelvaro/1/room/alice");
  EXPECT_EQ(Text(Message), "hello");
  EXPECT_EQ(Message.Retained, 0);
  // Received so far: CONNACK, SUBACK and the message (its SUBACK came before it).
  EXPECT_EQ(BrokerBytesReceived(), 4 + 5 + publishBytes);
  EXPECT_EQ(BrokerPoll(&Message), 0);
  EXPECT_EQ(BrokerOversized(), 0);
}

TEST_F(BrokerTest, ConnectsToAHostGivenByName) {
  // The name has to be resolved first, a step that the numeric address in the other tests does not
  // need.
  ASSERT_EQ(BrokerConnect("localhost", Server.Port(), "test-named", "named", "", nullptr), 0);
  ASSERT_TRUE(WaitForState(BrokerUp)) << BrokerWhy();
}

TEST_F(BrokerTest, RetainedMessagesComeOnSubscribingAndAClearedOneIsGone) {
  ConnectAs("alice");
  // Published before subscribing, so the message comes from the broker's store and carries the
  // retained flag. To a subscriber already there it would come as an ordinary message.
  ASSERT_EQ(Publish("kelvaro/1/room/alice", "ad 1", 1), 0);
  ASSERT_EQ(BrokerSubscribe("kelvaro/1/room/+"), 0);
  ASSERT_TRUE(NextMessage(Message));
  EXPECT_STREQ(Message.Topic, "kelvaro/1/room/alice");
  EXPECT_EQ(Text(Message), "ad 1");
  EXPECT_EQ(Message.Retained, 1);

  // Cleared: a subscriber already there sees the empty message as it goes by.
  ASSERT_EQ(BrokerPublish("kelvaro/1/room/alice", nullptr, 0, 1), 0);
  ASSERT_TRUE(NextMessage(Message));
  EXPECT_STREQ(Message.Topic, "kelvaro/1/room/alice");
  EXPECT_EQ(Message.Size, 0);
  // It was published as retained, but a message passed on to an existing subscription comes
  // without the flag.
  EXPECT_EQ(Message.Retained, 0);

  // Subscribing anew gives nothing retained: the first message is the one published after.
  ASSERT_EQ(BrokerUnsubscribe("kelvaro/1/room/+"), 0);
  ASSERT_EQ(BrokerSubscribe("kelvaro/1/room/+"), 0);
  // Anything still stored would be sent on subscribing and arrive ahead of this message.
  ASSERT_EQ(Publish("kelvaro/1/room/alice", "after"), 0);
  ASSERT_TRUE(NextMessage(Message));
  EXPECT_EQ(Text(Message), "after");
  EXPECT_EQ(Message.Retained, 0);
}

TEST_F(BrokerTest, AWillIsPublishedWhenAClientVanishesAndNotWhenItCloses) {
  ConnectAs("watcher");
  ASSERT_EQ(BrokerSubscribe("kelvaro/1/room/+"), 0);
  ASSERT_EQ(Publish("kelvaro/1/room/watcher", "subscribed"), 0);  // the SUBSCRIBE is in force
  ASSERT_TRUE(NextMessage(Message));

  // The client that closes runs first and has ended before the other one starts. If its will were
  // published, it would reach the watcher before dave's, and the loop below would have collected
  // it.
  ASSERT_EQ(RunPeer("carol", "kelvaro/1/room/carol", "carol's will", 0, "close"), 0);
  // The room's will: an empty retained message that clears the room.
  ASSERT_EQ(RunPeer("dave", "kelvaro/1/room/dave", "", 1, "vanish"), 0);
  std::vector<std::string> topics;
  // Ends at dave's will, whatever comes before it; other topics are kept for the count after the
  // loop.
  while (std::find(topics.begin(), topics.end(), "kelvaro/1/room/dave") == topics.end()) {
    ASSERT_TRUE(NextMessage(Message)) << "no will from the client that vanished";
    topics.push_back(Message.Topic);
    if (topics.back() == "kelvaro/1/room/dave") {
      EXPECT_EQ(Message.Size, 0);
    }
  }
  EXPECT_EQ(std::count(topics.begin(), topics.end(), "kelvaro/1/room/carol"), 0)
      << "the will of the client that closed was published";
}

TEST_F(BrokerTest, TheAccessListKeepsEachClientToItsOwnTopics) {
  struct Case {
    const char* Subscribed;
    const char* Published;
    // True when alice gets her own Published message back. That takes both the right to write the
    // topic and the right to read it, so a false row may fail on either side.
    bool Arrives;
  };
  const Case cases[] = {
      {"kelvaro/1/room/+", "kelvaro/1/room/bob", false},          // another user's room
      {"kelvaro/1/to/alice/+", "kelvaro/1/to/alice/bob", false},  // writing as another sender
      {"kelvaro/1/to/bob/+", "kelvaro/1/to/bob/alice", false},    // reading another's messages
      {"kelvaro/1/to/alice/+", "kelvaro/1/to/alice/alice", true},
      {"kelvaro/1/match/#", "kelvaro/1/match/alice/commands", true},
      {"kelvaro/1/match/#", "kelvaro/1/match/bob/head", false},  // another host's stream
      {"kelvaro/1/watch/+", "kelvaro/1/watch/alice", true},      // saying one watches
      {"kelvaro/1/watch/+", "kelvaro/1/watch/bob", false},       // ... as another watcher
  };
  ConnectAs("alice");
  // The marker comes through this subscription, so it must be in force for every row. The rows'
  // own subscriptions are not taken back and add up.
  ASSERT_EQ(BrokerSubscribe("kelvaro/1/room/+"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Published);
    ASSERT_EQ(BrokerSubscribe(c.Subscribed), 0);
    // The broker drops what the access list refuses without a word: the call itself succeeds.
    ASSERT_EQ(Publish(c.Published, "probe"), 0);
    // Probe and marker go over the same connection and are handled in order. If the marker is the
    // first to arrive, the probe was dropped, and no row has to wait for a time limit to prove it.
    ASSERT_EQ(Publish("kelvaro/1/room/alice", "marker"), 0);
    ASSERT_TRUE(NextMessage(Message));
    if (c.Arrives) {
      EXPECT_STREQ(Message.Topic, c.Published);
      ASSERT_TRUE(NextMessage(Message));
    }
    EXPECT_STREQ(Message.Topic, "kelvaro/1/room/alice");
    EXPECT_EQ(Text(Message), "marker");
  }
}

TEST_F(BrokerTest, MessagesThatDoNotFitAreDroppedAndCountedAndTheNextIsRead) {
  const std::string prefix = "kelvaro/1/match/big/";
  struct Case {
    std::string Topic;
    int Size;
    bool Fits;
  };
  // Each limit is met exactly and then passed by one. BrokerTopicChars counts the closing zero, so
  // the longest topic that fits has BrokerTopicChars - 1 characters, the prefix included.
  const Case cases[] = {
      {prefix + "payload", BrokerPayloadMost, true},
      {prefix + "payload", BrokerPayloadMost + 1, false},
      {prefix + std::string(BrokerTopicChars - 1 - prefix.size(), 't'), 8, true},
      {prefix + std::string(BrokerTopicChars - prefix.size(), 't'), 8, false},
  };
  ConnectAs("big");
  ASSERT_EQ(BrokerSubscribe("kelvaro/1/match/#"), 0);
  int dropped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Topic.size()) + " topic characters, " + std::to_string(c.Size) +
                 " bytes");
    const std::string payloadFile = Server.Folder() + "/payload";
    ASSERT_TRUE(WriteFile(payloadFile, std::string(size_t(c.Size), 'p')));
    // Sent by mosquitto's own publisher because BrokerPublish refuses a payload or topic over the
    // limit before it reaches the broker. It logs in as "big", whose topics lie under
    // kelvaro/1/match/big/.
    ASSERT_EQ(RunToEnd({KELVARO_MOSQUITTO_PUB, "-h", "127.0.0.1", "-p",
                        std::to_string(Server.Port()), "-u", "big", "-t", c.Topic, "-f",
                        payloadFile},
                       WithinMs),
              0);
    // A message that fits must leave the count of dropped ones as it was, also after an earlier
    // row has raised it.
    if (c.Fits) {
      ASSERT_TRUE(NextMessage(Message));
      EXPECT_EQ(std::string(Message.Topic), c.Topic);
      EXPECT_EQ(Message.Size, c.Size);
      EXPECT_EQ(BrokerOversized(), dropped);
      continue;
    }
    dropped++;
    const long long until = NowMs() + WithinMs;
    // Polling goes on during the wait, so an oversized message that is handed over all the same
    // fails the test at once.
    while (BrokerOversized() < dropped && NowMs() < until) {
      ASSERT_EQ(BrokerPoll(&Message), 0) << "a message too large was given: " << Message.Topic;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(BrokerOversized(), dropped);
    // The message after the dropped one has to arrive whole: dropping must not upset the reading
    // of what follows.
    ASSERT_EQ(Publish("kelvaro/1/match/big/next", "next"), 0);
    ASSERT_TRUE(NextMessage(Message));
    EXPECT_STREQ(Message.Topic, "kelvaro/1/match/big/next");
    EXPECT_EQ(Text(Message), "next");
  }
}

TEST_F(BrokerTest, ABurstLargerThanTheRingIsHeldBackNotDropped) {
  constexpr int Burst = 300;
  ConnectAs("alice");
  ASSERT_EQ(BrokerSubscribe("kelvaro/1/room/+"), 0);
  // The whole burst is sent before the first poll, so the messages pile up unread while sending
  // still has to succeed.
  for (int i = 0; i < Burst; ++i) ASSERT_EQ(Publish("kelvaro/1/room/alice", std::to_string(i)), 0);
  for (int i = 0; i < Burst; ++i) {
    ASSERT_TRUE(NextMessage(Message)) << "message " << i << " never came";
    // The payload is the message's number, so a loss, a repeat or a swap shows at the first number
    // that is wrong.
    ASSERT_EQ(Text(Message), std::to_string(i));
  }
  EXPECT_EQ(BrokerOversized(), 0);
}

TEST_F(BrokerTest, NoBrokerListeningIsLostWithTheReason) {
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  // The call still returns 0: its arguments are good, and that nobody listens comes out later,
  // through the state.
  ASSERT_EQ(BrokerConnect("127.0.0.1", port, "test-nobody", "nobody", "", nullptr), 0);
  ASSERT_TRUE(WaitForState(BrokerLost));
  EXPECT_EQ(std::string(BrokerWhy()),
            "the match server at 127.0.0.1:" + std::to_string(port) + " does not answer");
  // A lost connection sends nothing, yet polling gives 0 and not -1. BrokerClose is what brings
  // the state to BrokerOff and empties the reason.
  EXPECT_EQ(Publish("kelvaro/1/room/nobody", "x"), -1);
  EXPECT_EQ(BrokerSubscribe("kelvaro/1/room/+"), -1);
  EXPECT_EQ(BrokerPoll(&Message), 0);  // still open until BrokerClose
  BrokerClose();
  EXPECT_EQ(BrokerState(), BrokerOff);
  EXPECT_STREQ(BrokerWhy(), "");
}

TEST_F(BrokerTest, AServerThatTakesTheConnectionButNeverAnswersIsLost) {
  // A socket that listens and never reads: the kernel completes the handshake, nobody answers.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  // The port stays 0, so bind picks a free one and getsockname writes it back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nothing here calls accept, so both connections made below wait in this queue, which has room
  // for them.
  ASSERT_EQ(listen(silent, 4), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);

  // Closed while it connects: it ends at once, without waiting for the answer.
  ASSERT_EQ(BrokerConnect("127.0.0.1", port, "test-early", "early", "", nullptr), 0);
  // A finished TCP handshake is not yet BrokerUp; that takes the broker's own answer. Until then
  // publishing and subscribing give -1 and polling gives 0.
  EXPECT_EQ(BrokerState(), BrokerConnecting);
  EXPECT_EQ(Publish("kelvaro/1/room/early", "x"), -1);
  EXPECT_EQ(BrokerSubscribe("kelvaro/1/room/+"), -1);
  EXPECT_EQ(BrokerUnsubscribe("kelvaro/1/room/+"), -1);
  EXPECT_EQ(BrokerPoll(&Message), 0);
  BrokerClose();
  EXPECT_EQ(BrokerState(), BrokerOff);

  // Within 10 s: the client's own 5 s bound, before the library's keepalive (12 s) would end it.
  ASSERT_EQ(BrokerConnect("127.0.0.1", port, "test-patient", "patient", "", nullptr), 0);
  ASSERT_TRUE(WaitForState(BrokerLost, WithinMs));
  // The reason reads the same as for a port where nobody listens.
  EXPECT_EQ(std::string(BrokerWhy()),
            "the match server at 127.0.0.1:" + std::to_string(port) + " does not answer");
  // Kept open until the state is BrokerLost: closing the listener resets the connections in its
  // queue, which could end the attempt before the time limit under test.
  close(silent);
}

TEST_F(BrokerTest, ALostConnectionIsReported) {
  ConnectAs("alice");
  // Stopped once the connection is up, so the reason must speak of a lost connection and not of a
  // server that does not answer. TearDown will call Stop a second time.
  Server.Stop();
  ASSERT_TRUE(WaitForState(BrokerLost));
  EXPECT_STREQ(BrokerWhy(), "the connection to the match server was lost");
  EXPECT_EQ(Publish("kelvaro/1/room/alice", "x"), -1);
}

TEST_F(BrokerTest, ARefusedLoginIsLostWithTheReasonAndThePasswordIsNeverShown) {
  Server.Stop();
  TestBroker closed;
  // Started with false, this server turns down the login that the fixture's server accepts.
  ASSERT_TRUE(closed.Start(false)) << closed.Failure();
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(BrokerConnect("127.0.0.1", closed.Port(), "test-alice", "alice", "hunter2-secret",
                          nullptr),
            0);
  // Kept in a variable and asserted after the capture has ended: a failed ASSERT here would leave
  // the test with stderr still captured.
  const bool lost = WaitForState(BrokerLost);
  // Copied before BrokerClose, which empties the reason.
  const std::string why = BrokerWhy();
  // Closing comes before the end of the capture, so whatever is printed on closing is searched for
  // the password as well.
  BrokerClose();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(lost);
  const std::string refused = "the match server at 127.0.0.1:" + std::to_string(closed.Port()) +
                              " refused the connection: ";
  // The beginning is compared exactly; the wording after it is left open, and the next check asks
  // only that there is some.
  EXPECT_EQ(why.substr(0, refused.size()), refused) << why;
  EXPECT_GT(why.size(), refused.size()) << "no reason given";
  EXPECT_EQ(why.find("hunter2"), std::string::npos);
  EXPECT_EQ(printed.find("hunter2"), std::string::npos) << printed;
}

TEST_F(BrokerTest, BadArgumentsAreRefusedWithOneLineAndNothingOpens) {
  // A string of exactly this many characters is already one too long, as the size includes the
  // closing zero.
  const std::string longHost(BrokerHostChars, 'h');
  const std::string longId(BrokerIdChars, 'i');
  BrokerWill wildcard;
  std::strcpy(wildcard.Topic, "kelvaro/1/room/+");
  BrokerWill tooLarge;
  std::strcpy(tooLarge.Topic, "kelvaro/1/room/alice");
  tooLarge.Size = BrokerPayloadMost + 1;
  // Copied for its valid topic, so that the size is the one thing wrong with this will.
  BrokerWill negative = tooLarge;
  negative.Size = -1;
  struct Case {
    const char* What;
    const char* Host;
    int Port;
    const char* ClientId;
    const char* User;
    const char* Password;
    const BrokerWill* Will;
  };
  // Each row breaks one rule and is good otherwise, so a refusal can be laid to that rule. The
  // ports 0 and 65536 lie just outside the range 1 to 65535. The row for a long user takes longId
  // too, so the user's limit may not be above that of the client id.
  const Case cases[] = {
      {"no host", nullptr, 1883, "id", "alice", "", nullptr},
      {"empty host", "", 1883, "id", "alice", "", nullptr},
      {"host too long", longHost.c_str(), 1883, "id", "alice", "", nullptr},
      {"port 0", "127.0.0.1", 0, "id", "alice", "", nullptr},
      {"port 65536", "127.0.0.1", 65536, "id", "alice", "", nullptr},
      {"no client id", "127.0.0.1", 1883, nullptr, "alice", "", nullptr},
      {"empty client id", "127.0.0.1", 1883, "", "alice", "", nullptr},
      {"client id too long", "127.0.0.1", 1883, longId.c_str(), "alice", "", nullptr},
      {"user too long", "127.0.0.1", 1883, "id", longId.c_str(), "", nullptr},
      {"password without a user", "127.0.0.1", 1883, "id", "", "hunter2-secret", nullptr},
      {"will topic with a wildcard", "127.0.0.1", 1883, "id", "alice", "", &wildcard},
      {"will too large", "127.0.0.1", 1883, "id", "alice", "", &tooLarge},
      {"will size negative", "127.0.0.1", 1883, "id", "alice", "", &negative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ::testing::internal::CaptureStderr();
    const int result = BrokerConnect(c.Host, c.Port, c.ClientId, c.User, c.Password, c.Will);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    // The refusal comes at once, from the call itself, and leaves no connection behind that the
    // next row would find open.
    EXPECT_EQ(BrokerState(), BrokerOff);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the line begins with these words.
    EXPECT_EQ(printed.rfind("kelvaro: cannot connect to the match server: ", 0), 0u) << printed;
    EXPECT_EQ(printed.find("hunter2"), std::string::npos) << printed;
  }
}

TEST_F(BrokerTest, CallsInTheWrongStateOrWithBadArgumentsReturnMinusOne) {
  // Nothing open.
  EXPECT_EQ(BrokerState(), BrokerOff);
  EXPECT_STREQ(BrokerWhy(), "");
  // Polling tells the two cases apart: -1 with nothing open, 0 with a connection that has no
  // message waiting.
  EXPECT_EQ(BrokerPoll(&Message), -1);
  EXPECT_EQ(BrokerSubscribe("kelvaro/1/room/+"), -1);
  EXPECT_EQ(BrokerUnsubscribe("kelvaro/1/room/+"), -1);
  EXPECT_EQ(Publish("kelvaro/1/room/alice", "x"), -1);
  BrokerClose();  // does nothing

  ConnectAs("alice");
  ::testing::internal::CaptureStderr();
  // The refusal prints a line; it is captured and thrown away to keep it out of the test's output.
  EXPECT_EQ(BrokerConnect("127.0.0.1", Server.Port(), "test-again", "alice", "", nullptr), -1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(BrokerState(), BrokerUp);  // the open connection is untouched

  const std::string longTopic(BrokerTopicChars, 't');
  EXPECT_EQ(BrokerSubscribe(""), -1);
  EXPECT_EQ(BrokerSubscribe(nullptr), -1);
  EXPECT_EQ(BrokerSubscribe(longTopic.c_str()), -1);
  // In MQTT "#" may stand only as the last level of a filter.
  EXPECT_EQ(BrokerSubscribe("kelvaro/#/room"), -1);
  EXPECT_EQ(BrokerUnsubscribe(""), -1);
  EXPECT_EQ(Publish("", "x"), -1);
  EXPECT_EQ(Publish(nullptr, "x"), -1);
  EXPECT_EQ(Publish(longTopic.c_str(), "x"), -1);
  // Wildcards belong to subscriptions; a message has to name one exact topic.
  EXPECT_EQ(Publish("kelvaro/1/room/+", "x"), -1);
  EXPECT_EQ(Publish("kelvaro/1/match/#", "x"), -1);
  // One byte over the limit, so the size refused below is backed by real memory. The same array
  // then serves for the largest payload that is accepted.
  static const uint8_t large[BrokerPayloadMost + 1] = {};
  EXPECT_EQ(BrokerPublish("kelvaro/1/room/alice", large, BrokerPayloadMost + 1, 0), -1);
  EXPECT_EQ(BrokerPublish("kelvaro/1/room/alice", large, -1, 0), -1);
  // A null payload goes with size 0 alone, which is how a retained message is cleared.
  EXPECT_EQ(BrokerPublish("kelvaro/1/room/alice", nullptr, 4, 0), -1);
  EXPECT_EQ(BrokerPoll(nullptr), -1);
  // The largest size allowed still goes out, which also shows that the refused calls above left
  // the connection working.
  EXPECT_EQ(BrokerPublish("kelvaro/1/room/alice", large, BrokerPayloadMost, 0), 0);

  BrokerClose();
  EXPECT_EQ(BrokerState(), BrokerOff);
  EXPECT_EQ(BrokerPoll(&Message), -1);
  EXPECT_EQ(Publish("kelvaro/1/room/alice", "x"), -1);
  // Closing twice in a row is allowed, just as closing before any connection was.
  BrokerClose();

  // A closed client may connect again.
  ConnectAs("alice");
}
}  // namespace
