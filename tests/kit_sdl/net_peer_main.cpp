// A joiner on the kit's real link, started by the link tests: it joins 127.0.0.1 at the port given,
// plays its part, echoes back as reliable every datagram it receives, and ends when the other side
// disconnects it; the nap datagram makes it stop servicing the link for a while before it echoes.
// Exit status: 0 it saw its disconnection (or left as asked), 2 the join failed, 3 no connection
// within 5 s, 4 no disconnection within 20 s.
//   kit_sdl_net_peer <port> talk   sends a greeting, 100 unreliable datagrams, one too long for the
//                                  host's room and a closing one, all on one flush
//   kit_sdl_net_peer <port> wait   only echoes
//   kit_sdl_net_peer <port> leave  closes its own side 0.3 s after it is connected
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kit/net.h"
#include "tests/kit_sdl/net_script.h"

namespace {
int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Talk(int peer) {
  NetSend(peer, NetScriptGreeting, int(sizeof NetScriptGreeting), 1);
  for (int i = 0; i < NetScriptUnreliableCount; ++i) {
    uint8_t datagram[NetScriptUnreliableSize];
    NetScriptUnreliable(i, datagram);
    NetSend(peer, datagram, NetScriptUnreliableSize, 0);
  }
  static uint8_t tooLong[NetScriptTooLongSize];
  std::memset(tooLong, 0x5a, sizeof tooLong);
  NetSend(peer, tooLong, NetScriptTooLongSize, 1);
  NetSend(peer, NetScriptClosing, int(sizeof NetScriptClosing), 1);
  NetFlush();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int port = std::atoi(argv[1]);
  const char* mode = argv[2];
  if (NetJoin("127.0.0.1", port) != 0) return 2;
  static uint8_t bytes[NetScriptRoom];
  NetEvent event;
  bool connected = false;
  int64_t start = NowMs();
  int64_t leaveAt = -1;
  for (;;) {
    int64_t now = NowMs();
    int status = -1;
    if (!connected && now > start + 5000) status = 3;
    if (now > start + 20000) status = 4;
    if (leaveAt >= 0 && now >= leaveAt) status = 0;
    // Every event goes through this one loop, so that a disconnection right after the connection
    // is never taken for something else.
    while (status < 0 && NetPoll(&event, bytes, NetScriptRoom) == 1) {
      if (event.Kind == NetConnected) {
        connected = true;
        if (std::strcmp(mode, "talk") == 0) Talk(event.Peer);
        // Stays a moment, so that the host has seen the connection before it sees it end.
        if (std::strcmp(mode, "leave") == 0) leaveAt = NowMs() + 300;
      } else if (event.Kind == NetDisconnected) {
        status = connected ? 0 : 3;
      } else if (event.Kind == NetReceived) {
        if (event.Size == int(sizeof NetScriptNap) &&
            std::memcmp(bytes, NetScriptNap, sizeof NetScriptNap) == 0) {
          for (int64_t until = NowMs() + NetScriptNapMs; NowMs() < until;) usleep(10000);
        }
        NetSend(event.Peer, bytes, event.Size, 1);
      }
    }
    if (status >= 0) {
      NetClose();
      return status;
    }
    NetFlush();
    usleep(2000);
  }
}
