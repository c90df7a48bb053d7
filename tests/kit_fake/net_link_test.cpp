// The fake kit's scripted link: events come when the fake clock reaches them and in order, sends
// are observed, and the link refuses what the real one refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/fake/fake_kit.h"
#include "kit/net.h"
#include "kit/window.h"

namespace {
// Scripts connections and datagrams with a due time, moves the fake clock on by presenting frames,
// and checks what NetPoll hands out and what NetSend records. Poll turns one NetPoll call into a
// value that is easy to compare, and Drain repeats it to collect payloads. A link must be hosted
// or joined first, and a peer must have connected before it can be sent to. The global Fake holds
// the script and the record, so it is reset around each test.
class FakeLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakeKit();
    ASSERT_EQ(KitStart(), 0);
  }
  void TearDown() override { ResetFakeKit(); }

  // The next event: its kind, peer and bytes; Kind NetNothing when NetPoll gives none.
  struct Polled {
    int Kind = NetNothing;
    int Peer = -1;
    std::vector<uint8_t> Bytes;
  };
  // The capacity must not exceed 16, the size of the room below, since NetPoll is told it may
  // write that much.
  Polled Poll(int capacity = 16) {
    NetEvent event;
    uint8_t room[16] = {};
    Polled polled;
    // Both "nothing due" and "no link" end here as NetNothing; a test that must tell them apart
    // calls NetPoll itself.
    if (NetPoll(&event, room, capacity) != 1) return polled;
    polled.Kind = event.Kind;
    polled.Peer = event.Peer;
    polled.Bytes.assign(room, room + event.Size);
    return polled;
  }

  // The bytes of every datagram due now, one after another.
  std::vector<uint8_t> Drain() {
    std::vector<uint8_t> all;
    // The event that ends the loop has been taken from the queue and is lost, so connects and
    // disconnects must be polled before draining. Each drain thus costs one poll more than it
    // returns datagrams.
    for (Polled p = Poll(); p.Kind == NetReceived; p = Poll())
      all.insert(all.end(), p.Bytes.begin(), p.Bytes.end());
    return all;
  }

  // Frames go by as the game's do, each moving the fake clock on.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) PresentFrame();
  }
};

TEST_F(FakeLink, DeliveriesComeOnceTheClockReachesThemInTimeThenScriptOrder) {
  ASSERT_EQ(NetHost(NetDefaultPort), 0);
  EXPECT_TRUE(Fake.NetOpen);
  EXPECT_TRUE(Fake.NetHosting);
  EXPECT_EQ(Fake.NetHostPort, NetDefaultPort);
  const int start = Fake.ClockMs;
  FakeNetConnect(0, start);
  // Scripted out of time order on purpose: 3, 1, 2, 4 are due at 40, 20, 20 and 40 ms. They must
  // arrive as 1, 2, 3, 4, sorted by time and, within one time, in the order scripted.
  FakeNetDeliver(0, {3}, start + 40);
  FakeNetDeliver(0, {1}, start + 20);
  FakeNetDeliver(0, {2}, start + 20);
  FakeNetDeliver(0, {4}, start + 40);

  Polled connected = Poll();
  EXPECT_EQ(connected.Kind, NetConnected);
  EXPECT_EQ(connected.Peer, 0);
  EXPECT_EQ(Poll().Kind, NetNothing) << "nothing is due before its time";
  Frames(1);  // start + 16
  EXPECT_EQ(Poll().Kind, NetNothing);
  Frames(1);  // start + 32
  EXPECT_EQ(Drain(), (std::vector<uint8_t>{1, 2})) << "at one time, in the order scripted";
  Frames(1);  // start + 48
  EXPECT_EQ(Drain(), (std::vector<uint8_t>{3, 4}));
  EXPECT_EQ(NetBytesReceived(), 4);
  // Three single polls, then two drains of three polls each (two datagrams and the empty one that
  // ends the drain): 3 + 3 + 3 = 9.
  EXPECT_EQ(CallsOf(KitOp::NetPoll).size(), 9u) << "every poll is traced";
}

