// The online session: the handshake, the shared setup, the matches by rollback and their endings.
#include "net/session.h"

#include <cstdio>
#include <cstring>
#include <xxhash.h>

#include "assets/assets.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/random.h"
#include "kit/sound.h"
#include "kit/window.h"
#include "match/recording.h"
#include "net/packet.h"
#include "net/rollback.h"
#include "rules/model.h"
#include "rules/options.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

SessionState Session;

namespace {
constexpr int EndedShownFrames = 180;  // the ending's message, before the title
constexpr int PollsPerFrameMost = 64;  // a flood of datagrams cannot hold a frame up
constexpr int DigestsKept = 8;
constexpr int CommandSendSpacing = 2;  // an unchanged command is sent every second frame
constexpr int LineHeight = 20;
constexpr int KeepAliveFrames = 60;  // outside a match, something is sent every second
constexpr int FinishTimerAtTopOut = 60;   // the finish timer's value in the top-out frame
constexpr int FinishTimerAtMenu = -120;   // ... and once the finish menu shows

uint64_t OurBuild = 0;
uint8_t Received[PacketMostBytes];
uint8_t Outgoing[PacketLargestBytes];

// The setup the host last sent, and the seed and clock of the next match.
SetupState SentSetup{};
bool SetupSent = false;
uint32_t AgreedSeed = 0;
uint32_t AgreedClock = 0;

ConfirmedDigest LocalDigests[DigestsKept];
ConfirmedDigest RemoteDigests[DigestsKept];

char LocalAddresses[4][NetAddressChars];
int LocalAddressCount = 0;

int64_t Now() { return int64_t(NowMilliseconds()); }

int LocalSide() { return Session.Request.Role == SessionHost ? 1 : 2; }

void Send(const Packet& packet, bool reliable) {
  if (Session.Peer < 0) return;
  const int size = WritePacket(packet, Outgoing, int(sizeof Outgoing));
  if (size > 0) NetSend(Session.Peer, Outgoing, size, reliable ? 1 : 0);
}

Packet Blank(PacketKind kind) {
  Packet packet;
  packet.Kind = kind;
  packet.Session = Session.Id;
  return packet;
}

void SendToSlot(int peer, const Packet& packet) {
  const int size = WritePacket(packet, Outgoing, int(sizeof Outgoing));
  if (size > 0) NetSend(peer, Outgoing, size, 1);
}

bool SameSetup(const SetupState& a, const SetupState& b) {
  return a.StartLevel == b.StartLevel && a.HideNext == b.HideNext &&
         a.BackgroundIndex == b.BackgroundIndex && a.StartRowsOn == b.StartRowsOn &&
         a.StartRows == b.StartRows && a.BgmIndex == b.BgmIndex && a.AttackOff == b.AttackOff &&
         a.DoubleAttack == b.DoubleAttack;
}

// A player topped out in a frame both sides' commands are known for: more than RollbackFramesMost
// frames ago, and the match never runs further than that beyond the peer's commands.
bool FinishConfirmed() {
  return (Player(1).ToppedOut || Player(2).ToppedOut) &&
         Flow.FinishTimer < FinishTimerAtTopOut - RollbackFramesMost;
}

// The match on screen reached its finish long enough ago for the top-out to be confirmed, and
// every digest compared so far agreed.
bool MatchDecidedAlike() {
  return Session.Phase == PhaseMatch && FinishConfirmed() && Session.MismatchFrame < 0 &&
         Session.DigestsCompared > 0;
}

// One line on standard output about the match just played online: how far it rolled back and
// what it cost the network. The tests and the benchmark read it.
void PrintMatchFigures() {
  if (Session.Phase != PhaseMatch || Session.MatchStartMs == 0) return;
  const double seconds = double(Now() - Session.MatchStartMs) / 1000.0;
  const double sent = double(NetBytesSent() - Session.MatchStartSent);
  const double received = double(NetBytesReceived() - Session.MatchStartReceived);
  std::printf("online match: frames %u, rolled back p50 %d p99 %d max %d, rollbacks %lld, held %lld, "
              "yielded %lld, sent %.0f B/s, received %.0f B/s\n",
              Rollback.Frame, RollbackPercentile(0.5), RollbackPercentile(0.99),
              RollbackPercentile(1.0), (long long)Rollback.Rollbacks, (long long)Rollback.HeldFrames,
              (long long)Rollback.YieldedFrames, seconds > 0 ? sent / seconds : 0.0,
              seconds > 0 ? received / seconds : 0.0);
  std::fflush(stdout);
  Session.MatchStartMs = 0;
}

// Ends the session with a message; the match being played is saved as it stands.
void EndWith(const char* message) {
  PrintMatchFigures();
  Session.ExitStatus = MatchDecidedAlike() ? 0 : 1;
  if (Session.Phase == PhaseMatch) FinishMatchRecording();
  std::snprintf(Session.Message, sizeof Session.Message, "%s", message);
  std::fprintf(stderr, "kelvaro: %s\n", message);
  if (Session.Phase != PhaseEnded) Session.EndedFrames = 0;
  Session.Phase = PhaseEnded;
  if (Session.Peer >= 0) NetDropPeer(Session.Peer);
  Session.Peer = -1;
  StopComputerPlayers();
  OnlineScreens = OnlineScreensState{};
  StopSound(Assets.BgmTrack[Setup.BgmIndex]);
}

void OpenNetwork() {
  const SessionRequest& request = Session.Request;
  Session.Phase = PhaseWaiting;
  App.ScreenState = ScreenOnline;
  Session.LastHeardMs = Now();
  if (request.Role == SessionHost) {
    if (NetHost(request.Port) != 0) {
      EndWith("Cannot wait for a player: the port is taken or the network is down");
      return;
    }
    LocalAddressCount = NetLocalAddresses(LocalAddresses, 4);
    std::snprintf(Session.Message, sizeof Session.Message, "Waiting for the other player on port %d",
                  request.Port);
  } else {
    if (NetJoin(request.Address, request.Port) != 0) {
      EndWith("Cannot connect: the address is not known");
      return;
    }
    std::snprintf(Session.Message, sizeof Session.Message, "Connecting to %.120s port %d",
                  request.Address, request.Port);
  }
}

void EnterSetup() {
  Session.Phase = PhaseSetup;
  App.ScreenState = ScreenSetup;
  Menu.MenuCursor = 0;
  OnlineScreens = OnlineScreensState{};
  OnlineScreens.Active = 1;
  OnlineScreens.Guest = Session.Request.Role == SessionGuest ? 1 : 0;
  Session.LocalReady = Session.RemoteReady = 0;
  SetupSent = false;
  if (Session.Request.Role == SessionHost && Session.MatchNumber == 0)
    Setup.StartLevel = Session.Request.StartLevel;
}

void StartOnlineMatch() {
  PrintMatchFigures();  // a retry: the match before it
  ++Session.MatchNumber;
  Session.LocalReady = Session.RemoteReady = 0;
  Session.PeerHasUpTo = 0;
  Session.FramesSinceSend = 0;
  for (ConfirmedDigest& digest : LocalDigests) digest = ConfirmedDigest{};
  for (ConfirmedDigest& digest : RemoteDigests) digest = ConfirmedDigest{};
  Sides.Kind[LocalSide() - 1] = Session.Request.LocalComputer;
  Sides.Kind[2 - LocalSide()] = 0;
  // The match before (a retry) is saved first, with its own clock values, before the next match's
  // seed and clock replace them.
  FinishMatchRecording();
  SeedRandom(int(AgreedSeed & 0x7FFFFFFF));
  MatchStart start;
  start.Setup = Setup;
  start.ClockMode = DealClockMatch;
  start.MatchClockStart = AgreedClock;
  start.Recorded = uint8_t(MatchRecordingEnabled ? 1 : 0);
  BeginMatchAs(start);
  Input.CommandSource[0] = Input.CommandSource[1] = CommandGivenBefore;
  OnlineScreens.StartChosen = 0;
  OnlineScreens.FinishChoice = 0;
  MatchMusic.TrackLoaded = 0;
  App.ScreenState = ScreenMatch;
  StartRollback(LocalSide(), Session.Request.InputDelay);
  Session.Phase = PhaseMatch;
  Session.LastHeardMs = Now();
  Session.MatchStartMs = Now();
  Session.MatchStartSent = NetBytesSent();
  Session.MatchStartReceived = NetBytesReceived();
}

// The host chooses the next match's generator seed and clock start and tells the guest.
void HostStartsMatch(PacketKind startKind) {
  AgreedSeed = uint32_t(RandomUpTo(0x7FFFFFFF));
  AgreedClock = uint32_t(RandomUpTo(0x7FFFFFFF));
  Packet setup = Blank(PacketKind::Setup);
  setup.Setup.Options = Setup;
  setup.Setup.StartClock = AgreedClock;
  setup.Setup.Seed = AgreedSeed;
  Send(setup, true);
  Packet start = Blank(startKind);
  if (startKind == PacketKind::Ready)
    start.Ready.MatchNumber = Session.MatchNumber + 1;
  else
    start.Retry.MatchNumber = Session.MatchNumber + 1;
  Send(start, true);
  StartOnlineMatch();
}

void Refuse(int peer, RefuseReason reason) {
  Packet refuse = Blank(PacketKind::Refuse);
  refuse.Refuse.Reason = reason;
  refuse.Refuse.BuildDigest = OurBuild;
  SendToSlot(peer, refuse);
  NetDropPeer(peer);
}

void OnHello(const Packet& hello) {
  const bool sameVersion = hello.Version == ProtocolVersion;
  const bool sameBuild = hello.Hello.BuildDigest == OurBuild;
  if (Session.Request.Role == SessionHost) {
    if (!sameVersion || !sameBuild) {
      Refuse(Session.Peer, sameVersion ? RefuseReason::WrongBuild : RefuseReason::WrongVersion);
      std::snprintf(Session.Message, sizeof Session.Message,
                    "Refused a player of version %u (build %08x); this is version %u (build %08x)",
                    unsigned(hello.Version), unsigned(hello.Hello.BuildDigest & 0xFFFFFFFF),
                    unsigned(ProtocolVersion), unsigned(OurBuild & 0xFFFFFFFF));
      Session.Peer = -1;
      Session.Phase = PhaseWaiting;
      return;
    }
    Session.Id = uint32_t(RandomUpTo(0x7FFFFFFE)) + 1;
    Packet reply = Blank(PacketKind::Hello);
    reply.Hello.BuildDigest = OurBuild;
    Send(reply, true);
    EnterSetup();
    return;
  }
  if (!sameVersion || !sameBuild) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "The host is version %u (build %08x); this is version %u (build %08x)",
                  unsigned(hello.Version), unsigned(hello.Hello.BuildDigest & 0xFFFFFFFF),
                  unsigned(ProtocolVersion), unsigned(OurBuild & 0xFFFFFFFF));
    EndWith(message);
    return;
  }
  Session.Id = hello.Session;
  EnterSetup();
}

