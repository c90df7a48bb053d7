// The SDL backend's path through home routers: one ICE agent (libnice, RFC 5245/8445 over UDP) on
// a GLib main context of its own that PathPoll iterates without waiting, its candidates (the
// machine's addresses, a mapped port, the STUN server's reflexive one, the TURN relay) and the
// pair it settles on, which carries a link opened on it (net.cpp).
#include "kit/path.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <nice/agent.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "kit/sdl/path_carrier.h"
#include "kit/sdl/port_mapping.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr guint ComponentId = 1;
// Work done a PathPoll: enough for a frame's datagrams and checks, and a bound on the call.
constexpr int IterationsPerPoll = 256;
// A server name that has not resolved by then is left out.
constexpr int LookupBoundMs = 2000;
// A router that has not mapped a port by then is left out (the mapping is released if it comes).
constexpr int MappingBoundMs = 2000;
// A STUN or TURN server that has not answered by then is left out of the description.
constexpr int GatherBoundMs = 3000;
// Pairs checked this long with none working: the path has failed.
constexpr int CheckBoundMs = 15000;
// The agent may report failure and then recover as late checks arrive: it must last this long.
constexpr int FailureHoldMs = 2000;
constexpr int CloseBoundMs = 300;
// The retransmissions of each STUN request (gathering and checks), from 200 ms, doubled each time:
// about 6 s before one request is given up.
constexpr guint StunRetransmissions = 5;
// The time between two new checks: the agent's timers fire only when PathPoll runs, once a frame,
// so its 20 ms became two frames (33 ms); under a frame, a pair is checked every frame.
constexpr guint CheckPacingMs = 15;
constexpr int LocalAddressesMost = 12;
constexpr int RemoteCandidatesMost = 48;
constexpr int RemoteMappedMost = 8;
// ChannelData framing the relay puts around each datagram it carries for us.
constexpr int RelayFramingBytes = 4;
constexpr char DescriptionHeader[] = "kelvaro-path 1";

struct Address {
  char Text[NICE_ADDRESS_STRING_LEN] = {};
  int Port = 0;
};

struct PathAgent {
  GMainContext* Context = nullptr;
  NiceAgent* Agent = nullptr;
  guint Stream = 0;
  unsigned Generation = 0;  // tells a finished lookup of an earlier path from this one's
  int State = PathOff;
  char Why[160] = {};
  PathServers Servers;
  int Controlling = 0;
  Clock::time_point Opened;
  Clock::time_point GatherStarted;
  Clock::time_point CheckStarted;
  Clock::time_point FailingSince;
  bool Failing = false;
  int PendingLookups = 0;
  GCancellable* Cancel = nullptr;
  char StunIp[NICE_ADDRESS_STRING_LEN] = {};
  char TurnIp[NICE_ADDRESS_STRING_LEN] = {};
  bool Gathering = false;     // the agent is gathering
  bool AgentGathered = false; // the agent said it is done
  bool StunAnswered = false;  // a reflexive address came: the STUN server answered
  bool TurnAnswered = false;  // a relayed address came: the TURN server answered
  bool MappingAsked = false;
  bool MappingSettled = false;
  bool HaveMapping = false;
  PortMapping Mapping;
  bool RemoteGiven = false;
  Address RemoteMapped[RemoteMappedMost];
  int RemoteMappedCount = 0;
  guint ComponentState = NICE_COMPONENT_STATE_DISCONNECTED;
  char Description[PathDescriptionChars] = {};
  int DescriptionLength = 0;
  PathRoute Route;
  bool HaveRoute = false;
  bool Closed = false;
  PathCarrierReceiver Receiver = nullptr;
  int64_t FramingSent = 0;
  int64_t FramingReceived = 0;
};
PathAgent Path;

int ElapsedMs(Clock::time_point since) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

void Fail(const char* why) {
  Path.State = PathFailed;
  std::snprintf(Path.Why, sizeof Path.Why, "%s", why);
}

bool PortInRange(int port) { return port >= 1 && port <= 65535; }

