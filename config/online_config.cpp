// online.conf: the reader of its four settings, its writer, the load and --server for one run.
#include "config/online_config.h"

#include <cstdio>
#include <cstring>

#include "config/config_file.h"

// Turns the text of the online settings file into OnlineConfig and back, and answers which match
// server and relay are in force. On loading, the shared config reader calls back into ValueOf,
// which parks each accepted text in a staging record, and ReadOnlineText then copies out the
// settings the reader still counts as given. Saving renders OnlineConfig.File into the shared text
// buffer and hands it to the atomic save. A server chosen for one run is held beside File, so
// lookups prefer it while saves never write it.
OnlineConfigState OnlineConfig;

namespace {
constexpr int ServerSetting = 0, TurnServerSetting = 1, TurnUserSetting = 2, TurnPasswordSetting = 3;
constexpr int SettingCount = 4;
constexpr const char* OnlineNames[SettingCount] = {"server", "turn_server", "turn_user",
                                                   "turn_password"};
// The shared reader carries one int per setting and takes a negative result as a refusal, so Given
// must not be negative. These ints only mark presence; the texts and ports travel through Read.
constexpr int NotGiven = -1, Given = 1;

// What the lines gave, kept aside until the read is over: a setting given twice keeps its default.
OnlineSettings Read;

bool IsHostCharacter(char c, bool ipv6) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || (ipv6 && c == ':');
}

// Accepts 0x21 to 0x7E. Bytes from 0x80 on fail whether char is signed (negative) or unsigned (too
// large).
bool IsSecretCharacter(char c) { return c > 0x20 && c <= 0x7E; }

// Five digits at most keep the sum within int: 99999 is the largest it can reach before the range
// check. "65536" is refused by that check, "00080" reads as 80, and an empty text is refused.
int ReadPort(const char* text, int length) {
  if (length < 1 || length > 5) return -1;
  int port = 0;
  for (int i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    port = port * 10 + (text[i] - '0');
  }
  return port >= 1 && port <= 65535 ? port : -1;
}

// The text goes into Read as a side effect and the result says only whether it was accepted.
// ReadConfigText may read the file twice, quietly and then with reports, so a repeated call with
// the same value must give the same answer.
int ValueOf(int setting, const char* value, int length) {
  switch (setting) {
    case ServerSetting:
      return ReadServerAddress(value, length, Read.Server, int(sizeof Read.Server),
                               BrokerDefaultPort, &Read.ServerPort) == 0 ? Given : -1;
    case TurnServerSetting:
      return ReadServerAddress(value, length, Read.TurnServer, int(sizeof Read.TurnServer),
                               RelayDefaultPort, &Read.TurnPort) == 0 ? Given : -1;
    default: {
      char* text = setting == TurnUserSetting ? Read.TurnUser : Read.TurnPassword;
      // A length equal to PathSecretChars is refused because the terminator needs the last byte.
      if (length < 1 || length >= PathSecretChars) return -1;
      for (int i = 0; i < length; ++i)
        if (!IsSecretCharacter(value[i])) return -1;
      std::memcpy(text, value, size_t(length));
      text[length] = '\0';
      return Given;
    }
  }
}

const char* BadValue(int setting) {
  // Relies on the two address settings being numbered before the user and the password.
  return setting <= TurnServerSetting
             ? "it is not HOST, HOST:PORT or [IPv6]:PORT (a port from 1 to 65535)"
             : "it is not 1 to 127 printable characters without spaces";
}

// The value is ignored because the reader only asks how a default is shown, and every default here
// is NotGiven.
const char* Shown(int setting, int) { return setting == ServerSetting ? "no server" : "none"; }

bool Secret(int setting) { return setting == TurnPasswordSetting; }

// The last field lets settings be absent without a message; the file written for a new player has
// them all commented out.
constexpr SettingsFormat OnlineFormat = {OnlineNames, SettingCount, ValueOf, BadValue, Shown, Secret,
                                         true};

int ReadIntoConfig(const char* text, int size, const char* shown, char* why, int whyCapacity) {
  return ReadOnlineText(text, size, shown, OnlineConfig.File, why, whyCapacity);
}

constexpr ConfigFileKind OnlineFile = {OnlineFileName, "no match server is set", ReadIntoConfig,
                                       SaveOnlineConfig};