void OnRefuse(const Packet& refuse) {
  char message[160];
  if (refuse.Refuse.Reason == RefuseReason::SessionFull)
    std::snprintf(message, sizeof message, "The host is already playing with someone else");
  else
    std::snprintf(message, sizeof message,
                  "Refused: the host is version %u (build %08x); this is version %u (build %08x)",
                  unsigned(refuse.Version), unsigned(refuse.Refuse.BuildDigest & 0xFFFFFFFF),
                  unsigned(ProtocolVersion), unsigned(OurBuild & 0xFFFFFFFF));
  EndWith(message);
}

void CompareDigests() {
  for (ConfirmedDigest& local : LocalDigests) {
    if (local.Frame == 0) continue;
    const ConfirmedDigest& remote = RemoteDigests[(local.Frame / DigestEveryFrames) % DigestsKept];
    if (remote.Frame != local.Frame) continue;
    const bool alike = remote.Value == local.Value;
    ++Session.DigestsCompared;
    if (alike) local = ConfirmedDigest{};
    if (!alike) {
      Session.MismatchFrame = int(local.Frame);
      Packet quit = Blank(PacketKind::Quit);
      Send(quit, true);
      EndWith("Out of sync: the two games went different ways; both replays are saved");
      return;
    }
  }
}

// The host's options, and the seed and clock of the next match; only a guest takes them.
void TakeHostSetup(const Packet& packet) {
  if (Session.Request.Role != SessionGuest) return;
  Setup = packet.Setup.Options;
  AgreedSeed = packet.Setup.Seed;
  AgreedClock = packet.Setup.StartClock;
}

