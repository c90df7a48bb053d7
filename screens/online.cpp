// The online session's screens: the link's events given to the protocol, its effects carried out,
// and the waiting, setup, match and ending screens it shows.
#include "screens/online.h"

#include <cstdio>

#include "assets/assets.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "kit/broker.h"
#include "kit/draw.h"
#include "kit/random.h"
#include "kit/sound.h"
#include "kit/window.h"
#include "match/recording.h"
#include "match/world.h"
#include "net/link.h"
#include "net/rollback.h"
#include "render/label.h"
#include "screens/layout.h"
#include "screens/online_rooms.h"
#include "screens/online_stream.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

SessionState Session;

namespace {
constexpr int EndedShownFrames = 180;  // the ending's message, before the title
constexpr int PollsPerFrameMost = 64;  // a flood of datagrams cannot hold a frame up
constexpr int LineHeight = 20;

int LocalSide() { return Session.Request.Role == SessionHost ? 1 : 2; }

// One line on standard output about the match just played online: how far it rolled back and
// what it cost the network; in a room's session a second line, what it cost on the match server's
// broker (the host's stream to watchers, the watchers' notes). The tests and the benchmark read them.
void PrintMatchFigures() {
  if (Session.MatchStartMs == 0) return;
  const double seconds = double(LinkNowMs() - Session.MatchStartMs) / 1000.0;
  const double sent = double(LinkBytesSent() - Session.MatchStartSent);
  const double received = double(LinkBytesReceived() - Session.MatchStartReceived);
  std::printf("online match: frames %u, rolled back p50 %d p99 %d max %d, rollbacks %lld, held %lld, "
              "yielded %lld, sent %.0f B/s, received %.0f B/s\n",
              Rollback.Frame, RollbackPercentile(0.5), RollbackPercentile(0.99),
              RollbackPercentile(1.0), (long long)Rollback.Rollbacks, (long long)Rollback.HeldFrames,
              (long long)Rollback.YieldedFrames, seconds > 0 ? sent / seconds : 0.0,
              seconds > 0 ? received / seconds : 0.0);
  if (Session.RoomsRunning) {
    const double brokerSent = double(BrokerBytesSent() - Session.MatchStartBrokerSent);
    const double brokerReceived = double(BrokerBytesReceived() - Session.MatchStartBrokerReceived);
    std::printf("online broker: sent %.0f B/s, received %.0f B/s\n",
                seconds > 0 ? brokerSent / seconds : 0.0, seconds > 0 ? brokerReceived / seconds : 0.0);
  }
  std::fflush(stdout);
  Session.MatchStartMs = 0;
}

void ShowSetup() {
  App.ScreenState = ScreenSetup;
  Menu.MenuCursor = 0;
  OnlineScreens = OnlineScreensState{};
  OnlineScreens.Active = 1;
  OnlineScreens.Guest = Session.Request.Role == SessionGuest ? 1 : 0;
  if (Session.Request.Role == SessionHost && Session.Protocol.MatchNumber == 0)
    Setup.StartLevel = Session.Request.StartLevel;
}

// The frames this side's keys wait: as asked, or from the round trip measured so far.
int ChosenInputDelay() {
  if (Session.Request.InputDelay != InputDelayChosen) return Session.Request.InputDelay;
  return InputDelayForRoundTrip(LinkRoundTripMs(Session.Protocol.Peer));
}

// A match on the seed and clock both sides agreed: the match before it (a retry) reported and saved
// first, with its own clock values, before the next match's replace them.
void StartOnlineMatch(uint32_t seed, uint32_t clock) {
  PrintMatchFigures();
  StreamOnlineMatchStart(seed, clock);
  Sides.Kind[LocalSide() - 1] = Session.Request.LocalComputer;
  Sides.Kind[2 - LocalSide()] = 0;
  FinishMatchRecording();
  SeedRandom(int(seed & 0x7FFFFFFF));
  MatchStart start;
  start.Setup = Setup;
  start.ClockMode = DealClockMatch;
  start.MatchClockStart = clock;
  start.Recorded = uint8_t(MatchRecordingEnabled ? 1 : 0);
  BeginMatchAs(start);
  Recording.Players[2 - LocalSide()] = ReplayPlayerOnline;
  Input.CommandSource[0] = Input.CommandSource[1] = CommandGivenBefore;
  OnlineScreens.StartChosen = 0;
  OnlineScreens.FinishChoice = 0;
  MatchScreen.TrackLoaded = 0;
  App.ScreenState = ScreenMatch;
  Session.InputDelay = ChosenInputDelay();
  StartRollback(LocalSide(), Session.InputDelay);
  const int64_t now = LinkNowMs();
  // Both sides start the match on the word of the other: that counts as hearing it.
  Session.Protocol.LastHeardMs = now;
  Session.MatchStartMs = now;
  Session.MatchStartSent = LinkBytesSent();
  Session.MatchStartReceived = LinkBytesReceived();
  Session.MatchStartBrokerSent = BrokerBytesSent();
  Session.MatchStartBrokerReceived = BrokerBytesReceived();
}

// The session has ended: the match being played saved as it stands, the message shown.
void ShowEnding(const ProtocolEffect& ended) {
  PrintMatchFigures();
  Session.ExitStatus = ended.DecidedAlike ? 0 : 1;
  if (ended.InMatch) FinishMatchRecording();
  std::snprintf(Session.Message, sizeof Session.Message, "%s", ended.Message);
  std::fprintf(stderr, "kelvaro: %s\n", ended.Message);
  Session.EndedFrames = 0;
  StopComputerPlayers();
  OnlineScreens = OnlineScreensState{};
  StopSound(Assets.BgmTrack[Setup.BgmIndex]);
}

void CarryOut(ProtocolEffects& effects) {
  for (int i = 0; i < effects.Count; ++i) {
    const ProtocolEffect& effect = effects.Items[i];
    switch (effect.Kind) {
      case EffectSend: LinkSend(effect.Peer, effect.Sent, effect.Reliable); break;
      case EffectDropPeer: LinkDrop(effect.Peer); break;
      case EffectEnterSetup:
        ShowSetup();
        TellRoomsConnected();
        break;
      case EffectTakeSetup: Setup = effect.Setup; break;
      case EffectStartMatch: StartOnlineMatch(effect.Seed, effect.Clock); break;
      case EffectNotice:
        std::snprintf(Session.Message, sizeof Session.Message, "%s", effect.Message);
        break;
      case EffectEnded: ShowEnding(effect); break;
      default: break;
    }
  }
  effects.Count = 0;
}

void OpenNetwork() {
  const SessionRequest& request = Session.Request;
  // The kit has started and seeded its generator by now: each session chooses its own numbers.
  OpenProtocol(Session.Protocol, LinkNowMs(), uint32_t(RandomUpTo(0x7FFFFFFF)));
  App.ScreenState = ScreenOnline;
  ProtocolEffects effects;
  if (request.RoomsMode != RoomsOff) {
    OpenRoomsNetwork();
    return;
  }
  if (request.Role == SessionHost) {
    if (LinkHost(request.Port) != 0) {
      EndProtocol(Session.Protocol, "Cannot wait for a player: the port is taken or the network is down",
                  effects);
      CarryOut(effects);
      return;
    }
    Session.LocalAddressCount = NetLocalAddresses(Session.LocalAddresses, 4);
    std::snprintf(Session.Message, sizeof Session.Message, "Waiting for the other player on port %d",
                  request.Port);
  } else {
    if (LinkJoin(request.Address, request.Port) != 0) {
      EndProtocol(Session.Protocol, "Cannot connect: the address is not known", effects);
      CarryOut(effects);
      return;
    }
    std::snprintf(Session.Message, sizeof Session.Message, "Connecting to %.120s port %d",
                  request.Address, request.Port);
  }
}

void ServiceNetwork() {
  ProtocolState& protocol = Session.Protocol;
  ProtocolEffects effects;
  LinkEvent event;
  ServiceRooms();
  for (int i = 0; i < PollsPerFrameMost && protocol.Phase != PhaseEnded; ++i) {
    if (LinkPoll(ProtocolPacketCheck(protocol), event) != 1) break;
    const int64_t now = LinkNowMs();
    if (event.Kind == LinkConnected)
      OnPeerConnected(protocol, event.Peer, now, effects);
    else if (event.Kind == LinkDisconnected)
      OnPeerDisconnected(protocol, event.Peer, now, effects);
    else if (event.Kind == LinkPacket)
      OnPacket(protocol, event.Peer, event.Received, now, effects);
    CarryOut(effects);
  }
  CheckSilence(protocol, LinkNowMs(), effects);
  CarryOut(effects);
}

void DrawLines() {
  DrawOnlineBackdrop("Online");
  int y = 180;
  const bool waiting = Session.Protocol.Phase == PhaseWaiting;
  // A room's code stands above everything: it is what the other player types.
  if (waiting && Session.Rooms.Request.Mode == RoomsHost && Session.Rooms.Phase >= RoomsOpen &&
      Session.Rooms.Phase <= RoomsChecking) {
    DrawLabelTextFormatted(40, y - 2 * LineHeight, LabelLarge, KitWhite, "Room %06u",
                           unsigned(Session.Rooms.Code));
  }
  DrawLabelText(40, y, LabelSmall, KitWhite, Session.Message);
  y += 2 * LineHeight;
  if (waiting && Session.Request.Role == SessionHost && Session.Request.RoomsMode == RoomsOff) {
    DrawLabelText(40, y, LabelSmall, KitWhite, "This computer:");
    for (int i = 0; i < Session.LocalAddressCount; ++i)
      DrawLabelText(200, y + i * LineHeight, LabelSmall, KitWhite, Session.LocalAddresses[i]);
    y += (Session.LocalAddressCount > 0 ? Session.LocalAddressCount : 1) * LineHeight + LineHeight;
  }
  DrawLabelText(40, y, LabelSmall, KitWhite, "Z: back to the title");
  if (Session.Protocol.Phase != PhaseEnded)
    DrawLabelText(40, y + LineHeight, LabelSmall, KitWhite, "Escape: quit");
  char connection[64];
  ConnectionLine(connection);
  if (connection[0] != '\0')
    DrawLabelText(ConnectionLineAt.X, ConnectionLineAt.Y, LabelSmall, KitWhite, connection);
}

void RunSetupPhase() {
  RunSetupScreen();
  // What the link costs, and the delay of the keys it gives the next match.
  const int roundTrip = LinkRoundTripMs(Session.Protocol.Peer);
  if (roundTrip >= 0 && Session.RoomsRunning)
    DrawLabelTextFormatted(ConnectionLineAt.X, ConnectionLineAt.Y, LabelSmall, KitWhite,
                           "%s, ping %d ms, delay %d", Session.Route.Relayed ? "Relayed" : "Direct",
                           roundTrip, ChosenInputDelay());
  else if (roundTrip >= 0)
    DrawLabelTextFormatted(ConnectionLineAt.X, ConnectionLineAt.Y, LabelSmall, KitWhite,
                           "Ping %d ms, delay %d", roundTrip, ChosenInputDelay());
  DrawWatchersLine();
  // A computer playing this side is always ready.
  const int ready = OnlineScreens.StartChosen || Session.Request.LocalComputer != 0;
  ProtocolEffects effects;
  ProtocolSetupFrame(Session.Protocol, Setup, ready, effects);
  CarryOut(effects);
}

// This side's command of the frame: the computer's, or either key set and pad 1 of the person here.
uint8_t LocalCommand() {
  if (Session.Request.LocalComputer == 0) return uint8_t(LocalCommandOf(1) | LocalCommandOf(2));
  CommandState commands;
  GiveComputerCommands(commands);
  return commands.Player[LocalSide() - 1];
}

int RunMatchPhase() {
  ProtocolState& protocol = Session.Protocol;
  ProtocolEffects effects;
  AddLocalCommand(LocalCommand());
  ProtocolBeforeMatchFrame(protocol, effects);
  CarryOut(effects);
  if (protocol.Phase != PhaseMatch) return Session.Request.OneMatch ? 1 : 0;

  BeginMatchFrame();
  const int outcome = RunRollbackFrame();
  EndMatchFrame(Rollback.LastStep);
  if (outcome == OnlineFrameHeld && Rollback.Frame > 0)
    DrawLabelText(OnlineWaitAt.X, OnlineWaitAt.Y, LabelSmall, KitWhite, "Waiting for the other player");
  char connection[64];
  ConnectionLine(connection);
  if (connection[0] != '\0')
    DrawLabelText(ConnectionLineAt.X, ConnectionLineAt.Y, LabelSmall, KitWhite, connection);
  DrawWatchersLine();

  ProtocolMatchFrame(protocol, OnlineScreens.FinishChoice == 1, Setup, effects);
  CarryOut(effects);
  if (protocol.Phase != PhaseMatch) return 0;

  // The finish menu's title; a run of one match leaves as soon as the menu shows.
  const bool finished = Player(1).ToppedOut || Player(2).ToppedOut;
  if (finished && Session.Request.OneMatch && Flow.FinishTimer <= FinishTimerMenu)
    OnlineScreens.FinishChoice = 2;
  StreamOnlineMatchFrame(finished && Flow.FinishTimer <= FinishTimerMenu ? 1 : 0);
  if (OnlineScreens.FinishChoice != 2) return 0;
  PrintMatchFigures();
  const int oneMatch = Session.Request.OneMatch;
  Session.ExitStatus = MatchDecidedAlike(protocol) ? 0 : 1;
  FinishMatchRecording();
  EndSession();
  if (oneMatch) return 1;
  LeaveMatchToTitle();
  return 0;
}
}  // namespace

