// The SDL backend's mapped port: NAT-PMP (libnatpmp) first, then UPnP-IGD (miniupnpc), asked on a
// worker thread so that a router that answers slowly or not at all never holds a frame.
#include "kit/sdl/port_mapping.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// A NAT-PMP gateway answers within a round trip on the LAN; one that does not speak it usually
// answers with an ICMP refusal at once. The whole exchange stays well inside the path's 2 s.
constexpr int NatPmpBoundMs = 700;
constexpr int NatPmpReleaseBoundMs = 500;
// UPnP-IGD's search is our own: asked for nothing, miniupnpc's upnpDiscover waits a whole second
// for each of the four kinds of device it asks about in turn (4 s) where a router answers within
// a LAN round trip, and every path waits on the router before it can send its description. All
// searches go out at once, NAT-PMP's exchange runs meanwhile, and a home with no IGD costs this.
constexpr int UpnpSearchMs = 300;
// Once one gateway has answered, others on the LAN get this long to answer too.
constexpr int UpnpMoreAnswersMs = 30;
constexpr int UpnpDevicesMost = 4;
constexpr int UpnpUrlChars = 512;
constexpr int UpnpTargetChars = 128;
const char* const UpnpSearchTargets[] = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
};
constexpr int LeaseSeconds = 3600;
// At program end a mapping being released gets this long to go before the process leaves.
constexpr int ExitWaitMs = 1500;
constexpr int UpnpOnlyPermanentLeases = 725;
constexpr int UpnpConflictInMappingEntry = 718;

struct Mapper {
  std::mutex Lock;
  std::condition_variable Wake;
  std::thread Worker;
  bool Running = false;  // the worker has not finished
  bool Late = false;     // the path stopped waiting: a mapping made now is released at once
  bool Release = false;  // the path closed
  int Result = PortMappingPending;
  PortMapping Made;
  PortMappingLocals Locals;
  bool ExitHookSet = false;
};
Mapper Map;

// How the worker holds the router's side of a mapping until it releases it.
struct Holding {
  int Kind = 0;  // 0 none, 1 NAT-PMP, 2 UPnP-IGD
  natpmp_t NatPmp{};
  UPNPUrls Urls{};
  IGDdatas Igd{};
  char Lease[16] = {};
  PortMapping Mapping;
};

int LocalPortFor(const PortMappingLocals& locals, const char* address) {
  for (int i = 0; i < locals.Count; ++i)
    if (std::strcmp(locals.Addresses[i], address) == 0) return locals.Ports[i];
  return 0;
}

// One request's answer, or false when the gateway refuses or the time is up.
bool NatPmpAnswer(natpmp_t* pmp, natpmpresp_t* answer, int boundMs) {
  auto until = Clock::now() + Ms(boundMs);
  for (;;) {
    auto left = std::chrono::duration_cast<Ms>(until - Clock::now()).count();
    if (left <= 0) return false;
    timeval retry{};
    if (getnatpmprequesttimeout(pmp, &retry) == 0) {
      int64_t retryMs = int64_t(retry.tv_sec) * 1000 + retry.tv_usec / 1000;
      if (retryMs >= 0 && retryMs < left) left = retryMs;
    }
    pollfd readable{pmp->s, POLLIN, 0};
    poll(&readable, 1, int(left) + 1);
    int read = readnatpmpresponseorretry(pmp, answer);
    if (read == 0) return true;
    if (read != NATPMP_TRYAGAIN) return false;
  }
}