void AddressOf(const NiceAddress* address, Address* out) {
  nice_address_to_string(address, out->Text);
  out->Port = int(nice_address_get_port(address));
}

void WriteAddressText(const NiceAddress* address, char* text, int capacity) {
  Address written;
  AddressOf(address, &written);
  if (nice_address_ip_version(address) == 6)
    std::snprintf(text, size_t(capacity), "[%s]:%d", written.Text, written.Port);
  else
    std::snprintf(text, size_t(capacity), "%s:%d", written.Text, written.Port);
}

// fe80::/10 and 169.254/16: addresses that mean something on one link only.
bool IsLinkLocal(const NiceAddress* address) {
  sockaddr_storage raw{};
  nice_address_copy_to_sockaddr(address, reinterpret_cast<sockaddr*>(&raw));
  if (raw.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&raw);
    return IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr);
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&raw);
  return (ntohl(v4->sin_addr.s_addr) >> 16) == 0xa9fe;
}

// The machine's own addresses that are up, the loopback ones last (they join two copies on one
// machine), IPv6 link-local ones left out (they need a scope the description cannot carry).
void AddLocalAddresses() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return;
  int added = 0;
  for (int loopbackPass = 0; loopbackPass < 2; ++loopbackPass) {
    for (ifaddrs* at = interfaces; at != nullptr && added < LocalAddressesMost; at = at->ifa_next) {
      if (at->ifa_addr == nullptr || (at->ifa_flags & IFF_UP) == 0) continue;
      int family = at->ifa_addr->sa_family;
      if (family != AF_INET && family != AF_INET6) continue;
      if (((at->ifa_flags & IFF_LOOPBACK) != 0) != (loopbackPass == 1)) continue;
      NiceAddress address;
      nice_address_init(&address);
      nice_address_set_from_sockaddr(&address, at->ifa_addr);
      if (family == AF_INET6 && IsLinkLocal(&address)) continue;
      nice_address_set_port(&address, 0);
      if (nice_agent_add_local_address(Path.Agent, &address)) ++added;
    }
  }
  freeifaddrs(interfaces);
}

void OnGatheringDone(NiceAgent*, guint stream, gpointer) {
  if (stream == Path.Stream) Path.AgentGathered = true;
}

// Each server's first answer. The agent asks from every host socket, loopback ones too, whose
// requests can never be answered: its own end of gathering waits for their last retransmission.
void OnNewCandidate(NiceAgent*, NiceCandidate* candidate, gpointer) {
  if (candidate == nullptr || candidate->stream_id != Path.Stream) return;
  if (candidate->type == NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE) Path.StunAnswered = true;
  if (candidate->type == NICE_CANDIDATE_TYPE_RELAYED) Path.TurnAnswered = true;
}

// Every server asked has answered once: the description has what it will get from them.
bool ServersAnswered() {
  bool stunAsked = Path.StunIp[0] != '\0' && !Path.Servers.RelayOnly;
  bool turnAsked = Path.TurnIp[0] != '\0';
  if (!stunAsked && !turnAsked) return false;
  return (!stunAsked || Path.StunAnswered) && (!turnAsked || Path.TurnAnswered);
}

void OnComponentState(NiceAgent*, guint stream, guint component, guint state, gpointer) {
  if (stream == Path.Stream && component == ComponentId) Path.ComponentState = state;
}

void OnReceived(NiceAgent*, guint stream, guint component, guint size, gchar* bytes, gpointer) {
  if (stream != Path.Stream || component != ComponentId) return;
  if (Path.HaveRoute && Path.Route.LocalKind == CandidateRelayed)
    Path.FramingReceived += RelayFramingBytes;
  if (Path.Receiver != nullptr) Path.Receiver(reinterpret_cast<const uint8_t*>(bytes), int(size));
}

void OnClosed(GObject*, GAsyncResult*, gpointer) { Path.Closed = true; }

bool IsRemoteMapped(const Address& address) {
  for (int i = 0; i < Path.RemoteMappedCount; ++i)
    if (Path.RemoteMapped[i].Port == address.Port &&
        std::strcmp(Path.RemoteMapped[i].Text, address.Text) == 0)
      return true;
  return false;
}