// The peer is ready for the next match (its start row, or its retry); a guest already ready
// starts it, as the host has dealt it.
void PeerReadyFor(uint32_t matchNumber) {
  if (matchNumber != Session.MatchNumber + 1) return;
  Session.RemoteReady = 1;
  if (Session.Request.Role == SessionGuest && Session.LocalReady) StartOnlineMatch();
}

void OnMatchPacket(const Packet& packet) {
  switch (packet.Kind) {
    case PacketKind::Commands: {
      AddRemoteCommands(packet.Commands.FirstFrame, packet.Commands.Count, packet.Commands.Commands);
      Rollback.RemoteAdvantage = packet.Commands.Advantage;
      if (packet.Commands.LastRemoteFrame != NoFrameReceived &&
          packet.Commands.LastRemoteFrame + 1 > Session.PeerHasUpTo &&
          packet.Commands.LastRemoteFrame < Rollback.LocalUpTo)
        Session.PeerHasUpTo = packet.Commands.LastRemoteFrame + 1;
      break;
    }
    case PacketKind::Digest:
      if (packet.Digest.Frame % DigestEveryFrames == 0 && packet.Digest.Frame > 0)
        RemoteDigests[(packet.Digest.Frame / DigestEveryFrames) % DigestsKept] =
            ConfirmedDigest{packet.Digest.Frame, packet.Digest.Value};
      break;
    case PacketKind::Setup:  // the next match's, sent just before the host's retry
      TakeHostSetup(packet);
      break;
    case PacketKind::Retry:
      PeerReadyFor(packet.Retry.MatchNumber);
      break;
    case PacketKind::Quit:
      // A peer that found the digests differ says so with its digest, then its quit: this side
      // finds the same difference and says so too.
      CompareDigests();
      if (Session.Phase != PhaseMatch) break;
      // After a confirmed finish the peer's commands no longer matter: the finish runs on here to
      // its menu, as it did there, before the session ends.
      if (FinishConfirmed()) {
        Session.PeerLeft = 1;
        break;
      }
      EndWith("Connection lost: the other player has left the match");
      break;
    default:
      break;
  }
}

