// The SDL backend's online link over ENet: one host or one joiner, its peers, its traffic totals.
#include "kit/net.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr int ReliableChannel = 0;
constexpr int UnreliableChannel = 1;
constexpr int ChannelCount = 2;
// The session ends a match after 5 s of silence itself; the library's own limit stays above it
// so that a short stall (a few seconds) never drops the connection underneath the session.
constexpr enet_uint32 TimeoutMinimumMs = 10000;
constexpr enet_uint32 TimeoutMaximumMs = 15000;

struct LinkState {
  ENetHost* Host = nullptr;
  bool LibraryStarted = false;
  bool ServiceFailureShown = false;  // one line per link, not one per frame
  int64_t BytesSent = 0;
  int64_t BytesReceived = 0;
};
LinkState Link;

bool StartLibrary() {
  if (!Link.LibraryStarted && enet_initialize() == 0) Link.LibraryStarted = true;
  return Link.LibraryStarted;
}

void EndLibrary() {
  if (Link.LibraryStarted && Link.Host == nullptr) {
    enet_deinitialize();
    Link.LibraryStarted = false;
  }
}

// The host's counters are 32 bits and only ever grow: they are moved into ours after every
// service, so a long match cannot wrap them.
void TakeTraffic() {
  Link.BytesSent += Link.Host->totalSentData;
  Link.BytesReceived += Link.Host->totalReceivedData;
  Link.Host->totalSentData = 0;
  Link.Host->totalReceivedData = 0;
}

ENetPeer* PeerOf(int peer) {
  if (Link.Host == nullptr || peer < 0 || size_t(peer) >= Link.Host->peerCount) return nullptr;
  return &Link.Host->peers[peer];
}

bool PortInRange(int port) { return port >= 1 && port <= 65535; }

void Opened(ENetHost* host) {
  Link.Host = host;
  Link.ServiceFailureShown = false;
  Link.BytesSent = 0;
  Link.BytesReceived = 0;
}

void WriteAddress(uint32_t networkOrderHost, int port, char (&text)[NetAddressChars]) {
  unsigned char b[4];
  std::memcpy(b, &networkOrderHost, 4);
  if (port >= 0)
    std::snprintf(text, NetAddressChars, "%u.%u.%u.%u:%d", b[0], b[1], b[2], b[3], port);
  else
    std::snprintf(text, NetAddressChars, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}
}  // namespace

int NetHost(int port) {
  if (Link.Host != nullptr) {
    std::fprintf(stderr, "kelvaro: cannot host: a link is already open\n");
    return -1;
  }
  if (!PortInRange(port)) {
    std::fprintf(stderr, "kelvaro: cannot host on port %d: ports run from 1 to 65535\n", port);
    return -1;
  }
  if (!StartLibrary()) {
    std::fprintf(stderr, "kelvaro: cannot host: the network library did not start\n");
    return -1;
  }
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = enet_uint16(port);
  errno = 0;
  ENetHost* host = enet_host_create(&address, NetPeersMost, ChannelCount, 0, 0);
  if (host == nullptr) {
    int reason = errno;
    if (reason == EADDRINUSE)
      std::fprintf(stderr, "kelvaro: cannot host on port %d: the port is in use\n", port);
    else
      std::fprintf(stderr, "kelvaro: cannot host on port %d: %s\n", port,
                   reason != 0 ? std::strerror(reason) : "the network library failed");
    EndLibrary();
    return -1;
  }
  Opened(host);
  return 0;
}

int NetJoin(const char* address, int port) {
  if (Link.Host != nullptr) {
    std::fprintf(stderr, "kelvaro: cannot join: a link is already open\n");
    return -1;
  }
  if (address == nullptr || address[0] == '\0') {
    std::fprintf(stderr, "kelvaro: cannot join: no address given\n");
    return -1;
  }
  const char* firstColon = std::strchr(address, ':');
  if (address[0] == '[' || (firstColon != nullptr && std::strchr(firstColon + 1, ':') != nullptr)) {
    std::fprintf(stderr, "kelvaro: cannot join %s: this build speaks IPv4 only\n", address);
    return -1;
  }
  if (!PortInRange(port)) {
    std::fprintf(stderr, "kelvaro: cannot join on port %d: ports run from 1 to 65535\n", port);
    return -1;
  }
  if (!StartLibrary()) {
    std::fprintf(stderr, "kelvaro: cannot join: the network library did not start\n");
    return -1;
  }
  ENetAddress target{};
  if (enet_address_set_host(&target, address) != 0) {
    std::fprintf(stderr, "kelvaro: cannot join %s: no IPv4 address found for that name\n", address);
    EndLibrary();
    return -1;
  }
  target.port = enet_uint16(port);
  ENetHost* host = enet_host_create(nullptr, 1, ChannelCount, 0, 0);
  ENetPeer* peer = host != nullptr ? enet_host_connect(host, &target, ChannelCount, 0) : nullptr;
  if (peer == nullptr) {
    std::fprintf(stderr, "kelvaro: cannot join %s: the network library failed\n", address);
    if (host != nullptr) enet_host_destroy(host);
    EndLibrary();
    return -1;
  }
  // The connect attempt itself runs under the same limits as the connection.
  enet_peer_timeout(peer, 0, TimeoutMinimumMs, TimeoutMaximumMs);
  Opened(host);
  return 0;
}

