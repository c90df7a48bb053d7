// The kit's real path and the link on it, on loopback: this process is one side, the peer program
// the other; descriptions cross through the peer's standard input and output. Host pairs, a
// relayed pair through a coturn the test starts, a wrong relay password, junk descriptions, a
// peer that never answers, servers that never answer, and the direct IPv6 join. Every wait is
// bounded, and every child and server is ended, also on failure.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/net.h"
#include "kit/path.h"

namespace {
using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down, on a steady clock, so a change of the system's time cannot
// stretch or cut a wait.
int ElapsedMs(Clock::time_point since) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Keeps the polling loops from spinning, yet is short enough that path and link are serviced
// often.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

// A socket of the family can exist on a machine without the loopback address, so the answer comes
// from binding to that address. Port 0 lets the system choose, so a port in use does not matter.
bool HasIpv6Loopback() {
  int probe = socket(AF_INET6, SOCK_DGRAM, 0);
  if (probe < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return bound;
}

// A UDP socket on 127.0.0.1 that never answers: a server or a peer that is silent.
struct SilentSocket {
  int Socket = -1;
  // Stays 0 if the bind fails.
  int Port = 0;
  // Binds to port 0 and asks the system which port it chose. The socket has to stay bound:
  // datagrams to it are then queued unread, whereas a closed port would draw an ICMP error, which
  // is an answer of a kind.
  SilentSocket() {
    Socket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      Port = ntohs(address.sin_port);
  }
  ~SilentSocket() { close(Socket); }
};

// The probe closes on return, so the number is known to have been free just then and is not
// reserved. Use it soon; the IPv6 test tries several in case another program takes one first.
int FreeUdpPort() {
  SilentSocket probe;
  return probe.Port;
}

// An IPv4 address of this machine besides loopback, as text, or "" when it has none.
std::string OtherIpv4Address() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return "";
  std::string found;
  for (ifaddrs* at = interfaces; at != nullptr && found.empty(); at = at->ifa_next) {
    // An interface may have no address at all, so the null check has to come before the family is
    // read.
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET ||
        (at->ifa_flags & IFF_UP) == 0 || (at->ifa_flags & IFF_LOOPBACK) != 0)
      continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr, text,
              sizeof text);
    // Copied into the string because the list that holds the address is freed below.
    found = text;
  }
  freeifaddrs(interfaces);
  return found;
}

// A STUN server on one of the machine's addresses that answers only the path socket bound to that
// very address, as the server outside a router would (the router's public address,
// MappedAddress); the requests of every other socket (loopback's) it counts, each source on its
// own, and leaves unanswered, as a server no route leads back from would.
struct OneSocketStun {
  // From a range reserved for documentation, so no interface here should have it: found in a
  // description, it came out of this server's answer.
  static constexpr const char* MappedAddress = "203.0.113.77";
  int Socket = -1;
  int Port = 0;
  // In network byte order, as the sender's address is when the two are compared.
  in_addr Address{};
  // Requests left unanswered, by source written as "address:port".
  std::map<std::string, int> Unanswered;

