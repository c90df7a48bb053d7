// The rooms' state machine: a host's room, a guest's join by code or from the list, the path's
// descriptions exchanged through the broker, and every message from it checked before it counts.
#include "net/rooms.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// OnBrokerMessage compares topics with this root written out in full, so a change here must be
// made there too.
constexpr const char* TopicRoot = "kelvaro/1/";
constexpr const char* RoomsPattern = "kelvaro/1/room/+";
constexpr int ConnectMostMs = 15000;  // the kit says Lost before this; a bound all the same

// The reference points into out, so callers fill the effect in place after this returns. The reset
// matters because a slot may hold an effect that Publish took back.
RoomsEffect& Add(RoomsEffects& out, int kind) {
  // The machine never gives more than a few effects at once; past the end the last one is reused
  // rather than written out of bounds.
  RoomsEffect& effect = out.Items[out.Count < RoomsEffectsMost ? out.Count++ : RoomsEffectsMost - 1];
  effect = RoomsEffect{};
  effect.Kind = kind;
  return effect;
}

// The attribute stands on a declaration of its own and lets the compiler check the arguments
// against the format. Longer text is cut to fit.
void Line(char (&text)[RoomsLineChars], const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(char (&text)[RoomsLineChars], const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
}

// The text goes through "%s", so a percent sign in it is shown and not taken as a format.
void Notice(RoomsEffects& out, const char* text) {
  Line(Add(out, RoomsEffectNotice).Text, "%s", text);
}

void Log(RoomsEffects& out, const char* text) { Line(Add(out, RoomsEffectLog).Text, "%s", text); }

// TickRooms measures its time limits from PhaseSinceMs, so a phase set without this would inherit
// the time already spent in the one before.
void EnterPhase(RoomsState& state, int phase, int64_t nowMs) {
  state.Phase = phase;
  state.PhaseSinceMs = nowMs;
}

// The server as a person would type it: [v6]:port for an IPv6 address.
void ServerShown(const RoomsRequest& request, char (&text)[BrokerHostChars + 16]) {
  const bool ipv6 = std::strchr(request.ServerHost, ':') != nullptr;
  std::snprintf(text, sizeof text, ipv6 ? "[%s]:%d" : "%s:%d", request.ServerHost,
                request.ServerPort);
}

// Ends the rooms with why, once; a host's retained ad is cleared first.
void Fail(RoomsState& state, int64_t nowMs, RoomsEffects& out, const char* why) {
  // The first reason stays: a later failure neither replaces FailedWhy nor gives a second Failed
  // effect.
  if (state.Phase == RoomsFailed) return;
  // Clearing is a retained publish on the ad's topic without a payload, which OnRoomTopic on the
  // other side takes as a closed room. It needs a live broker connection.
  if (state.AdOut && state.BrokerSeen == BrokerUp) {
    RoomsEffect& clear = Add(out, RoomsEffectPublish);
    RoomAdTopic(state.Name, clear.Topic);
    clear.Retained = 1;
  }
  state.AdOut = 0;
  EnterPhase(state, RoomsFailed, nowMs);
  std::snprintf(state.FailedWhy, sizeof state.FailedWhy, "%s", why);
  Line(Add(out, RoomsEffectFailed).Text, "%s", why);
}

void FailServerSilent(RoomsState& state, int64_t nowMs, RoomsEffects& out) {
  char server[BrokerHostChars + 16];
  ServerShown(state.Request, server);
  char why[RoomsLineChars];
  Line(why, "The match server at %s does not answer", server);
  Fail(state, nowMs, out, why);
}

// The length is given separately because the first name in a direct topic ends at a slash and not
// at a zero. Only lowercase hex passes, the form RoomNameOf writes.
bool IsName(const char* text, int length) {
  if (length != RoomNameChars - 1) return false;
  for (int i = 0; i < length; ++i)
    if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return false;
  return true;
}

// On a match rest points into text itself, so it lives only as long as text does; without a match
// it is left alone.
bool StartsWith(const char* text, const char* start, const char** rest) {
  const size_t length = std::strlen(start);
  if (std::strncmp(text, start, length) != 0) return false;
  *rest = text + length;
  return true;
}

// Text from the broker, made fit for one log line: printable characters only, cut short.
void Printable(const char* text, char* out, int capacity) {
  // Replacing control characters keeps a foreign topic from breaking the log line in two. The
  // capacity must be at least 1 for the ending zero.
  int used = 0;
  for (int i = 0; text[i] != '\0' && used < capacity - 1; ++i)
    out[used++] = text[i] >= 0x20 && text[i] <= 0x7E ? text[i] : '?';
  out[used] = '\0';
}

// One line for a message set aside, at most one a second for each sender and fault and at most
// RoomsFaultLinesPerSecondMost a second in all.
void SetAside(RoomsState& state, const char* sender, const char* topic, RoomFault fault,
              int64_t nowMs, RoomsEffects& out) {
  // Counts every message set aside, also those that get no line.
  ++state.FaultsIgnored;
  // The second starts with the first fault that comes 1000 ms or more after the last start; it
  // does not follow the clock's seconds.
  if (nowMs - state.FaultSecondMs >= 1000) {
    state.FaultSecondMs = nowMs;
    state.FaultLinesThisSecond = 0;
  }
  RoomsFaultLine* line = nullptr;
  for (RoomsFaultLine& kept : state.Faults)
    if (std::strcmp(kept.Sender, sender) == 0) line = &kept;
  if (line == nullptr) {
    // An unknown sender takes the next slot in turn, and whoever was there loses its times. The
    // limit for all senders together still holds then.
    line = &state.Faults[state.FaultNext];
    state.FaultNext = (state.FaultNext + 1) % RoomsFaultSendersKept;
    *line = RoomsFaultLine{};
    std::snprintf(line->Sender, sizeof line->Sender, "%s", sender);
  }
  // 0 means that this fault has had no line yet, which is why a line at time 0 is stored as 1.
  // After a line at 5000, a repeat at 5999 is silent and one at 6000 is logged again.
  int64_t& last = line->LastMs[int(fault)];
  if ((last != 0 && nowMs - last < 1000) || state.FaultLinesThisSecond >= RoomsFaultLinesPerSecondMost)
    return;
  last = nowMs != 0 ? nowMs : 1;
  ++state.FaultLinesThisSecond;
  char shownTopic[64];
  Printable(topic, shownTopic, int(sizeof shownTopic));
  char text[RoomsLineChars];
  Line(text, "ignored a message on %s: %s", shownTopic, RoomFaultName(fault));
  Log(out, text);
}

// The default also takes Ok and Cleared: a valid message of a kind that does not belong on its
// topic, or an empty one on a direct topic, is logged as junk.
RoomFault FaultOf(RoomRead read) {
  switch (read) {
    case RoomRead::Oversized: return RoomFault::Oversized;
    case RoomRead::Forged: return RoomFault::Forged;
    case RoomRead::AnotherVersion: return RoomFault::AnotherVersion;
    default: return RoomFault::Junk;
  }
}

// Without a recipient the message is this side's own ad, retained so that later subscribers get it
// too. With one it goes once to that player's direct topic. A caller learns of a refusal from
// out.Count, which then stays as it was.
void Publish(RoomsState& state, const RoomMessage& message, const char* recipient,
             RoomsEffects& out) {
  RoomsEffect& effect = Add(out, RoomsEffectPublish);
  if (recipient == nullptr) {
    RoomAdTopic(state.Name, effect.Topic);
    effect.Retained = 1;
  } else {
    RoomMessageTopic(recipient, state.Name, effect.Topic);
  }
  effect.Size = WriteRoomMessage(message, state.Keys, effect.Payload, int(sizeof effect.Payload));
  // What the writer refuses is never sent: the effect is taken back.
  if (effect.Size < 0) --out.Count;
}

// Code and OpenedMs must be set before the first call. The sequence grows with each ad because
// OnRoomTopic drops one that is not above the number it has listed.
void PublishAd(RoomsState& state, int64_t nowMs, RoomsEffects& out) {
  static RoomMessage ad;
  ad = RoomMessage{};
  ad.Kind = RoomKind::Ad;
  ad.Code = state.Code;
  ad.Sequence = ++state.Sequence;
  // Whole seconds, rounded down: 7500 ms gives 7.
  ad.SecondsWaited = uint32_t((nowMs - state.OpenedMs) / 1000);
  std::memcpy(ad.Version, state.Version, sizeof ad.Version);
  ad.Build = state.Build;
  ad.Setup = state.Setup;
  Publish(state, ad, nullptr, out);
  state.AdSentMs = nowMs;
  state.AdOut = 1;
}

// Recipient, code and nonce come from the state, so OnJoin must have stored the guest before this
// is called.
void Reply(RoomsState& state, RoomKind kind, RoomRefusal reason, const char* description,
           RoomsEffects& out) {
  static RoomMessage reply;
  reply = RoomMessage{};
  reply.Kind = kind;
  reply.Code = state.Code;
  reply.Reason = reason;
  std::memcpy(reply.Nonce, state.Nonce, sizeof reply.Nonce);
  if (description) std::snprintf(reply.Description, sizeof reply.Description, "%s", description);
  Publish(state, reply, state.PeerName, out);
}

// Recipient and nonce come from the join itself, because the state may at this moment hold another
// guest, whose attempt must go on undisturbed.
void Refuse(RoomsState& state, const RoomMessage& join, const char* sender, RoomRefusal reason,
            RoomsEffects& out) {
  static RoomMessage refusal;
  refusal = RoomMessage{};
  refusal.Kind = RoomKind::Refuse;
  refusal.Code = state.Code;
  refusal.Reason = reason;
  std::memcpy(refusal.Nonce, join.Nonce, sizeof refusal.Nonce);
  Publish(state, refusal, sender, out);
}

// Shows the low 32 bits as 8 hex digits. This is for reading only: the checks compare all 64 bits.
void BuildShown(uint64_t build, char (&text)[9]) {
  std::snprintf(text, sizeof text, "%08x", unsigned(build & 0xFFFFFFFF));
}

void FailOtherVersion(RoomsState& state, const char* version, uint64_t build, int64_t nowMs,
                      RoomsEffects& out) {
  char theirs[9], ours[9];
  BuildShown(build, theirs);
  BuildShown(state.Build, ours);
  char why[RoomsLineChars];
  Line(why, "Refused: the host is version %s (build %s); this is version %s (build %s)", version,
       theirs, state.Version, ours);
  Fail(state, nowMs, out, why);
}

// The guest takes the room of listed and starts its path, the controlling side.
void JoinRoom(RoomsState& state, const ListedRoom& listed, int64_t nowMs, RoomsEffects& out) {
  // The ad already tells the host's version and build, so a mismatch ends the attempt here before
  // any path is opened or the host is asked.
  if (listed.Build != state.Build || std::strcmp(listed.Version, state.Version) != 0) {
    FailOtherVersion(state, listed.Version, listed.Build, nowMs, out);
    return;
  }
  // These copies outlast the list entry, which may be dropped or moved while joining. AboutOurJoin
  // and OnRoomTopic recognise the host by them.
  std::memcpy(state.PeerName, listed.Name, sizeof state.PeerName);
  std::memcpy(state.PeerKey, listed.PublicKey, sizeof state.PeerKey);
  std::memcpy(state.PeerVersion, listed.Version, sizeof state.PeerVersion);
  state.PeerBuild = listed.Build;
  state.Code = listed.Code;
  // The nonce marks this one attempt, and the host's reply must repeat it. It takes the first
  // bytes of Fresh; DrawCode uses those after them.
  std::memcpy(state.Nonce, state.Fresh, RoomNonceBytes);
  // The guest controls and the host does not (OnJoin): the two ends of a path must take opposite
  // roles.
  Add(out, RoomsEffectOpenPath).Controlling = 1;
  EnterPhase(state, RoomsGathering, nowMs);
  char text[RoomsLineChars];
  Line(text, "Room %06u found: finding a way to the other player", unsigned(state.Code));
  Notice(out, text);
}

// The opening time on this side's clock, so the host's clock does not matter: heard at 100000 with
// 30 seconds waited gives 70000.
int64_t OpenedAt(const ListedRoom& room) { return room.HeardMs - int64_t(room.SecondsWaited) * 1000; }

// The index must be that of a listed room. Later rooms move down one place, which keeps the order.
void ForgetListed(RoomsState& state, int index) {
  for (int i = index; i + 1 < state.ListedCount; ++i) state.Listed[i] = state.Listed[i + 1];
  --state.ListedCount;
}

int ListedIndexOf(const RoomsState& state, const char* name) {
  for (int i = 0; i < state.ListedCount; ++i)
    if (std::strcmp(state.Listed[i].Name, name) == 0) return i;
  return -1;
}

// Keeps the list newest first (the latest opened at the top).
void ListRoom(RoomsState& state, const ListedRoom& room) {
  // Taking the old entry out first keeps one entry for each name and lets the room find its place
  // anew.
  const int known = ListedIndexOf(state, room.Name);
  if (known >= 0) ForgetListed(state, known);
  int at = 0;
  while (at < state.ListedCount && OpenedAt(state.Listed[at]) >= OpenedAt(room)) ++at;
  // The list is full and all its rooms opened later or at the same time, so this one is left out.
  if (at >= RoomsListedMost) return;
  if (state.ListedCount == RoomsListedMost) --state.ListedCount;  // the oldest goes
  // Moves from the end towards the gap; the other way round would copy one entry over all the
  // rest.
  for (int i = state.ListedCount; i > at; --i) state.Listed[i] = state.Listed[i - 1];
  state.Listed[at] = room;
  ++state.ListedCount;
}

void OnRoomTopic(RoomsState& state, const BrokerMessage& message, const char* name, int64_t nowMs,
                 RoomsEffects& out) {
  if (std::strcmp(name, state.Name) == 0) return;  // our own ad, given back
  // An empty payload means that the room is gone: its host cleared it or dropped off the broker.
  if (message.Size == 0) {
    const int listed = ListedIndexOf(state, name);
    if (listed >= 0) ForgetListed(state, listed);
    const bool ourHost = std::strcmp(name, state.PeerName) == 0;
    // The range leaves out RoomsChecking on purpose: the host clears its ad as soon as it is
    // linked, and the guest may still be checking then.
    if (ourHost && state.Phase >= RoomsGathering && state.Phase <= RoomsAsking)
      Fail(state, nowMs, out, "The room closed: its host left");
    return;
  }
  static RoomMessage ad;
  const RoomRead read = ReadRoomMessage(message.Payload, message.Size, name, ad);
  if (read != RoomRead::Ok || ad.Kind != RoomKind::Ad) {
    SetAside(state, name, message.Topic, FaultOf(read), nowMs, out);
    return;
  }
  const int known = ListedIndexOf(state, name);
  // With 7 listed, another 7 or a 6 is set aside and 8 is taken. Once a room has been forgotten,
  // any number is accepted for it.
  if (known >= 0 && ad.Sequence <= state.Listed[known].Sequence) {
    SetAside(state, name, message.Topic, RoomFault::Stale, nowMs, out);
    return;
  }
  ListedRoom room;
  std::memcpy(room.Name, name, sizeof room.Name);
  std::memcpy(room.PublicKey, ad.PublicKey, sizeof room.PublicKey);
  room.Code = ad.Code;
  room.Sequence = ad.Sequence;
  room.SecondsWaited = ad.SecondsWaited;
  // This side's time of hearing, from which both the room's age and its removal in TickRooms are
  // worked out.
  room.HeardMs = nowMs;
  room.Build = ad.Build;
  std::memcpy(room.Version, ad.Version, sizeof room.Version);
  room.Setup = ad.Setup;
  ListRoom(state, room);
  // JoinRoom leaves RoomsLooking, so only the first ad with the wanted code starts a join.
  if (state.Request.Mode == RoomsJoinCode && state.Phase == RoomsLooking &&
      ad.Code == state.Request.Code)
    JoinRoom(state, room, nowMs, out);
}

// Takes one guest at a time: a join is accepted only in RoomsOpen, and later ones are refused
// until the room opens again.
void OnJoin(RoomsState& state, const RoomMessage& join, const char* sender, const char* topic,
            int64_t nowMs, RoomsEffects& out) {
  // Before RoomsOpen no code has been published yet, so no join can be meant for this room.
  if (state.Phase < RoomsOpen || join.Code != state.Code) {
    SetAside(state, sender, topic, RoomFault::AnotherRoom, nowMs, out);
    return;
  }
  if (state.Phase != RoomsOpen) {
    // The same sender with the same nonce is a second copy of the join in progress. It gets no
    // reply, because a refusal would end that guest's attempt.
    const bool again = std::strcmp(sender, state.PeerName) == 0 &&
                       std::memcmp(join.Nonce, state.Nonce, RoomNonceBytes) == 0;
    if (!again) Refuse(state, join, sender, RoomRefusal::Taken, out);
    return;
  }
  // The room stays open after this refusal; nothing of the guest has been stored yet.
  if (join.Build != state.Build || std::strcmp(join.Version, state.Version) != 0) {
    Refuse(state, join, sender, RoomRefusal::Version, out);
    char theirs[9];
    BuildShown(join.Build, theirs);
    char text[RoomsLineChars];
    Line(text, "Refused a player of version %s (build %s); this is version %s", join.Version,
         theirs, state.Version);
    Notice(out, text);
    return;
  }
  std::snprintf(state.PeerName, sizeof state.PeerName, "%s", sender);
  std::memcpy(state.PeerKey, join.PublicKey, sizeof state.PeerKey);
  std::memcpy(state.Nonce, join.Nonce, sizeof state.Nonce);
  std::memcpy(state.PeerVersion, join.Version, sizeof state.PeerVersion);
  state.PeerBuild = join.Build;
  // Kept until this side's own path has been gathered: OnPathState sends the answer and only then
  // gives the SetRemote effect.
  std::memcpy(state.PeerDescription, join.Description, sizeof state.PeerDescription);
  Add(out, RoomsEffectOpenPath).Controlling = 0;
  EnterPhase(state, RoomsGathering, nowMs);
  Notice(out, "A player is joining: finding a way to them");
}

// An answer or a refusal must come from our host, about our room and our attempt.
bool AboutOurJoin(const RoomsState& state, const RoomMessage& reply, const char* sender) {
  // PeerName is empty until JoinRoom has run, so nothing counts as a reply before that. The nonce
  // rules out a reply to another attempt.
  return state.Request.Mode != RoomsHost && state.PeerName[0] != '\0' &&
         std::strcmp(sender, state.PeerName) == 0 && reply.Code == state.Code &&
         std::memcmp(reply.Nonce, state.Nonce, RoomNonceBytes) == 0;
}

void OnReply(RoomsState& state, const RoomMessage& reply, const char* sender, const char* topic,
             int64_t nowMs, RoomsEffects& out) {
  if (!AboutOurJoin(state, reply, sender)) {
    SetAside(state, sender, topic, RoomFault::AnotherRoom, nowMs, out);
    return;
  }
  if (state.Phase != RoomsAsking) return;  // a copy of one already taken
  if (reply.Kind == RoomKind::Refuse) {
    // The refusal carries no version, so the message uses what the host's ad said.
    if (reply.Reason == RoomRefusal::Version) {
      FailOtherVersion(state, state.PeerVersion, state.PeerBuild, nowMs, out);
    } else {
      char why[RoomsLineChars];
      Line(why, "Room %06u is taken: another player joined first", unsigned(state.Code));
      Fail(state, nowMs, out, why);
    }
    return;
  }
  // Stored before the SetRemote effect below, which carries no description itself.
  std::memcpy(state.PeerDescription, reply.Description, sizeof state.PeerDescription);
  Add(out, RoomsEffectSetRemote);
  EnterPhase(state, RoomsChecking, nowMs);
  Notice(out, "Checking the ways to the other player");
}

// The topic's end is RECIPIENT/SENDER. The recipient must be this side, and the sender must match
// the key inside the message, which ReadRoomMessage checks.
void OnDirectTopic(RoomsState& state, const BrokerMessage& message, const char* rest,
                   int64_t nowMs, RoomsEffects& out) {
  const char* slash = std::strchr(rest, '/');
  // The missing slash must be tested first, since the other tests use it. The recipient is
  // compared over its 32 characters only, because the slash and the sender follow it.
  if (slash == nullptr || !IsName(rest, int(slash - rest)) || !IsName(slash + 1, int(std::strlen(slash + 1))) ||
      std::strncmp(rest, state.Name, RoomNameChars - 1) != 0) {
    SetAside(state, "?", message.Topic, RoomFault::Junk, nowMs, out);
    return;
  }
  const char* sender = slash + 1;
  static RoomMessage read;
  const RoomRead result = ReadRoomMessage(message.Payload, message.Size, sender, read);
  // An ad is valid only on a room topic; here FaultOf turns its Ok into junk.
  if (result != RoomRead::Ok || read.Kind == RoomKind::Ad) {
    SetAside(state, sender, message.Topic, FaultOf(result), nowMs, out);
    return;
  }
  if (read.Kind == RoomKind::Join) {
    if (state.Request.Mode != RoomsHost)
      SetAside(state, sender, message.Topic, RoomFault::AnotherRoom, nowMs, out);
    else
      OnJoin(state, read, sender, message.Topic, nowMs, out);
    return;
  }
  OnReply(state, read, sender, message.Topic, nowMs, out);
}

// The host goes back to waiting for a guest after one that could not be reached.
void ReopenRoom(RoomsState& state, int64_t nowMs, RoomsEffects& out, const char* why) {
  // The code and AdOut stay as they are, so the room keeps its number and its ad goes on. Emptying
  // PeerName and the nonce lets the same guest try again as a new one.
  Add(out, RoomsEffectClosePath);
  state.PeerName[0] = '\0';
  std::memset(state.Nonce, 0, sizeof state.Nonce);
  EnterPhase(state, RoomsOpen, nowMs);
  char text[RoomsLineChars];
  Line(text, "Room %06u: the joining player could not be reached (%.80s); waiting on",
       unsigned(state.Code), why);
  Notice(out, text);
  Log(out, text);
}

// The same failure ends a guest's attempt but costs a host only this guest.
void PathGiveUp(RoomsState& state, int64_t nowMs, RoomsEffects& out, const char* why) {
  if (state.Request.Mode == RoomsHost) {
    ReopenRoom(state, nowMs, out, why);
    return;
  }
  char text[RoomsLineChars];
  Line(text, "No way through to the other player: %.100s", why);
  Fail(state, nowMs, out, text);
}

// Draws the host's code: the first candidate no listed room has.
bool DrawCode(RoomsState& state) {
  // Four tries from the 16 bytes after the nonce. The remainder by 1000000 gives 0 to 999999: the
  // word 1234567890 gives 567890. When all four are in use, TickRooms stays in RoomsLooking and
  // tries again with new bytes at its next call.
  for (int k = 0; k < 4; ++k) {
    const uint8_t* bytes = state.Fresh + RoomNonceBytes + 4 * k;
    const uint32_t word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
    const uint32_t code = word % (RoomCodeMost + 1);
    bool used = false;
    for (int i = 0; i < state.ListedCount; ++i) used = used || state.Listed[i].Code == code;
    if (used) continue;
    state.Code = code;
    return true;
  }
  return false;
}
}  // namespace