bool MapByNatPmp(const PortMappingLocals& locals, Holding* holding) {
  natpmp_t* pmp = &holding->NatPmp;
  if (initnatpmp(pmp, 0, 0) != 0) return false;
  sockaddr_in own{};
  socklen_t ownLength = sizeof own;
  char internal[PortMappingAddressChars] = {};
  natpmpresp_t answer{};
  int port = 0;
  bool mapped = false;
  if (getsockname(pmp->s, reinterpret_cast<sockaddr*>(&own), &ownLength) == 0 &&
      inet_ntop(AF_INET, &own.sin_addr, internal, sizeof internal) != nullptr)
    port = LocalPortFor(locals, internal);
  if (port > 0 && sendpublicaddressrequest(pmp) >= 0 &&
      NatPmpAnswer(pmp, &answer, NatPmpBoundMs) &&
      answer.type == NATPMP_RESPTYPE_PUBLICADDRESS) {
    char external[PortMappingAddressChars] = {};
    inet_ntop(AF_INET, &answer.pnu.publicaddress.addr, external, sizeof external);
    if (sendnewportmappingrequest(pmp, NATPMP_PROTOCOL_UDP, uint16_t(port), uint16_t(port),
                                  LeaseSeconds) >= 0 &&
        NatPmpAnswer(pmp, &answer, NatPmpBoundMs) &&
        answer.type == NATPMP_RESPTYPE_UDPPORTMAPPING &&
        answer.pnu.newportmapping.mappedpublicport != 0) {
      PortMapping& made = holding->Mapping;
      std::snprintf(made.ExternalAddress, sizeof made.ExternalAddress, "%s", external);
      made.ExternalPort = answer.pnu.newportmapping.mappedpublicport;
      std::snprintf(made.InternalAddress, sizeof made.InternalAddress, "%s", internal);
      made.InternalPort = port;
      made.Via = "NAT-PMP";
      mapped = true;
    }
  }
  if (!mapped) {
    closenatpmp(pmp);
    return false;
  }
  holding->Kind = 1;
  return true;
}

int AddUpnpMapping(Holding* holding, const char* externalPort) {
  const PortMapping& made = holding->Mapping;
  char internalPort[16];
  std::snprintf(internalPort, sizeof internalPort, "%d", made.InternalPort);
  return UPNP_AddPortMapping(holding->Urls.controlURL, holding->Igd.first.servicetype,
                             externalPort, internalPort, made.InternalAddress, "Kelvaro", "UDP",
                             nullptr, holding->Lease);
}

// The gateways that answered the search, as the device list miniupnpc's own discovery would
// have given (UPNP_GetValidIGD reads each one's description URL and search target).
struct UpnpFound {
  UPNPDev Devices[UpnpDevicesMost];
  char Urls[UpnpDevicesMost][UpnpUrlChars];
  char Targets[UpnpDevicesMost][UpnpTargetChars];
  char NoName[1];
  int Count = 0;
};

struct UpnpSearch {
  int Socket = -1;
  Clock::time_point Sent;
};

