// The online match's screens: the waiting and message screen, and the setup and match screens run
// for both sides, around the protocol (net/protocol.h) and the link (net/link.h).
#pragma once
#include <cstdint>

#include "kit/net.h"
#include "kit/path.h"
#include "net/protocol.h"
#include "net/rooms.h"

// An online session as the screens run it: what was asked, the protocol's state, and what the
// screens show and report.
struct SessionState {
  SessionRequest Request;
  ProtocolState Protocol;
  int EndedFrames = 0;         // frames the ending's message has been shown
  int64_t MatchStartMs = 0;    // when the match on screen started, 0 when its figures are out
  int64_t MatchStartSent = 0;  // the link's byte totals then
  int64_t MatchStartReceived = 0;
  int InputDelay = 0;          // the frames this side's keys wait in the match on screen
  int ExitStatus = 0;          // OneMatch runs: 0 the match finished alike on both sides, 1 not
  char Message[ProtocolMessageChars] = {};  // the waiting screen's or the ending's message
  char LocalAddresses[4][NetAddressChars] = {};  // the host's own addresses, shown while it waits
  int LocalAddressCount = 0;
  // A session through a room on the match server.
  RoomsState Rooms;
  int RoomsRunning = 0;        // the broker is in use: serviced every frame, closed at the end
  int PathSeen = PathOff;      // the path's state as last given to the rooms
  PathRoute Route{};           // the pair the link runs on, once open
  int RouteKnown = 0;
  int ConnectionPrinted = 0;   // "kelvaro: connected ..." printed
};

extern SessionState Session;

// Arms a session for when the game has loaded (the kit is started by the frame loop's caller).
// Callers: the entry point, for --host and --join, the online menu (through the frame loop), tests.
void StartSession(const SessionRequest& request, const char* version);

// 1 while a session runs or is armed.
int SessionRunning();

// One frame of the session: the link serviced and its events given to the protocol, then the
// screen the session shows (waiting, the setup, the match through rollback, the ending). Returns
// 0, or 1 when the game should end (a OneMatch run is over). Caller: the frame loop instead of the
// screen table while a session runs; relies on the key snapshot of this frame.
int RunSessionFrame();

// Ends the session now: the peer told, the network closed, the match clock off. The match being
// played, if any, is saved by the caller as on any way out. Callers: the end of the game, and tests.
void EndSession();

// The connection's one short line for the screens: "direct, ping N ms" or "relayed, ping N ms"
// (the round trip as the link measures it); "" before the link is up or in a session by address.
// Callers: the online screens.
void ConnectionLine(char (&text)[64]);