const char* RoomFaultName(RoomFault fault) {
  switch (fault) {
    case RoomFault::Junk: return "junk";
    case RoomFault::Oversized: return "oversized";
    case RoomFault::Forged: return "forged";
    case RoomFault::Stale: return "stale";
    case RoomFault::AnotherRoom: return "another room";
    case RoomFault::AnotherVersion: return "another version";
    case RoomFault::Count_: break;
  }
  return "?";
}

void RoomAdTopic(const char* name, char (&topic)[BrokerTopicChars]) {
  std::snprintf(topic, sizeof topic, "%sroom/%s", TopicRoot, name);
}

// The recipient comes first so that each player can subscribe to its own name with any sender.
void RoomMessageTopic(const char* recipient, const char* sender, char (&topic)[BrokerTopicChars]) {
  std::snprintf(topic, sizeof topic, "%sto/%s/%s", TopicRoot, recipient, sender);
}

// Throws away the whole earlier state, so rooms still in use should go through LeaveRooms first,
// which clears a published ad.
void StartRooms(RoomsState& state, const RoomsRequest& request, const SignKeys& keys,
                const char* version, uint64_t build, const SetupState& setup, int64_t nowMs,
                const uint8_t (&fresh)[RoomsFreshBytes], RoomsEffects& out) {
  state = RoomsState{};
  state.Request = request;
  state.Keys = keys;
  RoomNameOf(keys.Public, state.Name);
  std::snprintf(state.Version, sizeof state.Version, "%s", version ? version : "");
  state.Build = build;
  state.Setup = setup;
  state.StartedMs = nowMs;
  std::memcpy(state.Fresh, fresh, sizeof state.Fresh);
  EnterPhase(state, RoomsConnecting, nowMs);
  // Without a server no Connect effect is given, and the rooms start out failed.
  if (request.ServerHost[0] == '\0') {
    Fail(state, nowMs, out, "No match server is set (server = HOST in online.conf)");
    return;
  }
  RoomsEffect& connect = Add(out, RoomsEffectConnect);
  // A host that vanishes leaves its room cleared behind it.
  if (request.Mode == RoomsHost) RoomAdTopic(state.Name, connect.Topic);
  connect.Retained = 1;
  char server[BrokerHostChars + 16];
  ServerShown(request, server);
  char text[RoomsLineChars];
  Line(text, "Connecting to the match server at %.120s", server);
  Notice(out, text);
}