int KindOf(NiceCandidateType type) {
  switch (type) {
    case NICE_CANDIDATE_TYPE_HOST: return CandidateHost;
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return CandidateReflexive;
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return CandidatePeerReflexive;
    case NICE_CANDIDATE_TYPE_RELAYED: return CandidateRelayed;
  }
  return 0;
}

// The pair the agent uses now. The router's mapping forwards to one of our host sockets, so the
// agent sees that socket: it is our mapped port when the pair leaves the LAN through it, or when
// the checks found our end at the mapping's external address.
bool ReadRoute() {
  NiceCandidate* local = nullptr;
  NiceCandidate* remote = nullptr;
  if (!nice_agent_get_selected_pair(Path.Agent, Path.Stream, ComponentId, &local, &remote))
    return false;
  PathRoute route;
  route.LocalKind = KindOf(local->type);
  route.RemoteKind = KindOf(remote->type);
  Address localAddress;
  Address remoteAddress;
  AddressOf(&local->addr, &localAddress);
  AddressOf(&remote->addr, &remoteAddress);
  // The checks may also have told the agent the address the peer sees (a peer-reflexive local
  // candidate): it is our mapped port when it is the mapping's external address.
  bool mappedOutside = Path.HaveMapping && localAddress.Port == Path.Mapping.ExternalPort &&
                       std::strcmp(localAddress.Text, Path.Mapping.ExternalAddress) == 0;
  bool mappedInside = Path.HaveMapping && localAddress.Port == Path.Mapping.InternalPort &&
                      std::strcmp(localAddress.Text, Path.Mapping.InternalAddress) == 0 &&
                      (route.RemoteKind != CandidateHost ||
                       !nice_address_is_private(&remote->addr));
  if (route.LocalKind != CandidateRelayed && (mappedOutside || mappedInside))
    route.LocalKind = CandidateMapped;
  if (route.RemoteKind == CandidateReflexive && IsRemoteMapped(remoteAddress))
    route.RemoteKind = CandidateMapped;
  route.Relayed = route.LocalKind == CandidateRelayed || route.RemoteKind == CandidateRelayed;
  route.Ipv6 = nice_address_ip_version(&remote->addr) == 6;
  WriteAddressText(&local->addr, route.Local, PathAddressChars);
  WriteAddressText(&remote->addr, route.Remote, PathAddressChars);
  Path.Route = route;
  Path.HaveRoute = true;
  return true;
}

void OnSelectedPair(NiceAgent*, guint stream, guint component, NiceCandidate*, NiceCandidate*,
                    gpointer) {
  if (stream == Path.Stream && component == ComponentId && Path.State == PathReady) ReadRoute();
}

// A name resolved off the frame (GLib's resolver runs getaddrinfo on its own threads); an IPv4
// address is preferred, as the machine's IPv4 candidates are the ones most paths use.
void OnLookedUp(GObject* resolver, GAsyncResult* result, gpointer data) {
  unsigned tag = GPOINTER_TO_UINT(data);
  GError* error = nullptr;
  GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(resolver), result, &error);
  bool current = (tag >> 1) == Path.Generation && Path.Agent != nullptr;
  if (current) --Path.PendingLookups;
  bool isTurn = (tag & 1) != 0;
  if (current && addresses == nullptr && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    std::fprintf(stderr, "kelvaro: the %s server's name %s was not found\n",
                 isTurn ? "TURN" : "STUN", isTurn ? Path.Servers.TurnHost : Path.Servers.StunHost);
  if (current && addresses != nullptr) {
    GInetAddress* chosen = nullptr;
    for (GList* at = addresses; at != nullptr; at = at->next) {
      GInetAddress* address = G_INET_ADDRESS(at->data);
      if (chosen == nullptr || (g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV4 &&
                                g_inet_address_get_family(chosen) != G_SOCKET_FAMILY_IPV4))
        chosen = address;
    }
    gchar* text = g_inet_address_to_string(chosen);
    std::snprintf(isTurn ? Path.TurnIp : Path.StunIp, NICE_ADDRESS_STRING_LEN, "%s", text);
    g_free(text);
  }
  if (error != nullptr) g_error_free(error);
  g_resolver_free_addresses(addresses);
}

