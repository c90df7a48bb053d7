// Rooms on the match server as a state machine: the broker's state and messages, the path's
// state, the time and the player's choices go in; effects come out (connect, subscribe, publish,
// open the path and give it the peer's description, open the link on it, lines for the screen and
// the log, the list of open rooms). It calls no kit and draws nothing, so that it can be tested
// alone; the online screen carries its effects out.
#pragma once
#include <cstdint>

#include "kit/broker.h"
#include "kit/path.h"
#include "kit/sign.h"
#include "net/room_message.h"
#include "rules/options.h"

inline constexpr int RoomsOff = 0;
inline constexpr int RoomsHost = 1;      // host a room and wait for a guest
inline constexpr int RoomsJoinCode = 2;  // join the room with a given code
inline constexpr int RoomsFind = 3;      // list the open rooms; the player picks one

// The phases, in the order a session goes through them.
inline constexpr int RoomsConnecting = 0;  // the broker connection is being made
inline constexpr int RoomsLooking = 1;     // subscribed: the ads already there are coming in
inline constexpr int RoomsOpen = 2;        // host: the ad is out, waiting for a join;
                                           // find: the list is shown
inline constexpr int RoomsGathering = 3;   // the path is finding this side's candidates
inline constexpr int RoomsAsking = 4;      // guest: the join is out, waiting for the answer
inline constexpr int RoomsChecking = 5;    // both descriptions are in: the path checks pairs
inline constexpr int RoomsLinked = 6;      // the link is open on the path: the protocol runs
inline constexpr int RoomsFailed = 7;      // over: FailedWhy says why

inline constexpr int RoomsLookMs = 1000;        // time for the ads there to come before a code is drawn
inline constexpr int RoomsFindCodeMs = 5000;    // a code with no ad by then is no open room
inline constexpr int RoomsAnswerMs = 10000;     // a join unanswered by then is given up
inline constexpr int RoomsPathMs = 30000;       // a path not ready by then is given up
inline constexpr int RoomsAdEveryMs = 10000;    // the host re-publishes its ad this often
inline constexpr int RoomsAdForgottenMs = 35000;  // a listed room not re-published by then goes
inline constexpr int RoomsListedMost = 16;
inline constexpr int RoomsFaultSendersKept = 16;
inline constexpr int RoomsFaultLinesPerSecondMost = 8;  // over every sender: a flood cannot fill a log
inline constexpr int RoomsLineChars = 160;
inline constexpr int RoomsFreshBytes = 16 + 4 * 4;  // a nonce and four candidate codes

// Why a message was set aside: one line per sender, kind of fault and second.
enum class RoomFault : uint8_t {
  Junk, Oversized, Forged, Stale, AnotherRoom, AnotherVersion, Count_
};
const char* RoomFaultName(RoomFault fault);

// What the player or the command line asks of the rooms.
struct RoomsRequest {
  int Mode = RoomsOff;
  uint32_t Code = 0;                        // RoomsJoinCode: the code typed
  char ServerHost[BrokerHostChars] = {};    // the broker; "" when no server is set
  int ServerPort = BrokerDefaultPort;
  PathServers Path{};                       // STUN and TURN
};

// One open room as Find a match lists it.
struct ListedRoom {
  char Name[RoomNameChars] = {};
  uint8_t PublicKey[SignPublicKeyBytes] = {};
  uint32_t Code = 0;
  uint32_t Sequence = 0;
  uint32_t SecondsWaited = 0;  // as its last ad said
  int64_t HeardMs = 0;         // when its last ad came
  uint64_t Build = 0;
  char Version[RoomVersionBytes + 1] = {};
  SetupState Setup{};
};

struct RoomsFaultLine {
  char Sender[RoomNameChars] = {};
  int64_t LastMs[int(RoomFault::Count_)] = {};
};

struct RoomsState {
  RoomsRequest Request;
  int Phase = RoomsConnecting;
  SignKeys Keys{};
  char Name[RoomNameChars] = {};  // this client's public name
  char Version[RoomVersionBytes + 1] = {};
  uint64_t Build = 0;
  SetupState Setup{};             // the host's options, for its ad
  int64_t PhaseSinceMs = 0;
  int64_t StartedMs = 0;
  int BrokerSeen = BrokerOff;
  // The host's room.
  uint32_t Code = 0;
  uint32_t Sequence = 0;
  int64_t OpenedMs = 0;
  int64_t AdSentMs = 0;
  uint8_t AdOut = 0;              // an ad is retained on the broker: it must be cleared
  // The peer, once there is one.
  char PeerName[RoomNameChars] = {};
  uint8_t PeerKey[SignPublicKeyBytes] = {};
  uint8_t Nonce[RoomNonceBytes] = {};  // the guest's nonce of this attempt
  char PeerVersion[RoomVersionBytes + 1] = {};
  uint64_t PeerBuild = 0;
  char PeerDescription[RoomDescriptionMost + 1] = {};  // the peer's, for the path
  uint8_t Relayed = 0;            // once linked
  // The valid ads seen, newest first: Find a match lists them, the host draws no code among them.
  ListedRoom Listed[RoomsListedMost]{};
  int ListedCount = 0;
  uint8_t Fresh[RoomsFreshBytes] = {};  // the caller's latest unguessable bytes
  // Fault lines written recently.
  RoomsFaultLine Faults[RoomsFaultSendersKept]{};
  int FaultNext = 0;
  int64_t FaultSecondMs = 0;
  int FaultLinesThisSecond = 0;
  int FaultsIgnored = 0;          // messages set aside in all
  char FailedWhy[RoomsLineChars] = {};
};

