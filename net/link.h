// The online session's link: the kit's network opened as host or joiner, its events read into
// checked packets, packets written out to a peer, and the traffic and the clock it is timed by.
#pragma once
#include <cstdint>

#include "kit/net.h"
#include "net/packet.h"

// What LinkPoll found.
inline constexpr int LinkNothing = 0;
inline constexpr int LinkConnected = 1;
inline constexpr int LinkDisconnected = 2;
inline constexpr int LinkPacket = 3;     // a datagram that read as a good packet: Received
inline constexpr int LinkUnreadable = 4; // a datagram that did not: Read says why

struct LinkEvent {
  int Kind = LinkNothing;
  int Peer = -1;
  Packet Received{};
  PacketRead Read = PacketRead::Ok;
};

// Opens the network as a host on port, or as a joiner of address at port. Returns 0, or -1 when
// the kit cannot (it has said why on standard error). Caller: the online screen.
int LinkHost(int port);
int LinkJoin(const char* address, int port);

// The next event of the link, its datagrams read with check. Returns 1 when event is filled, 0
// when there is none (or no link is open). Caller: the online screen, a bounded number of times a
// frame.
int LinkPoll(const PacketCheck& check, LinkEvent& event);

// Writes packet and queues it to peer (reliable: in order and resent). A packet the writer
// refuses is not sent. Caller: the online screen, for the protocol's sends.
void LinkSend(int peer, const Packet& packet, int reliable);

// Disconnects peer once its queued packets are out; sends what is queued now; closes the network.
// Caller: the online screen.
void LinkDrop(int peer);
void LinkFlush();
void LinkClose();

// The round trip to peer in milliseconds as the link has measured it, -1 when not connected.
// Caller: the online screen, before a match and on the setup screen.
int LinkRoundTripMs(int peer);

// Milliseconds on the kit's clock: the time the protocol is given. Caller: the online screen.
int64_t LinkNowMs();

// Bytes sent and received since the network was opened. Caller: the online screen's figures.
int64_t LinkBytesSent();
int64_t LinkBytesReceived();
