// The online settings kept in online.conf: the match server the rooms meet on, the relay and its
// user and password (a credential is a setting, never built into the game), and --server for one
// run. The file follows the rules of every config file (config/config_file.h) and is written for
// its owner alone.
#pragma once
#include "kit/broker.h"
#include "kit/path.h"

inline constexpr const char* OnlineFileName = "online.conf";
inline constexpr int RelayDefaultPort = 3478;  // STUN and TURN on the match server

struct OnlineSettings {
  char Server[BrokerHostChars] = {};  // the broker's host: a name, IPv4 or IPv6 text; "" for none
  int ServerPort = BrokerDefaultPort;
  char TurnServer[PathServerChars] = {};  // "": the relay is on the match server
  int TurnPort = RelayDefaultPort;
  char TurnUser[PathSecretChars] = {};
  char TurnPassword[PathSecretChars] = {};  // never printed
};

struct OnlineConfigState {
  OnlineSettings File;        // as online.conf gave it
  char RunServer[BrokerHostChars] = {};  // --server for this run, "" when not given
  int RunServerPort = BrokerDefaultPort;
  int SaveFailed = 0;
};

extern OnlineConfigState OnlineConfig;

// Reads "HOST", "HOST:PORT", "[V6]" or "[V6]:PORT" (an IPv6 address with no brackets is taken
// whole, with the default port) from text[0..length) into host and port. A host is 1 to
// capacity - 1 characters of letters, digits, '-', '.' and, in an IPv6 address, ':'; a port is 1
// to 65535. Returns 0, or -1 leaving host and port as they were. Callers: the online.conf reader,
// --server, and tests.
int ReadServerAddress(const char* text, int length, char* host, int capacity, int defaultPort,
                      int* port);

// Reads online.conf's text into out (server, turn_server, turn_user, turn_password; all may be left
// out), with the faults and results of the other config files; turn_password's value is never
// printed, nor is a line without '=' (it may be a password without its name). Callers: the load,
// and tests.
int ReadOnlineText(const char* text, int size, const char* shownName, OnlineSettings& out,
                   char* why, int whyCapacity);

// Writes the settings as online.conf's text with a comment header; settings not set are shown as
// comments. Returns the number of bytes, or -1 when out is too small. Callers: the save, tests.
int WriteOnlineText(const OnlineSettings& settings, char* out, int capacity);

// Reads online.conf into OnlineConfig.File as the player config's load does its files (a missing
// file written with the commented defaults, a bad one set aside). Caller: RunKelvaro, beside
// LoadPlayerConfig.
void LoadOnlineConfig();

// Writes OnlineConfig.File to online.conf, mode 0600. Returns 0, or -1 after one line on standard
// error (the first failure of the run only). Caller: the load.
int SaveOnlineConfig();

// --server HOST[:PORT] for this run. Returns 0, or -1 when the text is no server address.
// Caller: the command line.
int SetServerForThisRun(const char* text);

// The match server in force: --server when given, else online.conf's; "" when none is set.
// Callers: the online menu and the session's start.
const char* MatchServerHost();
int MatchServerPort();

// The STUN and TURN servers the path may use, from the match server and online.conf. Caller: the
// session's start.
void MatchPathServers(PathServers& servers);
