// The kit's real link over 127.0.0.1: this process hosts, joiner programs connect; datagrams both
// ways, the too-long one dropped, a second peer slot, disconnections, silences the link rides out,
// and the refusals of joining and hosting. Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/net.h"
#include "tests/kit_sdl/net_script.h"

namespace {
using Clock = std::chrono::steady_clock;

// A UDP port nobody holds right now, as the system hands them out.
int FreePort() {
  // The address leaves the port at 0, which makes the system choose a free one at bind;
  // getsockname then tells which.
  int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  // The port has to be released here so that NetHost can bind it.
  close(probe);
  return port;
}

// A received datagram, as the test keeps it.
struct Seen {
  NetEvent Event;
  // A copy, since the buffer polled into is reused; empty for events other than NetReceived.
  std::vector<uint8_t> Bytes;
};

bool Is(const std::vector<uint8_t>& bytes, const uint8_t* expected, size_t size) {
  // The size is compared first, so memcmp stays within both buffers.
  return bytes.size() == size && std::memcmp(bytes.data(), expected, size) == 0;
}

// Hosts a link on Port for each test and keeps the joiner processes not yet accounted for in
// Children. StartJoiner adds to that list and ExitOf removes from it, so TearDown can wait for
// whatever a test that stopped early left running.
class NetLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // Another process may take the probed port in between: a few tries.
    for (int attempt = 0; attempt < 5 && Port < 0; ++attempt) {
      int port = FreePort();
      ::testing::internal::CaptureStderr();
      // Port stays negative until hosting succeeds, which keeps the loop going. The refusal lines
      // of failed tries are captured and discarded, so they do not clutter the test output.
      if (port > 0 && NetHost(port) == 0) Port = port;
      ::testing::internal::GetCapturedStderr();
    }
    ASSERT_GT(Port, 0) << "no free port to host on";
  }

  void TearDown() override {
    // Closing comes first because a joiner in talk or wait mode ends when it sees its
    // disconnection; waiting before that would only use up the time. If the test has already
    // closed the link, this does nothing.
    NetClose();
    std::vector<pid_t> left = Children;  // ExitOf takes each off the list
    for (pid_t child : left) {
      if (ExitOf(child, 3000) == -1) ADD_FAILURE() << "a joiner was still running";
    }
  }

  // Starts the joiner program in one of its modes.
  pid_t StartJoiner(const char* mode) {
    // Built before the fork, so the child has nothing to do but exec.
    std::string port = std::to_string(Port);
    pid_t child = fork();
    if (child == 0) {
      execl(KELVARO_NET_PEER, KELVARO_NET_PEER, port.c_str(), mode, static_cast<char*>(nullptr));
      // Reached only when the exec fails. The joiner itself never returns 9, so this status tells
      // a program that did not start from one that failed. _exit also keeps the child from
      // flushing the test's buffers or running its exit handlers.
      _exit(9);
    }
    Children.push_back(child);
    return child;
  }

  // The joiner's exit status once it ends within the time; -1 (and it is killed) if it does not.
  int ExitOf(pid_t child, int withinMs) {
    auto until = Clock::now() + std::chrono::milliseconds(withinMs);
    int status = 0;
    for (;;) {
      // With WNOHANG the call returns 0 while the child still runs, so the loop can watch the
      // clock.
      pid_t ended = waitpid(child, &status, WNOHANG);
      if (ended == child) break;
      // Happens in TearDown for a child that an earlier call killed: that path reaps it but leaves
      // it in Children. Being different from -1, the result does not report the same joiner twice.
      if (ended < 0) return -2;  // already reaped
      if (Clock::now() > until) {
        kill(child, SIGKILL);
        // Waits without a limit, which is short after SIGKILL, and leaves no zombie behind.
        waitpid(child, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::erase(Children, child);
    // A joiner ended by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Services the link, handing every event to `take`, until `take` says it has what it waited for
  // (true) or the time is up (false).
  bool PollUntil(const std::function<bool(const Seen&)>& take, int withinMs) {
    auto until = Clock::now() + std::chrono::milliseconds(withinMs);
    // The limit is checked between rounds; a round first empties the queue of waiting events, then
    // sleeps 2 ms.
    while (Clock::now() < until) {
      Seen seen;
      uint8_t room[NetScriptRoom];
      int polled;
      while ((polled = NetPoll(&seen.Event, room, NetScriptRoom)) == 1) {
        // Size is used only for a received datagram; for connections and disconnections the byte
        // list is made empty, so comparing it with a datagram fails as it should.
        seen.Bytes.assign(room, room + (seen.Event.Kind == NetReceived ? seen.Event.Size : 0));
        // Returns at once, leaving later events queued for the next call. Nothing is lost between
        // two waits.
        if (take(seen)) return true;
      }
      // 0 means nothing more is waiting. A -1 here means that the link is not open, which is a
      // failure even if the wait would have timed out anyway.
      EXPECT_EQ(polled, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Waits for one event of the kind (and of that peer, unless -1); its peer, or -1.
  int AwaitEvent(int kind, int peer, int withinMs) {
    // Events that do not match are consumed and dropped, so a test that needs them has to use
    // PollUntil with its own handler.
    int found = -1;
    PollUntil(
        [&](const Seen& seen) {
          if (seen.Event.Kind != kind || (peer >= 0 && seen.Event.Peer != peer)) return false;
          found = seen.Event.Peer;
          return true;
        },
        withinMs);
    return found;
  }

  // Sends `count` reliable datagrams one at a time, each once the joiner's echo of the one before
  // is back; how many came back.
  int RoundTrips(int peer, int count) {
    int back = 0;
    for (int i = 0; i < count; ++i) {
      // The third byte numbers the datagram, so a late echo of an earlier one is not taken for
      // this one. It repeats after 256, far beyond the 40 used here.
      const uint8_t word[] = {'r', 't', uint8_t(i)};
      if (NetSend(peer, word, int(sizeof word), 1) != 0) break;
      NetFlush();
      bool echoed = PollUntil(
          [&](const Seen& seen) {
            return seen.Event.Kind == NetReceived && Is(seen.Bytes, word, sizeof word);
          },
          2000);
      // Stops at the first missing echo, so a result below count tells how far the exchange got.
      if (!echoed) break;
      ++back;
    }
    return back;
  }

  int Port = -1;
  std::vector<pid_t> Children;
};

TEST_F(NetLink, AJoinerConnectsAndDatagramsCrossIntactBothWays) {
  pid_t joiner = StartJoiner("talk");
  int peer = -1;
  bool greeting = false;
  bool closing = false;
  bool closingBeforeGreeting = false;
  int longest = 0;
  int damaged = 0;
  std::set<int> unreliable;
  // Only records what arrives and always returns false; the caller decides when to stop. The first
  // wait ends on the closing flag, the second runs its full time.
  auto take = [&](const Seen& seen) {
    if (seen.Event.Kind == NetConnected) peer = seen.Event.Peer;
    if (seen.Event.Kind != NetReceived) return false;
    EXPECT_EQ(seen.Event.Peer, peer);
    longest = std::max(longest, seen.Event.Size);
    if (Is(seen.Bytes, NetScriptGreeting, sizeof NetScriptGreeting)) {
      greeting = true;
    } else if (Is(seen.Bytes, NetScriptClosing, sizeof NetScriptClosing)) {
      closing = true;
      closingBeforeGreeting = !greeting;
    } else if (seen.Bytes.size() == NetScriptUnreliableSize && seen.Bytes[0] == 'u') {
      uint8_t expected[NetScriptUnreliableSize];
      // Rebuilds the datagram from the number it carries and compares all six bytes. Number 10
      // must arrive as 'u', 10, 245, 70, 0xc3, 0x50.
      NetScriptUnreliable(seen.Bytes[1], expected);
      if (Is(seen.Bytes, expected, sizeof expected)) unreliable.insert(seen.Bytes[1]);
      else ++damaged;
    } else {
      // A cut-off piece of the too-long datagram would end up here as well, so a damaged count of
      // 0 also shows that no part of it was delivered.
      ++damaged;
    }
    return false;
  };
  // The closing datagram is sent last and reliably, so by the time it arrives the greeting must
  // have come. Unreliable ones may still trail behind it.
  ASSERT_TRUE(PollUntil([&](const Seen& seen) { take(seen); return closing; }, 5000))
      << "the joiner's closing datagram never came";
  PollUntil([&](const Seen& seen) { return take(seen); }, 200);  // unreliable stragglers
  EXPECT_EQ(peer, 0) << "the first joiner takes the first slot";
  EXPECT_TRUE(greeting);
  EXPECT_FALSE(closingBeforeGreeting) << "reliable datagrams keep their order";
  EXPECT_LE(longest, NetScriptRoom) << "the datagram longer than the room is dropped unread";
  EXPECT_EQ(damaged, 0);
  // At least 90 different numbers out of 100; the set counts a repeated datagram once.
  EXPECT_GE(int(unreliable.size()), NetScriptUnreliableCount * 9 / 10)
      << "loopback loses almost nothing";

  char address[NetAddressChars];
  ASSERT_EQ(NetPeerAddress(peer, address), 0);
  EXPECT_EQ(std::string(address).rfind("127.0.0.1:", 0), 0u) << address;
  EXPECT_GT(std::atoi(address + 10), 0) << address;

  // The other way: the joiner echoes each datagram back as reliable.
  const uint8_t ping[] = {'p', 'i', 'n', 'g', 9, 8, 7};
  ASSERT_EQ(NetSend(peer, ping, int(sizeof ping), 1), 0);
  for (int i = 0; i < 10; ++i) {
    uint8_t datagram[NetScriptUnreliableSize];
    NetScriptUnreliable(i, datagram);
    ASSERT_EQ(NetSend(peer, datagram, NetScriptUnreliableSize, 0), 0);
  }
  ASSERT_EQ(NetFlush(), 0);
  bool pinged = false;
  int echoes = 0;
  auto echoed = [&](const Seen& seen) {
    if (seen.Event.Kind != NetReceived) return false;
    if (Is(seen.Bytes, ping, sizeof ping)) pinged = true;
    if (seen.Bytes.size() == NetScriptUnreliableSize && seen.Bytes[0] == 'u') ++echoes;
    // Ends early once everything is back. Only one unreliable echo is required below, since the
    // others may be lost on the way out; in that case the wait runs its full 3 s.
    return pinged && echoes == 10;
  };
  PollUntil(echoed, 3000);
  EXPECT_TRUE(pinged) << "a reliable datagram reached the joiner and came back";
  EXPECT_GE(echoes, 1) << "unreliable datagrams reached the joiner";

  // Both totals are taken before the close, so that the later check can show they did not drop
  // back.
  int64_t sent = NetBytesSent();
  int64_t received = NetBytesReceived();
  // More than the payload alone, 7 + 10 * 6 = 67 bytes, because the protocol adds its own.
  EXPECT_GT(sent, int64_t(sizeof ping) + 10 * NetScriptUnreliableSize);
  EXPECT_GT(received, int64_t(sizeof NetScriptGreeting) + NetScriptTooLongSize)
      << "the dropped datagram crossed the network all the same";
  EXPECT_EQ(NetClose(), 0);
  EXPECT_GE(NetBytesSent(), sent) << "the totals stay readable after the link closes";
  EXPECT_EQ(ExitOf(joiner, 3000), 0) << "the joiner saw its disconnection when the host closed";
  EXPECT_EQ(NetPoll(nullptr, nullptr, 0), -1);
}

TEST_F(NetLink, AJoinerThatClosesIsSeenDisconnected) {
  pid_t joiner = StartJoiner("leave");
  int peer = AwaitEvent(NetConnected, -1, 5000);
  ASSERT_GE(peer, 0);
  // The joiner leaves by itself 300 ms after connecting, so the event has to come without any
  // action by the host.
  EXPECT_EQ(AwaitEvent(NetDisconnected, peer, 3000), peer);
  const uint8_t late[] = {1};
  EXPECT_EQ(NetSend(peer, late, 1, 1), -1) << "nobody is in the slot any more";
  char address[NetAddressChars];
  EXPECT_EQ(NetPeerAddress(peer, address), -1);
  // The buffer was never initialised, so this shows that a failed lookup still writes an empty
  // string.
  EXPECT_STREQ(address, "");
  EXPECT_EQ(ExitOf(joiner, 3000), 0);
}

TEST_F(NetLink, AThirdPartyTakesTheSecondSlotAndIsDroppedAlone) {
  pid_t first = StartJoiner("wait");
  int firstPeer = AwaitEvent(NetConnected, -1, 5000);
  // Slots are filled from 0. The second joiner starts only after this one is seen, which makes it
  // certain who gets which number.
  ASSERT_EQ(firstPeer, 0);
  pid_t second = StartJoiner("wait");
  int secondPeer = AwaitEvent(NetConnected, -1, 5000);
  ASSERT_EQ(secondPeer, 1) << "the link shows the third party; refusing it is the session's part";

  EXPECT_EQ(NetDropPeer(secondPeer), 0);
  const uint8_t word[] = {'s', 't', 'a', 'y'};
  // Refused straight after the drop, before the disconnection event has been polled; that event
  // still follows below.
  EXPECT_EQ(NetSend(secondPeer, word, int(sizeof word), 1), -1) << "a dropped peer takes no more";
  EXPECT_EQ(AwaitEvent(NetDisconnected, secondPeer, 3000), secondPeer);
  EXPECT_EQ(ExitOf(second, 3000), 0) << "the dropped joiner saw its disconnection";

  // The first joiner is still there and answers.
  ASSERT_EQ(NetSend(firstPeer, word, int(sizeof word), 1), 0);
  bool echoed = PollUntil(
      [&](const Seen& seen) {
        // A disconnection here would mean that dropping the second joiner took the first with it,
        // or was reported twice.
        EXPECT_NE(seen.Event.Kind, NetDisconnected);
        return seen.Event.Kind == NetReceived && Is(seen.Bytes, word, sizeof word);
      },
      3000);
  EXPECT_TRUE(echoed);
  EXPECT_EQ(NetDropPeer(secondPeer), -1) << "the slot is empty now";
  NetClose();
  EXPECT_EQ(ExitOf(first, 3000), 0);
}

// The session itself gives up after 5 s of silence; the link must not give up first, on either
// side. The round trips first bring the link's round-trip estimate down to loopback's, so that its
// resends run out early and only the configured time limit keeps the connection: with the
// library's own 5 s limit, either silence ends in a disconnection before its 8 s are over.
TEST_F(NetLink, AHostSilentForEightSecondsKeepsItsJoiner) {
  pid_t joiner = StartJoiner("wait");
  int peer = AwaitEvent(NetConnected, -1, 5000);
  ASSERT_EQ(peer, 0);
  ASSERT_EQ(RoundTrips(peer, 40), 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(NetScriptNapMs));  // no reading, no answers
  // One echo proves both directions. A lost connection shows as 0, because RoundTrips passes over
  // the disconnection event and times out.
  EXPECT_EQ(RoundTrips(peer, 1), 1) << "the joiner kept the connection through the silence";
  NetClose();
  EXPECT_EQ(ExitOf(joiner, 3000), 0);
}

TEST_F(NetLink, AJoinerSilentForEightSecondsIsKept) {
  pid_t joiner = StartJoiner("wait");
  int peer = AwaitEvent(NetConnected, -1, 5000);
  ASSERT_EQ(peer, 0);
  ASSERT_EQ(RoundTrips(peer, 40), 40);
  // The joiner sleeps first and echoes afterwards, so the echo's return marks the end of its
  // silence.
  ASSERT_EQ(NetSend(peer, NetScriptNap, int(sizeof NetScriptNap), 1), 0);
  auto sent = Clock::now();
  bool disconnected = false;
  bool woke = PollUntil(
      [&](const Seen& seen) {
        if (seen.Event.Kind == NetDisconnected) disconnected = true;
        // A disconnection also ends the wait, so a failure shows at once instead of after the full
        // 11 s.
        return disconnected || Is(seen.Bytes, NetScriptNap, sizeof NetScriptNap);
      },
      NetScriptNapMs + 3000);
  EXPECT_FALSE(disconnected) << "the host gave its silent joiner up";
  EXPECT_TRUE(woke);
  // Guards the test itself: an echo that came sooner would mean the joiner had not been silent for
  // long enough to prove anything.
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(NetScriptNapMs));
  NetClose();
  EXPECT_EQ(ExitOf(joiner, 3000), 0);
}

// A refused open prints one line saying why and leaves no link open.
TEST(NetRefusals, JoiningAndHostingRefuseWithOneLine) {
  struct Case {
    const char* What;
    std::function<int()> Call;
    const char* Says;
  };
  const Case cases[] = {
      {"a name that does not resolve",
       [] { return NetJoin("no-such-host.invalid", NetDefaultPort); }, "no IPv4 or IPv6 address"},
      {"an IPv6 address with its bracket unclosed",
       [] { return NetJoin("[::1", NetDefaultPort); }, "no IPv4 or IPv6 address"},
      {"a link-local IPv6 address without its interface",
       [] { return NetJoin("fe80::1", NetDefaultPort); }, "needs its interface"},
      {"an IPv6 join to port 0", [] { return NetJoin("::1", 0); }, "1 to 65535"},
      {"no address", [] { return NetJoin("", NetDefaultPort); }, "no address"},
      {"a null address", [] { return NetJoin(nullptr, NetDefaultPort); }, "no address"},
      {"a join to port 0", [] { return NetJoin("127.0.0.1", 0); }, "1 to 65535"},
      {"a host on port 65536", [] { return NetHost(65536); }, "1 to 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ::testing::internal::CaptureStderr();
    int result = c.Call();
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    // Exactly one newline: a silent refusal fails as much as a wordy one.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    // With an open link and nothing waiting NetPoll answers 0, so -1 tells that none is open.
    EXPECT_EQ(NetPoll(nullptr, nullptr, 0), -1) << "no link is left open";
  }
}

TEST(NetRefusals, HostingOnAPortInUseIsRefusedAndTheSamePortServesOnceFree) {
  // Unlike FreePort, this socket stays bound, so the port is certainly taken when NetHost tries
  // it.
  int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int port = ntohs(address.sin_port);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(NetHost(port), -1);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("in use"), std::string::npos) << said;
  EXPECT_EQ(NetPoll(nullptr, nullptr, 0), -1);

  close(holder);
  // Success on the same port shows that the refused attempt did not keep hold of anything.
  ASSERT_EQ(NetHost(port), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(NetHost(port), -1);
  EXPECT_EQ(NetJoin("127.0.0.1", port), -1);
  said = ::testing::internal::GetCapturedStderr();
  // Two refused calls, one line each.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_NE(said.find("already open"), std::string::npos) << said;
  NetEvent event;
  EXPECT_EQ(NetPoll(&event, nullptr, 0), 0) << "the open link is left as it was";
  EXPECT_EQ(NetClose(), 0);
}

TEST(NetRefusals, WithoutALinkEveryOperationRefusesAndClosingDoesNothing) {
  // Without a link, closing counts as success, here and again after the refusals below.
  EXPECT_EQ(NetClose(), 0);
  NetEvent event;
  uint8_t room[8];
  const uint8_t word[] = {1, 2};
  // Filled beforehand so that the check for an empty string shows the refused call really cleared
  // it.
  char address[NetAddressChars] = "x";
  EXPECT_EQ(NetPoll(&event, room, 8), -1);
  EXPECT_EQ(NetSend(0, word, 2, 1), -1);
  EXPECT_EQ(NetFlush(), -1);
  EXPECT_EQ(NetDropPeer(0), -1);
  EXPECT_EQ(NetPeerAddress(0, address), -1);
  EXPECT_STREQ(address, "");
  EXPECT_EQ(NetClose(), 0);
}

TEST(NetLocal, AddressesAreDottedQuadsWithoutLoopback) {
  char texts[4][NetAddressChars] = {};
  int count = NetLocalAddresses(texts, 4);
  ASSERT_GE(count, 0);
  ASSERT_LE(count, 4);
  // A machine with nothing but loopback gives 0, which passes: the loop and the last check are
  // then skipped.
  for (int i = 0; i < count; ++i) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, texts[i], &parsed), 1) << texts[i];
    EXPECT_NE(std::string(texts[i]).rfind("127.", 0), 0u) << texts[i];
  }
  EXPECT_EQ(NetLocalAddresses(texts, 0), 0);
  if (count > 0) {
    // The count is limited to the room offered: a machine with three addresses still answers 1
    // here.
    EXPECT_EQ(NetLocalAddresses(texts, 1), 1);
  }
}
}  // namespace