// A server's address: at once when the text is an address, else a lookup started.
void FindServer(const char* host, bool isTurn) {
  if (host[0] == '\0') return;
  char* ip = isTurn ? Path.TurnIp : Path.StunIp;
  if (g_hostname_is_ip_address(host)) {
    std::snprintf(ip, NICE_ADDRESS_STRING_LEN, "%s", host);
    return;
  }
  ++Path.PendingLookups;
  GResolver* resolver = g_resolver_get_default();
  g_main_context_push_thread_default(Path.Context);
  g_resolver_lookup_by_name_async(resolver, host, Path.Cancel, OnLookedUp,
                                  GUINT_TO_POINTER((Path.Generation << 1) | (isTurn ? 1u : 0u)));
  g_main_context_pop_thread_default(Path.Context);
  g_object_unref(resolver);
}

// Our host sockets on IPv4, the ones a router can forward a port to.
void AskForMapping() {
  PortMappingLocals locals;
  GSList* candidates = nice_agent_get_local_candidates(Path.Agent, Path.Stream, ComponentId);
  for (GSList* at = candidates; at != nullptr; at = at->next) {
    auto* candidate = static_cast<NiceCandidate*>(at->data);
    if (candidate->type == NICE_CANDIDATE_TYPE_HOST && locals.Count < PortMappingLocalsMost &&
        nice_address_ip_version(&candidate->addr) == 4 &&
        !IsLinkLocal(&candidate->addr)) {
      nice_address_to_string(&candidate->addr, locals.Addresses[locals.Count]);
      locals.Ports[locals.Count] = int(nice_address_get_port(&candidate->addr));
      ++locals.Count;
    }
    nice_candidate_free(candidate);
  }
  g_slist_free(candidates);
  Path.MappingAsked = locals.Count > 0 && StartPortMapping(locals);
  Path.MappingSettled = !Path.MappingAsked;
}

void StartGathering() {
  Path.Gathering = true;
  Path.GatherStarted = Clock::now();
  const PathServers& servers = Path.Servers;
  if (Path.StunIp[0] != '\0' && !servers.RelayOnly)
    g_object_set(Path.Agent, "stun-server", Path.StunIp, "stun-server-port",
                 guint(servers.StunPort), nullptr);
  if (Path.TurnIp[0] != '\0')
    nice_agent_set_relay_info(Path.Agent, Path.Stream, ComponentId, Path.TurnIp,
                              guint(servers.TurnPort), servers.TurnUser, servers.TurnPassword,
                              NICE_RELAY_TYPE_TURN_UDP);
  if (!nice_agent_gather_candidates(Path.Agent, Path.Stream)) {
    Fail("the machine has no address to gather");
    return;
  }
  if (servers.UseMappedPort && !servers.RelayOnly) AskForMapping();
  else Path.MappingSettled = true;
}

bool Append(char* text, int* length, const char* line) {
  int size = int(std::strlen(line));
  if (*length + size + 1 >= PathDescriptionChars) return false;
  std::memcpy(text + *length, line, size_t(size));
  text[*length + size] = '\n';
  *length += size + 1;
  text[*length] = '\0';
  return true;
}

