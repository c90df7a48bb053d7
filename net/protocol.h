// The online session's protocol as a state machine: packets, the local side's choices and the time
// go in, effects come out (packets to send, a peer to drop, the setup or a match to start, the
// session's end). It calls no kit and draws nothing, so that it can be tested alone.
#pragma once
#include <cstdint>

#include "kit/common/mersenne.h"
#include "kit/net.h"  // NetDefaultPort
#include "net/packet.h"
#include "net/rollback.h"
#include "rules/options.h"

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
inline constexpr int ProtocolMessageChars = 160;
inline constexpr int DigestsKept = 8;

// What the command line (or the menus) asks of a session.
struct SessionRequest {
  int Role = SessionOff;
  int Port = NetDefaultPort;
  char Address[SessionAddressChars] = {};  // the guest's host name or IPv4 address
  int InputDelay = InputDelayChosen;  // frames before a key acts (0..6), or chosen from the
                                      // round trip before each match
  int LocalComputer = 0;  // 0: a person plays this side; 1..5: the computer at that strength
  int OneMatch = 0;       // 1: the game ends after the first match's finish (the tests' runs)
  int StartLevel = 0;     // the host's setup opens at this start level
  int RoomsMode = 0;      // RoomsOff (net/rooms.h): direct by address; else a room on the match
                          // server: hosted, joined by RoomCode, or chosen from the list
  uint32_t RoomCode = 0;
};

struct ProtocolState {
  int Role = SessionOff;
  int Phase = PhaseStarting;
  int Peer = -1;               // the link's slot of the one peer of this session, -1 before it
  uint32_t Id = 0;             // the session number the host chose, in every packet after hello
  uint64_t OurBuild = 0;       // this build's digest (BuildDigest)
  char OurVersion[VersionTextBytes + 1] = {};   // this game's version, as About sends it
  char PeerVersion[VersionTextBytes + 1] = {};  // the peer's, once its About has come ("" before)
  int64_t LastHeardMs = 0;
  uint32_t MatchNumber = 0;    // matches started in this session
  uint8_t LocalReady = 0;      // this side chose to start (the setup's start row, or retry)
  uint8_t RemoteReady = 0;     // the peer did
  uint32_t PeerHasUpTo = 0;    // the peer has our commands for frames below this
  int FramesSinceSend = 0;
  uint8_t LastSentCommand = 0;
  int MismatchFrame = -1;      // the first frame whose digests differed, -1 none
  int DigestsCompared = 0;
  uint8_t PeerLeft = 0;        // the peer quit after the match's finish was confirmed
  SetupState SentSetup{};      // the setup the host last sent
  uint8_t SetupSent = 0;
  uint32_t AgreedSeed = 0;     // the next match's generator seed and clock start
  uint32_t AgreedClock = 0;
  ConfirmedDigest LocalDigests[DigestsKept]{};
  ConfirmedDigest RemoteDigests[DigestsKept]{};
  MersenneState Random{};      // the host's choices: session number, seeds, clocks
};

// What the protocol asks of its caller, in the order given.
inline constexpr int EffectSend = 1;        // send Packet to Peer (Reliable or not)
inline constexpr int EffectDropPeer = 2;    // disconnect Peer
inline constexpr int EffectEnterSetup = 3;  // greeted: show the setup screen
inline constexpr int EffectTakeSetup = 4;   // a guest takes the host's options: Setup
inline constexpr int EffectStartMatch = 5;  // start the next match on Seed and Clock
inline constexpr int EffectNotice = 6;      // a line for the waiting screen: Message
inline constexpr int EffectEnded = 7;       // the session has ended: Message says why

struct ProtocolEffect {
  int Kind = 0;
  int Peer = -1;
  uint8_t Reliable = 0;
  Packet Sent{};
  SetupState Setup{};
  uint32_t Seed = 0;
  uint32_t Clock = 0;
  uint8_t InMatch = 0;       // EffectEnded: a match was being played
  uint8_t DecidedAlike = 0;  // EffectEnded: ... and reached a confirmed finish, every digest alike
  char Message[ProtocolMessageChars] = {};
};

