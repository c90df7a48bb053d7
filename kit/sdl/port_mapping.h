// The SDL backend's mapped port: a UDP port the home router forwards to one of this machine's
// path sockets, asked for by NAT-PMP or UPnP-IGD on a worker thread, renewed and released there.
#pragma once

inline constexpr int PortMappingAddressChars = 46;  // an IPv4 or IPv6 address text, with its '\0'
inline constexpr int PortMappingLocalsMost = 8;

// The path's IPv4 host sockets, one of which the router may forward to.
struct PortMappingLocals {
  int Count = 0;
  char Addresses[PortMappingLocalsMost][PortMappingAddressChars] = {};
  int Ports[PortMappingLocalsMost] = {};
};

// A port the router forwards: External on the router's public side to Internal on this machine.
struct PortMapping {
  char ExternalAddress[PortMappingAddressChars] = {};
  int ExternalPort = 0;
  char InternalAddress[PortMappingAddressChars] = {};
  int InternalPort = 0;
  const char* Via = "";  // "NAT-PMP" or "UPnP-IGD"
};

inline constexpr int PortMappingPending = 0;
inline constexpr int PortMappingMade = 1;
inline constexpr int PortMappingNone = -1;

// Starts asking the router, off the frame, for a port forwarded to one of locals. Called by
// PathOpen once the host candidates are known. Returns false (and asks nothing) while the mapping
// of an earlier path is still being released.
bool StartPortMapping(const PortMappingLocals& locals);

// PortMappingMade with mapping filled, PortMappingPending while the router has not answered, or
// PortMappingNone (no router that maps, refused, given up). Called by PathPoll while gathering.
int PortMappingResult(PortMapping* mapping);

// The path no longer waits for a mapping: one made after this is released at once. Called by
// PathPoll when the mapping's time in the gathering is up.
void GiveUpPortMapping();

// Releases the mapping (on the worker, without waiting here) and ends the worker. Called by
// PathClose. Without a mapping started it does nothing.
void ReleasePortMapping();
