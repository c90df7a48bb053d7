// Kit: a way through home routers to one peer (ICE): candidate addresses gathered, exchanged as
// text by the caller, checked in pairs, and the best pair that works carries the online link.
#pragma once
#include <cstdint>

inline constexpr int PathServerChars = 256;       // a host name or address text, with its '\0'
inline constexpr int PathSecretChars = 128;       // a TURN user or password, with its '\0'
inline constexpr int PathDescriptionChars = 3072; // one side's credentials and candidates as text
inline constexpr int PathAddressChars = 64;       // "a.b.c.d:port" or "[v6]:port", with its '\0'

// The servers a path may use; an empty host leaves that way out.
struct PathServers {
  char StunHost[PathServerChars] = {};
  int StunPort = 3478;
  char TurnHost[PathServerChars] = {};
  int TurnPort = 3478;
  char TurnUser[PathSecretChars] = {};      // never printed
  char TurnPassword[PathSecretChars] = {};  // never printed
  int UseMappedPort = 1;  // 1: ask the router to map a port (NAT-PMP, UPnP-IGD) where it can
  // 1: only the relay's addresses are offered and used, so that the peer never learns this
  // machine's own or public address (needs TurnHost).
  int RelayOnly = 0;
};

// Where PathOpen is.
inline constexpr int PathOff = 0;
inline constexpr int PathGathering = 1;  // finding this side's candidates
inline constexpr int PathGathered = 2;   // PathLocalDescription is ready; waiting for the peer's
inline constexpr int PathChecking = 3;   // the peer's description is in: pairs being checked
inline constexpr int PathReady = 4;      // a pair works: NetHostOnPath / NetJoinOnPath may open
inline constexpr int PathFailed = 5;     // no pair worked, or the path broke: PathWhy says why

// What kind of address one end of the chosen pair is.
inline constexpr int CandidateHost = 1;       // an address of the machine itself (LAN)
inline constexpr int CandidateMapped = 2;     // a port the router mapped for us (NAT-PMP, UPnP-IGD)
inline constexpr int CandidateReflexive = 3;  // the public address a STUN server saw
inline constexpr int CandidatePeerReflexive = 4;  // an address the checks themselves found
inline constexpr int CandidateRelayed = 5;    // an address on the TURN relay

// The pair the path settled on.
struct PathRoute {
  int LocalKind = 0;   // Candidate...
  int RemoteKind = 0;
  int Relayed = 0;     // 1 when either end is CandidateRelayed
  int Ipv6 = 0;        // 1 when the pair's addresses are IPv6
  char Local[PathAddressChars] = {};
  char Remote[PathAddressChars] = {};
};

// Opens an agent for one peer and starts gathering: the machine's own addresses (IPv4 and IPv6),
// a mapped port where asked and offered, the reflexive address from the STUN server and a relayed
// one from the TURN server where given. controlling: 1 on the side that asked for the match (the
// guest), 0 on the other; the two sides must differ. Called by the online session when a room is
// joined. Returns 0, or -1 with one line on standard error (a path is already open: close it
// first, a server's port out of range, RelayOnly without a TURN server, the library failed).
// Never blocks: names are looked up and the router asked off the frame, the rest is done in
// PathPoll. Gathering ends once the router has settled and each server asked has answered, and
// within about 5 s whoever does not answer (a name 2 s, the router 2 s, the STUN and TURN servers
// 3 s); the path is PathReady once a pair both sides nominated works; with no pair working 15 s
// after the peer's description came, the path is PathFailed.
int PathOpen(const PathServers& servers, int controlling);

// Does the path's pending work without waiting (gathering, checks, keepalives, the relay's
// refreshes, the datagrams of a link opened on it) and gives PathState. Called by the session
// every frame while a path is open, before NetPoll. Returns -1 when no path is open.
int PathPoll();

// PathOff .. PathFailed.
int PathState();

// Why the path is PathFailed, in one short line ("" otherwise).
const char* PathWhy();

// This side's credentials and candidates as printable text of fewer than PathDescriptionChars
// characters, for the caller to send to the peer. Returns its length, or -1 before PathGathered.
int PathLocalDescription(char* text, int capacity);

// The peer's description, as its PathLocalDescription gave it: checks start at once. Text the
// agent cannot read (no credentials, no usable candidate) is refused. Called by the session once,
// when the peer's description arrives. Returns the number of the peer's candidates taken, or -1
// (no path open, a description already given, text refused).
int PathSetRemoteDescription(const char* text);

// The pair in use once PathReady. Returns 0 with route filled, or -1 before.
int PathChosenRoute(PathRoute* route);

// Ends the path and any link opened on it; releases the agent, the relay and a mapped port.
// Called by the session when it ends. Without a path it does nothing.
void PathClose();
