// Test support: the tests' own mosquitto, its configuration, its start and its end.
#include "tests/kit_broker/test_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

namespace {
// Runs the broker as a child process for the length of a test. Start tries one free port after
// another through StartOnce, which writes the access list and configuration, launches the child
// and polls until the port accepts a connection. Process holds the child's id from launch until it
// is reaped and is -1 otherwise; Stop relies on that. Launch and Reaped also serve RunToEnd, which
// runs other programs under a time limit.
constexpr int ListenWithinMs = 10000;
constexpr int EndWithinMs = 5000;
constexpr int StartAttempts = 5;  // a free port may be taken between the look and the start

// Waits up to withinMs for the child to end; true when it has (and it is reaped).
bool Reaped(pid_t child, int withinMs, int* status) {
  const long long until = NowMs() + withinMs;
  for (;;) {
    // With WNOHANG the call returns 0 while the child still runs, so the loop can keep its own
    // time limit instead of blocking.
    const pid_t ended = waitpid(child, status, WNOHANG);
    if (ended == child || ended < 0) return true;
    // The limit is tested after the look at the child, so even a limit of 0 gives it one chance to
    // be reaped.
    if (NowMs() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool Listens(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return connected;
}

// Starts a program, killed should the test process die first.
pid_t Launch(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The pointers lead into the caller's strings, which must outlive the fork; the child then has
  // its own copy of that memory. The cast is there because execv takes char* but does not write
  // through it.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Has to be set in the child, since a fork does not inherit it, and before execv, which
    // normally keeps it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, which would otherwise run or be written twice. RunToEnd hands the 127 on
    // as an ordinary exit status.
    _exit(127);
  }
  return child;
}
}  // namespace

bool BrokerInstalled() {
  return KELVARO_MOSQUITTO[0] != '\0' && KELVARO_MOSQUITTO_PUB[0] != '\0' &&
         access(KELVARO_MOSQUITTO, X_OK) == 0 && access(KELVARO_MOSQUITTO_PUB, X_OK) == 0;
}

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Cuts to whole milliseconds: 2 s and 345678901 ns give 2345.
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // The port is still zero from the initialiser, which asks the system to pick a free one;
  // getsockname then reads back which it was. If a step fails the result stays 0, which Start
  // takes as no port.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(file);
}

int RunToEnd(const std::vector<std::string>& arguments, int withinMs) {
  const pid_t child = Launch(arguments);
  if (child < 0) return -1;
  int status = 0;
  if (!Reaped(child, withinMs, &status)) {
    kill(child, SIGKILL);
    // After SIGKILL this wait may block, and it is needed so that no zombie is left behind.
    waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestBroker::~TestBroker() { Stop(); }

// A failed attempt of any kind is followed by another on a newly chosen port. With a broker that
// runs but never listens, the five waits of 10 s add up to 50 s or more. Failure() then gives the
// reason of the last StartOnce.
bool TestBroker::Start(bool allowAnonymous) {
  for (int attempt = 0; attempt < StartAttempts; ++attempt) {
    const int port = FreeLoopbackPort();
    if (port > 0 && StartOnce(allowAnonymous, port)) return true;
  }
  return false;
}

bool TestBroker::StartOnce(bool allowAnonymous, int port) {
  const std::string accessList = Folder() + "/access.acl";
  const std::string configuration = Folder() + "/broker.conf";
  // Run as root, the broker would drop to its own user, which cannot read this folder.
  const passwd* user = getpwuid(getuid());
  std::string settings = "per_listener_settings false\n";
  settings += "listener " + std::to_string(port) + " 127.0.0.1\n";
  settings += std::string("allow_anonymous ") + (allowAnonymous ? "true" : "false") + "\n";
  settings += "persistence false\n";
  // Errors only: the broker warns of running as root and of the shared read patterns.
  settings += "log_dest stderr\nlog_type error\n";
  if (user) settings += std::string("user ") + user->pw_name + "\n";
  // The list is written to the folder in both cases, but the broker is told of it only when
  // anonymous clients are allowed.
  if (allowAnonymous) settings += "acl_file " + accessList + "\n";
  if (!WriteFile(accessList, MatchServerAccessList) || !WriteFile(configuration, settings)) {
    Why = "cannot write the broker's configuration";
    return false;
  }
  Process = Launch({KELVARO_MOSQUITTO, "-c", configuration});
  if (Process < 0) {
    Why = "cannot start the broker";
    return false;
  }
  const long long until = NowMs() + ListenWithinMs;
  while (NowMs() < until) {
    int status = 0;
    if (waitpid(Process, &status, WNOHANG) == Process) {
      // The child was just reaped, so its id may be given to another process; forgetting it keeps
      // Stop from signalling that one.
      Process = -1;
      Why = "the broker ended at its start (port " + std::to_string(port) + " taken?)";
      return false;
    }
    if (Listens(port)) {
      ListenPort = port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Why = "the broker did not listen within 10 s";
  // Ends the silent broker and resets Process, so the next attempt does not overwrite the id of a
  // child still running.
  Stop();
  return false;
}

void TestBroker::Stop() {
  // More than a shortcut: kill with -1 would signal every process this user may signal, and with 0
  // the test's own process group.
  if (Process <= 0) return;
  kill(Process, SIGTERM);
  int status = 0;
  // SIGTERM lets the broker close down by itself; only after 5 s is it forced. Both ways reap it
  // before Process is cleared.
  if (!Reaped(Process, EndWithinMs, &status)) {
    kill(Process, SIGKILL);
    waitpid(Process, &status, 0);
  }
  Process = -1;
}