// A host and port as a person types them: [v6]:port for an IPv6 address.
bool AppendServer(char* out, int capacity, int* used, const char* name, const char* host, int port,
                  int defaultPort) {
  // Only an IPv6 host can hold a colon, since ReadServerAddress refuses one in other names. The
  // brackets keep the port apart: "::1:5000" would read back as one bare address, "[::1]:5000" as
  // host and port.
  const bool ipv6 = std::strchr(host, ':') != nullptr;
  if (port == defaultPort)
    return ConfigAppend(out, capacity, used, ipv6 ? "%s = [%s]\n" : "%s = %s\n", name, host);
  return ConfigAppend(out, capacity, used, ipv6 ? "%s = [%s]:%d\n" : "%s = %s:%d\n", name, host, port);
}
}  // namespace

// Host and *port are written only after every check has passed, so a refused text leaves the
// caller's earlier values as they were.
int ReadServerAddress(const char* text, int length, char* host, int capacity, int defaultPort,
                      int* port) {
  if (text == nullptr || length <= 0) return -1;
  const char* name = text;
  int nameLength = length;
  int readPort = defaultPort;
  bool ipv6 = false;
  if (text[0] == '[') {
    const char* close = static_cast<const char*>(std::memchr(text, ']', size_t(length)));
    if (close == nullptr) return -1;
    name = text + 1;
    nameLength = int(close - name);
    // For "[::1]:5000" the length is 10 and the bracket closes at offset 4, so 5 characters
    // follow: the colon and the 4 digits given to ReadPort. "[::1]:" leaves no digits and is
    // refused.
    const int after = length - int(close - text) - 1;
    if (after > 0) {
      if (close[1] != ':' || (readPort = ReadPort(close + 2, after - 1)) < 0) return -1;
    }
    ipv6 = true;
    // Brackets are for IPv6 alone: "[host]:80" is refused here, and so is "[]".
    if (std::memchr(name, ':', size_t(nameLength)) == nullptr) return -1;
  } else {
    const char* colon = static_cast<const char*>(std::memchr(text, ':', size_t(length)));
    const bool moreColons =
        colon != nullptr && std::memchr(colon + 1, ':', size_t(length - int(colon - text) - 1));
    if (moreColons) {
      ipv6 = true;  // a bare IPv6 address: no port can follow it
    } else if (colon != nullptr) {
      nameLength = int(colon - text);
      if ((readPort = ReadPort(colon + 1, length - nameLength - 1)) < 0) return -1;
    }
  }
  // Catches an empty name such as ":80", and keeps a byte of host for the terminator.
  if (nameLength < 1 || nameLength >= capacity) return -1;
  for (int i = 0; i < nameLength; ++i)
    if (!IsHostCharacter(name[i], ipv6)) return -1;
  std::memcpy(host, name, size_t(nameLength));
  host[nameLength] = '\0';
  *port = readPort;
  return 0;
}

// Fills out afresh from the text, whatever it held before. When the text is unusable, the reader
// puts all values back to NotGiven, so out ends blank even if some lines had already been staged.
int ReadOnlineText(const char* text, int size, const char* shownName, OnlineSettings& out,
                   char* why, int whyCapacity) {
  Read = OnlineSettings{};
  const int defaults[SettingCount] = {NotGiven, NotGiven, NotGiven, NotGiven};
  int values[SettingCount];
  const int result = ReadConfigText(text, size, OnlineFormat, defaults, values, shownName, nullptr,
                                    why, whyCapacity);
  const OnlineSettings none;
  out = none;
  // The flag decides, not the staged text: a setting given twice still has its first text in Read,
  // but the reader has reset its value to NotGiven. Host and port are copied together so that they
  // stay a pair.
  if (values[ServerSetting] == Given) {
    std::memcpy(out.Server, Read.Server, sizeof out.Server);
    out.ServerPort = Read.ServerPort;
  }
  if (values[TurnServerSetting] == Given) {
    std::memcpy(out.TurnServer, Read.TurnServer, sizeof out.TurnServer);
    out.TurnPort = Read.TurnPort;
  }
  if (values[TurnUserSetting] == Given) std::memcpy(out.TurnUser, Read.TurnUser, sizeof out.TurnUser);
  if (values[TurnPasswordSetting] == Given)
    std::memcpy(out.TurnPassword, Read.TurnPassword, sizeof out.TurnPassword);
  // The password read stays in one place only.
  std::memset(Read.TurnPassword, 0, sizeof Read.TurnPassword);
  return result;
}