// The description: a header, our credentials, one line per candidate in the agent's own SDP form,
// the mapped port as one more reflexive candidate with a line that marks it mapped.
void WriteDescription() {
  char* text = Path.Description;
  int length = 0;
  text[0] = '\0';
  gchar* ufrag = nullptr;
  gchar* password = nullptr;
  nice_agent_get_local_credentials(Path.Agent, Path.Stream, &ufrag, &password);
  char line[512];
  Append(text, &length, DescriptionHeader);
  std::snprintf(line, sizeof line, "ice-ufrag:%s", ufrag != nullptr ? ufrag : "");
  Append(text, &length, line);
  std::snprintf(line, sizeof line, "ice-pwd:%s", password != nullptr ? password : "");
  Append(text, &length, line);
  g_free(ufrag);
  g_free(password);
  int candidates = 0;
  int left = 0;
  bool relayed = false;
  GSList* locals = nice_agent_get_local_candidates(Path.Agent, Path.Stream, ComponentId);
  for (GSList* at = locals; at != nullptr; at = at->next) {
    auto* candidate = static_cast<NiceCandidate*>(at->data);
    if (candidate->type == NICE_CANDIDATE_TYPE_RELAYED) relayed = true;
    bool wanted = candidate->transport == NICE_CANDIDATE_TRANSPORT_UDP &&
                  (!Path.Servers.RelayOnly || candidate->type == NICE_CANDIDATE_TYPE_RELAYED);
    if (wanted) {
      gchar* sdp = nice_agent_generate_local_candidate_sdp(Path.Agent, candidate);
      if (sdp != nullptr && Append(text, &length, sdp)) ++candidates;
      else ++left;
      g_free(sdp);
    }
    nice_candidate_free(candidate);
  }
  g_slist_free(locals);
  if (Path.HaveMapping) {
    const PortMapping& mapping = Path.Mapping;
    // Reflexive in the ICE sense (an address on the router that leads to our host socket), with a
    // priority just under the STUN server's reflexive addresses'.
    guint32 priority = (guint32(100) << 24) | (guint32(65534) << 8) | (256 - ComponentId);
    std::snprintf(line, sizeof line,
                  "a=candidate:kmapped %u UDP %u %s %d typ srflx raddr %s rport %d", ComponentId,
                  priority, mapping.ExternalAddress, mapping.ExternalPort, mapping.InternalAddress,
                  mapping.InternalPort);
    char mark[128];
    std::snprintf(mark, sizeof mark, "mapped %s %d", mapping.ExternalAddress,
                  mapping.ExternalPort);
    int before = length;
    if (Append(text, &length, line) && Append(text, &length, mark)) {
      ++candidates;
    } else {
      length = before;
      text[length] = '\0';
      ++left;
    }
  }
  Path.DescriptionLength = length;
  if (left > 0)
    std::fprintf(stderr, "kelvaro: %d of this machine's addresses left out of its path (no room)\n",
                 left);
  if (Path.TurnIp[0] != '\0' && !relayed)
    std::fprintf(stderr,
                 "kelvaro: the relay at %s:%d gave no relayed address: it refused the TURN user "
                 "and password, or it did not answer\n",
                 Path.Servers.TurnHost, Path.Servers.TurnPort);
  if (candidates == 0)
    Fail(Path.Servers.RelayOnly ? "the relay gave no address, and only a relayed path was allowed"
                                : "this machine found no address to offer");
}