void OnSetupPacket(const Packet& packet) {
  switch (packet.Kind) {
    case PacketKind::Setup:
      TakeHostSetup(packet);
      break;
    case PacketKind::Ready:
      PeerReadyFor(packet.Ready.MatchNumber);
      break;
    case PacketKind::Quit:
      EndWith("The other player has left");
      break;
    default:
      break;
  }
}

void OnDatagram(int peer, int size) {
  if (peer != Session.Peer) return;  // only the session's own peer is heard
  PacketCheck check;
  check.AnySession = Session.Phase == PhaseGreeting;
  check.Session = Session.Id;
  const uint32_t known = Rollback.RemoteUpTo;
  check.LeastFrame = known > 600 ? known - 600 : 0;
  check.MostFrame = known + CommandRingFrames / 2;
  Packet packet;
  if (ReadPacket(Received, size, check, packet) != PacketRead::Ok) return;
  Session.LastHeardMs = Now();
  if (packet.Kind == PacketKind::Hello) {
    if (Session.Phase == PhaseGreeting) OnHello(packet);
    return;
  }
  if (packet.Kind == PacketKind::Refuse) {
    if (Session.Request.Role == SessionGuest && Session.Phase == PhaseGreeting) OnRefuse(packet);
    return;
  }
  if (packet.Version != ProtocolVersion) return;
  if (Session.Phase == PhaseSetup) OnSetupPacket(packet);
  else if (Session.Phase == PhaseMatch) OnMatchPacket(packet);
}

