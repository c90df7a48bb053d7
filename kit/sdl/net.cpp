// The SDL backend's online link over ENet: one host or one joiner, its peers, its traffic totals;
// over IPv4 by ENet's own socket, and over IPv6 or a path (kit/path.h) through loopback shims.
#include "kit/net.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/sdl/path_carrier.h"

namespace {
constexpr int ReliableChannel = 0;
constexpr int UnreliableChannel = 1;
constexpr int ChannelCount = 2;
// The session ends a match after 5 s of silence itself; the library's own limit stays above it
// so that a short stall (a few seconds) never drops the connection underneath the session.
constexpr enet_uint32 TimeoutMinimumMs = 10000;
constexpr enet_uint32 TimeoutMaximumMs = 15000;

// ENet's socket speaks IPv4 only. Over IPv6 or a path, ENet is bound on 127.0.0.1 and each far
// peer is one shim: a socket on 127.0.0.1 that ENet sees as that peer, whose datagrams the kit
// carries to and from the real way out. ENet's protocol and packets stay exactly as they are.
constexpr int CarryNone = 0;
constexpr int CarryPath = 1;  // one shim, its datagrams on the path's chosen pair
constexpr int CarryIpv6 = 2;  // a shim per IPv6 peer, its datagrams on a plain IPv6 UDP socket
// A host's IPv6 peers: its two slots and room for newcomers while old ones drain.
constexpr int ShimsMost = NetPeersMost + 2;
// Datagrams carried one way in one call: far more than a frame's, and a bound on the call.
constexpr int CarriedPerCallMost = 256;
// An IPv6 peer's shim is reused for a newcomer once ENet holds no peer on it and it was idle
// this long.
constexpr int ShimIdleReuseMs = 3000;
constexpr int DatagramMost = 65536;

struct Shim {
  int Socket = -1;          // bound on 127.0.0.1, connected to ENet's socket
  int Port = 0;             // its port, the peer's port as ENet sees it
  sockaddr_in6 Far{};       // the IPv6 peer it stands for (CarryIpv6)
  uint32_t LastUsedMs = 0;
};

struct LinkState {
  ENetHost* Host = nullptr;
  bool LibraryStarted = false;
  bool ServiceFailureShown = false;  // one line per link, not one per frame
  int64_t BytesSent = 0;
  int64_t BytesReceived = 0;
  int Carry = CarryNone;
  Shim Shims[ShimsMost];
  int Ipv6Socket = -1;      // host: bound on [::]:port; joiner: connected to the host
  bool Ipv6Joiner = false;  // a joiner over IPv6: its one shim stands for the host
  sockaddr_in EnetAddress{};  // where the shims send to reach ENet
  int64_t FramingSentSeen = 0;
  int64_t FramingReceivedSeen = 0;
};
LinkState Link;
uint8_t Carried[DatagramMost];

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
// service, so a long match cannot wrap them. A path's relay framing is counted with them.
void TakeTraffic() {
  Link.BytesSent += Link.Host->totalSentData;
  Link.BytesReceived += Link.Host->totalReceivedData;
  Link.Host->totalSentData = 0;
  Link.Host->totalReceivedData = 0;
  if (Link.Carry == CarryPath) {
    int64_t sent = PathCarrierFramingSent();
    int64_t received = PathCarrierFramingReceived();
    Link.BytesSent += sent - Link.FramingSentSeen;
    Link.BytesReceived += received - Link.FramingReceivedSeen;
    Link.FramingSentSeen = sent;
    Link.FramingReceivedSeen = received;
  }
}

uint32_t NowMs() { return enet_time_get(); }

// A shim bound on 127.0.0.1 and connected to ENet's address, so that it hears ENet alone.
bool OpenShim(Shim* shim) {
  int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof own;
  if (bind(socket, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
      connect(socket, reinterpret_cast<const sockaddr*>(&Link.EnetAddress),
              sizeof Link.EnetAddress) != 0) {
    close(socket);
    return false;
  }
  shim->Socket = socket;
  shim->Port = ntohs(own.sin_port);
  shim->LastUsedMs = NowMs();
  return true;
}

void CloseShims() {
  for (Shim& shim : Link.Shims) {
    if (shim.Socket >= 0) close(shim.Socket);
    shim = Shim{};
  }
  if (Link.Ipv6Socket >= 0) close(Link.Ipv6Socket);
  Link.Ipv6Socket = -1;
  Link.Ipv6Joiner = false;
  if (Link.Carry == CarryPath) PathCarrierSetReceiver(nullptr);
  Link.Carry = CarryNone;
}

// An ENet host bound on 127.0.0.1 (port 0: any), for links whose datagrams the shims carry.
ENetHost* CreateLoopbackHost(int peers, int port) {
  ENetAddress address{};
  address.host = htonl(INADDR_LOOPBACK);
  address.port = enet_uint16(port);
  ENetHost* host = enet_host_create(&address, size_t(peers), ChannelCount, 0, 0);
  if (host == nullptr) return nullptr;
  ENetAddress bound{};
  if (enet_socket_get_address(host->socket, &bound) != 0) {
    enet_host_destroy(host);
    return nullptr;
  }
  Link.EnetAddress = sockaddr_in{};
  Link.EnetAddress.sin_family = AF_INET;
  Link.EnetAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Link.EnetAddress.sin_port = htons(bound.port);
  return host;
}

// ENet's socket hears its one shim alone: nothing else on the machine can reach the link.
bool TieToShim(ENetHost* host, const Shim& shim) {
  ENetAddress to{};
  to.host = htonl(INADDR_LOOPBACK);
  to.port = enet_uint16(shim.Port);
  return enet_socket_connect(host->socket, &to) == 0;
}

// ENet's connection to the far peer, made to the shim that stands for it, under the link's limits.
ENetPeer* ConnectToShim(ENetHost* host, const Shim& shim) {
  ENetAddress target{};
  target.host = htonl(INADDR_LOOPBACK);
  target.port = enet_uint16(shim.Port);
  ENetPeer* peer = enet_host_connect(host, &target, ChannelCount, 0);
  if (peer != nullptr) enet_peer_timeout(peer, 0, TimeoutMinimumMs, TimeoutMaximumMs);
  return peer;
}

void PathReceived(const uint8_t* bytes, int size) {
  if (Link.Carry == CarryPath && Link.Shims[0].Socket >= 0)
    send(Link.Shims[0].Socket, bytes, size_t(size), 0);
}

bool SameFar(const sockaddr_in6& a, const sockaddr_in6& b) {
  return a.sin6_port == b.sin6_port && a.sin6_scope_id == b.sin6_scope_id &&
         std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
}

// Whether ENet still holds a peer at this shim's port.
bool ShimInUse(const Shim& shim) {
  for (size_t i = 0; i < Link.Host->peerCount; ++i) {
    const ENetPeer& peer = Link.Host->peers[i];
    if (peer.state != ENET_PEER_STATE_DISCONNECTED && peer.address.port == shim.Port &&
        peer.address.host == htonl(INADDR_LOOPBACK))
      return true;
  }
  return false;
}

// The shim of the IPv6 peer at far: its own, a free one, or none (too many at once).
Shim* ShimFor(const sockaddr_in6& far) {
  Shim* free = nullptr;
  for (Shim& shim : Link.Shims) {
    if (shim.Socket >= 0 && SameFar(shim.Far, far)) return &shim;
    if (free == nullptr && shim.Socket < 0) free = &shim;
  }
  if (free == nullptr) {
    for (Shim& shim : Link.Shims) {
      if (NowMs() - shim.LastUsedMs >= uint32_t(ShimIdleReuseMs) && !ShimInUse(shim)) {
        close(shim.Socket);
        shim = Shim{};
        free = &shim;
        break;
      }
    }
  }
  if (free == nullptr || !OpenShim(free)) return nullptr;
  free->Far = far;
  return free;
}

// Brings what came from far peers to ENet.
void CarryIn() {
  if (Link.Carry == CarryPath) {
    PathCarrierService();
    return;
  }
  if (Link.Carry != CarryIpv6 || Link.Ipv6Socket < 0) return;
  for (int i = 0; i < CarriedPerCallMost; ++i) {
    sockaddr_in6 far{};
    socklen_t length = sizeof far;
    ssize_t size = recvfrom(Link.Ipv6Socket, Carried, sizeof Carried, 0,
                            reinterpret_cast<sockaddr*>(&far), &length);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) return;
    Shim* shim = nullptr;
    if (Link.Ipv6Joiner) shim = &Link.Shims[0];  // its socket hears the host alone
    else if (far.sin6_family == AF_INET6) shim = ShimFor(far);
    if (shim == nullptr || shim->Socket < 0) continue;
    shim->LastUsedMs = NowMs();
    send(shim->Socket, Carried, size_t(size), 0);
  }
}

// Takes what ENet sent to the shims out to the far peers.
void CarryOut() {
  for (Shim& shim : Link.Shims) {
    if (shim.Socket < 0) continue;
    for (int i = 0; i < CarriedPerCallMost; ++i) {
      ssize_t size = recv(shim.Socket, Carried, sizeof Carried, 0);
      if (size < 0 && errno == EINTR) continue;
      if (size < 0) break;
      shim.LastUsedMs = NowMs();
      if (Link.Carry == CarryPath) {
        PathCarrierSend(Carried, int(size));
      } else if (Link.Ipv6Joiner) {
        send(Link.Ipv6Socket, Carried, size_t(size), 0);
      } else {
        sendto(Link.Ipv6Socket, Carried, size_t(size), 0,
               reinterpret_cast<const sockaddr*>(&shim.Far), sizeof shim.Far);
      }
    }
  }
}

// Where an ENet peer really is, when a shim stands for it.
const Shim* ShimOf(const ENetPeer& peer) {
  if (Link.Carry == CarryNone || peer.address.host != htonl(INADDR_LOOPBACK)) return nullptr;
  for (const Shim& shim : Link.Shims)
    if (shim.Socket >= 0 && shim.Port == peer.address.port) return &shim;
  return nullptr;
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
  Link.FramingSentSeen = PathCarrierFramingSent();
  Link.FramingReceivedSeen = PathCarrierFramingReceived();
}

// Hosting takes IPv6 joiners too, on the same port, where the machine has IPv6. A machine
// without it hosts on IPv4 alone, as before; a port taken on IPv6 alone is said in one line.
void HostIpv6Too(int port) {
  int socket = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) return;
  int only = 1;
  setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  any.sin6_port = htons(uint16_t(port));
  if (bind(socket, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    if (errno == EADDRINUSE)
      std::fprintf(stderr, "kelvaro: hosting on IPv4 only: port %d is in use on IPv6\n", port);
    close(socket);
    return;
  }
  Link.Ipv6Socket = socket;
  Link.EnetAddress = sockaddr_in{};
  Link.EnetAddress.sin_family = AF_INET;
  Link.EnetAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Link.EnetAddress.sin_port = htons(uint16_t(port));
  Link.Carry = CarryIpv6;
}

// A joiner over IPv6: ENet on 127.0.0.1 with its one shim, and a socket that hears the host alone.
int JoinOverIpv6(const char* address, const sockaddr_in6& host) {
  int socket = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0 || connect(socket, reinterpret_cast<const sockaddr*>(&host), sizeof host) != 0) {
    std::fprintf(stderr, "kelvaro: cannot join %s: %s\n", address, std::strerror(errno));
    if (socket >= 0) close(socket);
    return -1;
  }
  ENetHost* enetHost = CreateLoopbackHost(1, 0);
  Link.Ipv6Socket = socket;
  Link.Carry = CarryIpv6;
  Link.Ipv6Joiner = true;
  Link.Shims[0].Far = host;
  ENetPeer* peer = nullptr;
  if (enetHost != nullptr && OpenShim(&Link.Shims[0]) && TieToShim(enetHost, Link.Shims[0]))
    peer = ConnectToShim(enetHost, Link.Shims[0]);
  if (peer == nullptr) {
    std::fprintf(stderr, "kelvaro: cannot join %s: the network library failed\n", address);
    if (enetHost != nullptr) enet_host_destroy(enetHost);
    CloseShims();
    return -1;
  }
  Opened(enetHost);
  return 0;
}