int NetPoll(NetEvent* event, uint8_t* bytes, int capacity) {
  if (Link.Host == nullptr) return -1;
  if (bytes == nullptr || capacity < 0) capacity = 0;
  NetEvent found;
  for (;;) {
    ENetEvent happened{};
    int serviced = enet_host_service(Link.Host, &happened, 0);
    TakeTraffic();
    if (serviced < 0) {
      // A socket error is usually passing (a network that went away for a moment); the session's
      // silence timer ends the match if it is not.
      if (!Link.ServiceFailureShown)
        std::fprintf(stderr, "kelvaro: the network link failed to send or receive: %s\n",
                     std::strerror(errno));
      Link.ServiceFailureShown = true;
      return 0;
    }
    if (serviced == 0) return 0;
    found.Peer = int(happened.peer - Link.Host->peers);
    found.Size = 0;
    if (happened.type == ENET_EVENT_TYPE_CONNECT) {
      enet_peer_timeout(happened.peer, 0, TimeoutMinimumMs, TimeoutMaximumMs);
      found.Kind = NetConnected;
      break;
    }
    if (happened.type == ENET_EVENT_TYPE_DISCONNECT) {
      found.Kind = NetDisconnected;
      break;
    }
    if (happened.type == ENET_EVENT_TYPE_RECEIVE) {
      ENetPacket* packet = happened.packet;
      bool fits = packet->dataLength <= size_t(capacity);
      if (fits) {
        found.Kind = NetReceived;
        found.Size = int(packet->dataLength);
        if (found.Size > 0) std::memcpy(bytes, packet->data, packet->dataLength);
      }
      enet_packet_destroy(packet);
      // Too long for the room given: dropped unread, and the next event is looked for.
      if (fits) break;
    }
  }
  if (event != nullptr) *event = found;
  return 1;
}

int NetSend(int peer, const uint8_t* bytes, int size, int reliable) {
  ENetPeer* to = PeerOf(peer);
  if (to == nullptr || to->state != ENET_PEER_STATE_CONNECTED || bytes == nullptr || size <= 0)
    return -1;
  ENetPacket* packet = enet_packet_create(
      bytes, size_t(size), reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
  if (packet == nullptr) return -1;
  if (enet_peer_send(to, reliable ? ReliableChannel : UnreliableChannel, packet) != 0) {
    // Refused packets stay ours to free.
    enet_packet_destroy(packet);
    return -1;
  }
  return 0;
}

int NetFlush() {
  if (Link.Host == nullptr) return -1;
  enet_host_flush(Link.Host);
  TakeTraffic();
  return 0;
}

int NetDropPeer(int peer) {
  ENetPeer* to = PeerOf(peer);
  if (to == nullptr || to->state == ENET_PEER_STATE_DISCONNECTED ||
      to->state == ENET_PEER_STATE_ZOMBIE)
    return -1;
  enet_peer_disconnect_later(to, 0);
  return 0;
}

int NetClose() {
  if (Link.Host == nullptr) return 0;
  // Disconnecting at once throws the peer's queues away, so what is queued leaves first.
  enet_host_flush(Link.Host);
  for (size_t i = 0; i < Link.Host->peerCount; ++i) {
    ENetPeer* peer = &Link.Host->peers[i];
    if (peer->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_now(peer, 0);
  }
  TakeTraffic();
  enet_host_destroy(Link.Host);
  Link.Host = nullptr;
  EndLibrary();
  return 0;
}

int NetPeerAddress(int peer, char (&text)[NetAddressChars]) {
  text[0] = '\0';
  ENetPeer* of = PeerOf(peer);
  if (of == nullptr || of->state != ENET_PEER_STATE_CONNECTED) return -1;
  WriteAddress(of->address.host, of->address.port, text);
  return 0;
}

int NetRoundTripMs(int peer) {
  const ENetPeer* of = PeerOf(peer);
  if (of == nullptr || of->state != ENET_PEER_STATE_CONNECTED) return -1;
  return int(of->roundTripTime);
}

int NetLocalAddresses(char (*texts)[NetAddressChars], int most) {
  if (texts == nullptr || most <= 0) return 0;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return 0;
  int count = 0;
  for (ifaddrs* at = interfaces; at != nullptr && count < most; at = at->ifa_next) {
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET) continue;
    if ((at->ifa_flags & IFF_UP) == 0 || (at->ifa_flags & IFF_LOOPBACK) != 0) continue;
    sockaddr_in address{};
    std::memcpy(&address, at->ifa_addr, sizeof address);
    WriteAddress(address.sin_addr.s_addr, -1, texts[count]);
    ++count;
  }
  freeifaddrs(interfaces);
  return count;
}

int64_t NetBytesSent() { return Link.BytesSent; }

int64_t NetBytesReceived() { return Link.BytesReceived; }