void OnConnected(int peer) {
  if (Session.Phase == PhaseWaiting && Session.Peer < 0) {
    Session.Peer = peer;
    Session.Phase = PhaseGreeting;
    Session.LastHeardMs = Now();
    if (Session.Request.Role == SessionGuest) {
      Packet hello = Blank(PacketKind::Hello);
      hello.Hello.BuildDigest = OurBuild;
      Send(hello, true);
    }
    return;
  }
  // A third computer, or anyone once the session has its two players.
  if (Session.Request.Role == SessionHost) Refuse(peer, RefuseReason::SessionFull);
}

void OnDisconnected(int peer) {
  if (peer != Session.Peer) return;
  // Gone after a confirmed finish (its quit may come first, or be lost): the finish runs on here.
  if (Session.PeerLeft || (Session.Phase == PhaseMatch && FinishConfirmed())) {
    Session.PeerLeft = 1;
    Session.Peer = -1;
    return;
  }
  if (Session.Phase == PhaseWaiting || Session.Phase == PhaseGreeting) {
    if (Session.Request.Role == SessionHost) {
      Session.Peer = -1;
      Session.Phase = PhaseWaiting;
      return;
    }
    EndWith(Session.Phase == PhaseWaiting ? "Cannot connect: nobody answers at that address"
                                          : "Connection lost");
    return;
  }
  if (Session.Phase != PhaseEnded) EndWith("Connection lost");
}

void ServiceNetwork() {
  NetEvent event;
  for (int i = 0; i < PollsPerFrameMost && Session.Phase != PhaseEnded; ++i) {
    if (NetPoll(&event, Received, int(sizeof Received)) != 1) break;
    if (event.Kind == NetConnected) OnConnected(event.Peer);
    else if (event.Kind == NetDisconnected) OnDisconnected(event.Peer);
    else if (event.Kind == NetReceived) OnDatagram(event.Peer, event.Size);
  }
  const bool listening = Session.Phase == PhaseWaiting;
  if (!listening && !Session.PeerLeft && Session.Phase != PhaseEnded && Now() - Session.LastHeardMs > SilenceLimitMs)
    EndWith("Connection lost: nothing heard for 5 seconds");
}

void DrawLines() {
  SetBlend(BlendAlpha, 255);
  DrawImageRotated(320, 240, 1.0, App.MenuAngle, Assets.ImgTop, 0, 0);
  SetBlend(BlendAlpha, 160);
  DrawRectangle(0, 0, 640, 480, KitBlack, 1);
  SetBlend(BlendAlpha, 255);
  int y = 180;
  DrawTextFormatted(40, y, KitWhite, "%s", Session.Message);
  y += 2 * LineHeight;
  if (Session.Phase == PhaseWaiting && Session.Request.Role == SessionHost) {
    DrawTextFormatted(40, y, KitWhite, "This computer:");
    for (int i = 0; i < LocalAddressCount; ++i)
      DrawTextFormatted(200, y + i * LineHeight, KitWhite, "%s", LocalAddresses[i]);
    y += (LocalAddressCount > 0 ? LocalAddressCount : 1) * LineHeight + LineHeight;
  }
  DrawTextFormatted(40, y, KitWhite, "Z: back to the title");
  if (Session.Phase != PhaseEnded) DrawTextFormatted(40, y + LineHeight, KitWhite, "Escape: quit");
}