void StartSession(const SessionRequest& request, const char* version) {
  Session = SessionState{};
  Session.Request = request;
  if (Session.Request.InputDelay < 0) Session.Request.InputDelay = InputDelayChosen;
  if (Session.Request.InputDelay > InputDelayMost) Session.Request.InputDelay = InputDelayMost;
  StartProtocol(Session.Protocol, request.Role, version, BuildDigest(version));
  // From the start: a copy still loading must not wait for its window while the other one has the
  // focus, or it would never open the network.
  SetPauseWhenInactive(0);
}

int SessionRunning() { return Session.Request.Role != SessionOff ? 1 : 0; }

int RunSessionFrame() {
  ProtocolState& protocol = Session.Protocol;
  if (protocol.Phase == PhaseStarting) {
    if (App.ScreenState == ScreenBoot) {
      RunBootScreen();
      return 0;
    }
    OpenNetwork();
  }
  if (protocol.Phase != PhaseEnded) ServiceNetwork();
  switch (protocol.Phase) {
    case PhaseWaiting:
    case PhaseGreeting:
      if (Session.Rooms.Request.Mode == RoomsFind && Session.Rooms.Phase == RoomsOpen &&
          protocol.Phase == PhaseWaiting) {
        RunRoomsListScreen();
        break;
      }
      App.ScreenState = ScreenOnline;
      DrawLines();
      // Z gives up waiting: the title again, the network closed.
      if (DecidePressed()) {
        EndSession();
        LeaveMatchToTitle();
        Input.DecideLatch = 1;
        return 0;
      }
      ReleaseDecideLatch();
      break;
    case PhaseSetup:
      RunSetupPhase();
      break;
    case PhaseMatch:
      if (RunMatchPhase() != 0) return 1;
      break;
    case PhaseEnded:
      if (Session.Request.OneMatch) return 1;
      App.ScreenState = ScreenOnline;
      DrawLines();
      ++Session.EndedFrames;
      if (Session.EndedFrames >= EndedShownFrames || DecidePressed()) {
        EndSession();
        LeaveMatchToTitle();
      }
      ReleaseDecideLatch();
      break;
    default:
      break;
  }
  if (SessionRunning()) LinkFlush();
  return 0;
}