// Settings that are not set become commented examples, which the reader skips. Once an append
// fails, fits stops the later ones, and the result is -1, which SaveConfigText reports as text
// that does not fit.
int WriteOnlineText(const OnlineSettings& settings, char* out, int capacity) {
  int used = 0;
  bool fits = ConfigAppend(
      out, capacity, &used, "%s",
      "# Kelvaro's match server, where players meet in rooms to play online from anywhere.\n"
      "# server = HOST[:PORT] (port 1883 unless given; an IPv6 address as [ADDRESS]:PORT); the\n"
      "# relay for players behind strict routers is at HOST:3478 unless turn_server names another.\n"
      "# turn_user and turn_password are the relay's, as its keeper gives them. This file is the\n"
      "# owner's alone (mode 0600). --server HOST[:PORT] chooses another server for one run.\n");
  if (settings.Server[0] != '\0')
    fits = fits && AppendServer(out, capacity, &used, "server", settings.Server,
                                settings.ServerPort, BrokerDefaultPort);
  else
    fits = fits && ConfigAppend(out, capacity, &used, "# server = rooms.example.org\n");
  if (settings.TurnServer[0] != '\0')
    fits = fits && AppendServer(out, capacity, &used, "turn_server", settings.TurnServer,
                                settings.TurnPort, RelayDefaultPort);
  else
    fits = fits && ConfigAppend(out, capacity, &used, "# turn_server = relay.example.org:3478\n");
  fits = fits && (settings.TurnUser[0] != '\0'
                      ? ConfigAppend(out, capacity, &used, "turn_user = %s\n", settings.TurnUser)
                      : ConfigAppend(out, capacity, &used, "# turn_user = NAME\n"));
  fits = fits && (settings.TurnPassword[0] != '\0'
                      ? ConfigAppend(out, capacity, &used, "turn_password = %s\n",
                                     settings.TurnPassword)
                      : ConfigAppend(out, capacity, &used, "# turn_password = SECRET\n"));
  return fits ? used : -1;
}

void LoadOnlineConfig() {
  // Only File is reset, so a server already chosen for this run survives a load.
  OnlineConfig.File = OnlineSettings{};
  // The 32 bytes held back leave LoadConfigFile room to add the slash and the file name.
  char folder[ConfigPathCapacity - 32];
  // The player config's load has said so when there is no folder.
  if (ConfigFolder(folder, int(sizeof folder)) != 0) return;
  LoadConfigFile(folder, OnlineFile);
}

int SaveOnlineConfig() {
  const int size = WriteOnlineText(OnlineConfig.File, ConfigFileText, int(sizeof ConfigFileText));
  const int result = SaveConfigText(OnlineFileName, size, 1, &OnlineConfig.SaveFailed);
  std::memset(ConfigFileText, 0, sizeof ConfigFileText);  // the password goes from memory it shares
  return result;
}

// Takes the same forms as the file's server line. A refused or empty text returns -1 and leaves an
// earlier choice in force.
int SetServerForThisRun(const char* text) {
  if (text == nullptr) return -1;
  return ReadServerAddress(text, int(std::strlen(text)), OnlineConfig.RunServer,
                           int(sizeof OnlineConfig.RunServer), BrokerDefaultPort,
                           &OnlineConfig.RunServerPort);
}

// A nonempty RunServer means one was accepted, as the parser refuses empty hosts. The result
// points into OnlineConfig, so a later load or choice can change the text behind it; it is empty
// when no server is set.
const char* MatchServerHost() {
  return OnlineConfig.RunServer[0] != '\0' ? OnlineConfig.RunServer : OnlineConfig.File.Server;
}

// Must test the same condition as MatchServerHost, or one server's host would be paired with the
// other's port.
int MatchServerPort() {
  return OnlineConfig.RunServer[0] != '\0' ? OnlineConfig.RunServerPort : OnlineConfig.File.ServerPort;
}

void MatchPathServers(PathServers& servers) {
  servers = PathServers{};
  const char* server = MatchServerHost();
  std::snprintf(servers.StunHost, sizeof servers.StunHost, "%s", server);
  // The match server's own port is not used here: with server = HOST:5000, STUN is still asked at
  // HOST on RelayDefaultPort.
  servers.StunPort = RelayDefaultPort;
  const OnlineSettings& file = OnlineConfig.File;
  // A relay needs its credentials: without a user there is none to ask.
  if (file.TurnUser[0] == '\0') return;
  if (file.TurnServer[0] != '\0') {
    std::snprintf(servers.TurnHost, sizeof servers.TurnHost, "%s", file.TurnServer);
    servers.TurnPort = file.TurnPort;
  } else {
    // Without turn_server the relay is taken to be on the match server's host, so a server chosen
    // for this run moves the relay too, while the credentials still come from the file.
    std::snprintf(servers.TurnHost, sizeof servers.TurnHost, "%s", server);
    servers.TurnPort = RelayDefaultPort;
  }
  std::snprintf(servers.TurnUser, sizeof servers.TurnUser, "%s", file.TurnUser);
  std::snprintf(servers.TurnPassword, sizeof servers.TurnPassword, "%s", file.TurnPassword);
}
