// online.conf: server addresses as a person types them, the reader's faults (the relay's password
// never printed), the writer read back, the load (a missing file written for its owner alone, a
// bad one set aside) and --server for one run.
#include "config/online_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/config_file.h"
#include "tests/support/temporary_folder.h"

namespace {
// Checks the online settings from the text parser up to the saved file. The parser tests feed
// strings straight to the reader and compare its result code, the settings it filled in and what
// it printed. The folder tests point the config home at a temporary folder, then load and save
// through the global OnlineConfig, which the fixture resets before and after each test. One
// made-up password runs through both groups, so a test can search printed output or a saved file
// for it.
constexpr const char* Password = "Tr0ub4dor&3";

// What one call of the reader left behind: its return code, the settings, the captured standard
// error and the reason text.
struct Read {
  int Result;
  OnlineSettings Settings;
  std::string Said;
  std::string Why;
};

Read ReadText(const std::string& text) {
  Read read;
  // Starts as an empty string, so that copying it into Why is well defined even if the reader
  // writes no reason.
  char why[256] = "";
  ::testing::internal::CaptureStderr();
  // The text goes in as pointer and length, so a case may hold bytes that are not printable.
  // Capture surrounds this call alone, which lets the tests compare Said with an exact string or
  // count its lines.
  read.Result = ReadOnlineText(text.data(), int(text.size()), "online.conf", read.Settings, why,
                               int(sizeof why));
  read.Said = ::testing::internal::GetCapturedStderr();
  read.Why = why;
  return read;
}

TEST(OnlineConfig, ServerAddressesAsAPersonTypesThem) {
  struct Case {
    const char* Text;
    const char* Host;  // null: refused
    int Port;
  };
  // With no port given, 1883 is expected. Several colons without brackets are one IPv6 host, not a
  // host and a port, whereas a single colon must be followed by a port from 1 to 65535. Brackets
  // are accepted around an IPv6 address only, so a bracketed name is refused.
  const Case cases[] = {
      {"rooms.example.org", "rooms.example.org", 1883},
      {"rooms.example.org:2000", "rooms.example.org", 2000},
      {"198.51.100.7:65535", "198.51.100.7", 65535},
      {"[2001:db8::7]:1884", "2001:db8::7", 1884},
      {"[2001:db8::7]", "2001:db8::7", 1883},
      {"2001:db8::7", "2001:db8::7", 1883},
      {"", nullptr, 0},
      {":1883", nullptr, 0},
      {"host:0", nullptr, 0},
      {"host:65536", nullptr, 0},
      {"host:12ab", nullptr, 0},
      {"host:", nullptr, 0},
      {"[2001:db8::7", nullptr, 0},
      {"[2001:db8::7]1883", nullptr, 0},
      {"[host]:1883", nullptr, 0},
      {"host/path", nullptr, 0},
      {"host name", nullptr, 0},
      {"host;rm -rf", nullptr, 0},
      {"ho:st", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Host and port start with values no case expects, so a refused address that still wrote to
    // either one shows up below.
    char host[64] = "before";
    int port = -7;
    const int result = ReadServerAddress(c.Text, int(std::strlen(c.Text)), host, int(sizeof host),
                                         BrokerDefaultPort, &port);
    if (c.Host == nullptr) {
      EXPECT_EQ(result, -1);
      EXPECT_STREQ(host, "before");
      EXPECT_EQ(port, -7);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_STREQ(host, c.Host);
      EXPECT_EQ(port, c.Port);
    }
  }
  // Eight letters fill this array and leave no byte for the terminating zero, so the host must be
  // refused rather than cut short.
  char small[8];
  int port = 0;
  EXPECT_EQ(ReadServerAddress("abcdefgh", 8, small, int(sizeof small), 1883, &port), -1)
      << "a host longer than its room";
}

TEST(OnlineConfig, AWholeFileAndItsWriterAgree) {
  const Read read = ReadText(std::string("server = [2001:db8::7]:1884\nturn_server = relay.example.org\n"
                                         "turn_user = kelvaro\nturn_password = ") + Password + "\n");
  EXPECT_EQ(read.Result, ConfigWhole);
  EXPECT_EQ(read.Said, "");
  EXPECT_STREQ(read.Settings.Server, "2001:db8::7");
  EXPECT_EQ(read.Settings.ServerPort, 1884);
  EXPECT_STREQ(read.Settings.TurnServer, "relay.example.org");
  // The file names a relay without a port, so this is the default.
  EXPECT_EQ(read.Settings.TurnPort, 3478);
  EXPECT_STREQ(read.Settings.TurnUser, "kelvaro");
  EXPECT_STREQ(read.Settings.TurnPassword, Password);

  char text[ConfigMaxBytes];
  const int size = WriteOnlineText(read.Settings, text, int(sizeof text));
  ASSERT_GT(size, 0);
  // Built from the returned size, so the comparison covers just the bytes the writer reported. It
  // also copies them out before the 40-byte attempt below reuses the buffer.
  const Read again = ReadText(std::string(text, size_t(size)));
  EXPECT_EQ(again.Result, ConfigWhole);
  EXPECT_STREQ(again.Settings.Server, "2001:db8::7");
  EXPECT_EQ(again.Settings.ServerPort, 1884);
  EXPECT_STREQ(again.Settings.TurnPassword, Password);
  EXPECT_EQ(WriteOnlineText(read.Settings, text, 40), -1) << "too small";

  // Every setting may be left out: no server, and no line about it.
  const Read none = ReadText("# nothing yet\n");
  EXPECT_EQ(none.Result, ConfigWhole);
  EXPECT_EQ(none.Said, "");
  EXPECT_STREQ(none.Settings.Server, "");
}

// A bad line is named, its setting keeps its default, the rest holds; the password is never
// printed, whichever way its line is wrong.
TEST(OnlineConfig, BadLinesAreNamedAndThePasswordNeverShows) {
  struct Case {
    const char* What;
    std::string Text;
    const char* Named;  // what the line on standard error holds
  };
  const std::string secret = Password;
  const Case cases[] = {
      {"a server that is no address", "server = no server here\n", "line 2: server = no server here"},
      {"a port out of range", "server = rooms.example.org:99999\n", "a port from 1 to 65535"},
      {"an unknown setting", "servr = rooms.example.org\n", "there is no setting \"servr\""},
      {"a password with a space", "turn_password = " + secret + " and more\n",
       "line 2: turn_password: it is not"},
      {"a password without its '='", "turn_password " + secret + "\n",
       "line 2: not of the form name = value"},
      {"a bare password", secret + "\n", "line 2: not of the form name = value"},
      {"a password given twice", "turn_password = " + secret + "\nturn_password = " + secret + "\n",
       "turn_password is given again"},
      {"a password too long", "turn_password = " + std::string(130, 'p') + secret + "\n",
       "line 2: turn_password: it is not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Read read = ReadText("turn_user = kelvaro\n" + c.Text);
    EXPECT_EQ(read.Result, ConfigInPart);
    EXPECT_NE(read.Said.find(c.Named), std::string::npos) << read.Said;
    EXPECT_EQ(read.Said.find(secret), std::string::npos) << read.Said;
    // One fault gives exactly one line, even for the password given twice, where neither value is
    // kept.
    EXPECT_EQ(std::count(read.Said.begin(), read.Said.end(), '\n'), 1) << read.Said;
    EXPECT_STREQ(read.Settings.TurnUser, "kelvaro") << "the good line holds";
    EXPECT_STREQ(read.Settings.TurnPassword, "");
    EXPECT_STREQ(read.Settings.Server, "");
  }
  // The length is explicit: 11 bytes for the server line with its line end, then two control
  // bytes. Those make the whole text unusable, so even the well-formed server line is not kept.
  const Read binary = ReadText(std::string("server = a\n\x01\x02", 13));
  EXPECT_EQ(binary.Result, ConfigUnusable);
  EXPECT_STREQ(binary.Settings.Server, "");
}

// Each test below has a config home of its own and puts the environment back.
class OnlineConfigFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because setenv may invalidate the pointer getenv returned. A null
    // OldHome records that the variable was unset, so TearDown removes it instead of setting it to
    // an empty string.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) OldHome = std::make_unique<std::string>(old);
    setenv("XDG_CONFIG_HOME", Home.Path().c_str(), 1);
    OnlineConfig = OnlineConfigState{};
  }
  void TearDown() override {
    if (OldHome)
      setenv("XDG_CONFIG_HOME", OldHome->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    OnlineConfig = OnlineConfigState{};
  }
  std::string Load() {
    ::testing::internal::CaptureStderr();
    LoadOnlineConfig();
    return ::testing::internal::GetCapturedStderr();
  }
  std::string File() const { return Home.Path() + "/kelvaro/online.conf"; }
  std::string Whole(const std::string& path) const {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // Only the permission bits are kept. A file that cannot be examined gives -1, which never equals
  // an expected mode.
  int Mode(const std::string& path) const {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? int(status.st_mode & 0777) : -1;
  }

  TemporaryFolder Home{"kelvaro-online-config-test"};
  std::unique_ptr<std::string> OldHome;
};

TEST_F(OnlineConfigFolderTest, AMissingFileIsWrittenForItsOwnerAlone) {
  EXPECT_EQ(Load(), "");
  EXPECT_EQ(Mode(File()), 0600);
  const std::string text = Whole(File());
  // The file written on a first run has its server line commented out, so the host stays empty.
  EXPECT_NE(text.find("# server = "), std::string::npos) << text;
  EXPECT_STREQ(MatchServerHost(), "");
  // A temporary file left behind with a wider mode is narrowed before the secret goes in.
  std::ofstream(File() + ".tmp") << "x";
  ::chmod((File() + ".tmp").c_str(), 0644);
  std::snprintf(OnlineConfig.File.TurnPassword, sizeof OnlineConfig.File.TurnPassword, "%s", Password);
  ASSERT_EQ(SaveOnlineConfig(), 0);
  EXPECT_EQ(Mode(File()), 0600);
  EXPECT_NE(Whole(File()).find(Password), std::string::npos);
}

TEST_F(OnlineConfigFolderTest, AFileIsReadAndABadOneSetAside) {
  // An output stream creates a file but not its folder, so the folder has to exist first.
  std::filesystem::create_directories(Home.Path() + "/kelvaro");
  std::ofstream(File()) << "server = rooms.example.org:2000\nturn_user = u\nturn_password = " << Password
                        << "\n";
  EXPECT_EQ(Load(), "");
  EXPECT_STREQ(MatchServerHost(), "rooms.example.org");
  EXPECT_EQ(MatchServerPort(), 2000);
  PathServers servers;
  MatchPathServers(servers);
  // No turn_server is given, so both hosts fall back to the game server's. The relay port does not
  // follow: it is 3478, not the 2000 from the server line.
  EXPECT_STREQ(servers.StunHost, "rooms.example.org");
  EXPECT_STREQ(servers.TurnHost, "rooms.example.org");
  EXPECT_EQ(servers.TurnPort, 3478);
  EXPECT_STREQ(servers.TurnPassword, Password);

  // --server wins for this run, and only for it.
  EXPECT_EQ(SetServerForThisRun("[2001:db8::9]:1999"), 0);
  EXPECT_STREQ(MatchServerHost(), "2001:db8::9");
  EXPECT_EQ(MatchServerPort(), 1999);
  EXPECT_EQ(SetServerForThisRun("no such:server:here x"), -1);
  EXPECT_NE(Whole(File()).find("rooms.example.org:2000"), std::string::npos) << "never saved";

  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x7f escape. The six bytes are 0x7f, three letters and two control bytes.
  std::ofstream(File(), std::ios::trunc) << std::string("\x7f" "ELF\x01\x02", 6);
  const std::string said = Load();
  EXPECT_NE(said.find("kept as online.conf.bad"), std::string::npos) << said;
  EXPECT_TRUE(std::filesystem::exists(File() + ".bad"));
  EXPECT_EQ(Mode(File()), 0600);
  // The server from the first load must not survive the second, which found nothing usable.
  EXPECT_STREQ(OnlineConfig.File.Server, "");
}
}  // namespace
