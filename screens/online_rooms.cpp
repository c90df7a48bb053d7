// A rooms session's effects carried out: the broker connected as this session's public name, its
// messages given to the rooms, the path opened and polled, and the link opened on it when ready.
#include "screens/online_rooms.h"

#include <cstdio>
#include <cstring>

#include "config/online_config.h"
#include "kit/broker.h"
#include "kit/net.h"
#include "kit/path.h"
#include "kit/sign.h"
#include "net/link.h"
#include "screens/online.h"

namespace {
// Turns events into actions for a rooms session. Each entry point hands one event (a broker state,
// a message, a path state, the passing of time, a player's choice) to the rooms' logic together
// with the shared Effects list, and CarryOut then performs that list in order and empties it
// before the next event is given. OpenRoomsNetwork has to come first: it sets
// Session.RoomsRunning, without which servicing, the connected line and leaving do nothing.
// Failures on the way end the session through EndSessionWith.
constexpr int MessagesPerFrameMost = 64;  // a flood of messages cannot hold a frame up
// The link opened on a working path connects within moments; a peer that never comes is gone.
constexpr int LinkConnectMostMs = 15000;

RoomsEffects Effects;          // 35 KiB: kept out of the stack
BrokerMessage Incoming;
char LocalDescription[PathDescriptionChars];

void EndWith(const char* why) { EndSessionWith(why); }

const char* KindName(int kind) {
  switch (kind) {
    case CandidateHost: return "lan";
    case CandidateMapped: return "mapped";
    case CandidateReflexive: return "public";
    case CandidatePeerReflexive: return "peer";
    case CandidateRelayed: return "relay";
  }
  return "unknown";
}

void Connect(const RoomsEffect& effect) {
  uint8_t id[16];
  // Sixteen random bytes become 32 hex digits. Each write puts two digits and a terminator, and
  // the next write overwrites that terminator, so the buffer needs at least 33 characters.
  char clientId[BrokerIdChars];
  if (SecureRandomBytes(id, int(sizeof id)) != 0) {
    EndWith("Cannot make this session's secret id: no random source");
    return;
  }
  // The client id stays a secret of the connection: never printed, never published.
  for (int i = 0; i < 16; ++i) std::snprintf(clientId + 2 * i, 3, "%02x", id[i]);
  // Static storage keeps the will in place after this returns, and the reset below drops whatever
  // an earlier connect left in it.
  static BrokerWill will;
  will = BrokerWill{};
  std::snprintf(will.Topic, sizeof will.Topic, "%s", effect.Topic);
  will.Retained = effect.Retained;
  const RoomsRequest& request = Session.Rooms.Request;
  if (BrokerConnect(request.ServerHost, request.ServerPort, clientId, Session.Rooms.Name, "",
                    will.Topic[0] != '\0' ? &will : nullptr) != 0)
    EndWith("Cannot reach the match server: its address cannot be used");
}

void CarryOut() {
  for (int i = 0; i < Effects.Count; ++i) {
    const RoomsEffect& effect = Effects.Items[i];
    switch (effect.Kind) {
      case RoomsEffectConnect: Connect(effect); break;
      case RoomsEffectSubscribe: BrokerSubscribe(effect.Topic); break;
      case RoomsEffectPublish:
        BrokerPublish(effect.Topic, effect.Payload, effect.Size, effect.Retained);
        break;
      case RoomsEffectOpenPath: {
        PathServers servers = Session.Rooms.Request.Path;
        // Forgets the last path's state, so the new path's first state counts as a change in
        // ServiceRooms even if the old path stopped in the same one.
        Session.PathSeen = PathOff;
        if (PathOpen(servers, effect.Controlling) != 0)
          EndWith("Cannot look for a way to the other player");
        break;
      }
      case RoomsEffectSetRemote:
        if (PathSetRemoteDescription(Session.Rooms.PeerDescription) < 0)
          EndWith("The other player's addresses cannot be used");
        break;
      case RoomsEffectOpenLink:
        // The two sides must take opposite parts: the controlling side joins the link and the
        // other hosts it.
        if ((effect.Controlling ? NetJoinOnPath() : NetHostOnPath()) != 0) {
          EndWith("Cannot open the link on the way found");
          break;
        }
        Session.RouteKnown = PathChosenRoute(&Session.Route) == 0 ? 1 : 0;
        break;
      case RoomsEffectNotice:
        std::snprintf(Session.Message, sizeof Session.Message, "%s", effect.Text);
        break;
      case RoomsEffectLog: std::fprintf(stderr, "kelvaro: %s\n", effect.Text); break;
      case RoomsEffectRoomOpen:
        // Padded to six digits, so code 42 prints as 000042; the flush gets the line out at once
        // when stdout is a pipe.
        std::printf("kelvaro: room %06u\n", unsigned(effect.Code));
        std::fflush(stdout);
        break;
      case RoomsEffectFailed: EndWith(effect.Text); break;
      case RoomsEffectClosePath:
        PathClose();
        Session.PathSeen = PathOff;
        break;
      case RoomsEffectClose:
        BrokerClose();
        PathClose();
        break;
      default: break;
    }
  }
  // With the list emptied, a CarryOut after an event that asked for nothing does nothing.
  Effects.Count = 0;
}
}  // namespace