  explicit OneSocketStun(const std::string& address) {
    Socket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
    Address = bound.sin_addr;
    socklen_t length = sizeof bound;
    if (bind(Socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
        getsockname(Socket, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
      Port = ntohs(bound.sin_port);
  }
  ~OneSocketStun() { close(Socket); }

  // The largest count and not the sum: three sockets asking once each give 1, while one socket
  // sending three times gives 3. That tells resends apart from many sockets.
  int MostUnansweredFromOneSocket() const {
    int most = 0;
    for (const auto& [source, count] : Unanswered) most = std::max(most, count);
    return most;
  }

  // A binding success for each request from the server's own address: the request's transaction,
  // the router's address and the request's port (MAPPED-ADDRESS for a classic request,
  // XOR-MAPPED-ADDRESS with the magic cookie).
  void Service() {
    uint8_t request[1024];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t got;
    // Reads without blocking until the queue is empty, so the test can call this between polls of
    // the path on the same thread.
    while ((got = recvfrom(Socket, request, sizeof request, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &length)) > 0) {
      // recvfrom overwrites the length with the size of the sender's address, so it is set back
      // before the next call.
      length = sizeof from;
      // A STUN header is 20 bytes and a binding request has type 0x0001; other datagrams are
      // dropped uncounted.
      if (got < 20 || request[0] != 0x00 || request[1] != 0x01) continue;
      // A socket bound to the machine's other address sends from it and gets an answer. One bound
      // to loopback shows a different source and is counted.
      if (from.sin_addr.s_addr != Address.s_addr) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        ++Unanswered[std::string(text) + ":" + std::to_string(ntohs(from.sin_port))];
        continue;
      }
      bool cookie = request[4] == 0x21 && request[5] == 0x12 && request[6] == 0xa4 &&
                    request[7] == 0x42;
      uint16_t port = ntohs(from.sin_port);
      in_addr mapped{};
      inet_pton(AF_INET, MappedAddress, &mapped);
      uint32_t address = ntohl(mapped.s_addr);
      if (cookie) {
        // XOR with the upper half of the cookie, done in host order before the bytes are laid out.
        // Port 40000 is 0x9c40, which becomes 0xbd52.
        port ^= 0x2112;
        address ^= 0x2112a442u;
      }
      // A 20-byte header and one 12-byte attribute. The type is 0x0101, binding success, and the
      // length field holds 12 because it leaves out the header.
      uint8_t answer[32] = {0x01, 0x01, 0x00, 12};
      // Bytes 4 to 19 go back unchanged; the asker matches an answer to its request by them.
      std::memcpy(answer + 4, request + 4, 16);
      answer[20] = 0x00;
      // Attribute 0x0020 is XOR-MAPPED-ADDRESS and 0x0001 is MAPPED-ADDRESS. This must agree with
      // whether port and address were XORed above, or the asker reads a wrong address.
      answer[21] = cookie ? 0x20 : 0x01;
      // The value's length: a zero byte, the family (1 for IPv4), two bytes of port and four of
      // address.
      answer[23] = 8;
      answer[25] = 0x01;
      answer[26] = uint8_t(port >> 8);
      answer[27] = uint8_t(port);
      for (int i = 0; i < 4; ++i) answer[28 + i] = uint8_t(address >> (24 - 8 * i));
      sendto(Socket, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
  }
};

// A child program with its standard input and output on pipes.
struct Child {
  // Above zero only while there is a child to reap. It goes back to -1 after waitpid, so that a
  // later kill cannot hit another process given the same number.
  pid_t Pid = -1;
  int In = -1;   // its standard input
  int Out = -1;  // its standard output
  // All output read so far. Nothing is taken out of it, so searches run from the start and can
  // find a line that came earlier.
  std::string Said;

  // Returns nothing because the ASSERT macros need a void function; a caller learns of a failed
  // start from the recorded test failure or from Pid.
  void Start(const std::vector<std::string>& arguments) {
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    Pid = fork();
    if (Pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      // The child drops its copies of the parent's ends. If it kept the writing end of its own
      // input, it would not see end of file when the parent closes that pipe.
      close(in[1]);
      close(out[0]);
      // Holds pointers into `arguments`, which stays alive until execv replaces the process. The
      // closing null marks the end of the list.
      std::vector<char*> argv;
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached when execv fails. _exit skips the exit handlers and buffered output copied from
      // the test process, and 9 is not a status the peer program returns.
      _exit(9);
    }
    // With the parent's copies of the child's ends closed, reading reports end of file once the
    // child is gone.
    close(in[0]);
    close(out[1]);
    In = in[1];
    Out = out[0];
    // Lets Read take what is there and return, which the polling loops rely on to keep servicing
    // the path.
    fcntl(Out, F_SETFL, O_NONBLOCK);
  }

  // Stops when the pipe is empty, at end of file or on an error, without telling them apart; the
  // child's end is learned from ExitWithin.
  void Read() {
    char bytes[4096];
    ssize_t got;
    while (Out >= 0 && (got = read(Out, bytes, sizeof bytes)) > 0) Said.append(bytes, size_t(got));
  }

  // A pipe may take part of the bytes, so the rest is sent in further rounds. An error ends the
  // loop silently and shows up later as a peer that does not get ready.
  void Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t written = write(In, bytes.data() + done, bytes.size() - done);
      if (written <= 0) return;
      done += size_t(written);
    }
  }

  // Its exit status once it ends within the time; -1 (and it is killed) if it does not.
  int ExitWithin(int ms) {
    // Nothing to wait for: the child was not started or has been reaped already. The -2 keeps this
    // apart from a timeout.
    if (Pid <= 0) return -2;
    auto started = Clock::now();
    int status = 0;
    for (;;) {
      pid_t ended = waitpid(Pid, &status, WNOHANG);
      if (ended == Pid) break;
      if (ElapsedMs(started) > ms) {
        kill(Pid, SIGKILL);
        // SIGKILL cannot be ignored, so this wait ends soon, and it keeps a zombie from staying
        // behind.
        waitpid(Pid, &status, 0);
        Pid = -1;
        return -1;
      }
      // Output has to be drained during the wait: a child blocked on a full pipe would not get to
      // its exit.
      Read();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Pid = -1;
    // Death by a signal gives -1 too, so a crash is not mistaken for an exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs also when an assertion left the test early, so no child outlives its test.
  ~Child() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (In >= 0) close(In);
    if (Out >= 0) close(Out);
  }
};

// A coturn on 127.0.0.1 with one test user, long-term credentials, no TLS and a small range of
// relay ports, started from a configuration the test writes; it answers a STUN request before the
// test goes on.
class Relay {
 public:
  static constexpr const char* User = "kelvaro-test";
  static constexpr const char* Password = "relay-test-password";

  // False, when coturn is absent or does not answer, makes the relay tests skip instead of fail.
  bool Start() {
    if (std::string(KELVARO_TURNSERVER).empty()) return false;
    char folder[] = "/tmp/kelvaro-relay-XXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    Folder = folder;
    Port = FreeUdpPort();
    // Eight ports per process, chosen by process number so that test runs side by side seldom
    // meet. Process 12345 gives 345, so 42760 to 42767; the highest block ends at 55999.
    int relayBase = 40000 + int(getpid() % 2000) * 8;
    std::ofstream config(Folder + "/turnserver.conf");
    // Both peers sit on loopback, where coturn by default refuses to relay, so
    // allow-loopback-peers is needed for the link to pass.
    config << "listening-ip=127.0.0.1\nrelay-ip=127.0.0.1\nlistening-port=" << Port
           << "\nmin-port=" << relayBase << "\nmax-port=" << relayBase + 7
           << "\nlt-cred-mech\nuser=" << User << ":" << Password
           << "\nrealm=kelvaro.test\nfingerprint\nno-tls\nno-dtls\nno-tcp\nno-tcp-relay\nno-cli"
              "\nallow-loopback-peers\nno-multicast-peers\nno-software-attribute\nsimple-log"
              "\nlog-file=" << Folder << "/turn.log\npidfile=" << Folder << "/turn.pid\n";
    // Closed first, so that the whole configuration is on disk when coturn reads it.
    config.close();
    Server.Start({KELVARO_TURNSERVER, "-c", Folder + "/turnserver.conf", "--no-stdout-log"});
    return Answers();
  }

  ~Relay() {
    // coturn takes its time over a polite end: it is asked, then killed (Child's end).
    if (Server.Pid > 0) {
      kill(Server.Pid, SIGTERM);
      Server.ExitWithin(2000);
    }
    // After the server has ended, since its log and pid file are in this folder.
    if (!Folder.empty()) std::filesystem::remove_all(Folder);
  }

  int Port = 0;

 private:
  // A STUN binding request, resent every 100 ms for up to 5 s, until the relay answers.
  bool Answers() {
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(Port));
    // A bare binding request: type 1, no attributes, the magic cookie and an arbitrary transaction
    // number of 12 bytes.
    const uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42,
                                 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    bool answered = false;
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
      sendto(probe, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      pollfd readable{probe, POLLIN, 0};
      uint8_t answer[512];
      // The poll's 100 ms is also the pause between sends. A reply as long as a STUN header is
      // enough; its content is not looked at.
      answered = poll(&readable, 1, 100) == 1 && recv(probe, answer, sizeof answer, 0) >= 20;
    }
    close(probe);
    return answered;
  }

  std::string Folder;
  Child Server;
};

class PathTest : public ::testing::Test {
 protected:
  // Path and link belong to the process and not to the fixture, so one left open by a failed
  // assertion would make the next test's open fail.
  void TearDown() override {
    PathClose();
    NetClose();
  }

  // Opens this side's path and the peer's with the peer program's options, crosses the
  // descriptions and waits for both to be ready (or the time to be up).
  bool Connect(const PathServers& mine, bool hosting, std::vector<std::string> peerOptions,
               int withinMs = 20000) {
    // The peer gets the opposite role, since one side has to host and the other to join.
    std::vector<std::string> arguments = {KELVARO_PATH_PEER, hosting ? "join" : "host"};
    arguments.insert(arguments.end(), peerOptions.begin(), peerOptions.end());
    Peer.Start(arguments);
    if (PathOpen(mine, hosting ? 0 : 1) != 0) return false;
    auto started = Clock::now();
    // Each description crosses once: the peer expects a single one, and a second call to set the
    // remote one is refused.
    bool sent = false;
    bool given = false;
    while (ElapsedMs(started) < withinMs) {
      int state = PathPoll();
      if (state == PathFailed) {
        Why = PathWhy();
        return false;
      }
      // Compares with >= because the states are ordered and one poll may carry the path beyond
      // PathGathered.
      if (!sent && state >= PathGathered) {
        char text[PathDescriptionChars];
        int length = PathLocalDescription(text, PathDescriptionChars);
        if (length <= 0) return false;
        Mine.assign(text, size_t(length));
        // The framing the peer reads: the byte count, a newline, then exactly that many bytes.
        Peer.Write(std::to_string(length) + "\n" + Mine);
        sent = true;
      }
      Peer.Read();
      if (!given) {
        size_t at = Peer.Said.find("gathered ");
        size_t newline = at == std::string::npos ? at : Peer.Said.find('\n', at);
        if (newline != std::string::npos) {
          // For "gathered 120" at the start of the output, `at` is 0 and the newline is at 12, so
          // three characters from 9 on are read: 120.
          size_t length = std::stoul(Peer.Said.substr(at + 9, newline - at - 9));
          // The pipe may deliver the text in pieces. With the line above, the description is
          // complete once 133 bytes have arrived.
          if (Peer.Said.size() >= newline + 1 + length) {
            Theirs = Peer.Said.substr(newline + 1, length);
            if (PathSetRemoteDescription(Theirs.c_str()) <= 0) return false;
            given = true;
          }
        }
      }
      // Both sides have to be ready: this one may get there before the peer has said so.
      if (state == PathReady && Peer.Said.find("ready ") != std::string::npos) return true;
      Pause();
    }
    return false;
  }

  // Services path and link until `take` has what it waits for or the time is up.
  bool PollUntil(const std::function<bool(const NetEvent&, const uint8_t*)>& take, int withinMs) {
    auto started = Clock::now();
    while (ElapsedMs(started) < withinMs) {
      // A direct link has no path under it, as in the IPv6 test, so the path is polled only when
      // one is open.
      if (PathState() != PathOff) PathPoll();
      NetEvent event;
      uint8_t bytes[2048];
      // Takes the events that are waiting before it pauses. On success it returns at once and
      // leaves later events for the next call.
      while (NetPoll(&event, bytes, int(sizeof bytes)) == 1)
        if (take(event, bytes)) return true;
      NetFlush();
      Pause();
    }
    return false;
  }

  // Gives the peer's number, or -1 when the time runs out. Events before the connection are read
  // and dropped.
  int AwaitConnected(int withinMs) {
    int peer = -1;
    PollUntil(
        [&](const NetEvent& event, const uint8_t*) {
          if (event.Kind == NetConnected) peer = event.Peer;
          return peer >= 0;
        },
        withinMs);
    return peer;
  }

  // Sends `count` reliable and `count` unreliable datagrams and counts the echoes that come back
  // intact, each kind.
  void Exchange(int peer, int count, int* reliableBack, int* unreliableBack) {
    // Sets of datagram numbers, so an echo that arrives twice counts once.
    std::set<int> reliable;
    std::set<int> unreliable;
    for (int i = 0; i < count; ++i) {
      uint8_t word[40];
      for (int kind = 0; kind < 2; ++kind) {
        // The first byte tells the peer which way to send the echo, so each kind is tested in both
        // directions.
        word[0] = kind == 0 ? 'r' : 'u';
        // A pattern of its own for each number and kind, modulo 256. For number 2, byte 1 is 62 +
        // 7 = 69 in the reliable datagram and 70 in the unreliable one.
        for (int j = 1; j < int(sizeof word); ++j) word[j] = uint8_t(i * 31 + j * 7 + kind);
        ASSERT_EQ(NetSend(peer, word, int(sizeof word), kind == 0), 0);
      }
    }
    NetFlush();
    PollUntil(
        [&](const NetEvent& event, const uint8_t* bytes) {
          if (event.Kind != NetReceived || event.Size != 40) return false;
          int kind = bytes[0] == 'r' ? 0 : 1;
          for (int i = 0; i < count; ++i) {
            bool same = true;
            // Unreliable echoes may be lost or change order, so the content is compared with each
            // number instead of the next one expected. A damaged echo matches none and is not
            // counted.
            for (int j = 1; j < 40 && same; ++j) same = bytes[j] == uint8_t(i * 31 + j * 7 + kind);
            if (same) (kind == 0 ? reliable : unreliable).insert(i);
          }
          // Ends the wait early when everything is back. After a loss the full 5 s pass, and the
          // counts below hold what did arrive.
          return int(reliable.size()) == count && int(unreliable.size()) == count;
        },
        5000);
    *reliableBack = int(reliable.size());
    *unreliableBack = int(unreliable.size());
  }

  // The link carries 20 reliable datagrams both ways intact, and the unreliable ones but for a
  // rare loss.
  void ExpectEchoes(int peer) {
    int reliable = 0;
    int unreliable = 0;
    Exchange(peer, 20, &reliable, &unreliable);
    EXPECT_EQ(reliable, 20);
    EXPECT_GE(unreliable, 18) << "loopback loses almost nothing";
  }

  Child Peer;
  std::string Mine;
  std::string Theirs;
  std::string Why;
};

// Both roles on this side: the host that did not control the path, and the joiner that did.
class PathRoles : public PathTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PathRoles, AHostPairOnLoopbackCarriesTheLinkBothWays) {
  bool hosting = GetParam();
  PathServers none;
  none.UseMappedPort = 0;
  ASSERT_TRUE(Connect(none, hosting, {})) << Why << "\npeer said: " << Peer.Said;
  // The spaces on both sides make the address match as a whole field, not as part of a longer one.
  EXPECT_NE(Mine.find(" 127.0.0.1 "), std::string::npos) << Mine;
  if (HasIpv6Loopback()) {
    EXPECT_NE(Mine.find(" ::1 "), std::string::npos) << Mine;
  }