void Advance() {
  if (Path.State == PathGathering) {
    if (!Path.Gathering) {
      if (Path.PendingLookups > 0 && ElapsedMs(Path.Opened) < LookupBoundMs) return;
      if (Path.PendingLookups > 0) {
        std::fprintf(stderr,
                     "kelvaro: the STUN or TURN server's name did not resolve within %d s\n",
                     LookupBoundMs / 1000);
        g_cancellable_cancel(Path.Cancel);
      }
      if (Path.Servers.RelayOnly && Path.TurnIp[0] == '\0') {
        Fail("the relay's name was not found, and only a relayed path was allowed");
        return;
      }
      StartGathering();
      if (Path.State != PathGathering) return;
    }
    int gathering = ElapsedMs(Path.GatherStarted);
    if (!Path.MappingSettled) {
      int result = PortMappingResult(&Path.Mapping);
      if (result == PortMappingMade) {
        Path.HaveMapping = true;
        Path.MappingSettled = true;
      } else if (result == PortMappingNone) {
        Path.MappingSettled = true;
      } else if (gathering >= MappingBoundMs) {
        GiveUpPortMapping();
        Path.MappingSettled = true;
      }
    }
    if (!Path.MappingSettled ||
        (!Path.AgentGathered && !ServersAnswered() && gathering < GatherBoundMs))
      return;
    WriteDescription();
    if (Path.State == PathFailed) return;
    Path.State = PathGathered;
  }
  if (Path.State == PathGathered && Path.RemoteGiven) {
    Path.State = PathChecking;
    Path.CheckStarted = Clock::now();
  }
  if (Path.State != PathChecking && Path.State != PathReady) return;
  if (Path.ComponentState == NICE_COMPONENT_STATE_FAILED) {
    if (!Path.Failing) Path.FailingSince = Clock::now();
    Path.Failing = true;
  } else {
    Path.Failing = false;
  }
  if (Path.State == PathChecking) {
    // A pair both sides nominated carries data at once: the agent stays "connected" until every
    // pair of higher priority has been tried (seconds, for addresses that never answer), and is
    // "ready" only then. A better pair found meanwhile takes over the link (OnSelectedPair).
    bool usable = Path.ComponentState == NICE_COMPONENT_STATE_CONNECTED ||
                  Path.ComponentState == NICE_COMPONENT_STATE_READY;
    if (usable && ReadRoute()) {
      Path.State = PathReady;
    } else if (Path.Failing && ElapsedMs(Path.FailingSince) >= FailureHoldMs) {
      Fail("no pair of addresses reached the peer");
    } else if (ElapsedMs(Path.CheckStarted) >= CheckBoundMs) {
      char why[96];
      std::snprintf(why, sizeof why, "the peer did not answer within %d s", CheckBoundMs / 1000);
      Fail(why);
    }
  } else if (Path.Failing && ElapsedMs(Path.FailingSince) >= FailureHoldMs) {
    Fail("the path to the peer broke");
  }
}

void Service() {
  for (int i = 0; i < IterationsPerPoll && g_main_context_iteration(Path.Context, FALSE); ++i) {
  }
}

bool IceChars(const char* text, int least, int most) {
  int length = 0;
  for (; text[length] != '\0'; ++length) {
    char c = text[length];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/';
    if (!ok || length >= most) return false;
  }
  return length >= least;
}

bool ReadMappedLine(const char* rest, Address* out) {
  char text[NICE_ADDRESS_STRING_LEN + 1] = {};
  int port = 0;
  char extra = 0;
  if (std::sscanf(rest, "%46s %d %c", text, &port, &extra) != 2 || !PortInRange(port)) return false;
  NiceAddress parsed;
  nice_address_init(&parsed);
  if (!nice_address_set_from_string(&parsed, text)) return false;
  nice_address_to_string(&parsed, out->Text);
  out->Port = port;
  return true;
}
}  // namespace

