// The online protocol's state machine: the handshake, the shared setup, the matches' commands and
// digests, and the endings, as effects for the caller to carry out.
#include "net/protocol.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <xxhash.h>

#include "match/world.h"
#include "rules/model.h"

namespace {
constexpr int CommandSendSpacing = 2;  // an unchanged command is sent every second frame
constexpr int KeepAliveFrames = 60;    // outside a match, something is sent every second
constexpr uint32_t FramesBehindKept = 600;  // commands and digests this far back are still read

ProtocolEffect& Add(ProtocolEffects& out, int kind) {
  // The most one call adds is a handful; a full list keeps its last entry for the newest effect.
  if (out.Count < ProtocolEffectsMost) ++out.Count;
  ProtocolEffect& effect = out.Items[out.Count - 1];
  effect = ProtocolEffect{};
  effect.Kind = kind;
  return effect;
}

void SayInto(ProtocolEffect& effect, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SayInto(ProtocolEffect& effect, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(effect.Message, sizeof effect.Message, format, arguments);
  va_end(arguments);
}

Packet Blank(const ProtocolState& state, PacketKind kind) {
  Packet packet;
  packet.Kind = kind;
  packet.Session = state.Id;
  return packet;
}

void SendTo(ProtocolEffects& out, int peer, const Packet& packet, bool reliable) {
  if (peer < 0) return;
  ProtocolEffect& effect = Add(out, EffectSend);
  effect.Peer = peer;
  effect.Reliable = reliable ? 1 : 0;
  effect.Sent = packet;
}

void Send(const ProtocolState& state, ProtocolEffects& out, const Packet& packet, bool reliable) {
  SendTo(out, state.Peer, packet, reliable);
}

Packet HelloOf(const ProtocolState& state) {
  Packet hello = Blank(state, PacketKind::Hello);
  hello.Hello.BuildDigest = state.OurBuild;
  return hello;
}

Packet AboutOf(const ProtocolState& state) {
  Packet about = Blank(state, PacketKind::About);
  std::memcpy(about.About.Version, state.OurVersion, sizeof about.About.Version);
  return about;
}

// The peer's game version as its About named it; a build from before About names none.
const char* PeerVersionText(const ProtocolState& state) {
  return state.PeerVersion[0] != '\0' ? state.PeerVersion : "unknown";
}

uint32_t RandomBelowTop(ProtocolState& state) { return uint32_t(MersenneUpTo(state.Random, 0x7FFFFFFF)); }

bool SameSetup(const SetupState& a, const SetupState& b) {
  return a.StartLevel == b.StartLevel && a.HideNext == b.HideNext &&
         a.BackgroundIndex == b.BackgroundIndex && a.StartRowsOn == b.StartRowsOn &&
         a.StartRows == b.StartRows && a.BgmIndex == b.BgmIndex && a.AttackOff == b.AttackOff &&
         a.DoubleAttack == b.DoubleAttack;
}

// Ends the session with a message; the caller saves the match being played as it stands.
void EndWith(ProtocolState& state, ProtocolEffects& out, const char* message) {
  const uint8_t inMatch = state.Phase == PhaseMatch ? 1 : 0;
  const uint8_t alike = uint8_t(MatchDecidedAlike(state));
  state.Phase = PhaseEnded;
  if (state.Peer >= 0) Add(out, EffectDropPeer).Peer = state.Peer;
  state.Peer = -1;
  ProtocolEffect& ended = Add(out, EffectEnded);
  ended.InMatch = inMatch;
  ended.DecidedAlike = alike;
  SayInto(ended, "%s", message);
}

void EnterSetup(ProtocolState& state, ProtocolEffects& out) {
  state.Phase = PhaseSetup;
  state.LocalReady = state.RemoteReady = 0;
  state.SetupSent = 0;
  Add(out, EffectEnterSetup);
}

// A match is starting on the agreed seed and clock: the commands and digests start afresh.
void StartMatch(ProtocolState& state, ProtocolEffects& out) {
  ++state.MatchNumber;
  state.LocalReady = state.RemoteReady = 0;
  state.PeerHasUpTo = 0;
  state.FramesSinceSend = 0;
  for (ConfirmedDigest& digest : state.LocalDigests) digest = ConfirmedDigest{};
  for (ConfirmedDigest& digest : state.RemoteDigests) digest = ConfirmedDigest{};
  for (ConfirmedDigest& digest : state.TakenDigests) digest = ConfirmedDigest{};
  state.Phase = PhaseMatch;
  ProtocolEffect& start = Add(out, EffectStartMatch);
  start.Seed = state.AgreedSeed;
  start.Clock = state.AgreedClock;
}

// A Ready (the setup's start row) or a Retry (the finish menu's) for the next match.
Packet ReadyForNext(const ProtocolState& state, PacketKind kind) {
  Packet ready = Blank(state, kind);
  (kind == PacketKind::Ready ? ready.Ready : ready.Retry).MatchNumber = state.MatchNumber + 1;
  return ready;
}

// The host chooses the next match's generator seed and clock start and tells the guest.
void HostStartsMatch(ProtocolState& state, ProtocolEffects& out, PacketKind startKind,
                     const SetupState& setup) {
  state.AgreedSeed = RandomBelowTop(state);
  state.AgreedClock = RandomBelowTop(state);
  Packet shared = Blank(state, PacketKind::Setup);
  shared.Setup.Options = setup;
  shared.Setup.StartClock = state.AgreedClock;
  shared.Setup.Seed = state.AgreedSeed;
  Send(state, out, shared, true);
  Send(state, out, ReadyForNext(state, startKind), true);
  StartMatch(state, out);
}

// This side is ready for the next match once ready (kind Ready from the setup, Retry from the
// finish menu): a guest tells the host, and the host starts the match once both sides are.
void GetReady(ProtocolState& state, ProtocolEffects& out, int ready, PacketKind kind,
              const SetupState& setup) {
  if (ready && !state.LocalReady) {
    state.LocalReady = 1;
    if (state.Role == SessionGuest) Send(state, out, ReadyForNext(state, kind), true);
  }
  if (state.Role == SessionHost && state.LocalReady && state.RemoteReady)
    HostStartsMatch(state, out, kind, setup);
}

void Refuse(ProtocolState& state, ProtocolEffects& out, int peer, RefuseReason reason) {
  Packet refuse = Blank(state, PacketKind::Refuse);
  refuse.Refuse.Reason = reason;
  refuse.Refuse.BuildDigest = state.OurBuild;
  SendTo(out, peer, refuse, true);
  Add(out, EffectDropPeer).Peer = peer;
}

void OnHello(ProtocolState& state, const Packet& hello, ProtocolEffects& out) {
  const bool sameVersion = hello.Version == ProtocolVersion;
  const bool sameBuild = hello.Hello.BuildDigest == state.OurBuild;
  if (state.Role == SessionHost) {
    if (!sameVersion || !sameBuild) {
      Send(state, out, AboutOf(state), true);
      Refuse(state, out, state.Peer, sameVersion ? RefuseReason::WrongBuild : RefuseReason::WrongVersion);
      SayInto(Add(out, EffectNotice),
              "Refused a player of version %s (build %08x); this is version %s (build %08x)",
              PeerVersionText(state), unsigned(hello.Hello.BuildDigest & 0xFFFFFFFF),
              state.OurVersion, unsigned(state.OurBuild & 0xFFFFFFFF));
      state.Peer = -1;
      state.Phase = PhaseWaiting;
      return;
    }
    state.Id = RandomBelowTop(state) % 0x7FFFFFFE + 1;
    Send(state, out, AboutOf(state), true);
    Send(state, out, HelloOf(state), true);
    EnterSetup(state, out);
    return;
  }
  if (!sameVersion || !sameBuild) {
    char message[ProtocolMessageChars];
    std::snprintf(message, sizeof message,
                  "The host is version %s (build %08x); this is version %s (build %08x)",
                  PeerVersionText(state), unsigned(hello.Hello.BuildDigest & 0xFFFFFFFF),
                  state.OurVersion, unsigned(state.OurBuild & 0xFFFFFFFF));
    EndWith(state, out, message);
    return;
  }
  state.Id = hello.Session;
  EnterSetup(state, out);
}

void OnRefuse(ProtocolState& state, const Packet& refuse, ProtocolEffects& out) {
  char message[ProtocolMessageChars];
  if (refuse.Refuse.Reason == RefuseReason::SessionFull)
    std::snprintf(message, sizeof message, "The host is already playing with someone else");
  else
    std::snprintf(message, sizeof message,
                  "Refused: the host is version %s (build %08x); this is version %s (build %08x)",
                  PeerVersionText(state), unsigned(refuse.Refuse.BuildDigest & 0xFFFFFFFF),
                  state.OurVersion, unsigned(state.OurBuild & 0xFFFFFFFF));
  EndWith(state, out, message);
}

void CompareDigests(ProtocolState& state, ProtocolEffects& out) {
  for (ConfirmedDigest& local : state.LocalDigests) {
    if (local.Frame == 0) continue;
    const ConfirmedDigest& remote =
        state.RemoteDigests[(local.Frame / DigestEveryFrames) % DigestsKept];
    if (remote.Frame != local.Frame) continue;
    ++state.DigestsCompared;
    if (remote.Value == local.Value) {
      local = ConfirmedDigest{};
      continue;
    }
    state.MismatchFrame = int(local.Frame);
    Send(state, out, Blank(state, PacketKind::Quit), true);
    EndWith(state, out, "Out of sync: the two games went different ways; both replays are saved");
    return;
  }
}

// The host's options, and the seed and clock of the next match; only a guest takes them.
void TakeHostSetup(ProtocolState& state, const Packet& packet, ProtocolEffects& out) {
  if (state.Role != SessionGuest) return;
  Add(out, EffectTakeSetup).Setup = packet.Setup.Options;
  state.AgreedSeed = packet.Setup.Seed;
  state.AgreedClock = packet.Setup.StartClock;
}

// The peer is ready for the next match (its start row, or its retry); a guest already ready
// starts it, as the host has dealt it.
void PeerReadyFor(ProtocolState& state, uint32_t matchNumber, ProtocolEffects& out) {
  if (matchNumber != state.MatchNumber + 1) return;
  state.RemoteReady = 1;
  if (state.Role == SessionGuest && state.LocalReady) StartMatch(state, out);
}

void OnMatchPacket(ProtocolState& state, const Packet& packet, ProtocolEffects& out) {
  switch (packet.Kind) {
    case PacketKind::Commands:
      AddRemoteCommands(packet.Commands.FirstFrame, packet.Commands.Count, packet.Commands.Commands);
      Rollback.RemoteAdvantage = packet.Commands.Advantage;
      if (packet.Commands.LastRemoteFrame != NoFrameReceived &&
          packet.Commands.LastRemoteFrame + 1 > state.PeerHasUpTo &&
          packet.Commands.LastRemoteFrame < Rollback.LocalUpTo)
        state.PeerHasUpTo = packet.Commands.LastRemoteFrame + 1;
      break;
    case PacketKind::Digest:
      if (packet.Digest.Frame % DigestEveryFrames == 0 && packet.Digest.Frame > 0)
        state.RemoteDigests[(packet.Digest.Frame / DigestEveryFrames) % DigestsKept] =
            ConfirmedDigest{packet.Digest.Frame, packet.Digest.Value};
      break;
    case PacketKind::Setup:  // the next match's, sent just before the host's retry
      TakeHostSetup(state, packet, out);
      break;
    case PacketKind::Retry:
      PeerReadyFor(state, packet.Retry.MatchNumber, out);
      break;
    case PacketKind::Quit:
      // A peer that found the digests differ says so with its digest, then its quit: this side
      // finds the same difference and says so too.
      CompareDigests(state, out);
      if (state.Phase != PhaseMatch) break;
      // After a confirmed finish the peer's commands no longer matter: the finish runs on here to
      // its menu, as it did there, before the session ends.
      if (FinishConfirmed()) {
        state.PeerLeft = 1;
        break;
      }
      EndWith(state, out, "Connection lost: the other player has left the match");
      break;
    default:
      break;
  }
}

void OnSetupPacket(ProtocolState& state, const Packet& packet, ProtocolEffects& out) {
  switch (packet.Kind) {
    case PacketKind::Setup:
      TakeHostSetup(state, packet, out);
      break;
    case PacketKind::Ready:
      PeerReadyFor(state, packet.Ready.MatchNumber, out);
      break;
    case PacketKind::Quit:
      EndWith(state, out, "The other player has left");
      break;
    default:
      break;
  }
}

void SendCommands(ProtocolState& state, ProtocolEffects& out) {
  const uint32_t upTo = Rollback.LocalUpTo;
  if (state.PeerHasUpTo >= upTo) return;
  const uint8_t newest = Rollback.Local[(upTo - 1) % CommandRingFrames];
  ++state.FramesSinceSend;
  if (newest == state.LastSentCommand && state.FramesSinceSend < CommandSendSpacing) return;
  Packet packet = Blank(state, PacketKind::Commands);
  uint32_t count = upTo - state.PeerHasUpTo;
  if (count > uint32_t(CommandsPerPacketMost)) count = CommandsPerPacketMost;
  packet.Commands.FirstFrame = state.PeerHasUpTo;
  packet.Commands.Count = uint8_t(count);
  packet.Commands.LastRemoteFrame = Rollback.RemoteUpTo > 0 ? Rollback.RemoteUpTo - 1 : NoFrameReceived;
  int advantage = LocalAdvantage();
  if (advantage > 127) advantage = 127;
  if (advantage < -128) advantage = -128;
  packet.Commands.Advantage = int8_t(advantage);
  for (uint32_t i = 0; i < count; ++i)
    packet.Commands.Commands[i] = Rollback.Local[(state.PeerHasUpTo + i) % CommandRingFrames];
  Send(state, out, packet, false);
  state.FramesSinceSend = 0;
  state.LastSentCommand = newest;
}
}  // namespace

uint64_t BuildDigest(const char* version) {
  XXH3_state_t* hash = XXH3_createState();
  if (hash == nullptr) return 0;
  XXH3_64bits_reset(hash);
  XXH3_64bits_update(hash, version, std::strlen(version));
  const uint16_t protocol = ProtocolVersion;
  XXH3_64bits_update(hash, &protocol, sizeof protocol);
  XXH3_64bits_update(hash, NormalShapes, sizeof NormalShapes);
  XXH3_64bits_update(hash, AttackShapes, sizeof AttackShapes);
  const uint64_t digest = XXH3_64bits_digest(hash);
  XXH3_freeState(hash);
  return digest;
}

void StartProtocol(ProtocolState& state, int role, const char* version, uint64_t ourBuild) {
  state = ProtocolState{};
  state.Role = role;
  state.OurBuild = ourBuild;
  // Printable characters only, as the About packet carries them.
  int length = 0;
  for (const char* at = version; at && *at != '\0' && length < VersionTextBytes; ++at)
    if (*at >= 0x20 && *at <= 0x7E) state.OurVersion[length++] = *at;
  if (length == 0) std::snprintf(state.OurVersion, sizeof state.OurVersion, "unknown");
}

void OpenProtocol(ProtocolState& state, int64_t nowMs, uint32_t randomSeed) {
  state.Phase = PhaseWaiting;
  state.LastHeardMs = nowMs;
  MersenneSeed(state.Random, randomSeed);
}

void OnPeerConnected(ProtocolState& state, int peer, int64_t nowMs, ProtocolEffects& out) {
  if (state.Phase == PhaseWaiting && state.Peer < 0) {
    state.Peer = peer;
    state.Phase = PhaseGreeting;
    state.LastHeardMs = nowMs;
    if (state.Role == SessionGuest) {
      Send(state, out, AboutOf(state), true);  // first, so that a refusal can name our version
      Send(state, out, HelloOf(state), true);
    }
    return;
  }
  // A third computer, or anyone once the session has its two players.
  if (state.Role == SessionHost) Refuse(state, out, peer, RefuseReason::SessionFull);
}

void OnPeerDisconnected(ProtocolState& state, int peer, int64_t, ProtocolEffects& out) {
  // A guest still connecting has no peer yet: the one connection it tried has failed.
  const bool connectionFailed = state.Role == SessionGuest && state.Phase == PhaseWaiting;
  if (peer != state.Peer && !connectionFailed) return;
  // Gone after a confirmed finish (its quit may come first, or be lost): the finish runs on here.
  if (state.PeerLeft || (state.Phase == PhaseMatch && FinishConfirmed())) {
    state.PeerLeft = 1;
    state.Peer = -1;
    return;
  }
  if (state.Phase == PhaseWaiting || state.Phase == PhaseGreeting) {
    if (state.Role == SessionHost) {
      state.Peer = -1;
      state.Phase = PhaseWaiting;
      return;
    }
    EndWith(state, out, state.Phase == PhaseWaiting ? "Cannot connect: nobody answers at that address"
                                                    : "Connection lost");
    return;
  }
  if (state.Phase != PhaseEnded) EndWith(state, out, "Connection lost");
}

PacketCheck ProtocolPacketCheck(const ProtocolState& state) {
  PacketCheck check;
  check.AnySession = state.Phase == PhaseGreeting;
  check.Session = state.Id;
  const uint32_t known = Rollback.RemoteUpTo;
  check.LeastFrame = known > FramesBehindKept ? known - FramesBehindKept : 0;
  check.MostFrame = known + CommandRingFrames / 2;
  return check;
}

void OnPacket(ProtocolState& state, int peer, const Packet& packet, int64_t nowMs,
              ProtocolEffects& out) {
  if (peer != state.Peer || state.Phase == PhaseEnded) return;  // only the session's own peer
  state.LastHeardMs = nowMs;
  if (packet.Kind == PacketKind::Hello) {
    if (state.Phase == PhaseGreeting) OnHello(state, packet, out);
    return;
  }
  if (packet.Kind == PacketKind::Refuse) {
    if (state.Role == SessionGuest && state.Phase == PhaseGreeting) OnRefuse(state, packet, out);
    return;
  }
  if (packet.Kind == PacketKind::About) {
    std::memcpy(state.PeerVersion, packet.About.Version, sizeof state.PeerVersion);
    return;
  }
  if (packet.Version != ProtocolVersion) return;
  if (state.Phase == PhaseSetup)
    OnSetupPacket(state, packet, out);
  else if (state.Phase == PhaseMatch)
    OnMatchPacket(state, packet, out);
}

void CheckSilence(ProtocolState& state, int64_t nowMs, ProtocolEffects& out) {
  const bool listening = state.Phase == PhaseWaiting;
  if (listening || state.PeerLeft || state.Phase == PhaseEnded || state.Phase == PhaseStarting ||
      nowMs - state.LastHeardMs <= SilenceLimitMs)
    return;
  // A joiner that never greets (or sends only what cannot be read) is not a player: the host drops
  // it and goes on waiting for one.
  if (state.Role == SessionHost && state.Phase == PhaseGreeting) {
    Add(out, EffectDropPeer).Peer = state.Peer;
    state.Peer = -1;
    state.Phase = PhaseWaiting;
    return;
  }
  EndWith(state, out, "Connection lost: nothing heard for 5 seconds");
}

void ProtocolSetupFrame(ProtocolState& state, const SetupState& setup, int localReady,
                        ProtocolEffects& out) {
  if (state.Phase != PhaseSetup) return;
  const bool keepAlive = ++state.FramesSinceSend >= KeepAliveFrames;
  if (keepAlive) state.FramesSinceSend = 0;
  if (keepAlive && state.Role == SessionGuest) Send(state, out, HelloOf(state), true);
  if (state.Role == SessionHost && (keepAlive || !state.SetupSent || !SameSetup(setup, state.SentSetup))) {
    Packet shared = Blank(state, PacketKind::Setup);
    shared.Setup.Options = setup;
    Send(state, out, shared, true);
    state.SentSetup = setup;
    state.SetupSent = 1;
  }
  GetReady(state, out, localReady, PacketKind::Ready, setup);
}

void ProtocolBeforeMatchFrame(ProtocolState& state, ProtocolEffects& out) {
  if (state.Phase != PhaseMatch || !state.PeerLeft) return;
  const uint8_t none[CommandsPerPacketMost] = {};
  AddRemoteCommands(Rollback.RemoteUpTo, CommandsPerPacketMost, none);
  if (Flow.FinishTimer <= FinishTimerMenu) EndWith(state, out, "The other player has left");
}

void ProtocolMatchFrame(ProtocolState& state, int retryChosen, const SetupState& setup,
                        ProtocolEffects& out) {
  if (state.Phase != PhaseMatch) return;
  SendCommands(state, out);
  ConfirmedDigest digest;
  while (TakeConfirmedDigest(digest)) {
    state.LocalDigests[(digest.Frame / DigestEveryFrames) % DigestsKept] = digest;
    state.TakenDigests[(digest.Frame / DigestEveryFrames) % DigestsKept] = digest;
    Packet packet = Blank(state, PacketKind::Digest);
    packet.Digest.Frame = digest.Frame;
    packet.Digest.Value = digest.Value;
    Send(state, out, packet, true);
  }
  CompareDigests(state, out);
  if (state.Phase != PhaseMatch) return;
  GetReady(state, out, retryChosen, PacketKind::Retry, setup);
}

int FinishConfirmed() {
  return (Player(1).ToppedOut || Player(2).ToppedOut) &&
         Flow.FinishTimer < FinishTimerStart - RollbackFramesMost;
}

int MatchDecidedAlike(const ProtocolState& state) {
  return state.Phase == PhaseMatch && FinishConfirmed() && state.MismatchFrame < 0 &&
         state.DigestsCompared > 0;
}

void EndProtocol(ProtocolState& state, const char* message, ProtocolEffects& out) {
  EndWith(state, out, message);
}

void LeaveProtocol(ProtocolState& state, ProtocolEffects& out) {
  if (state.Peer >= 0 && state.Phase != PhaseEnded) Send(state, out, Blank(state, PacketKind::Quit), true);
  state.Phase = PhaseEnded;
}