  PathRoute route;
  ASSERT_EQ(PathChosenRoute(&route), 0);
  EXPECT_EQ(route.LocalKind, CandidateHost);
  EXPECT_EQ(route.RemoteKind, CandidateHost);
  EXPECT_EQ(route.Relayed, 0);
  EXPECT_NE(route.Remote[0], '\0');

  // The link takes the same role as the path: Connect opened it as host or joiner from the same
  // flag.
  ASSERT_EQ(hosting ? NetHostOnPath() : NetJoinOnPath(), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(NetHostOnPath(), -1) << "one link at a time";
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("already open"), std::string::npos) << said;
  int peer = AwaitConnected(10000);
  ASSERT_EQ(peer, 0);

  ExpectEchoes(peer);
  int roundTrip = NetRoundTripMs(peer);
  EXPECT_GE(roundTrip, 0);
  EXPECT_LT(roundTrip, 1000);
  char address[NetAddressChars];
  ASSERT_EQ(NetPeerAddress(peer, address), 0);
  EXPECT_STREQ(address, route.Remote) << "the peer's end of the chosen pair";
  // 40 datagrams of 40 bytes are 1600 bytes, which is 20 * 80, and the link's own headers bring
  // the count above that.
  EXPECT_GT(NetBytesSent(), 20 * 80);
  // Half the bound for sending, since only the 20 reliable echoes are certain to come back.
  EXPECT_GT(NetBytesReceived(), 20 * 40);