void OnBrokerState(RoomsState& state, int brokerState, const char* why, int64_t nowMs,
                   RoomsEffects& out) {
  const int before = state.BrokerSeen;
  // Stored even when the call then does nothing, because LeaveRooms reads it to see whether the ad
  // can still be cleared.
  state.BrokerSeen = brokerState;
  if (state.Phase == RoomsFailed || state.Phase == RoomsLinked || brokerState == before) return;
  // BrokerOff is also the state before connecting, so it counts as a loss only after another
  // state.
  if (brokerState == BrokerLost || (brokerState == BrokerOff && before != BrokerOff)) {
    state.AdOut = 0;  // nothing can be published any more: the will clears the room
    // The kit's reason is written for the player as it is ("the match server at HOST:PORT does
    // not answer", "... refused the connection: ...", "the match server's name ... is not known").
    if (why == nullptr || why[0] == '\0') {
      FailServerSilent(state, nowMs, out);
      return;
    }
    char text[RoomsLineChars];
    Line(text, "%s", why);
    // The reason becomes a sentence of its own on the screen, so its first letter is made a
    // capital.
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    Fail(state, nowMs, out, text);
    return;
  }
  // The subscriptions are made once, when the connection comes up during RoomsConnecting.
  if (brokerState != BrokerUp || state.Phase != RoomsConnecting) return;
  RoomsEffect& rooms = Add(out, RoomsEffectSubscribe);
  std::snprintf(rooms.Topic, sizeof rooms.Topic, "%s", RoomsPattern);
  // Made together with the room subscription, so this side is already listening on its own topic
  // before it can join or open a room.
  RoomsEffect& direct = Add(out, RoomsEffectSubscribe);
  std::snprintf(direct.Topic, sizeof direct.Topic, "%sto/%s/+", TopicRoot, state.Name);
  // For a player browsing the list, RoomsOpen means that a room may be chosen. A host and a player
  // with a code go through RoomsLooking first, while the ads come in.
  EnterPhase(state, state.Request.Mode == RoomsFind ? RoomsOpen : RoomsLooking, nowMs);
  if (state.Request.Mode == RoomsFind) Notice(out, "Looking for open rooms");
  if (state.Request.Mode == RoomsJoinCode) {
    char text[RoomsLineChars];
    Line(text, "Looking for room %06u", unsigned(state.Request.Code));
    Notice(out, text);
  }
}

