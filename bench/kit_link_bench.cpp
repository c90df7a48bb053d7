// The link's cost per datagram through the kit's loopback shim: the round trip of one small
// unreliable datagram to an echoing joiner over ENet's own IPv4 socket, and the same over IPv6,
// where both ends carry every datagram through a shim. Half the difference is what the shims add
// to one datagram on its way (one shim on each side), against the relay's 2 ms budget per packet.
// Run: build/bench/kit_link_bench (the joiner is this program again, started with a role).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/net.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int DatagramSize = 64;
constexpr int RoundTrips = 20000;
char Self[4096];

double SecondsSince(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The joiner: echoes every datagram at once, without sleeping, until the host goes (or 120 s).
int Echo(const char* address, int port) {
  if (NetJoin(address, port) != 0) return 2;
  static uint8_t bytes[2048];
  NetEvent event;
  auto started = Clock::now();
  while (SecondsSince(started) < 120) {
    while (NetPoll(&event, bytes, int(sizeof bytes)) == 1) {
      if (event.Kind == NetDisconnected) {
        NetClose();
        return 0;
      }
      if (event.Kind == NetReceived) NetSend(event.Peer, bytes, event.Size, 0);
    }
    NetFlush();
  }
  return 3;
}

// Hosts on the first free port of a few that this process's id picks, so that runs side by side
// do not meet; -1 when none was free.
int HostSomewhere() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int port = 40000 + int((getpid() * 7 + attempt * 131) % 20000);
    if (NetHost(port) == 0) return port;
  }
  return -1;
}

void RoundTrip(benchmark::State& state, const char* joinAt) {
  int port = HostSomewhere();
  if (port <= 0) {
    state.SkipWithError("no port to host on");
    return;
  }
  pid_t joiner = fork();
  if (joiner == 0) {
    std::string portText = std::to_string(port);
    execl(Self, Self, "--echo", joinAt, portText.c_str(), static_cast<char*>(nullptr));
    _exit(9);
  }
  static uint8_t bytes[2048];
  NetEvent event;
  int peer = -1;
  auto started = Clock::now();
  while (peer < 0 && SecondsSince(started) < 10) {
    while (NetPoll(&event, bytes, int(sizeof bytes)) == 1)
      if (event.Kind == NetConnected) peer = event.Peer;
  }
  if (peer < 0) {
    state.SkipWithError("the joiner did not connect");
  } else {
    uint8_t datagram[DatagramSize] = {'b'};
    int lost = 0;
    for (auto _ : state) {
      auto sent = Clock::now();
      NetSend(peer, datagram, DatagramSize, 0);
      NetFlush();
      bool back = false;
      while (!back && SecondsSince(sent) < 0.5) {
        while (NetPoll(&event, bytes, int(sizeof bytes)) == 1)
          if (event.Kind == NetReceived) back = true;
      }
      if (!back) ++lost;
      state.SetIterationTime(SecondsSince(sent));
    }
    state.counters["lost"] = lost;
  }
  NetClose();
  int status = 0;
  for (int i = 0; i < 300 && waitpid(joiner, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(joiner, &status, WNOHANG) == 0) {
    kill(joiner, SIGKILL);
    waitpid(joiner, &status, 0);
  }
}

void BM_RoundTripIpv4Direct(benchmark::State& state) { RoundTrip(state, "127.0.0.1"); }
void BM_RoundTripIpv6ThroughShims(benchmark::State& state) { RoundTrip(state, "::1"); }
BENCHMARK(BM_RoundTripIpv4Direct)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->Iterations(RoundTrips);
BENCHMARK(BM_RoundTripIpv6ThroughShims)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->Iterations(RoundTrips);
}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--echo") == 0) return Echo(argv[2], std::atoi(argv[3]));
  ssize_t length = readlink("/proc/self/exe", Self, sizeof Self - 1);
  if (length <= 0) return 2;
  Self[length] = '\0';
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nWhat the shims add to one datagram on its way: half the difference of the two "
              "round trips (target: far under the relay's 2 ms a packet).\n");
  return 0;
}
