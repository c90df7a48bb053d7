// Test support: online packets written for the peer a test plays, and read back from the fake link.
#include "tests/support/online_packets.h"

#include <gtest/gtest.h>

#include "kit/fake/fake_kit.h"

std::vector<uint8_t> PacketBytes(const Packet& packet) {
  uint8_t out[PacketLargestBytes];
  const int size = WritePacket(packet, out, int(sizeof out));
  // A failed EXPECT does not stop the test, so the return below still has to cope with a size of
  // zero or less and gives no bytes then.
  EXPECT_GT(size, 0) << "the test's own packet is writable";
  return std::vector<uint8_t>(out, out + (size > 0 ? size : 0));
}

Packet MakePacket(PacketKind kind, uint32_t session) {
  Packet packet;
  packet.Kind = kind;
  packet.Session = session;
  return packet;
}

std::vector<Packet> PacketsSentTo(int peer, PacketKind kind) {
  std::vector<Packet> packets;
  PacketCheck any;
  any.AnySession = true;
  any.MostFrame = 0xFFFFFFF0;
  for (const FakeDatagram& datagram : Fake.NetSent) {
    Packet packet;
    if (peer >= 0 && datagram.Peer != peer) continue;
    // Datagrams that do not read as packets are left out without failing the test. Fake.NetSent is
    // not emptied, so a second call returns the earlier packets again.
    if (ReadPacket(datagram.Bytes.data(), int(datagram.Bytes.size()), any, packet) != PacketRead::Ok)
      continue;
    if (packet.Kind == kind) packets.push_back(packet);
  }
  return packets;
}
