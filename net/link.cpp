// The online session's link over the kit's network: packets in and out, checked both ways.
#include "net/link.h"

#include "kit/random.h"

namespace {
// Wraps the kit's network for the session: LinkPoll turns datagrams into checked packets and
// LinkSend serialises packets for a peer. Each direction reuses one static buffer, so calls must
// not overlap.
uint8_t Received[PacketMostBytes];
// The largest packet carries 32 commands: 19 fixed bytes plus 16 of paired nibbles, 35 in all.
uint8_t Outgoing[PacketLargestBytes];
}  // namespace

int LinkHost(int port) { return NetHost(port) == 0 ? 0 : -1; }

int LinkJoin(const char* address, int port) { return NetJoin(address, port) == 0 ? 0 : -1; }

int LinkPoll(const PacketCheck& check, LinkEvent& event) {
  NetEvent happened;
  if (NetPoll(&happened, Received, int(sizeof Received)) != 1) return 0;
  // Cleared first because ReadPacket leaves its output untouched on failure, so a reused event
  // would keep an earlier packet.
  event = LinkEvent{};
  event.Peer = happened.Peer;
  if (happened.Kind == NetConnected) {
    event.Kind = LinkConnected;
  } else if (happened.Kind == NetDisconnected) {
    event.Kind = LinkDisconnected;
  } else if (happened.Kind == NetReceived) {
    event.Read = ReadPacket(Received, happened.Size, check, event.Received);
    event.Kind = event.Read == PacketRead::Ok ? LinkPacket : LinkUnreadable;
  }
  return 1;
}

void LinkSend(int peer, const Packet& packet, int reliable) {
  if (peer < 0) return;
  const int size = WritePacket(packet, Outgoing, int(sizeof Outgoing));
  // WritePacket's -1 for a refused packet stops here; the caller is not told.
  if (size > 0) NetSend(peer, Outgoing, size, reliable ? 1 : 0);
}

void LinkDrop(int peer) {
  if (peer >= 0) NetDropPeer(peer);
}

void LinkFlush() { NetFlush(); }

void LinkClose() { NetClose(); }

int LinkRoundTripMs(int peer) { return peer >= 0 ? NetRoundTripMs(peer) : -1; }

int64_t LinkNowMs() { return int64_t(NowMilliseconds()); }

int64_t LinkBytesSent() { return NetBytesSent(); }

int64_t LinkBytesReceived() { return NetBytesReceived(); }
