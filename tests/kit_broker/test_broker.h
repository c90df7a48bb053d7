// Test support: a real mosquitto broker on a free 127.0.0.1 port, started from a configuration the
// test writes into a folder of its own, and killed when the test ends (passed or failed).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

// The access list the match server runs with: every client reads the rooms and writes only its
// own topics. The shared reads are pattern lines too: a topic line before any user line is for
// clients without a user name only, and every client here gives one.
inline constexpr const char* MatchServerAccessList =
    "pattern read kelvaro/1/room/+\n"
    "pattern write kelvaro/1/room/%u\n"
    "pattern write kelvaro/1/to/+/%u\n"
    "pattern read kelvaro/1/to/%u/+\n"
    "pattern write kelvaro/1/match/%u/#\n"
    "pattern read kelvaro/1/match/#\n"
    "pattern write kelvaro/1/watch/%u\n"
    "pattern read kelvaro/1/watch/+\n";

// True when the broker and its command line publisher are installed (the tests skip otherwise).
bool BrokerInstalled();

// A port on 127.0.0.1 that nothing listened on a moment ago.
int FreeLoopbackPort();

// Milliseconds on a monotonic clock, for the tests' bounds.
long long NowMs();

class TestBroker {
 public:
  TestBroker() = default;
  ~TestBroker();
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;

  // Starts the broker with the match server's access list (anonymous clients allowed), or with
  // anonymous clients refused, and waits (bounded) until it listens. Returns false, with the
  // reason in Failure(), when it could not be started.
  bool Start(bool allowAnonymous = true);
  // Kills the broker and waits (bounded) for it to end. Safe to call twice.
  void Stop();
  int Port() const { return ListenPort; }
  const std::string& Folder() const { return Files.Path(); }
  const std::string& Failure() const { return Why; }

 private:
  bool StartOnce(bool allowAnonymous, int port);
  TemporaryFolder Files{"kelvaro-broker"};
  pid_t Process = -1;
  int ListenPort = 0;
  std::string Why;
};

// Runs a program to its end (killed after withinMs) and gives its exit status, or -1 when it was
// killed or did not exit normally.
int RunToEnd(const std::vector<std::string>& arguments, int withinMs);

// Writes bytes to a file; true when all were written.
bool WriteFile(const std::string& path, const std::string& bytes);