void OnBrokerMessage(RoomsState& state, const BrokerMessage& message, int64_t nowMs,
                     RoomsEffects& out) {
  if (state.Phase == RoomsFailed || state.Phase == RoomsLinked) return;
  char topic[BrokerTopicChars];
  // Copies the whole array and sets the last byte to zero, so the text functions below stop inside
  // it whatever the message held.
  std::memcpy(topic, message.Topic, sizeof topic);
  topic[BrokerTopicChars - 1] = '\0';
  const char* rest = nullptr;
  // Checked first, since the handlers pass the size on to the reader as it is.
  if (message.Size < 0 || message.Size > BrokerPayloadMost) {
    SetAside(state, "?", topic, RoomFault::Oversized, nowMs, out);
  } else if (StartsWith(topic, "kelvaro/1/room/", &rest) && IsName(rest, int(std::strlen(rest)))) {
    OnRoomTopic(state, message, rest, nowMs, out);
  } else if (StartsWith(topic, "kelvaro/1/to/", &rest)) {
    OnDirectTopic(state, message, rest, nowMs, out);
  } else {
    SetAside(state, "?", topic, RoomFault::Junk, nowMs, out);
  }
}

// A path reports gathered first and ready later. Each report counts only in the phase that waits
// for it, so a repeated or late one changes nothing.
void OnPathState(RoomsState& state, int pathState, const char* localDescription,
                 const PathRoute* route, const char* why, int64_t nowMs, RoomsEffects& out) {
  if (pathState == PathFailed && state.Phase >= RoomsGathering && state.Phase <= RoomsChecking) {
    PathGiveUp(state, nowMs, out, why && why[0] ? why : "the path failed");
    return;
  }
  if (pathState == PathGathered && state.Phase == RoomsGathering) {
    // Without a description there is nothing to send; the phase stays, and its time limit in
    // TickRooms ends the wait.
    if (localDescription == nullptr || localDescription[0] == '\0') return;
    // The host has had the guest's description since the join, so it can answer and start checking
    // at once. The guest must still send its own and wait for the answer.
    if (state.Request.Mode == RoomsHost) {
      Reply(state, RoomKind::Answer, RoomRefusal::Taken, localDescription, out);
      Add(out, RoomsEffectSetRemote);
      EnterPhase(state, RoomsChecking, nowMs);
      Notice(out, "Checking the ways to the other player");
      return;
    }
    static RoomMessage join;
    join = RoomMessage{};
    join.Kind = RoomKind::Join;
    join.Code = state.Code;
    std::memcpy(join.Nonce, state.Nonce, sizeof join.Nonce);
    std::memcpy(join.Version, state.Version, sizeof join.Version);
    join.Build = state.Build;
    std::snprintf(join.Description, sizeof join.Description, "%s", localDescription);
    // Publish takes its effect back when the writer refuses the message, so an unchanged count
    // means that nothing was sent. Without this test the guest would wait the full RoomsAnswerMs
    // for a reply to a join that never left.
    const int before = out.Count;
    Publish(state, join, state.PeerName, out);
    if (out.Count == before) {
      Fail(state, nowMs, out, "This side's path cannot be described to the host");
      return;
    }
    EnterPhase(state, RoomsAsking, nowMs);
    char text[RoomsLineChars];
    Line(text, "Asking to join room %06u", unsigned(state.Code));
    Notice(out, text);
    return;
  }
  if (pathState == PathReady && state.Phase == RoomsChecking) {
    // A ready path without a route counts as not relayed.
    state.Relayed = uint8_t(route != nullptr && route->Relayed ? 1 : 0);
    Add(out, RoomsEffectOpenLink).Controlling = state.Request.Mode == RoomsHost ? 0 : 1;
    // The room is no longer open: it goes from the list as the match begins.
    if (state.AdOut) {
      RoomsEffect& clear = Add(out, RoomsEffectPublish);
      RoomAdTopic(state.Name, clear.Topic);
      clear.Retained = 1;
      state.AdOut = 0;
    }
    // From here on, messages and changes of the broker are ignored, so losing the match server
    // does not end a linked match.
    EnterPhase(state, RoomsLinked, nowMs);
  }
}

