// The SDL backend's match server client: one MQTT 3.1.1 connection over libmosquitto, made and
// serviced on a thread of the kit's own, its messages handed to the frame through a fixed ring.
#include "kit/broker.h"

#include <SDL.h>
#include <mosquitto.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>

// Why a thread of our own rather than the library's (mosquitto_loop_start) or a loop serviced
// from BrokerPoll: the library looks the host's name up inside its connect call, on the caller's
// thread, and a slow or broken resolver would stall the frame that called it. Our thread does the
// lookup, tries the host's addresses in turn (a name often has an IPv6 address that does not
// answer before an IPv4 one that does, and the library tries only the first when connecting in
// the background) and then runs the library's loop. The frame only queues publishes and
// subscriptions (the library, told it is threaded, queues them and wakes the loop without
// touching the socket) and copies delivered messages out of the ring.
//
// MQTT 3.1.1 rather than 5: every broker speaks it, its packets are the smaller, and nothing here
// needs 5's properties (message expiry, reason strings). It also lets an oversized message reach
// us to be counted, where 5's maximum packet size would have the broker drop it unseen.

namespace {
// The broker publishes a vanished client's will after one and a half keepalives without a packet
// from it: 12 s gives 18 s, while a ping every 12 s costs nothing worth counting.
constexpr int KeepaliveSeconds = 12;
// How long one address may take from the connect call to the broker's answer (CONNACK).
constexpr Uint32 AddressAnswerMs = 5000;
// The most addresses of one name tried.
constexpr int AddressesTried = 8;
// The loop's wait for the socket: publishes wake it at once; this bounds how late it sees a close.
constexpr int LoopWaitMs = 50;
// BrokerClose waits this long at most for the DISCONNECT packet to go out (without it the broker
// would publish the will).
constexpr Uint32 DisconnectFlushMs = 1000;
constexpr int PasswordChars = 256;
constexpr int WhyChars = 512;
constexpr int NumericHostChars = 64;
// Delivered messages waiting for BrokerPoll. A full ring holds the library's thread back (it
// waits for room), so a burst of retained room ads is delivered whole, never dropped.
constexpr int RingSlots = 64;

struct BrokerRing {
  BrokerMessage Slots[RingSlots];
  int First = 0;
  int Count = 0;
};

struct BrokerConnection {
  mosquitto* Client = nullptr;
  SDL_Thread* Worker = nullptr;
  SDL_mutex* Lock = nullptr;  // guards Ring
  SDL_cond* RoomOrClose = nullptr;  // a slot was freed, or the worker must end
  std::atomic<int> State{BrokerOff};
  std::atomic<bool> Closing{false};
  // Written by the worker before State turns BrokerLost, read by the frame after.
  char Why[WhyChars] = {};
  char Host[BrokerHostChars] = {};
  int Port = 0;
  int ConnectBytes = 0;  // the CONNECT packet's size, counted when the broker answers it
  // Set by the library's callbacks, which run on the worker inside mosquitto_loop.
  int ConnackCode = -1;  // -1: no answer yet
  bool Disconnected = false;
  std::atomic<int> Oversized{0};
  std::atomic<int64_t> BytesSent{0};
  std::atomic<int64_t> BytesReceived{0};
  bool LibraryStarted = false;
};
BrokerConnection Connection;
BrokerRing Ring;

// The bytes an MQTT packet's remaining length takes in its fixed header.
int RemainingLengthBytes(int64_t remaining) {
  if (remaining < 128) return 1;
  if (remaining < 16384) return 2;
  if (remaining < 2097152) return 3;
  return 4;
}

// A whole packet's size from its remaining length: the type byte, the length, the rest.
int64_t PacketBytes(int64_t remaining) { return 1 + RemainingLengthBytes(remaining) + remaining; }

// A QoS 0 PUBLISH: the topic with its length, then the payload (no packet id at QoS 0).
int64_t PublishBytes(int topicChars, int payloadBytes, int qos) {
  return PacketBytes(2 + topicChars + (qos > 0 ? 2 : 0) + payloadBytes);
}

bool TopicFits(const char* topic) {
  return topic != nullptr && topic[0] != '\0' && std::strlen(topic) < size_t(BrokerTopicChars);
}

void SetWhy(const char* why) { std::snprintf(Connection.Why, sizeof Connection.Why, "%s", why); }

void OnConnect(mosquitto*, void*, int code) {
  Connection.ConnackCode = code;
  Connection.BytesSent += Connection.ConnectBytes;
  Connection.BytesReceived += 4;  // CONNACK
}

void OnDisconnect(mosquitto*, void*, int) { Connection.Disconnected = true; }

void OnSubscribe(mosquitto*, void*, int, int grantedCount, const int*) {
  Connection.BytesReceived += PacketBytes(2 + grantedCount);
}

void OnUnsubscribe(mosquitto*, void*, int) { Connection.BytesReceived += PacketBytes(2); }

// Copies a delivered message into the ring, waiting for room while the frame drains it.
void OnMessage(mosquitto*, void*, const mosquitto_message* message) {
  const size_t topicChars = message->topic ? std::strlen(message->topic) : 0;
  Connection.BytesReceived += PublishBytes(int(topicChars), message->payloadlen, message->qos);
  if (topicChars == 0 || topicChars >= size_t(BrokerTopicChars) || message->payloadlen < 0 ||
      message->payloadlen > BrokerPayloadMost) {
    Connection.Oversized.fetch_add(1);
    return;
  }
  SDL_LockMutex(Connection.Lock);
  while (Ring.Count == RingSlots && !Connection.Closing.load())
    SDL_CondWait(Connection.RoomOrClose, Connection.Lock);
  if (Ring.Count < RingSlots) {
    BrokerMessage& slot = Ring.Slots[(Ring.First + Ring.Count) % RingSlots];
    std::memcpy(slot.Topic, message->topic, topicChars + 1);
    if (message->payloadlen > 0) std::memcpy(slot.Payload, message->payload, message->payloadlen);
    slot.Size = message->payloadlen;
    slot.Retained = message->retain ? 1 : 0;
    Ring.Count++;
  }
  SDL_UnlockMutex(Connection.Lock);
}

// Runs the library's loop until the broker answers this attempt, the attempt fails or its time
// is up. Returns true when the broker answered (accepted or refused: ConnackCode says which).
bool AwaitAnswer() {
  const Uint32 start = SDL_GetTicks();
  // A refusal ends the loop with an error right after the broker's answer has been taken.
  while (!Connection.Closing.load() && Connection.ConnackCode < 0 && !Connection.Disconnected &&
         SDL_GetTicks() - start < AddressAnswerMs) {
    if (mosquitto_loop(Connection.Client, LoopWaitMs, 1) != MOSQ_ERR_SUCCESS) break;
  }
  return Connection.ConnackCode >= 0;
}

// Looks the host up and tries its addresses in turn until one answers. Returns true when the
// broker answered; otherwise Why says why nothing did.
bool ConnectToSomeAddress() {
  char portText[8];
  std::snprintf(portText, sizeof portText, "%d", Connection.Port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(Connection.Host, portText, &hints, &found);
  char why[WhyChars];
  if (lookup != 0) {
    if (lookup == EAI_NONAME || lookup == EAI_NODATA)
      std::snprintf(why, sizeof why, "the match server's name %s is not known", Connection.Host);
    else
      std::snprintf(why, sizeof why, "the match server's name %s cannot be looked up: %s",
                    Connection.Host, gai_strerror(lookup));
    SetWhy(why);
    return false;
  }
  int tried = 0;
  bool answered = false;
  for (addrinfo* address = found; address && tried < AddressesTried && !Connection.Closing.load();
       address = address->ai_next) {
    char numeric[NumericHostChars];
    if (getnameinfo(address->ai_addr, address->ai_addrlen, numeric, sizeof numeric, nullptr, 0,
                    NI_NUMERICHOST) != 0)
      continue;
    tried++;
    Connection.ConnackCode = -1;
    Connection.Disconnected = false;
    if (mosquitto_connect_async(Connection.Client, numeric, Connection.Port, KeepaliveSeconds) !=
        MOSQ_ERR_SUCCESS)
      continue;
    if (AwaitAnswer()) {
      answered = true;
      break;
    }
  }
  freeaddrinfo(found);
  if (!answered) {
    std::snprintf(why, sizeof why, "the match server at %s:%d does not answer", Connection.Host,
                  Connection.Port);
    SetWhy(why);
  }
  return answered;
}

// Sends DISCONNECT, so that the broker drops the will, and gives it a moment to go out.
void DisconnectCleanly() {
  Connection.Disconnected = false;
  if (mosquitto_disconnect(Connection.Client) != MOSQ_ERR_SUCCESS) return;
  const Uint32 start = SDL_GetTicks();
  while (!Connection.Disconnected && SDL_GetTicks() - start < DisconnectFlushMs) {
    if (mosquitto_loop(Connection.Client, LoopWaitMs, 1) != MOSQ_ERR_SUCCESS) break;
  }
  Connection.BytesSent += 2;
}

// The broker's refusal, in the words the menu shows after "refused the connection: ".
const char* RefusalReason(int code) {
  switch (code) {
    case 1: return "it speaks another version of MQTT";
    case 2: return "it does not take this client id";
    case 3: return "it is not taking connections now";
    case 4: return "bad user name or password";
    case 5: return "not authorised";
    default: return "for a reason it did not name";
  }
}

void Lose(const char* why) {
  SetWhy(why);
  Connection.State.store(BrokerLost);
}

// The worker: connect, then service the connection until it ends or BrokerClose asks.
int RunConnection(void*) {
  if (!ConnectToSomeAddress()) {
    if (!Connection.Closing.load()) Connection.State.store(BrokerLost);
    return 0;
  }
  if (Connection.ConnackCode != 0) {
    char why[WhyChars];
    std::snprintf(why, sizeof why, "the match server at %s:%d refused the connection: %s",
                  Connection.Host, Connection.Port, RefusalReason(Connection.ConnackCode));
    Lose(why);
    return 0;
  }
  Connection.State.store(BrokerUp);
  while (!Connection.Closing.load()) {
    const int result = mosquitto_loop(Connection.Client, LoopWaitMs, 1);
    if (result != MOSQ_ERR_SUCCESS || Connection.Disconnected) {
      Lose("the connection to the match server was lost");
      return 0;
    }
  }
  DisconnectCleanly();
  return 0;
}

int Refuse(const char* why) {
  std::fprintf(stderr, "kelvaro: cannot connect to the match server: %s\n", why);
  return -1;
}

void ReleaseClient() {
  if (Connection.Client) mosquitto_destroy(Connection.Client);
  Connection.Client = nullptr;
}

// Everything BrokerConnect needs from the library before the worker starts: the client, its
// protocol, its login and will, its callbacks. Returns a reason it failed, or nullptr.
const char* PrepareClient(const char* clientId, const char* userName, const char* password,
                          const BrokerWill* will) {
  if (!Connection.LibraryStarted) {
    if (mosquitto_lib_init() != MOSQ_ERR_SUCCESS) return "the MQTT library did not start";
    Connection.LibraryStarted = true;
  }
  if (!Connection.Lock) Connection.Lock = SDL_CreateMutex();
  if (!Connection.RoomOrClose) Connection.RoomOrClose = SDL_CreateCond();
  if (!Connection.Lock || !Connection.RoomOrClose) return "no lock could be made";
  Connection.Client = mosquitto_new(clientId, true, nullptr);
  if (!Connection.Client) return "the MQTT library could not make a client";
  mosquitto_threaded_set(Connection.Client, true);
  mosquitto_int_option(Connection.Client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // Signalling messages are small and wanted at once.
  mosquitto_int_option(Connection.Client, MOSQ_OPT_TCP_NODELAY, 1);
  const bool hasUser = userName[0] != '\0';
  const bool hasPassword = password[0] != '\0';
  if (hasUser && mosquitto_username_pw_set(Connection.Client, userName,
                                           hasPassword ? password : nullptr) != MOSQ_ERR_SUCCESS)
    return "the user name or password cannot be used";
  int willBytes = 0;
  if (will && will->Topic[0] != '\0') {
    if (mosquitto_will_set(Connection.Client, will->Topic, will->Size, will->Payload, 0,
                           will->Retained != 0) != MOSQ_ERR_SUCCESS)
      return "the will cannot be used";
    willBytes = 2 + int(std::strlen(will->Topic)) + 2 + will->Size;
  }
  // The CONNECT packet: protocol name and level, flags, keepalive (10 bytes), then the fields.
  const int fields = 2 + int(std::strlen(clientId)) + willBytes +
                     (hasUser ? 2 + int(std::strlen(userName)) : 0) +
                     (hasUser && hasPassword ? 2 + int(std::strlen(password)) : 0);
  Connection.ConnectBytes = int(PacketBytes(10 + fields));
  mosquitto_connect_callback_set(Connection.Client, OnConnect);
  mosquitto_disconnect_callback_set(Connection.Client, OnDisconnect);
  mosquitto_message_callback_set(Connection.Client, OnMessage);
  mosquitto_subscribe_callback_set(Connection.Client, OnSubscribe);
  mosquitto_unsubscribe_callback_set(Connection.Client, OnUnsubscribe);
  return nullptr;
}

// Subscriptions and publishes go out only while the broker is up; the library queues them for
// the worker's loop.
bool Up() { return Connection.Client != nullptr && Connection.State.load() == BrokerUp; }
}  // namespace

int BrokerConnect(const char* host, int port, const char* clientId, const char* userName,
                  const char* password, const BrokerWill* will) {
  if (Connection.Client) return Refuse("a connection is already open: close it first");
  if (!host || host[0] == '\0') return Refuse("no host given");
  if (std::strlen(host) >= size_t(BrokerHostChars)) return Refuse("the host name is too long");
  if (port < 1 || port > 65535) return Refuse("the port is out of range (1 to 65535)");
  if (!clientId || clientId[0] == '\0' || std::strlen(clientId) >= size_t(BrokerIdChars))
    return Refuse("the client id is empty or too long");
  if (!userName) userName = "";
  if (!password) password = "";
  if (std::strlen(userName) >= size_t(BrokerIdChars)) return Refuse("the user name is too long");
  if (std::strlen(password) >= size_t(PasswordChars)) return Refuse("the password is too long");
  if (password[0] != '\0' && userName[0] == '\0')
    return Refuse("a password needs a user name");
  if (will && will->Topic[0] != '\0') {
    if (!TopicFits(will->Topic) || mosquitto_pub_topic_check(will->Topic) != MOSQ_ERR_SUCCESS)
      return Refuse("the will's topic is too long or has a wildcard");
    if (will->Size < 0 || will->Size > BrokerPayloadMost)
      return Refuse("the will's size is out of range");
  }
  if (const char* failure = PrepareClient(clientId, userName, password, will)) {
    ReleaseClient();
    return Refuse(failure);
  }
  std::snprintf(Connection.Host, sizeof Connection.Host, "%s", host);
  Connection.Port = port;
  Connection.Why[0] = '\0';
  Connection.ConnackCode = -1;
  Connection.Disconnected = false;
  Connection.Closing.store(false);
  Connection.Oversized.store(0);
  Connection.BytesSent.store(0);
  Connection.BytesReceived.store(0);
  Ring.First = 0;
  Ring.Count = 0;
  Connection.State.store(BrokerConnecting);
  Connection.Worker = SDL_CreateThread(RunConnection, "kelvaro-broker", nullptr);
  if (!Connection.Worker) {
    Connection.State.store(BrokerOff);
    ReleaseClient();
    return Refuse("no thread could be started for it");
  }
  return 0;
}

int BrokerState() { return Connection.State.load(); }

const char* BrokerWhy() { return Connection.State.load() == BrokerLost ? Connection.Why : ""; }

int BrokerSubscribe(const char* pattern) {
  if (!Up() || !TopicFits(pattern) || mosquitto_sub_topic_check(pattern) != MOSQ_ERR_SUCCESS)
    return -1;
  if (mosquitto_subscribe(Connection.Client, nullptr, pattern, 0) != MOSQ_ERR_SUCCESS) return -1;
  Connection.BytesSent += PacketBytes(2 + 2 + int64_t(std::strlen(pattern)) + 1);
  return 0;
}

int BrokerUnsubscribe(const char* pattern) {
  if (!Up() || !TopicFits(pattern) || mosquitto_sub_topic_check(pattern) != MOSQ_ERR_SUCCESS)
    return -1;
  if (mosquitto_unsubscribe(Connection.Client, nullptr, pattern) != MOSQ_ERR_SUCCESS) return -1;
  Connection.BytesSent += PacketBytes(2 + 2 + int64_t(std::strlen(pattern)));
  return 0;
}

int BrokerPublish(const char* topic, const uint8_t* payload, int size, int retained) {
  if (!Up() || !TopicFits(topic) || mosquitto_pub_topic_check(topic) != MOSQ_ERR_SUCCESS)
    return -1;
  if (size < 0 || size > BrokerPayloadMost || (size > 0 && payload == nullptr)) return -1;
  if (mosquitto_publish(Connection.Client, nullptr, topic, size, size > 0 ? payload : nullptr, 0,
                        retained != 0) != MOSQ_ERR_SUCCESS)
    return -1;
  Connection.BytesSent += PublishBytes(int(std::strlen(topic)), size, 0);
  return 0;
}

int BrokerPoll(BrokerMessage* message) {
  if (!Connection.Client || message == nullptr) return -1;
  SDL_LockMutex(Connection.Lock);
  const bool given = Ring.Count > 0;
  if (given) {
    const BrokerMessage& slot = Ring.Slots[Ring.First];
    std::memcpy(message->Topic, slot.Topic, sizeof message->Topic);
    std::memcpy(message->Payload, slot.Payload, size_t(slot.Size));
    message->Size = slot.Size;
    message->Retained = slot.Retained;
    Ring.First = (Ring.First + 1) % RingSlots;
    Ring.Count--;
    SDL_CondSignal(Connection.RoomOrClose);
  }
  SDL_UnlockMutex(Connection.Lock);
  return given ? 1 : 0;
}

int BrokerOversized() { return Connection.Oversized.load(); }

void BrokerClose() {
  if (!Connection.Client) return;
  SDL_LockMutex(Connection.Lock);
  Connection.Closing.store(true);
  SDL_CondSignal(Connection.RoomOrClose);
  SDL_UnlockMutex(Connection.Lock);
  SDL_WaitThread(Connection.Worker, nullptr);
  Connection.Worker = nullptr;
  ReleaseClient();
  Ring.First = 0;
  Ring.Count = 0;
  Connection.State.store(BrokerOff);
}

int64_t BrokerBytesSent() { return Connection.BytesSent.load(); }

int64_t BrokerBytesReceived() { return Connection.BytesReceived.load(); }