inline constexpr int ProtocolEffectsMost = 16;
struct ProtocolEffects {
  ProtocolEffect Items[ProtocolEffectsMost];
  int Count = 0;
};

// A digest of this build's rules: the version, the protocol and the shape tables. Two copies play
// together only when theirs are equal. Callers: StartProtocol, and tests.
uint64_t BuildDigest(const char* version);

// A new session's protocol for role (SessionHost or SessionGuest), with our game's version (cut to
// VersionTextBytes printable characters) and build digest. Phase stays PhaseStarting until
// OpenProtocol. Caller: the online screen.
void StartProtocol(ProtocolState& state, int role, const char* version, uint64_t ourBuild);

// The network is being opened: the host listens, the guest connects; the host's choices (session
// number, seeds, clocks) are drawn from randomSeed. Caller: the online screen, once the game has
// loaded.
void OpenProtocol(ProtocolState& state, int64_t nowMs, uint32_t randomSeed);

// The link's events, in the order the link gave them. Callers: the online screen, for each event.
// OnPeerConnected: a host's joiner or a guest's host; a third one is refused (SessionFull).
void OnPeerConnected(ProtocolState& state, int peer, int64_t nowMs, ProtocolEffects& out);
void OnPeerDisconnected(ProtocolState& state, int peer, int64_t nowMs, ProtocolEffects& out);
// A datagram from peer that the link read with ProtocolPacketCheck(state) and found good; a packet
// from any other peer is ignored.
void OnPacket(ProtocolState& state, int peer, const Packet& packet, int64_t nowMs,
              ProtocolEffects& out);

// What the next packet must be: any session while greeting, else this one; commands and digests
// within the frames the rollback can still use. Caller: the link's read, through the online screen.
PacketCheck ProtocolPacketCheck(const ProtocolState& state);

// Once a frame, after the link's events: the peer's silence past SilenceLimitMs ends the session
// (not while listening, nor once the peer has left after the finish); a host's joiner silent
// before it has greeted is dropped instead, and the host waits on. Caller: the online screen.
void CheckSilence(ProtocolState& state, int64_t nowMs, ProtocolEffects& out);

// One frame of the setup phase: the host sends its setup when it changed and every second, the
// guest its hello every second (so that thinking is not taken for silence), and this side tells
// it is ready once localReady; the host starts the match when both are. Caller: the online screen
// after the setup screen's frame.
void ProtocolSetupFrame(ProtocolState& state, const SetupState& setup, int localReady,
                        ProtocolEffects& out);

// Before a match frame's rollback: once the peer has left after the confirmed finish, its
// commands (which the finish no longer reads) are none, and the session ends when the finish menu
// shows. Caller: the online screen, before each rollback frame.
void ProtocolBeforeMatchFrame(ProtocolState& state, ProtocolEffects& out);

// One frame of a match, after the rollback's frame: this side's commands sent (every frame they
// change, else every second frame), the confirmed digests taken, sent and compared, and a retry
// chosen on the finish menu told: it waits for both sides, then the host starts the next match
// with setup. Caller: the online screen.
void ProtocolMatchFrame(ProtocolState& state, int retryChosen, const SetupState& setup,
                        ProtocolEffects& out);

// 1 when a player topped out in a frame both sides' commands are known for, so the match's end can
// no longer change. Callers: the protocol, and the online screen.
int FinishConfirmed();

// 1 when the match on screen reached a confirmed finish and every digest compared agreed.
int MatchDecidedAlike(const ProtocolState& state);

// Ends the session for a reason of this side's own (the network could not be opened), as the
// protocol's own endings do. Caller: the online screen.
void EndProtocol(ProtocolState& state, const char* message, ProtocolEffects& out);

// This side leaves the session: the peer is told, the session ends. Caller: the online screen.
void LeaveProtocol(ProtocolState& state, ProtocolEffects& out);