// The text between brackets, for "[v6]"; the text itself otherwise.
void WithoutBrackets(const char* address, char (&bare)[NetAddressChars]) {
  size_t length = std::strlen(address);
  if (address[0] == '[' && length >= 2 && address[length - 1] == ']')
    std::snprintf(bare, sizeof bare, "%.*s", int(length - 2), address + 1);
  else
    std::snprintf(bare, sizeof bare, "%s", address);
}

bool FindIpv6(const char* name, int port, sockaddr_in6* found) {
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* results = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &results) != 0 || results == nullptr) return false;
  std::memcpy(found, results->ai_addr, sizeof *found);
  found->sin6_port = htons(uint16_t(port));
  freeaddrinfo(results);
  return true;
}

int OpenOnPath(bool hosting) {
  const char* role = hosting ? "host" : "join";
  if (Link.Host != nullptr) {
    std::fprintf(stderr, "kelvaro: cannot %s on the path: a link is already open\n", role);
    return -1;
  }
  if (!PathCarrierReady()) {
    std::fprintf(stderr, "kelvaro: cannot %s on the path: no path is ready\n", role);
    return -1;
  }
  if (!StartLibrary()) {
    std::fprintf(stderr, "kelvaro: cannot %s on the path: the network library did not start\n",
                 role);
    return -1;
  }
  ENetHost* host = CreateLoopbackHost(hosting ? NetPeersMost : 1, 0);
  Link.Carry = CarryPath;
  bool ready = host != nullptr && OpenShim(&Link.Shims[0]) && TieToShim(host, Link.Shims[0]);
  if (ready && !hosting) ready = ConnectToShim(host, Link.Shims[0]) != nullptr;
  if (!ready) {
    std::fprintf(stderr, "kelvaro: cannot %s on the path: the network library failed\n", role);
    if (host != nullptr) enet_host_destroy(host);
    CloseShims();
    EndLibrary();
    return -1;
  }
  PathCarrierSetReceiver(PathReceived);
  Opened(host);
  if (!hosting) CarryOut();
  return 0;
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
  HostIpv6Too(port);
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
  if (!PortInRange(port)) {
    std::fprintf(stderr, "kelvaro: cannot join on port %d: ports run from 1 to 65535\n", port);
    return -1;
  }
  if (!StartLibrary()) {
    std::fprintf(stderr, "kelvaro: cannot join: the network library did not start\n");
    return -1;
  }
  // IPv4 first, as before; IPv6 for an IPv6 address and for a name with no IPv4 address.
  char bare[NetAddressChars];
  WithoutBrackets(address, bare);
  ENetAddress target{};
  if (address[0] == '[' || enet_address_set_host(&target, bare) != 0) {
    sockaddr_in6 host{};
    int joined = -1;
    if (!FindIpv6(bare, port, &host))
      std::fprintf(stderr, "kelvaro: cannot join %s: no IPv4 or IPv6 address found for that name\n",
                   address);
    else if (IN6_IS_ADDR_LINKLOCAL(&host.sin6_addr) && host.sin6_scope_id == 0)
      std::fprintf(stderr,
                   "kelvaro: cannot join %s: a link-local address needs its interface, as in "
                   "fe80::1%%eth0\n",
                   address);
    else
      joined = JoinOverIpv6(address, host);
    if (joined != 0) EndLibrary();
    return joined;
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
  CarryIn();
  for (;;) {
    ENetEvent happened{};
    int serviced = enet_host_service(Link.Host, &happened, 0);
    CarryOut();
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
  CarryOut();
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
  CarryOut();
  TakeTraffic();
  CloseShims();
  enet_host_destroy(Link.Host);
  Link.Host = nullptr;
  EndLibrary();
  return 0;
}

int NetPeerAddress(int peer, char (&text)[NetAddressChars]) {
  text[0] = '\0';
  ENetPeer* of = PeerOf(peer);
  if (of == nullptr || of->state != ENET_PEER_STATE_CONNECTED) return -1;
  if (Link.Carry == CarryPath) {
    PathCarrierPeerText(text, NetAddressChars);
    return 0;
  }
  if (const Shim* shim = ShimOf(*of)) {
    char bare[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &shim->Far.sin6_addr, bare, sizeof bare);
    std::snprintf(text, NetAddressChars, "[%s]:%d", bare, ntohs(shim->Far.sin6_port));
    return 0;
  }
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

int NetHostOnPath() { return OpenOnPath(true); }

int NetJoinOnPath() { return OpenOnPath(false); }

void NetCarryToPath() {
  if (Link.Host != nullptr && Link.Carry == CarryPath) CarryOut();
}

void NetCloseOnPath() {
  if (Link.Host != nullptr && Link.Carry == CarryPath) NetClose();
}
