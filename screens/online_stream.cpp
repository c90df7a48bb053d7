// The host's stream of its online matches: the rollback's confirmed frames and the protocol's
// digests cut into batches (net/spectate.h) and published, retained, through the kit's broker.
#include "screens/online_stream.h"

#include <cstdio>
#include <cstring>

#include "kit/broker.h"
#include "kit/draw.h"
#include "net/rollback.h"
#include "net/spectate.h"
#include "render/label.h"
#include "screens/layout.h"
#include "screens/online.h"

namespace {
constexpr int ClearingsPerFrameMost = 8;  // a long match's topics go over a few frames
WatchPublish Outgoing;  // 300 bytes and a topic: kept out of the stack

bool Finding() { return Session.RoomsRunning && Session.Rooms.Request.Mode == RoomsFind; }

bool InRoom() { return Session.RoomsRunning && Session.Rooms.Code != 0; }

// The key of the room's host: ours, or the guest's peer's.
const uint8_t (&RoomHostKey())[SignPublicKeyBytes] {
  return Session.Request.Role == SessionHost ? Session.Rooms.Keys.Public : Session.Rooms.PeerKey;
}

bool Streaming() {
  return Session.RoomsRunning && Session.Request.Role == SessionHost &&
         Session.Rooms.Request.Mode == RoomsHost && Session.Rooms.Code != 0;
}

void Publish(const WatchPublish& publish) {
  // A publish the broker refuses (it is down) is lost: watchers see the stream stop, the match
  // itself goes on.
  BrokerPublish(publish.Topic, publish.Payload, publish.Size, 1);
}

// The digest of the state after frame, as this side confirmed it; a digest the rollback has gone
// past without taking (the frame's save was gone) never comes, and the batch goes without one.
int ConfirmedDigestOf(uint32_t frame, uint64_t& value) {
  const ConfirmedDigest& kept =
      Session.Protocol.TakenDigests[(frame / DigestEveryFrames) % DigestsKept];
  value = kept.Frame == frame ? kept.Value : 0;
  return kept.Frame == frame || Rollback.NextDigestFrame > frame ? 1 : 0;
}

void StreamDue(int matchOver) {
  WatchStreamState& stream = Session.Stream;
  while (StreamNextBatch(stream, HostStreamUpTo(matchOver), HostStreamCommand, ConfirmedDigestOf,
                         matchOver, Outgoing))
    Publish(Outgoing);
}
}  // namespace

void StreamOnlineMatchStart(uint32_t seed, uint32_t clock) {
  // Both players count the room's watchers from its first match on.
  if (InRoom() && !Session.WatchersHeard) {
    Session.Watchers = WatchersState{};
    Session.WatchersHeard = BrokerSubscribe(WatchersFilter) == 0 ? 1 : 0;
  }
  if (!Streaming()) return;
  WatchStreamState& stream = Session.Stream;
  if (stream.Code != Session.Rooms.Code)
    StartWatchStream(stream, Session.Rooms.Keys, Session.Rooms.Code);
  if (stream.MatchNumber != 0) StreamDue(1);
  if (StreamMatchHead(stream, Session.Protocol.MatchNumber, Setup, seed, clock, Outgoing))
    Publish(Outgoing);
}

void StreamOnlineMatchFrame(int matchOver) {
  if (!Streaming() || Session.Stream.MatchNumber == 0) return;
  StreamDue(matchOver);
  for (int i = 0; i < ClearingsPerFrameMost && TakeWatchClearing(Session.Stream, 0, Outgoing); ++i)
    Publish(Outgoing);
}

void EndOnlineMatchStream() {
  if (!Streaming() || Session.Stream.MatchNumber == 0) return;
  StreamDue(1);
  while (TakeWatchClearing(Session.Stream, 1, Outgoing)) Publish(Outgoing);
}

void ListPlayedMatches() {
  if (!Finding() || Session.PlayedHeard || BrokerState() != BrokerUp) return;
  Session.Played = PlayedMatches{};
  Session.PlayedHeard = BrokerSubscribe(PlayedHeadsFilter) == 0 ? 1 : 0;
}

int TakeWatcherMessage(const char* topic, const uint8_t* payload, int size) {
  if (Finding() && std::strncmp(topic, "kelvaro/1/match/", 16) == 0) {
    TakePlayedHead(Session.Played, topic, payload, size);
    return 1;
  }
  if (std::strncmp(topic, WatchersFilter, std::strlen(WatchersFilter) - 1) != 0) return 0;
  if (InRoom()) CountWatcher(Session.Watchers, topic, payload, size, RoomHostKey(), Session.Rooms.Code);
  return 1;
}

void DrawWatchersLine() {
  if (Session.Watchers.Count <= 0) return;
  DrawLabelTextFormatted(WatchersLineAt.X, WatchersLineAt.Y, LabelSmall, KitWhite, "%d watching",
                         Session.Watchers.Count);
}
