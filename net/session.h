// The online session: host or join, greet and check the peer, share the setup, run matches by
// rollback, compare digests, and end on a quit, silence or a difference.
#pragma once
#include <cstdint>

#include "kit/net.h"

inline constexpr int SessionOff = 0;
inline constexpr int SessionHost = 1;
inline constexpr int SessionGuest = 2;

// The session's phases, in the order a session goes through them.
inline constexpr int PhaseStarting = 0;   // the game is still loading: the network is not open yet
inline constexpr int PhaseWaiting = 1;    // host: listening; guest: connecting
inline constexpr int PhaseGreeting = 2;   // connected: versions and builds being compared
inline constexpr int PhaseSetup = 3;      // the setup screen, the host's options shown on both sides
inline constexpr int PhaseMatch = 4;      // a match (its finish and finish menu included)
inline constexpr int PhaseEnded = 5;      // a message, then the title

inline constexpr int SilenceLimitMs = 5000;
inline constexpr int SessionAddressChars = 256;

// What the command line (or the menus) asks of a session.
struct SessionRequest {
  int Role = SessionOff;
  int Port = NetDefaultPort;
  char Address[SessionAddressChars] = {};  // the guest's host name or IPv4 address
  int InputDelay = 2;
  int LocalComputer = 0;  // 0: a person plays this side; 1..5: the computer at that strength
  int OneMatch = 0;       // 1: the game ends after the first match's finish (the tests' runs)
  int StartLevel = 0;     // the host's setup opens at this start level
};

struct SessionState {
  SessionRequest Request;
  int Phase = PhaseStarting;
  int Peer = -1;               // the kit's slot of the one peer of this session, -1 before it
  uint32_t Id = 0;             // the session number the host chose, in every packet after hello
  int64_t LastHeardMs = 0;
  uint32_t MatchNumber = 0;    // matches started in this session
  uint8_t LocalReady = 0;      // this side chose to start (the setup's start row, or retry)
  uint8_t RemoteReady = 0;     // the peer did
  uint32_t PeerHasUpTo = 0;    // the peer has our commands for frames below this
  int FramesSinceSend = 0;
  uint8_t LastSentCommand = 0;
  int EndedFrames = 0;         // frames the message has been shown
  int MismatchFrame = -1;      // the first frame whose digests differed, -1 none
  int DigestsCompared = 0;
  uint8_t PeerLeft = 0;        // the peer quit after the match's finish was confirmed
  int64_t MatchStartMs = 0;    // when the match on screen started, 0 when its figures are out
  int64_t MatchStartSent = 0;  // the link's byte totals then
  int64_t MatchStartReceived = 0;
  int ExitStatus = 0;          // OneMatch runs: 0 the match finished alike on both sides, 1 not
  char Message[160] = {};      // the waiting screen's or the ending's message
};

extern SessionState Session;

// A digest of this build's rules: the version, the protocol and the shape and speed tables. Two
// copies play together only when theirs are equal. Caller: the handshake, and tests.
uint64_t BuildDigest(const char* version);

// Arms a session for when the game has loaded (the kit is started by the frame loop's caller).
// Caller: the entry point, for --host and --join, and tests.
void StartSession(const SessionRequest& request, const char* version);

// 1 while a session runs or is armed.
int SessionRunning();

// One frame of the session: the network serviced, then the screen it owns drawn (waiting, the
// setup, the match through rollback, the ending). Returns 0, or 1 when the game should end (a
// OneMatch run is over). Caller: the frame loop instead of the screen table while a session runs;
// relies on the key snapshot of this frame.
int RunSessionFrame();

// Ends the session now: the peer told, the network closed, the match clock off. The match being
// played, if any, is saved by the caller as on any way out. Callers: the end of the game, and tests.
void EndSession();
