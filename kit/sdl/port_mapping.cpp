// The SDL backend's mapped port: NAT-PMP (libnatpmp) first, then UPnP-IGD (miniupnpc), asked on a
// worker thread so that a router that answers slowly or not at all never holds a frame.
#include "kit/sdl/port_mapping.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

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
constexpr int UpnpDiscoverMs = 800;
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

bool MapByUpnp(const PortMappingLocals& locals, Holding* holding) {
  int error = 0;
  UPNPDev* devices =
      upnpDiscover(UpnpDiscoverMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
  if (devices == nullptr) return false;
  char lan[PortMappingAddressChars] = {};
  int found = UPNP_GetValidIGD(devices, &holding->Urls, &holding->Igd, lan, sizeof lan);
  freeUPNPDevlist(devices);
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
  bool mapped = MapByNatPmp(locals, &holding);
  bool released = false;
  if (!mapped) {
    std::lock_guard<std::mutex> hold(Map.Lock);
    released = Map.Release || Map.Late;
  }
  if (!mapped && !released) mapped = MapByUpnp(locals, &holding);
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
