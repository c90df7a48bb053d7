// The datagrams the link tests and their joiner program agree on, so that each side can check the
// other's bytes.
#pragma once
#include <cstdint>

// The room each side polls with; the too-long datagram does not fit in it.
inline constexpr int NetScriptRoom = 1024;
inline constexpr int NetScriptTooLongSize = 3000;
inline constexpr int NetScriptUnreliableCount = 100;
inline constexpr int NetScriptUnreliableSize = 6;

inline constexpr uint8_t NetScriptGreeting[] = {'k', 'e', 'l', 'v', 'a', 'r', 'o', 0, 1, 2, 255};
inline constexpr uint8_t NetScriptClosing[] = {'l', 'a', 's', 't'};
// Makes the joiner fall silent for NetScriptNapMs, well past the session's own 5 s, then echo it;
// the host's silence lasts as long.
inline constexpr uint8_t NetScriptNap[] = {'n', 'a', 'p', '!'};
inline constexpr int NetScriptNapMs = 8000;

// The unreliable datagram number i (0..99): a mark, the number, and a check of it.
inline void NetScriptUnreliable(int i, uint8_t (&datagram)[NetScriptUnreliableSize]) {
  datagram[0] = 'u';
  datagram[1] = uint8_t(i);
  datagram[2] = uint8_t(255 - i);
  datagram[3] = uint8_t(i * 7);
  datagram[4] = 0xc3;
  datagram[5] = uint8_t(i ^ 0x5a);
}