void RunSetupPhase() {
  RunSetupScreen();
  if (Session.Phase != PhaseSetup) return;
  // Nothing else may be said for a while: the host repeats its setup, the guest its hello, so that
  // neither side takes the other's thinking for silence.
  const bool keepAlive = ++Session.FramesSinceSend >= KeepAliveFrames;
  if (keepAlive) Session.FramesSinceSend = 0;
  if (keepAlive && Session.Request.Role == SessionGuest) {
    Packet hello = Blank(PacketKind::Hello);
    hello.Hello.BuildDigest = OurBuild;
    Send(hello, true);
  }
  if (Session.Request.Role == SessionHost &&
      (keepAlive || !SetupSent || !SameSetup(Setup, SentSetup))) {
    Packet setup = Blank(PacketKind::Setup);
    setup.Setup.Options = Setup;
    Send(setup, true);
    SentSetup = Setup;
    SetupSent = true;
  }
  if (Session.Request.LocalComputer != 0) OnlineScreens.StartChosen = 1;  // a computer is always ready
  if (OnlineScreens.StartChosen && !Session.LocalReady) {
    Session.LocalReady = 1;
    if (Session.Request.Role == SessionGuest) {
      Packet ready = Blank(PacketKind::Ready);
      ready.Ready.MatchNumber = Session.MatchNumber + 1;
      Send(ready, true);
    }
  }
  if (Session.Request.Role == SessionHost && Session.LocalReady && Session.RemoteReady)
    HostStartsMatch(PacketKind::Ready);
}

void SendCommands() {
  const uint32_t upTo = Rollback.LocalUpTo;
  if (Session.PeerHasUpTo >= upTo) return;
  const uint8_t newest = Rollback.Local[(upTo - 1) % CommandRingFrames];
  ++Session.FramesSinceSend;
  if (newest == Session.LastSentCommand && Session.FramesSinceSend < CommandSendSpacing) return;
  Packet packet = Blank(PacketKind::Commands);
  uint32_t count = upTo - Session.PeerHasUpTo;
  if (count > uint32_t(CommandsPerPacketMost)) count = CommandsPerPacketMost;
  packet.Commands.FirstFrame = Session.PeerHasUpTo;
  packet.Commands.Count = uint8_t(count);
  packet.Commands.LastRemoteFrame = Rollback.RemoteUpTo > 0 ? Rollback.RemoteUpTo - 1 : NoFrameReceived;
  int advantage = LocalAdvantage();
  if (advantage > 127) advantage = 127;
  if (advantage < -128) advantage = -128;
  packet.Commands.Advantage = int8_t(advantage);
  for (uint32_t i = 0; i < count; ++i)
    packet.Commands.Commands[i] = Rollback.Local[(Session.PeerHasUpTo + i) % CommandRingFrames];
  Send(packet, false);
  Session.FramesSinceSend = 0;
  Session.LastSentCommand = newest;
}