void EndSession() {
  ProtocolEffects effects;
  LeaveProtocol(Session.Protocol, effects);
  CarryOut(effects);
  LinkClose();
  EndOnlineMatchStream();
  LeaveRoomsSession();
  SetPauseWhenInactive(1);
  StopMatchDealClock();
  OnlineScreens = OnlineScreensState{};
  const int status = Session.ExitStatus;
  Session = SessionState{};
  Session.ExitStatus = status;
}

void EndSessionWith(const char* why) {
  ProtocolEffects effects;
  EndProtocol(Session.Protocol, why, effects);
  CarryOut(effects);
}

void DrawOnlineBackdrop(const char* heading) {
  DrawVeiledMenuBackdrop();
  DrawLabelText(OnlineHeadingAt.X, OnlineHeadingAt.Y, LabelLarge, LabelWhite, heading);
  DrawPanel(OnlinePanelAt.X, OnlinePanelAt.Y, 640 - 2 * OnlinePanelAt.X, OnlinePanelHeight);
}

void ConnectionLine(char (&text)[64]) {
  text[0] = '\0';
  if (!Session.RoomsRunning || !Session.RouteKnown) return;
  const int roundTrip = LinkRoundTripMs(Session.Protocol.Peer);
  if (roundTrip < 0) return;
  std::snprintf(text, sizeof text, "%s, ping %d ms", Session.Route.Relayed ? "Relayed" : "Direct",
                roundTrip);
}
