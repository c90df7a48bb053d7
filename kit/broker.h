// Kit: the match server's message broker (MQTT), for rooms, signalling and watchers' streams.
#pragma once
#include <cstdint>

inline constexpr int BrokerDefaultPort = 1883;
inline constexpr int BrokerHostChars = 256;     // a host name or address text, with its '\0'
inline constexpr int BrokerTopicChars = 128;    // a topic, with its '\0'
inline constexpr int BrokerPayloadMost = 4096;  // the largest message the game reads or sends
inline constexpr int BrokerIdChars = 33;        // a client id or user name, with its '\0'

// Where BrokerConnect is.
inline constexpr int BrokerOff = 0;         // never opened, or closed
inline constexpr int BrokerConnecting = 1;  // the connection is being made in the background
inline constexpr int BrokerUp = 2;          // connected: subscriptions and publishes go out
inline constexpr int BrokerLost = 3;        // refused, unreachable or dropped: BrokerWhy says why

// One message the broker delivered, copied into fixed storage.
struct BrokerMessage {
  char Topic[BrokerTopicChars] = {};
  uint8_t Payload[BrokerPayloadMost] = {};
  int Size = 0;
  int Retained = 0;  // 1: a retained message given on subscribing, not a new one
};

// What the broker publishes for this client should its connection end without BrokerClose (the
// program crashed, the network went): usually an empty retained message that clears a room.
struct BrokerWill {
  char Topic[BrokerTopicChars] = {};  // "" for no will
  uint8_t Payload[BrokerPayloadMost] = {};
  int Size = 0;
  int Retained = 0;
};

// Starts connecting to the broker at host (a name or an IPv4 or IPv6 address text) and port,
// as clientId (kept secret by the caller: whoever knows it can replace this connection) with
// userName (the public name the broker's access list gives its own topics to; may be "") and
// password (may be ""; never printed), leaving will behind (may be null). Returns at once: the
// connection is made in the background and BrokerState tells when it is up. Called by the online
// session when a server is set. Returns 0, or -1 with one line on standard error (no host, a port
// out of range, a broker already open: close it first, the library failed).
int BrokerConnect(const char* host, int port, const char* clientId, const char* userName,
                  const char* password, const BrokerWill* will);

// BrokerOff, BrokerConnecting, BrokerUp or BrokerLost. Called by the session every frame.
int BrokerState();

// Why the broker is BrokerLost, in one short line ("" otherwise), for the menu to show as it is.
const char* BrokerWhy();

// Asks for every message on topics matching pattern (MQTT wildcards + and #), retained ones
// included, or stops asking. Called by the session once BrokerUp. Returns 0, or -1 when the broker
// is not up or the pattern is empty or too long.
int BrokerSubscribe(const char* pattern);
int BrokerUnsubscribe(const char* pattern);

// Publishes size bytes (0 clears a retained message) on topic, at most once (QoS 0), retained
// when asked. Called by the session for its rooms, answers and streams. Returns 0, or -1 when the
// broker is not up, the topic is empty, too long or has a wildcard, or size is out of 0..
// BrokerPayloadMost.
int BrokerPublish(const char* topic, const uint8_t* payload, int size, int retained);

// Services the connection without waiting (sends what is due, reads what came, keeps it alive)
// and gives the next message. A message whose topic or payload does not fit is dropped unread and
// counted in BrokerOversized. Called by the session every frame, in a loop until it gives 0.
// Returns 1 when message is filled, 0 when there is none, -1 when no broker is open.
int BrokerPoll(BrokerMessage* message);

// Messages dropped unread for their size since BrokerConnect.
int BrokerOversized();

// Disconnects cleanly (the will is not published) and releases the library; BrokerState is
// BrokerOff after it. Called by the session when it ends. Without a broker it does nothing.
void BrokerClose();

// Bytes of MQTT packets sent and received since BrokerConnect (TCP and IP headers not counted).
// A close estimate worked out from each packet's own layout (fixed header, topic, payload) as it
// is queued or delivered; the keepalive's 2-byte pings, sent only on an idle link, are left out.
// Called by the benchmark and the load test to report traffic.
int64_t BrokerBytesSent();
int64_t BrokerBytesReceived();
