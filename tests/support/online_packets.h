// Test support: the online packets a test plays the peer with, and the ones the game sent.
#pragma once
#include <cstdint>
#include <vector>

#include "net/packet.h"

// The bytes of a packet the test sends (it must be one the writer takes).
std::vector<uint8_t> PacketBytes(const Packet& packet);

// A packet of kind in session, its body zero.
Packet MakePacket(PacketKind kind, uint32_t session);

// The packets of kind the game sent to peer (any peer when -1) through the fake link, read back
// with no checks on session or frames.
std::vector<Packet> PacketsSentTo(int peer, PacketKind kind);