int PathOpen(const PathServers& servers, int controlling) {
  if (Path.Agent != nullptr) {
    std::fprintf(stderr, "kelvaro: cannot open a path: one is already open\n");
    return -1;
  }
  if ((servers.StunHost[0] != '\0' && !PortInRange(servers.StunPort)) ||
      (servers.TurnHost[0] != '\0' && !PortInRange(servers.TurnPort))) {
    std::fprintf(stderr, "kelvaro: cannot open a path: a server's port is out of 1 to 65535\n");
    return -1;
  }
  if (servers.RelayOnly && servers.TurnHost[0] == '\0') {
    std::fprintf(stderr, "kelvaro: cannot open a path: only a relayed path is allowed, and no "
                         "relay is set\n");
    return -1;
  }
  unsigned generation = Path.Generation + 1;
  Path = PathAgent{};
  Path.Generation = generation;
  Path.Servers = servers;
  Path.Servers.StunHost[PathServerChars - 1] = '\0';
  Path.Servers.TurnHost[PathServerChars - 1] = '\0';
  Path.Servers.TurnUser[PathSecretChars - 1] = '\0';
  Path.Servers.TurnPassword[PathSecretChars - 1] = '\0';
  Path.Controlling = controlling != 0;
  Path.Context = g_main_context_new();
  Path.Agent = nice_agent_new_full(Path.Context, NICE_COMPATIBILITY_RFC5245,
                                   NICE_AGENT_OPTION_REGULAR_NOMINATION);
  if (Path.Agent == nullptr) {
    g_main_context_unref(Path.Context);
    Path.Context = nullptr;
    std::fprintf(stderr, "kelvaro: cannot open a path: the ICE library failed\n");
    return -1;
  }
  g_object_set(Path.Agent, "controlling-mode", gboolean(Path.Controlling), "ice-tcp", FALSE,
               "upnp", FALSE, "stun-max-retransmissions", StunRetransmissions, "stun-pacing-timer",
               CheckPacingMs, "force-relay",
               gboolean(Path.Servers.RelayOnly != 0), nullptr);
  g_signal_connect(Path.Agent, "candidate-gathering-done", G_CALLBACK(OnGatheringDone), nullptr);
  g_signal_connect(Path.Agent, "new-candidate-full", G_CALLBACK(OnNewCandidate), nullptr);
  g_signal_connect(Path.Agent, "component-state-changed", G_CALLBACK(OnComponentState), nullptr);
  g_signal_connect(Path.Agent, "new-selected-pair-full", G_CALLBACK(OnSelectedPair), nullptr);
  AddLocalAddresses();
  Path.Stream = nice_agent_add_stream(Path.Agent, 1);
  if (Path.Stream == 0 ||
      !nice_agent_attach_recv(Path.Agent, Path.Stream, ComponentId, Path.Context, OnReceived,
                              nullptr)) {
    std::fprintf(stderr, "kelvaro: cannot open a path: the ICE library failed\n");
    g_object_unref(Path.Agent);
    g_main_context_unref(Path.Context);
    Path = PathAgent{};
    Path.Generation = generation;
    return -1;
  }
  Path.Cancel = g_cancellable_new();
  Path.Opened = Clock::now();
  Path.State = PathGathering;
  FindServer(Path.Servers.StunHost, false);
  FindServer(Path.Servers.TurnHost, true);
  return 0;
}

int PathPoll() {
  if (Path.Agent == nullptr) return -1;
  Service();
  Advance();
  if (Path.State == PathReady) NetCarryToPath();
  return Path.State;
}

int PathState() { return Path.State; }

const char* PathWhy() { return Path.State == PathFailed ? Path.Why : ""; }

int PathLocalDescription(char* text, int capacity) {
  if (Path.Agent == nullptr || Path.State < PathGathered || Path.DescriptionLength <= 0 ||
      text == nullptr || capacity <= Path.DescriptionLength)
    return -1;
  std::memcpy(text, Path.Description, size_t(Path.DescriptionLength) + 1);
  return Path.DescriptionLength;
}