// SSDP's M-SEARCH for each kind of gateway, to the multicast group, from one socket.
UpnpSearch SendUpnpSearch() {
  UpnpSearch search;
  search.Socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (search.Socket < 0) return search;
  unsigned char ttl = 2;
  setsockopt(search.Socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(1900);
  inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
  int sent = 0;
  for (const char* target : UpnpSearchTargets) {
    char request[256];
    int size = std::snprintf(request, sizeof request,
                             "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST: %s\r\n"
                             "MAN: \"ssdp:discover\"\r\nMX: 1\r\n\r\n",
                             target);
    if (sendto(search.Socket, request, size_t(size), 0, reinterpret_cast<sockaddr*>(&group),
               sizeof group) == size)
      ++sent;
  }
  if (sent == 0) {
    close(search.Socket);
    search.Socket = -1;
  }
  search.Sent = Clock::now();
  return search;
}

// The value of one header of an SSDP answer (name matched without regard to case), or false.
bool SsdpHeader(const char* answer, const char* name, char* value, int capacity) {
  size_t nameLength = std::strlen(name);
  for (const char* line = answer; line != nullptr && *line != '\0';) {
    const char* end = std::strstr(line, "\r\n");
    size_t length = end != nullptr ? size_t(end - line) : std::strlen(line);
    if (length > nameLength && strncasecmp(line, name, nameLength) == 0 &&
        line[nameLength] == ':') {
      const char* at = line + nameLength + 1;
      while (*at == ' ' || *at == '\t') ++at;
      size_t size = length - size_t(at - line);
      while (size > 0 && (at[size - 1] == ' ' || at[size - 1] == '\t')) --size;
      if (size == 0 || size >= size_t(capacity)) return false;
      std::memcpy(value, at, size);
      value[size] = '\0';
      return true;
    }
    line = end != nullptr ? end + 2 : nullptr;
  }
  return false;
}

// The gateways' answers, until the search's time is up or a little after the first one.
void CollectUpnpAnswers(UpnpSearch* search, UpnpFound* found) {
  found->Count = 0;
  found->NoName[0] = '\0';
  if (search->Socket < 0) return;
  auto until = search->Sent + Ms(UpnpSearchMs);
  for (;;) {
    auto left = std::chrono::duration_cast<Ms>(until - Clock::now()).count();
    if (left <= 0 || found->Count >= UpnpDevicesMost) break;
    pollfd readable{search->Socket, POLLIN, 0};
    if (poll(&readable, 1, int(left)) <= 0) continue;
    char answer[1536];
    ssize_t got = recv(search->Socket, answer, sizeof answer - 1, 0);
    if (got <= 0) continue;
    answer[got] = '\0';
    int at = found->Count;
    if (std::strncmp(answer, "HTTP/1.1 200", 12) != 0 ||
        !SsdpHeader(answer, "LOCATION", found->Urls[at], UpnpUrlChars) ||
        std::strncmp(found->Urls[at], "http://", 7) != 0)
      continue;
    if (!SsdpHeader(answer, "ST", found->Targets[at], UpnpTargetChars)) found->Targets[at][0] = '\0';
    bool known = false;
    for (int i = 0; i < at && !known; ++i) known = std::strcmp(found->Urls[i], found->Urls[at]) == 0;
    if (known) continue;
    UPNPDev& device = found->Devices[at];
    device.pNext = nullptr;
    device.descURL = found->Urls[at];
    device.st = found->Targets[at];
    device.usn = found->NoName;
    device.scope_id = 0;
    if (at > 0) found->Devices[at - 1].pNext = &device;
    if (at == 0) {
      auto soon = Clock::now() + Ms(UpnpMoreAnswersMs);
      if (soon < until) until = soon;
    }
    found->Count = at + 1;
  }
  close(search->Socket);
  search->Socket = -1;
}

bool MapByUpnp(const PortMappingLocals& locals, UpnpSearch* search, Holding* holding) {
  static UpnpFound answered;
  CollectUpnpAnswers(search, &answered);
  if (answered.Count == 0) return false;
  char lan[PortMappingAddressChars] = {};
  int found = UPNP_GetValidIGD(&answered.Devices[0], &holding->Urls, &holding->Igd, lan, sizeof lan);
  if (found == 0) return false;
  PortMapping& made = holding->Mapping;
  char external[PortMappingAddressChars] = {};
  int port = found == 1 ? LocalPortFor(locals, lan) : 0;
  bool mapped = false;
  if (port > 0 &&
      UPNP_GetExternalIPAddress(holding->Urls.controlURL, holding->Igd.first.servicetype,
                                external) == 0 &&
      external[0] != '\0') {
    std::snprintf(made.InternalAddress, sizeof made.InternalAddress, "%s", lan);
    made.InternalPort = port;
    std::snprintf(made.ExternalAddress, sizeof made.ExternalAddress, "%s", external);
    std::snprintf(holding->Lease, sizeof holding->Lease, "%d", LeaseSeconds);
    char externalPort[16];
    std::snprintf(externalPort, sizeof externalPort, "%d", port);
    int added = AddUpnpMapping(holding, externalPort);
    if (added == UpnpOnlyPermanentLeases) {
      // Such a router keeps the mapping until it is deleted: PathClose deletes it.
      std::snprintf(holding->Lease, sizeof holding->Lease, "0");
      added = AddUpnpMapping(holding, externalPort);
    }
    if (added == 0) {
      made.ExternalPort = port;
      mapped = true;
    } else if (added == UpnpConflictInMappingEntry) {
      char internalPort[16];
      char reserved[16] = {};
      std::snprintf(internalPort, sizeof internalPort, "%d", port);
      if (UPNP_AddAnyPortMapping(holding->Urls.controlURL, holding->Igd.first.servicetype,
                                 externalPort, internalPort, lan, "Kelvaro", "UDP", nullptr,
                                 holding->Lease, reserved) == 0) {
        made.ExternalPort = std::atoi(reserved);
        mapped = made.ExternalPort > 0;
      }
    }
  }
  if (!mapped) {
    FreeUPNPUrls(&holding->Urls);
    return false;
  }
  made.Via = "UPnP-IGD";
  holding->Kind = 2;
  return true;
}

void Renew(Holding* holding) {
  if (holding->Kind == 1) {
    natpmpresp_t answer{};
    if (sendnewportmappingrequest(&holding->NatPmp, NATPMP_PROTOCOL_UDP,
                                  uint16_t(holding->Mapping.InternalPort),
                                  uint16_t(holding->Mapping.ExternalPort), LeaseSeconds) >= 0)
      NatPmpAnswer(&holding->NatPmp, &answer, NatPmpBoundMs);
  } else if (holding->Kind == 2) {
    char externalPort[16];
    std::snprintf(externalPort, sizeof externalPort, "%d", holding->Mapping.ExternalPort);
    AddUpnpMapping(holding, externalPort);
  }
}

void Unmap(Holding* holding) {
  if (holding->Kind == 1) {
    // A lifetime of 0 deletes the mapping.
    natpmpresp_t answer{};
    if (sendnewportmappingrequest(&holding->NatPmp, NATPMP_PROTOCOL_UDP,
                                  uint16_t(holding->Mapping.InternalPort), 0, 0) >= 0)
      NatPmpAnswer(&holding->NatPmp, &answer, NatPmpReleaseBoundMs);
    closenatpmp(&holding->NatPmp);
  } else if (holding->Kind == 2) {
    char externalPort[16];
    std::snprintf(externalPort, sizeof externalPort, "%d", holding->Mapping.ExternalPort);
    UPNP_DeletePortMapping(holding->Urls.controlURL, holding->Igd.first.servicetype, externalPort,
                           "UDP", nullptr);
    FreeUPNPUrls(&holding->Urls);
  }
  holding->Kind = 0;
}

void Finish(int result) {
  std::lock_guard<std::mutex> hold(Map.Lock);
  if (Map.Result == PortMappingPending) Map.Result = result;
  Map.Running = false;
  Map.Wake.notify_all();
}

void Work(PortMappingLocals locals) {
  static Holding holding;
  holding = Holding{};
  UpnpSearch search = SendUpnpSearch();
  bool mapped = MapByNatPmp(locals, &holding);
  bool released = false;
  if (!mapped) {
    std::lock_guard<std::mutex> hold(Map.Lock);
    released = Map.Release || Map.Late;
  }
  if (!mapped && !released) mapped = MapByUpnp(locals, &search, &holding);
  if (search.Socket >= 0) close(search.Socket);
  if (!mapped) {
    Finish(PortMappingNone);
    return;
  }
  std::unique_lock<std::mutex> hold(Map.Lock);
  if (Map.Release || Map.Late) {
    hold.unlock();
    Unmap(&holding);
    Finish(PortMappingNone);
    return;
  }
  Map.Made = holding.Mapping;
  Map.Result = PortMappingMade;
  // Renewed at half its lease, so that a long session keeps its port; released when the path
  // closes.
  while (!Map.Release) {
    if (Map.Wake.wait_for(hold, std::chrono::seconds(LeaseSeconds / 2),
                          [] { return Map.Release; }))
      break;
    hold.unlock();
    Renew(&holding);
    hold.lock();
  }
  hold.unlock();
  Unmap(&holding);
  Finish(PortMappingNone);
}

// At the program's end a mapping being released gets a moment to go, and the worker is let go of
// (a thread still joinable at exit would end the program abnormally).
void WaitAtExit() {
  std::unique_lock<std::mutex> hold(Map.Lock);
  Map.Release = true;
  Map.Wake.notify_all();
  bool done = Map.Wake.wait_for(hold, Ms(ExitWaitMs), [] { return !Map.Running; });
  hold.unlock();
  if (!Map.Worker.joinable()) return;
  if (done) Map.Worker.join();
  else Map.Worker.detach();
}
}  // namespace

bool StartPortMapping(const PortMappingLocals& locals) {
  std::unique_lock<std::mutex> hold(Map.Lock);
  if (Map.Running) return false;
  hold.unlock();
  if (Map.Worker.joinable()) Map.Worker.join();
  hold.lock();
  Map.Running = true;
  Map.Late = false;
  Map.Release = false;
  Map.Result = PortMappingPending;
  Map.Made = PortMapping{};
  Map.Locals = locals;
  if (!Map.ExitHookSet) {
    std::atexit(WaitAtExit);
    Map.ExitHookSet = true;
  }
  Map.Worker = std::thread(Work, locals);
  return true;
}

int PortMappingResult(PortMapping* mapping) {
  std::lock_guard<std::mutex> hold(Map.Lock);
  if (Map.Result == PortMappingMade && !Map.Release && mapping != nullptr) *mapping = Map.Made;
  return Map.Release ? PortMappingNone : Map.Result;
}

void GiveUpPortMapping() {
  std::lock_guard<std::mutex> hold(Map.Lock);
  Map.Late = true;
}

void ReleasePortMapping() {
  std::lock_guard<std::mutex> hold(Map.Lock);
  Map.Release = true;
  Map.Wake.notify_all();
}