// What the rooms ask of their caller, in the order given.
inline constexpr int RoomsEffectConnect = 1;     // BrokerConnect to the request's server as Name,
                                                 // with Topic as an empty retained will ("" none)
inline constexpr int RoomsEffectSubscribe = 2;   // BrokerSubscribe(Topic)
inline constexpr int RoomsEffectPublish = 3;     // BrokerPublish(Topic, Payload, Size, Retained)
inline constexpr int RoomsEffectOpenPath = 4;    // PathOpen(request's servers, Controlling)
inline constexpr int RoomsEffectSetRemote = 5;   // PathSetRemoteDescription(PeerDescription)
inline constexpr int RoomsEffectOpenLink = 6;    // NetHostOnPath (Controlling 0) or NetJoinOnPath
inline constexpr int RoomsEffectNotice = 7;      // a line for the waiting screen: Text
inline constexpr int RoomsEffectLog = 8;         // a line for standard error: Text
inline constexpr int RoomsEffectRoomOpen = 9;    // the room is open with Code: shown and printed
inline constexpr int RoomsEffectFailed = 10;     // over: Text says why (the session ends)
inline constexpr int RoomsEffectClose = 11;      // BrokerClose and PathClose
inline constexpr int RoomsEffectClosePath = 12;  // PathClose: the host waits for another guest

struct RoomsEffect {
  int Kind = 0;
  char Topic[BrokerTopicChars] = {};
  uint8_t Payload[BrokerPayloadMost] = {};
  int Size = 0;
  int Retained = 0;
  int Controlling = 0;
  uint32_t Code = 0;
  char Text[RoomsLineChars] = {};
};

inline constexpr int RoomsEffectsMost = 8;
struct RoomsEffects {
  RoomsEffect Items[RoomsEffectsMost];
  int Count = 0;
};

// Where the room of name is advertised: "kelvaro/1/room/NAME"; where a message from sender to
// recipient goes: "kelvaro/1/to/RECIPIENT/SENDER". Callers: the rooms, and tests.
void RoomAdTopic(const char* name, char (&topic)[BrokerTopicChars]);
void RoomMessageTopic(const char* recipient, const char* sender, char (&topic)[BrokerTopicChars]);

// A new rooms session for request, signed with keys, of our game's version (cut to its first
// RoomVersionBytes characters) and build digest, the host's setup for its ad; asks to connect.
// fresh: as TickRooms takes them.
// Callers: the online screen when a rooms session opens its network, and tests.
void StartRooms(RoomsState& state, const RoomsRequest& request, const SignKeys& keys,
                const char* version, uint64_t build, const SetupState& setup, int64_t nowMs,
                const uint8_t (&fresh)[RoomsFreshBytes], RoomsEffects& out);

// The broker's state, as BrokerState gives it each frame (why: BrokerWhy, the line the session
// ends with when the broker is lost before the link is up). Caller: the online screen, every frame
// while the rooms run.
void OnBrokerState(RoomsState& state, int brokerState, const char* why, int64_t nowMs,
                   RoomsEffects& out);

// One message the broker gave. Caller: the online screen, for each BrokerPoll message.
void OnBrokerMessage(RoomsState& state, const BrokerMessage& message, int64_t nowMs,
                     RoomsEffects& out);

// The path's state, as PathPoll gives it each frame while a path is open; localDescription is
// PathLocalDescription's text once PathGathered (else ignored), route the chosen pair once
// PathReady (else null), why PathWhy's text. Caller: the online screen.
void OnPathState(RoomsState& state, int pathState, const char* localDescription,
                 const PathRoute* route, const char* why, int64_t nowMs, RoomsEffects& out);

// Once a frame: the host's code drawn once the ads there have come, its ad re-published, listed
// rooms forgotten, and every wait bounded. fresh: RoomsFreshBytes unguessable bytes (a nonce and
// candidate codes), used only when needed. Caller: the online screen, every frame.
void TickRooms(RoomsState& state, int64_t nowMs, const uint8_t (&fresh)[RoomsFreshBytes],
               RoomsEffects& out);

// Find a match: the player chose the listed room at index. Caller: the rooms list screen.
void ChooseListedRoom(RoomsState& state, int index, int64_t nowMs, RoomsEffects& out);

// This side leaves: a host's ad cleared, the broker and the path closed. Caller: the online
// screen's end of session.
void LeaveRooms(RoomsState& state, RoomsEffects& out);