int PathSetRemoteDescription(const char* text) {
  if (Path.Agent == nullptr || Path.RemoteGiven || text == nullptr || Path.State == PathFailed)
    return -1;
  size_t length = strnlen(text, PathDescriptionChars);
  if (length == 0 || length >= size_t(PathDescriptionChars)) return -1;
  static char copy[PathDescriptionChars];
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '\n' && (c < 0x20 || c > 0x7e)) return -1;
  }
  std::memcpy(copy, text, length + 1);
  char ufrag[257] = {};
  char password[257] = {};
  Address mapped[RemoteMappedMost];
  int mappedCount = 0;
  GSList* candidates = nullptr;
  int candidateCount = 0;
  bool refused = false;
  int lineNumber = 0;
  for (char* line = copy; line != nullptr && !refused; ++lineNumber) {
    char* end = std::strchr(line, '\n');
    if (end != nullptr) *end = '\0';
    char* next = end != nullptr ? end + 1 : nullptr;
    if (lineNumber == 0) {
      refused = std::strcmp(line, DescriptionHeader) != 0;
    } else if (std::strncmp(line, "ice-ufrag:", 10) == 0) {
      refused = ufrag[0] != '\0' || !IceChars(line + 10, 4, 256);
      if (!refused) std::snprintf(ufrag, sizeof ufrag, "%s", line + 10);
    } else if (std::strncmp(line, "ice-pwd:", 8) == 0) {
      refused = password[0] != '\0' || !IceChars(line + 8, 22, 256);
      if (!refused) std::snprintf(password, sizeof password, "%s", line + 8);
    } else if (std::strncmp(line, "a=candidate:", 12) == 0) {
      NiceCandidate* candidate =
          nice_agent_parse_remote_candidate_sdp(Path.Agent, Path.Stream, line);
      refused = candidate == nullptr || candidateCount >= RemoteCandidatesMost ||
                candidate->component_id != ComponentId ||
                candidate->transport != NICE_CANDIDATE_TRANSPORT_UDP ||
                !nice_address_is_valid(&candidate->addr) ||
                nice_address_get_port(&candidate->addr) == 0;
      if (candidate != nullptr && refused) nice_candidate_free(candidate);
      if (!refused) {
        candidates = g_slist_append(candidates, candidate);
        ++candidateCount;
      }
    } else if (std::strncmp(line, "mapped ", 7) == 0) {
      refused = mappedCount >= RemoteMappedMost || !ReadMappedLine(line + 7, &mapped[mappedCount]);
      if (!refused) ++mappedCount;
    } else if (line[0] != '\0' || next != nullptr) {
      // Only the text's very end may be empty.
      refused = true;
    }
    line = next;
  }
  refused = refused || ufrag[0] == '\0' || password[0] == '\0' || candidateCount == 0;
  int taken = -1;
  if (!refused) {
    nice_agent_set_remote_credentials(Path.Agent, Path.Stream, ufrag, password);
    taken = nice_agent_set_remote_candidates(Path.Agent, Path.Stream, ComponentId, candidates);
  }
  g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  if (taken <= 0) return -1;
  for (int i = 0; i < mappedCount; ++i) Path.RemoteMapped[i] = mapped[i];
  Path.RemoteMappedCount = mappedCount;
  Path.RemoteGiven = true;
  Advance();
  return taken;
}

int PathChosenRoute(PathRoute* route) {
  if (Path.Agent == nullptr || Path.State != PathReady || !Path.HaveRoute || route == nullptr)
    return -1;
  *route = Path.Route;
  return 0;
}

void PathClose() {
  if (Path.Agent == nullptr) return;
  NetCloseOnPath();
  Path.Receiver = nullptr;
  if (Path.MappingAsked) ReleasePortMapping();
  g_cancellable_cancel(Path.Cancel);
  // The relay's allocation is given back before the agent goes; bounded, as the relay may be gone.
  Path.Closed = false;
  nice_agent_close_async(Path.Agent, OnClosed, nullptr);
  auto started = Clock::now();
  while ((!Path.Closed || Path.PendingLookups > 0) && ElapsedMs(started) < CloseBoundMs) {
    if (!g_main_context_iteration(Path.Context, FALSE)) g_usleep(1000);
  }
  g_object_unref(Path.Agent);
  Path.Agent = nullptr;
  Service();
  g_object_unref(Path.Cancel);
  g_main_context_unref(Path.Context);
  unsigned generation = Path.Generation;
  Path = PathAgent{};
  Path.Generation = generation;
}

bool PathCarrierReady() { return Path.Agent != nullptr && Path.State == PathReady; }

int PathCarrierSend(const uint8_t* bytes, int size) {
  if (!PathCarrierReady() || bytes == nullptr || size <= 0) return -1;
  gint sent = nice_agent_send(Path.Agent, Path.Stream, ComponentId, guint(size),
                              reinterpret_cast<const gchar*>(bytes));
  if (sent != size) return -1;
  if (Path.Route.LocalKind == CandidateRelayed) Path.FramingSent += RelayFramingBytes;
  return 0;
}

void PathCarrierService() {
  if (Path.Agent == nullptr) return;
  Service();
  Advance();
}

void PathCarrierSetReceiver(PathCarrierReceiver receiver) { Path.Receiver = receiver; }

void PathCarrierPeerText(char* text, int capacity) {
  if (text == nullptr || capacity <= 0) return;
  text[0] = '\0';
  if (PathCarrierReady() && Path.HaveRoute)
    std::snprintf(text, size_t(capacity), "%s", Path.Route.Remote);
}

int64_t PathCarrierFramingSent() { return Path.FramingSent; }

int64_t PathCarrierFramingReceived() { return Path.FramingReceived; }