void TickRooms(RoomsState& state, int64_t nowMs, const uint8_t (&fresh)[RoomsFreshBytes],
               RoomsEffects& out) {
  // Comes first because DrawCode below uses these bytes, as does a join started before the next
  // call.
  std::memcpy(state.Fresh, fresh, sizeof state.Fresh);
  const int64_t inPhase = nowMs - state.PhaseSinceMs;
  // Runs backwards because ForgetListed moves the later rooms down; going forwards would skip the
  // one after each removal.
  for (int i = state.ListedCount - 1; i >= 0; --i)
    if (nowMs - state.Listed[i].HeardMs > RoomsAdForgottenMs) ForgetListed(state, i);
  switch (state.Phase) {
    case RoomsConnecting:
      if (inPhase > ConnectMostMs) FailServerSilent(state, nowMs, out);
      break;
    case RoomsLooking:
      // The host listens for RoomsLookMs before it draws a code, so that the codes already in use
      // are in its list.
      if (state.Request.Mode == RoomsHost && inPhase >= RoomsLookMs && DrawCode(state)) {
        // Set before PublishAd, which counts the seconds waited from it.
        state.OpenedMs = nowMs;
        PublishAd(state, nowMs, out);
        EnterPhase(state, RoomsOpen, nowMs);
        Add(out, RoomsEffectRoomOpen).Code = state.Code;
        char text[RoomsLineChars];
        Line(text, "Room %06u: waiting for the other player", unsigned(state.Code));
        Notice(out, text);
      } else if (state.Request.Mode == RoomsJoinCode && inPhase > RoomsFindCodeMs) {
        char why[RoomsLineChars];
        Line(why, "No open room has the code %06u", unsigned(state.Request.Code));
        Fail(state, nowMs, out, why);
      }
      break;
    case RoomsGathering:
    case RoomsChecking:
      // Gathering and checking each have the full RoomsPathMs, since EnterPhase starts the time
      // anew.
      if (inPhase > RoomsPathMs) PathGiveUp(state, nowMs, out, "no pair of addresses answered in time");
      break;
    case RoomsAsking:
      if (inPhase > RoomsAnswerMs) {
        char why[RoomsLineChars];
        Line(why, "The host of room %06u does not answer", unsigned(state.Code));
        Fail(state, nowMs, out, why);
      }
      break;
    default:
      break;
  }
  // The ad goes out again while the room is free or being joined, so it never looks abandoned.
  if (state.AdOut && state.Phase != RoomsLinked && state.Phase != RoomsFailed &&
      nowMs - state.AdSentMs >= RoomsAdEveryMs)
    PublishAd(state, nowMs, out);
}

// The index is a place in the list as it stands now. The list changes with every ad, so it must be
// the one the player was shown.
void ChooseListedRoom(RoomsState& state, int index, int64_t nowMs, RoomsEffects& out) {
  if (state.Request.Mode != RoomsFind || state.Phase != RoomsOpen || index < 0 ||
      index >= state.ListedCount)
    return;
  const ListedRoom chosen = state.Listed[index];
  JoinRoom(state, chosen, nowMs, out);
}

void LeaveRooms(RoomsState& state, RoomsEffects& out) {
  // The ad is cleared before the Close effect, while the connection can still carry it.
  if (state.AdOut && state.BrokerSeen == BrokerUp) {
    RoomsEffect& clear = Add(out, RoomsEffectPublish);
    RoomAdTopic(state.Name, clear.Topic);
    clear.Retained = 1;
  }
  state.AdOut = 0;
  Add(out, RoomsEffectClose);
  // Set directly and not through Fail: leaving is the player's own choice, so no reason and no
  // Failed effect are given. The phase still makes later messages and path reports do nothing.
  state.Phase = RoomsFailed;
}
