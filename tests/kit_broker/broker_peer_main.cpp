// A second client of the broker for the will tests: it connects through the kit as the user given,
// leaving a will on the topic given, and once the broker has taken it either closes cleanly or
// vanishes as a crashed program would (its process ends without BrokerClose).
//   kit_broker_peer <port> <user> <will topic> <will payload or ""> <retained 0|1> close|vanish
// Exit status: 0 done as asked, 2 bad arguments or BrokerConnect refused, 3 not up within 10 s.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kit/broker.h"

namespace {
long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const int port = std::atoi(argv[1]);
  const char* user = argv[2];
  const bool vanish = std::strcmp(argv[6], "vanish") == 0;
  if (!vanish && std::strcmp(argv[6], "close") != 0) return 2;
  static BrokerWill will;
  std::snprintf(will.Topic, sizeof will.Topic, "%s", argv[3]);
  will.Size = int(std::strlen(argv[4]));
  if (will.Size > BrokerPayloadMost) return 2;
  std::memcpy(will.Payload, argv[4], size_t(will.Size));
  will.Retained = std::atoi(argv[5]);
  char clientId[BrokerIdChars];
  std::snprintf(clientId, sizeof clientId, "peer-%s-%d", user, int(getpid()));
  if (BrokerConnect("127.0.0.1", port, clientId, user, "", &will) != 0) return 2;
  const long long until = NowMs() + 10000;
  while (BrokerState() == BrokerConnecting && NowMs() < until) usleep(2000);
  if (BrokerState() != BrokerUp) {
    std::fprintf(stderr, "kit_broker_peer: not up: %s\n", BrokerWhy());
    return 3;
  }
  if (vanish) _exit(0);
  BrokerClose();
  return 0;
}
