// The far side of the path tests: opens the kit's path in the role given, writes its description
// to standard output and reads the test's from standard input, opens the link on the ready path
// and echoes every datagram (those starting with 'r' as reliable, the others unreliable) until it
// is disconnected. `join6 PORT` joins a direct host at ::1 instead and echoes likewise; `gather`
// asks the router for a mapped port too, writes "gathered N MS" (MS: how long it took) and the
// description, and closes the path.
// Standard output: "gathered N" then N bytes of description; "ready LOCALKIND REMOTEKIND";
// "connected"; "failed WHY". Standard input: "N" or "gathered N", then N bytes of description.
// Options: stun=HOST:PORT, turn=HOST:PORT, user=, password=, relayonly=1, mapped=1.
// Exit status: 0 disconnected after a link, 2 an open failed, 3 the path failed, 4 out of time
// (30 s).
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kit/net.h"
#include "kit/path.h"

namespace {
int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Say(const char* text, size_t size) {
  while (size > 0) {
    ssize_t written = write(STDOUT_FILENO, text, size);
    if (written <= 0) return;
    text += written;
    size -= size_t(written);
  }
}

// The test's description: "N\n" then N bytes, gathered while the path is serviced.
struct Incoming {
  char Bytes[PathDescriptionChars + 16] = {};
  int Have = 0;
  int Expected = -1;
};

bool ReadSome(Incoming* in) {
  pollfd readable{STDIN_FILENO, POLLIN, 0};
  if (poll(&readable, 1, 0) <= 0) return false;
  int room = int(sizeof in->Bytes) - 1 - in->Have;
  if (room <= 0) return false;
  ssize_t got = read(STDIN_FILENO, in->Bytes + in->Have, size_t(room));
  if (got <= 0) return false;
  in->Have += int(got);
  in->Bytes[in->Have] = '\0';
  char* newline = std::strchr(in->Bytes, '\n');
  if (newline == nullptr) return false;
  int header = int(newline - in->Bytes) + 1;
  // Another peer's "gathered N" line may come straight through, as well as the test's "N".
  const char* count = std::strncmp(in->Bytes, "gathered ", 9) == 0 ? in->Bytes + 9 : in->Bytes;
  in->Expected = std::atoi(count);
  return in->Have - header >= in->Expected;
}

int Echo(int64_t until) {
  static uint8_t bytes[4096];
  NetEvent event;
  bool connected = false;
  while (NowMs() < until) {
    if (PathState() != PathOff) PathPoll();
    int polled;
    while ((polled = NetPoll(&event, bytes, int(sizeof bytes))) == 1) {
      if (event.Kind == NetConnected) {
        connected = true;
        Say("connected\n", 10);
      }
      if (event.Kind == NetDisconnected) {
        NetClose();
        return connected ? 0 : 3;
      }
      if (event.Kind == NetReceived && event.Size > 0)
        NetSend(event.Peer, bytes, event.Size, bytes[0] == 'r');
    }
    if (polled < 0) return 2;
    NetFlush();
    usleep(1000);
  }
  return 4;
}

void Option(const char* argument, PathServers* servers) {
  const char* value = std::strchr(argument, '=');
  if (value == nullptr) return;
  ++value;
  auto hostPort = [&](char* host, int* port) {
    std::snprintf(host, PathServerChars, "%s", value);
    char* colon = std::strrchr(host, ':');
    if (colon != nullptr) {
      *colon = '\0';
      *port = std::atoi(colon + 1);
    }
  };
  if (std::strncmp(argument, "stun=", 5) == 0) hostPort(servers->StunHost, &servers->StunPort);
  if (std::strncmp(argument, "turn=", 5) == 0) hostPort(servers->TurnHost, &servers->TurnPort);
  if (std::strncmp(argument, "user=", 5) == 0)
    std::snprintf(servers->TurnUser, PathSecretChars, "%s", value);
  if (std::strncmp(argument, "password=", 9) == 0)
    std::snprintf(servers->TurnPassword, PathSecretChars, "%s", value);
  if (std::strncmp(argument, "relayonly=", 10) == 0) servers->RelayOnly = std::atoi(value);
  if (std::strncmp(argument, "mapped=", 7) == 0) servers->UseMappedPort = std::atoi(value);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int64_t until = NowMs() + 30000;
  if (std::strcmp(argv[1], "join6") == 0) {
    if (argc < 3 || NetJoin("::1", std::atoi(argv[2])) != 0) return 2;
    return Echo(until);
  }
  bool joining = std::strcmp(argv[1], "join") == 0;
  bool gathering = std::strcmp(argv[1], "gather") == 0;
  PathServers servers;
  servers.UseMappedPort = gathering ? 1 : 0;  // loopback has no router to ask
  for (int i = 2; i < argc; ++i) Option(argv[i], &servers);
  if (PathOpen(servers, joining ? 1 : 0) != 0) return 2;
  int64_t opened = NowMs();
  if (gathering) {
    while (PathPoll() == PathGathering && NowMs() < until) usleep(2000);
    static char description[PathDescriptionChars];
    int length = PathLocalDescription(description, PathDescriptionChars);
    char header[64];
    int size = std::snprintf(header, sizeof header, "gathered %d %d\n", length,
                             int(NowMs() - opened));
    Say(header, size_t(size));
    if (length > 0) Say(description, size_t(length));
    PathClose();
    return length > 0 ? 0 : 3;
  }
  Incoming in;
  bool told = false;
  bool given = false;
  while (NowMs() < until) {
    int state = PathPoll();
    if (state == PathFailed) {
      char line[256];
      int size = std::snprintf(line, sizeof line, "failed %s\n", PathWhy());
      Say(line, size_t(size));
      PathClose();
      return 3;
    }
    if (!told && state >= PathGathered) {
      static char description[PathDescriptionChars];
      int length = PathLocalDescription(description, PathDescriptionChars);
      char header[32];
      int size = std::snprintf(header, sizeof header, "gathered %d\n", length);
      Say(header, size_t(size));
      Say(description, size_t(length));
      told = true;
    }
    if (!given && ReadSome(&in)) {
      char* text = std::strchr(in.Bytes, '\n') + 1;
      text[in.Expected] = '\0';
      if (PathSetRemoteDescription(text) < 0) return 2;
      given = true;
    }
    if (state == PathReady) break;
    usleep(2000);
  }
  if (PathState() != PathReady) return 4;
  PathRoute route;
  PathChosenRoute(&route);
  char line[64];
  int size = std::snprintf(line, sizeof line, "ready %d %d\n", route.LocalKind, route.RemoteKind);
  Say(line, size_t(size));
  if ((joining ? NetJoinOnPath() : NetHostOnPath()) != 0) return 2;
  int status = Echo(until);
  PathClose();
  return status;
}
