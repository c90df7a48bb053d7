// Kit: the online match's link, one host or one joiner at a time, over reliable UDP.
#pragma once
#include <cstdint>

inline constexpr int NetDefaultPort = 7770;
// A host keeps its opponent and one more slot, so that a third party is seen and refused.
inline constexpr int NetPeersMost = 2;
inline constexpr int NetAddressChars = 64;  // room for an address text such as "192.168.1.20:7770"

enum NetEventKind : int { NetNothing = 0, NetConnected = 1, NetDisconnected = 2, NetReceived = 3 };

// What NetPoll found. Peer: the slot 0..NetPeersMost-1 the event is about; Size: the datagram's
// length for NetReceived, else 0.
struct NetEvent { int Kind = NetNothing; int Peer = -1; int Size = 0; };

// Opens the link as a host listening on every IPv4 interface at this port (1..65535), and on every
// IPv6 one where the machine has IPv6, with room for NetPeersMost peers: a joiner appears later
// through NetPoll as NetConnected. Called by the session when the player hosts. Returns 0, or -1
// with one line on standard error (the port is in use on IPv4 or out of range, the library
// failed, a link is already open: close it first). A port in use on IPv6 alone hosts on IPv4 with
// one line saying so.
int NetHost(int port);

// Opens the link as a joiner and starts connecting to a host given by name, IPv4 address text or
// IPv6 address text (bare or in brackets, "fe80::1%eth0" for a link-local one; no port in the
// text) at this port; the connection is made in the background, and NetPoll gives NetConnected
// (peer 0) when it is up, or NetDisconnected when the host does not answer within the library's
// connect timeout. A name is looked up before this returns; its IPv4 address is taken when it has
// one, else its IPv6 one. Called by the session when the player joins. Returns 0, or -1 with one
// line on standard error (name not found, a link-local address without its interface, no route to
// an IPv6 address, port out of range, the library failed, a link is already open).
int NetJoin(const char* address, int port);

// Opens the link on the path PathReady settled on (kit/path.h): as the host (the side that did not
// control the path) or as the joiner, which starts connecting to the host at once. From then on
// NetPoll, NetSend, NetFlush, NetDropPeer, NetRoundTripMs and the traffic totals work as on a
// link opened by NetHost or NetJoin, with the path's own overhead counted in the totals;
// NetPeerAddress names the peer's end of the chosen pair. NetClose closes the link, not the path.
// Called by the online session once the path is ready. Returns 0, or -1 with one line on standard
// error (no ready path, a link already open, the library failed).
int NetHostOnPath();
int NetJoinOnPath();

// Services the link without waiting (sends what is due, reads what came) and gives the next event.
// Called by the session every frame, in a loop until it gives 0. NetReceived copies the datagram
// into bytes (capacity bytes of room); one longer than capacity is dropped unread and is not an
// event. A peer that stays silent is disconnected only after 10 to 15 s: the session decides on
// silence itself. Returns 1 when the event is filled, 0 when there is none, -1 when no link is
// open. A failure of the socket itself prints one line and reads as no event.
int NetPoll(NetEvent* event, uint8_t* bytes, int capacity);

// Queues a datagram (1 byte or more) to a connected peer; it leaves at the next NetPoll or
// NetFlush. Reliable: in order, resent until acknowledged (channel 0); else unsequenced: it may be
// lost, duplicated or reordered (channel 1). Called by the session for its packets. Returns 0, or
// -1 for no link, a peer slot that is not connected (or being dropped), or no bytes.
int NetSend(int peer, const uint8_t* bytes, int size, int reliable);

// Sends what is queued now, without waiting for anything. Called by the session after the frame's
// sends. Returns 0, or -1 when no link is open.
int NetFlush();

// Disconnects that peer once its queued reliable packets are out: sends to it fail from now on,
// and NetPoll gives NetDisconnected for it when it has acknowledged (or timed out). Called by the
// session to refuse a third peer or to end a match politely. Returns 0, or -1 for no link or a
// slot with no peer.
int NetDropPeer(int peer);

// Ends the link at once: what is queued is sent once, every peer is told, the socket and the
// library are released, and NetPoll gives -1 until the next NetHost or NetJoin. Called by the
// session when it ends, whatever state it is in. Without a link it does nothing. Returns 0.
int NetClose();

// Writes "a.b.c.d:port" (IPv4) or "[v6]:port" (IPv6) of a connected peer into text; on a path, its
// end of the chosen pair. Called by the session to show and check who joined. Returns 0, or -1
// (text left empty) for no link or a slot not connected.
int NetPeerAddress(int peer, char (&text)[NetAddressChars]);

// Writes this machine's IPv4 addresses ("a.b.c.d", loopback left out, interfaces that are up)
// into texts, at most `most` of them, for the host screen to show. Needs no link. Returns the
// count written (0 when there are none or the system cannot list them).
int NetLocalAddresses(char (*texts)[NetAddressChars], int most);

// The round trip to a connected peer in milliseconds, as the link has measured it so far from its
// acknowledgements (a smoothed figure: the more traffic, the truer). Called by the online session
// before a match to choose how long its keys wait. Returns -1 for no link or a slot not connected.
int NetRoundTripMs(int peer);

// Bytes handed to the network and taken from it since the last NetHost or NetJoin, the library's
// own headers included (not those of UDP and IP); after NetClose they keep the closed link's
// totals. Called by the benchmark to report traffic.
int64_t NetBytesSent();
int64_t NetBytesReceived();