int RunMatchPhase() {
  // This side's command: the computer's, or either key set and pad 1 of the person here.
  uint8_t command;
  if (Session.Request.LocalComputer != 0) {
    CommandState commands;
    GiveComputerCommands(commands);
    command = commands.Player[LocalSide() - 1];
  } else {
    command = uint8_t(LocalCommandOf(1) | LocalCommandOf(2));
  }
  AddLocalCommand(command);
  if (Session.PeerLeft) {
    // The peer has gone after the finish: its commands, which the finish no longer reads, are none.
    const uint8_t none[CommandsPerPacketMost] = {};
    AddRemoteCommands(Rollback.RemoteUpTo, CommandsPerPacketMost, none);
    if (Flow.FinishTimer <= FinishTimerAtMenu) {
      EndWith("The other player has left");
      return Session.Request.OneMatch ? 1 : 0;
    }
  }
  BeginMatchFrame();
  const int outcome = RunRollbackFrame();
  EndMatchFrame(Rollback.LastStep);
  if (outcome == OnlineFrameHeld && Rollback.Frame > 0)
    DrawTextFormatted(OnlineWaitAt.X, OnlineWaitAt.Y, KitWhite, "Waiting for the other player");
  SendCommands();
  ConfirmedDigest digest;
  while (TakeConfirmedDigest(digest)) {
    LocalDigests[(digest.Frame / DigestEveryFrames) % DigestsKept] = digest;
    Packet packet = Blank(PacketKind::Digest);
    packet.Digest.Frame = digest.Frame;
    packet.Digest.Value = digest.Value;
    Send(packet, true);
  }
  CompareDigests();
  if (Session.Phase != PhaseMatch) return 0;

  // The finish menu's choice; a run of one match leaves as soon as the menu shows.
  const bool finished = Player(1).ToppedOut || Player(2).ToppedOut;
  if (finished && Session.Request.OneMatch && Flow.FinishTimer <= FinishTimerAtMenu)
    OnlineScreens.FinishChoice = 2;
  if (OnlineScreens.FinishChoice == 2) {
    PrintMatchFigures();
    const int oneMatch = Session.Request.OneMatch;
    Session.ExitStatus = MatchDecidedAlike() ? 0 : 1;
    Send(Blank(PacketKind::Quit), true);
    FinishMatchRecording();
    EndSession();
    if (oneMatch) return 1;
    LeaveMatchToTitle();
    return 0;
  }
  if (OnlineScreens.FinishChoice == 1 && !Session.LocalReady) {
    Session.LocalReady = 1;
    if (Session.Request.Role == SessionGuest) {
      Packet retry = Blank(PacketKind::Retry);
      retry.Retry.MatchNumber = Session.MatchNumber + 1;
      Send(retry, true);
    }
  }
  if (Session.Request.Role == SessionHost && Session.LocalReady && Session.RemoteReady)
    HostStartsMatch(PacketKind::Retry);
  return 0;
}
}  // namespace

uint64_t BuildDigest(const char* version) {
  XXH3_state_t* state = XXH3_createState();
  if (state == nullptr) return 0;
  XXH3_64bits_reset(state);
  XXH3_64bits_update(state, version, std::strlen(version));
  const uint16_t protocol = ProtocolVersion;
  XXH3_64bits_update(state, &protocol, sizeof protocol);
  XXH3_64bits_update(state, NormalShapes, sizeof NormalShapes);
  XXH3_64bits_update(state, AttackShapes, sizeof AttackShapes);
  const uint64_t digest = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return digest;
}

void StartSession(const SessionRequest& request, const char* version) {
  Session = SessionState{};
  Session.Request = request;
  if (Session.Request.InputDelay < 0) Session.Request.InputDelay = 0;
  if (Session.Request.InputDelay > InputDelayMost) Session.Request.InputDelay = InputDelayMost;
  OurBuild = BuildDigest(version);
  LocalAddressCount = 0;
  // From the start: a copy still loading must not wait for its window while the other one has the
  // focus, or it would never open the network.
  SetPauseWhenInactive(0);
}

int SessionRunning() { return Session.Request.Role != SessionOff ? 1 : 0; }

int RunSessionFrame() {
  if (Session.Phase == PhaseStarting) {
    if (App.ScreenState == ScreenBoot) {
      RunBootScreen();
      return 0;
    }
    OpenNetwork();
  }
  if (Session.Phase != PhaseEnded) ServiceNetwork();
  switch (Session.Phase) {
    case PhaseWaiting:
    case PhaseGreeting:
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
  NetFlush();
  return 0;
}

void EndSession() {
  if (Session.Peer >= 0 && Session.Phase != PhaseEnded) {
    Packet quit = Blank(PacketKind::Quit);
    Send(quit, true);
  }
  NetClose();
  SetPauseWhenInactive(1);
  StopMatchDealClock();
  OnlineScreens = OnlineScreensState{};
  const int status = Session.ExitStatus;
  Session = SessionState{};
  Session.ExitStatus = status;
}