  if (hosting) {
    // The link closes alone; the path stays for another link.
    EXPECT_EQ(NetClose(), 0);
    // With null arguments the call serves just to show, by its -1, that no link is open.
    EXPECT_EQ(NetPoll(nullptr, nullptr, 0), -1);
    EXPECT_EQ(PathPoll(), PathReady);
  }
  PathClose();
  EXPECT_EQ(PathState(), PathOff);
  EXPECT_EQ(NetPoll(nullptr, nullptr, 0), -1) << "closing the path closes its link";
  // Status 0 means that the peer had connected and then saw the disconnect, not that it ran out of
  // time.
  EXPECT_EQ(Peer.ExitWithin(20000), 0) << Peer.Said;
}

// The parameter is the `hosting` flag; the name function puts the role in the test's name in place
// of an index.
INSTANTIATE_TEST_SUITE_P(BothRoles, PathRoles, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Hosting" : "Joining"; });

TEST_F(PathTest, ARelayOnlyPathIsRelayedAndCarriesTheLink) {
  Relay relay;
  if (!relay.Start()) GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
  std::string at = "127.0.0.1:" + std::to_string(relay.Port);
  PathServers servers;
  servers.UseMappedPort = 0;
  std::snprintf(servers.TurnHost, PathServerChars, "127.0.0.1");
  servers.TurnPort = relay.Port;
  std::snprintf(servers.TurnUser, PathSecretChars, "%s", Relay::User);
  std::snprintf(servers.TurnPassword, PathSecretChars, "%s", Relay::Password);
  // Set on this side alone. The peer may still offer its own addresses, which is why the checks
  // below look at the local kind and not the remote one.
  servers.RelayOnly = 1;
  ASSERT_TRUE(Connect(servers, true,
                      {"turn=" + at, std::string("user=") + Relay::User,
                       std::string("password=") + Relay::Password}))
      << Why << "\npeer said: " << Peer.Said;
  EXPECT_EQ(Mine.find("typ host"), std::string::npos)
      << "relay only offers no own address\n" << Mine;
  EXPECT_NE(Mine.find("typ relay"), std::string::npos) << Mine;
  PathRoute route;
  ASSERT_EQ(PathChosenRoute(&route), 0);
  EXPECT_EQ(route.LocalKind, CandidateRelayed);
  EXPECT_EQ(route.Relayed, 1);

  ASSERT_EQ(NetHostOnPath(), 0);
  int peer = AwaitConnected(10000);
  ASSERT_EQ(peer, 0);
  ExpectEchoes(peer);
  PathClose();
  EXPECT_EQ(Peer.ExitWithin(20000), 0) << Peer.Said;
}

TEST_F(PathTest, AWrongRelayPasswordGivesNoRelayedAddressAndOneLine) {
  Relay relay;
  if (!relay.Start()) GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
  // The two modes end differently after the same refusal: with the relay required nothing is left
  // to offer and the path fails, otherwise the host addresses are enough to go on.
  for (int relayOnly = 0; relayOnly < 2; ++relayOnly) {
    SCOPED_TRACE(relayOnly ? "relay only" : "every way");
    PathServers servers;
    servers.UseMappedPort = 0;
    std::snprintf(servers.TurnHost, PathServerChars, "127.0.0.1");
    servers.TurnPort = relay.Port;
    std::snprintf(servers.TurnUser, PathSecretChars, "%s", Relay::User);
    std::snprintf(servers.TurnPassword, PathSecretChars, "not-the-password");
    servers.RelayOnly = relayOnly;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(PathOpen(servers, 1), 0);
    auto started = Clock::now();
    while (PathPoll() == PathGathering && ElapsedMs(started) < 10000) Pause();
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(ElapsedMs(started), 8000) << "gathering ends in its bound (3 s)";
    // Counting newlines shows that the refusal is reported once and not again for each attempt.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("gave no relayed address"), std::string::npos) << said;
    EXPECT_EQ(said.find("not-the-password"), std::string::npos) << "a password is never printed";
    char text[PathDescriptionChars];
    if (relayOnly) {
      EXPECT_EQ(PathState(), PathFailed);
      EXPECT_NE(std::string(PathWhy()).find("relay"), std::string::npos) << PathWhy();
    } else {
      ASSERT_EQ(PathState(), PathGathered);
      ASSERT_GT(PathLocalDescription(text, PathDescriptionChars), 0);
      EXPECT_EQ(std::string(text).find("typ relay"), std::string::npos) << text;
      EXPECT_NE(std::string(text).find("typ host"), std::string::npos) << text;
    }
    // Needed inside the loop: a second open is refused while a path exists.
    PathClose();
  }
}

TEST_F(PathTest, ServersThatNeverAnswerStillLetGatheringEnd) {
  SilentSocket stun;
  SilentSocket turn;
  struct Case {
    const char* What;
    const char* StunHost;
    int StunPort;
    const char* TurnHost;
    int TurnPort;
    const char* Says;  // the line on standard error, or "" for none
  };
  // The silent TURN server is expected to be reported, the silent STUN server alone is not. The
  // last name ends in .invalid, a domain reserved so that it never resolves.
  const Case cases[] = {
      {"silent STUN and TURN servers", "127.0.0.1", stun.Port, "127.0.0.1", turn.Port,
       "gave no relayed address"},
      {"a silent STUN server alone", "127.0.0.1", stun.Port, "", 0, ""},
      {"server names that are not found", "no-such-host.invalid", 3478, "", 0, "was not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    PathServers servers;
    servers.UseMappedPort = 0;
    std::snprintf(servers.StunHost, PathServerChars, "%s", c.StunHost);
    servers.StunPort = c.StunPort;
    std::snprintf(servers.TurnHost, PathServerChars, "%s", c.TurnHost);
    servers.TurnPort = c.TurnPort;
    std::snprintf(servers.TurnUser, PathSecretChars, "user");
    std::snprintf(servers.TurnPassword, PathSecretChars, "password");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(PathOpen(servers, 0), 0);
    auto started = Clock::now();
    while (PathPoll() == PathGathering && ElapsedMs(started) < 15000) Pause();
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(PathState(), PathGathered);
    EXPECT_LT(ElapsedMs(started), 8000) << "the servers' silence costs a bounded time";
    if (c.Says[0] != '\0') {
      EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    char text[PathDescriptionChars];
    // The machine's own addresses need no server, so there is still something to describe.
    EXPECT_GT(PathLocalDescription(text, PathDescriptionChars), 0);
    PathClose();
  }
}

TEST_F(PathTest, GatheringEndsOnceTheServerAnsweredThoughOtherSocketsAreStillAsking) {
  std::string other = OtherIpv4Address();
  if (other.empty()) GTEST_SKIP() << "this machine has no IPv4 address but loopback";
  OneSocketStun stun(other);
  ASSERT_GT(stun.Port, 0);
  PathServers servers;
  servers.UseMappedPort = 0;
  std::snprintf(servers.StunHost, PathServerChars, "%s", other.c_str());
  servers.StunPort = stun.Port;
  ASSERT_EQ(PathOpen(servers, 1), 0);
  auto started = Clock::now();
  // One thread plays both sides: without Service in this loop the server would answer nothing
  // while the path gathers.
  while (PathPoll() == PathGathering && ElapsedMs(started) < 10000) {
    stun.Service();
    Pause();
  }
  // Takes in requests that arrived after the loop's last call, so the count below is complete.
  stun.Service();
  ASSERT_EQ(PathState(), PathGathered);
  char text[PathDescriptionChars];
  ASSERT_GT(PathLocalDescription(text, PathDescriptionChars), 0);
  EXPECT_NE(std::string(text).find(std::string(OneSocketStun::MappedAddress) + " "),
            std::string::npos) << text;
  // raddr names the local address behind the mapped one, which ties the answer to the socket on
  // the machine's other address.
  EXPECT_NE(std::string(text).find("typ srflx raddr " + other), std::string::npos) << text;
  // Kept before the loop below polls on, because later resends would raise the count.
  int askedBeforeTheDescription = stun.MostUnansweredFromOneSocket();
  // The agent resends a request 0.5 s, 1.5 s and 3.5 s after the first, and gives it up later
  // still: a third send came while the description waited for it.
  EXPECT_LT(askedBeforeTheDescription, 3)
      << "the description waited for a request no server answers";
  started = Clock::now();
  // The loopback socket's first request may come after gathering has ended. Waiting for one shows
  // that the low count above was not due to a socket that never asks.
  while (stun.MostUnansweredFromOneSocket() == 0 && ElapsedMs(started) < 10000) {
    PathPoll();
    stun.Service();
    Pause();
  }
  EXPECT_GE(stun.MostUnansweredFromOneSocket(), 1) << "the loopback socket asks the server too";
  PathClose();
}

// A description of our own making, to a socket on this machine that never answers.
std::string SilentPeerDescription(int port) {
  // ICE asks for at least 4 characters of username and 22 of password, and these have just that.
  // The priority is the usual one for a host address: 126 * 2^24 + 65535 * 2^8 + 255.
  return "kelvaro-path 1\nice-ufrag:abcd\nice-pwd:abcdefghijklmnopqrstuv\n"
         "a=candidate:1 1 UDP 2130706431 127.0.0.1 " + std::to_string(port) + " typ host\n";
}

TEST_F(PathTest, DescriptionsItCannotReadAreRefused) {
  PathServers none;
  none.UseMappedPort = 0;
  // One path serves all the refusals, so a case that changed it would spoil the good description
  // given after them.
  ASSERT_EQ(PathOpen(none, 1), 0);
  const std::string good = SilentPeerDescription(9);
  const std::string header = "kelvaro-path 1\n";
  const std::string credentials = "ice-ufrag:abcd\nice-pwd:abcdefghijklmnopqrstuv\n";
  const std::string candidate = "a=candidate:1 1 UDP 2130706431 127.0.0.1 9 typ host\n";
  struct Case {
    const char* What;
    std::string Text;
  };
  // Most rows start from the parts of the good description and change one thing, so that a refusal
  // points to that one rule.
  const Case cases[] = {
      {"nothing", ""},
      {"junk", "hello there\x01\x02"},
      {"another version", "kelvaro-path 2\n" + credentials + candidate},
      {"no header", credentials + candidate},
      {"no credentials", header + candidate},
      {"no password", header + "ice-ufrag:abcd\n" + candidate},
      {"a password too short", header + "ice-ufrag:abcd\nice-pwd:short\n" + candidate},
      {"a username twice", header + "ice-ufrag:abcd\n" + credentials + candidate},
      {"no candidate", header + credentials},
      {"a candidate that is not one", header + credentials + "a=candidate:nonsense\n"},
      {"a candidate of another component",
       header + credentials + "a=candidate:1 2 UDP 2130706431 127.0.0.1 9 typ host\n"},
      {"a TCP candidate",
       header + credentials +
           "a=candidate:1 1 TCP 2130706431 127.0.0.1 9 typ host tcptype active\n"},
      {"an unknown line", good + "something else\n"},
      {"a control character", good + "\t\n"},
      {"a bad mapped line", good + "mapped 127.0.0.1 99999\n"},
      {"text past the bound", good + std::string(PathDescriptionChars, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(PathSetRemoteDescription(c.Text.c_str()), -1);
  }
  EXPECT_EQ(PathSetRemoteDescription(nullptr), -1);
  EXPECT_EQ(PathSetRemoteDescription(good.c_str()), 1) << "the refusals left the path as it was";
  EXPECT_EQ(PathSetRemoteDescription(good.c_str()), -1) << "a description is given once";
  PathClose();
  EXPECT_EQ(PathSetRemoteDescription(good.c_str()), -1) << "no path";

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(NetHostOnPath(), -1);
  EXPECT_EQ(NetJoinOnPath(), -1);
  std::string said = ::testing::internal::GetCapturedStderr();
  // Two calls, one line each.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_NE(said.find("no path is ready"), std::string::npos) << said;
  EXPECT_EQ(NetPoll(nullptr, nullptr, 0), -1);
}

TEST_F(PathTest, OpeningRefusesWithOneLine) {
  struct Case {
    const char* What;
    // Changes a fresh PathServers, so each row differs from the defaults in just what it sets.
    std::function<void(PathServers&)> Set;
    const char* Says;
  };
  const Case cases[] = {
      {"relay only without a relay", [](PathServers& s) { s.RelayOnly = 1; }, "no relay is set"},
      {"a STUN port out of range",
       [](PathServers& s) {
         std::snprintf(s.StunHost, PathServerChars, "127.0.0.1");
         // One below the lowest valid port.
         s.StunPort = 0;
       },
       "out of 1 to 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    PathServers servers;
    c.Set(servers);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PathOpen(servers, 0), -1);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    // Also what lets the next case begin: an open path would be refused for being open and not for
    // its settings.
    EXPECT_EQ(PathPoll(), -1) << "no path is left open";
  }
  PathServers none;
  none.UseMappedPort = 0;
  ASSERT_EQ(PathOpen(none, 0), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(PathOpen(none, 1), -1);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("already open"), std::string::npos) << said;
  // Nothing has polled since the first open, so the path is expected to be still in its gathering
  // state.
  EXPECT_EQ(PathState(), PathGathering) << "the open path is left as it was";
}

TEST_F(PathTest, APeerThatNeverAnswersFailsThePathInBoundedTime) {
  SilentSocket silent;
  PathServers none;
  none.UseMappedPort = 0;
  ASSERT_EQ(PathOpen(none, 1), 0);
  // The socket is bound, so the checks sent to it vanish without an ICMP error and the path has to
  // give up by its own clock.
  ASSERT_EQ(PathSetRemoteDescription(SilentPeerDescription(silent.Port).c_str()), 1);
  auto started = Clock::now();
  while (PathPoll() != PathFailed && ElapsedMs(started) < 25000) Pause();
  EXPECT_EQ(PathState(), PathFailed);
  // The loop allows 25 s and the bound is 20 s, so a path that fails late shows up here as too
  // slow.
  EXPECT_LE(ElapsedMs(started), 20000);
  EXPECT_NE(std::string(PathWhy()), "");
  PathRoute route;
  EXPECT_EQ(PathChosenRoute(&route), -1);
  char text[PathDescriptionChars];
  EXPECT_GT(PathLocalDescription(text, PathDescriptionChars), 0)
      << "what was gathered stays readable";
}

TEST_F(PathTest, ADirectJoinOverIpv6ReachesAHost) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  int port = -1;
  // The port found may be taken before NetHost binds it, so up to five are tried. The messages of
  // failed tries are captured to keep them out of the test's output.
  for (int attempt = 0; attempt < 5 && port < 0; ++attempt) {
    int probe = FreeUdpPort();
    ::testing::internal::CaptureStderr();
    if (NetHost(probe) == 0) port = probe;
    ::testing::internal::GetCapturedStderr();
  }
  ASSERT_GT(port, 0);
  Peer.Start({KELVARO_PATH_PEER, "join6", std::to_string(port)});
  int peer = AwaitConnected(10000);
  ASSERT_EQ(peer, 0) << Peer.Said;
  char address[NetAddressChars];
  ASSERT_EQ(NetPeerAddress(peer, address), 0);
  // rfind from position 0 tests for a prefix; the port after it is the joiner's own and differs
  // from run to run.
  EXPECT_EQ(std::string(address).rfind("[::1]:", 0), 0u) << address;
  ExpectEchoes(peer);
  EXPECT_GE(NetRoundTripMs(peer), 0);
  // Closing is what ends the peer: its echo loop runs until it sees the disconnect, then exits
  // with 0.
  EXPECT_EQ(NetClose(), 0);
  EXPECT_EQ(Peer.ExitWithin(20000), 0) << "the joiner saw the host close";
}
}  // namespace