TEST_F(FakeLink, SendsAreObservedAndGoOnlyToAConnectedPeer) {
  const uint8_t word[] = {7, 8, 9};
  EXPECT_EQ(NetSend(0, word, 3, 1), -1) << "no link yet";
  ASSERT_EQ(NetJoin("192.0.2.7", 7771), 0);
  EXPECT_TRUE(Fake.NetJoined);
  EXPECT_EQ(Fake.NetJoinAddress, "192.0.2.7");
  EXPECT_EQ(Fake.NetJoinPort, 7771);
  // Joining opens the link, but peer 0 counts as connected only after its connect event.
  EXPECT_EQ(NetSend(0, word, 3, 1), -1) << "the host has not answered yet";
  FakeNetConnect(0, Fake.ClockMs);
  ASSERT_EQ(Poll().Kind, NetConnected);

  EXPECT_EQ(NetSend(0, word, 3, 1), 0);
  Frames(2);
  EXPECT_EQ(NetSend(0, word, 2, 0), 0);
  EXPECT_EQ(NetFlush(), 0);
  ASSERT_EQ(Fake.NetSent.size(), 2u);
  EXPECT_EQ(Fake.NetSent[0].Peer, 0);
  EXPECT_EQ(Fake.NetSent[0].Bytes, (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_TRUE(Fake.NetSent[0].Reliable);
  EXPECT_EQ(Fake.NetSent[1].Bytes, (std::vector<uint8_t>{7, 8}));
  EXPECT_FALSE(Fake.NetSent[1].Reliable);
  // Two frames passed between the sends, so their time stamps lie two clock steps apart.
  EXPECT_EQ(Fake.NetSent[1].ClockMs - Fake.NetSent[0].ClockMs, 2 * Fake.ClockStepPerFrame);
  // Payload bytes only, 3 + 2; the refused sends before the connect added nothing.
  EXPECT_EQ(NetBytesSent(), 5);

  // A peer that never connected, a negative one and one equal to the limit must all be refused
  // without being used as an index.
  for (int unknown : {1, -1, NetPeersMost}) EXPECT_EQ(NetSend(unknown, word, 3, 1), -1) << unknown;
  EXPECT_EQ(NetSend(0, word, 0, 1), -1) << "an empty datagram";
  EXPECT_EQ(Fake.NetSent.size(), 2u) << "refused sends are not taken";

  char address[NetAddressChars];
  EXPECT_EQ(NetPeerAddress(0, address), 0);
  EXPECT_STREQ(address, "198.51.100.1:7770");
  EXPECT_EQ(NetPeerAddress(1, address), -1);
}

TEST_F(FakeLink, DroppedPeersTooLongDatagramsAndClosingBehaveAsOnTheRealLink) {
  ASSERT_EQ(NetHost(NetDefaultPort), 0);
  FakeNetConnect(0, Fake.ClockMs);
  FakeNetConnect(1, Fake.ClockMs);
  // 17 bytes against a room of 16: one too many, the smallest size that must be dropped.
  FakeNetDeliver(0, std::vector<uint8_t>(17, 1), Fake.ClockMs);  // longer than the room of 16
  FakeNetDeliver(0, {5}, Fake.ClockMs);
  ASSERT_EQ(Poll().Kind, NetConnected);
  ASSERT_EQ(Poll().Kind, NetConnected);
  // One poll skips the long datagram and returns the next, so the caller never sees an empty
  // result in between that would end a drain early.
  Polled after = Poll();
  EXPECT_EQ(after.Kind, NetReceived) << "the too-long datagram is dropped unread, the next comes";
  EXPECT_EQ(after.Bytes, (std::vector<uint8_t>{5}));
  EXPECT_EQ(Fake.NetUndelivered, 1);

  EXPECT_EQ(NetDropPeer(1), 0);
  EXPECT_EQ(Fake.NetDropped, (std::vector<int>{1}));
  const uint8_t word[] = {1};
  // The drop stops sends at once, before its NetDisconnected event has been polled. Dropping the
  // peer again is then an error.
  EXPECT_EQ(NetSend(1, word, 1, 1), -1) << "a dropped peer takes no more";
  Polled gone = Poll();
  EXPECT_EQ(gone.Kind, NetDisconnected);
  EXPECT_EQ(gone.Peer, 1);
  EXPECT_EQ(NetDropPeer(1), -1);

  // Due 100 ms ahead, so it is still waiting when the link closes.
  FakeNetDeliver(0, {6}, Fake.ClockMs + 100);
  EXPECT_EQ(NetClose(), 0);
  EXPECT_EQ(Fake.NetClosed, 1);
  EXPECT_EQ(NetPoll(nullptr, nullptr, 0), -1);
  EXPECT_EQ(NetClose(), 0);
  EXPECT_EQ(Fake.NetClosed, 1) << "closing without a link does nothing";
  ASSERT_EQ(NetHost(NetDefaultPort), 0);
  FakeNetConnect(0, Fake.ClockMs);
  // Ten frames of 16 ms make 160 ms, past the 100 ms at which the old datagram was due. Had it
  // survived the close, it would be polled after the connect.
  Frames(10);
  EXPECT_EQ(Poll().Kind, NetConnected);
  EXPECT_EQ(Poll().Kind, NetNothing) << "what had not arrived went with the closed link";
}

TEST_F(FakeLink, ScriptedFailuresAndTheLocalAddress) {
  Fake.NetHostFails = true;
  Fake.NetJoinFails = true;
  EXPECT_EQ(NetHost(NetDefaultPort), -1);
  EXPECT_EQ(NetJoin("192.0.2.7", NetDefaultPort), -1);
  EXPECT_FALSE(Fake.NetOpen);
  // Only the host failure is lifted, so the refusal of the second NetHost comes from the open link
  // and not from the script.
  Fake.NetHostFails = false;
  ASSERT_EQ(NetHost(NetDefaultPort), 0);
  EXPECT_EQ(NetHost(NetDefaultPort), -1) << "one link at a time";
  char texts[3][NetAddressChars];
  ASSERT_EQ(NetLocalAddresses(texts, 3), 1);
  EXPECT_STREQ(texts[0], "192.0.2.1");
  // The result is the number of addresses written, so with no room it is 0 and not an error.
  EXPECT_EQ(NetLocalAddresses(texts, 0), 0);
}
}  // namespace