void OpenRoomsNetwork() {
  RoomsRequest request;
  request.Mode = Session.Request.RoomsMode;
  request.Code = Session.Request.RoomCode;
  std::snprintf(request.ServerHost, sizeof request.ServerHost, "%s", MatchServerHost());
  request.ServerPort = MatchServerPort();
  MatchPathServers(request.Path);
  SignKeys keys;
  uint8_t fresh[RoomsFreshBytes];
  // Ending here leaves RoomsRunning at 0, so later calls to ServiceRooms and LeaveRoomsSession
  // return at once.
  if (MakeSignKeys(keys) != 0 || SecureRandomBytes(fresh, int(sizeof fresh)) != 0) {
    EndWith("Cannot make this session's keys: no random source");
    return;
  }
  // Set before the first effects are carried out, because LeaveRoomsSession closes nothing while
  // this is 0.
  Session.RoomsRunning = 1;
  SetupState setup;
  setup.StartLevel = Session.Request.StartLevel;
  StartRooms(Session.Rooms, request, keys, Session.Protocol.OurVersion, Session.Protocol.OurBuild,
             setup, LinkNowMs(), fresh, Effects);
  keys = SignKeys{};  // the secret key lives on in the rooms' state alone
  CarryOut();
}

void ServiceRooms() {
  if (!Session.RoomsRunning || Session.Protocol.Phase == PhaseEnded) return;
  RoomsState& rooms = Session.Rooms;
  const int64_t now = LinkNowMs();
  // The state first: its reason is read after it, for the state it gives.
  const int broker = BrokerState();
  OnBrokerState(rooms, broker, BrokerWhy(), now, Effects);
  CarryOut();
  // The phase is tested again before each message, since carrying out the last one may have ended
  // the session. Messages beyond the limit wait for the next frame.
  for (int i = 0; i < MessagesPerFrameMost && Session.Protocol.Phase != PhaseEnded; ++i) {
    if (BrokerPoll(&Incoming) != 1) break;
    OnBrokerMessage(rooms, Incoming, now, Effects);
    CarryOut();
  }
  const int path = PathPoll();
  // The rooms hear of a path state only when it changes; a negative result is passed over.
  if (path >= 0 && path != Session.PathSeen && Session.Protocol.Phase != PhaseEnded) {
    // Recorded before CarryOut: an effect that opens or closes the path sets PathSeen back to
    // PathOff, and storing the state afterwards would undo that.
    Session.PathSeen = path;
    const char* description = nullptr;
    if (path == PathGathered && PathLocalDescription(LocalDescription, int(sizeof LocalDescription)) > 0)
      description = LocalDescription;
    PathRoute route;
    // A route is handed over only when the path is ready and the route could be read; otherwise
    // the rooms get null.
    const bool routed = path == PathReady && PathChosenRoute(&route) == 0;
    OnPathState(rooms, path, description, routed ? &route : nullptr, PathWhy(), now, Effects);
    CarryOut();
  }
  // Counts from the moment the rooms reached RoomsLinked. With PhaseSinceMs 20000, the session
  // still waits at 35000 and ends at 35001.
  if (rooms.Phase == RoomsLinked && Session.Protocol.Phase == PhaseWaiting &&
      now - rooms.PhaseSinceMs > LinkConnectMostMs) {
    EndWith("The other player did not connect over the way found");
    return;
  }
  uint8_t fresh[RoomsFreshBytes];
  // Every tick needs new random bytes; when the source fails, this frame's tick is skipped and the
  // next frame tries again.
  if (Session.Protocol.Phase != PhaseEnded && SecureRandomBytes(fresh, int(sizeof fresh)) == 0) {
    TickRooms(rooms, now, fresh, Effects);
    CarryOut();
  }
}

void TellRoomsConnected() {
  if (!Session.RoomsRunning || Session.ConnectionPrinted) return;
  Session.ConnectionPrinted = 1;
  const PathRoute& route = Session.Route;
  std::printf("kelvaro: connected %s (%s to %s), ping %d ms\n", route.Relayed ? "relayed" : "direct",
              KindName(route.LocalKind), KindName(route.RemoteKind),
              LinkRoundTripMs(Session.Protocol.Peer));
  std::fflush(stdout);
}

void LeaveRoomsSession() {
  if (!Session.RoomsRunning) return;
  // The leaving effects are carried out while RoomsRunning is still 1; once it is cleared, a
  // second call does nothing.
  LeaveRooms(Session.Rooms, Effects);
  CarryOut();
  Session.RoomsRunning = 0;
}

void JoinListedRoom(int index) {
  // RunRoomsListScreen handles its Back row itself, so index is a listed room's. The effects are
  // carried out here instead of waiting for the next ServiceRooms.
  ChooseListedRoom(Session.Rooms, index, LinkNowMs(), Effects);
  CarryOut();
}
