// Online sessions from the command line: what may follow --host and --join.
#include "app/online_options.h"

#include "net/rooms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// The pointers lead into this function's own copies of the words, which are gone once it returns.
// The tests read the address after that, so the request has to hold the text itself.
int Read(std::vector<std::string> words, SessionRequest& request) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  return ReadSessionRequest(int(pointers.size()), pointers.data(), request);
}
}  // namespace

TEST(OnlineOptions, GoodWordsAreRead) {
  struct Case {
    std::vector<std::string> Words;
    int Role, Port;
    std::string Address;
    int Delay, Computer, OneMatch, Level;
  };
  // The rows show what an absent option leaves: port 7770, InputDelayChosen for the delay, and 0
  // for the rest. "game.example.org:7001" is split at its one colon, while "::1" stays whole as an
  // address and takes the default port.
  const Case cases[] = {
      {{"--host"}, SessionHost, 7770, "", InputDelayChosen, 0, 0, 0},
      {{"--host", "9000", "--start-level", "95", "--online-cpu", "5", "--one-match"},
       SessionHost, 9000, "", InputDelayChosen, 5, 1, 95},
      {{"--join", "192.168.1.20", "--input-delay", "4"}, SessionGuest, 7770, "192.168.1.20", 4, 0, 0,
       0},
      {{"--join", "game.example.org:7001", "--input-delay", "0"},
       SessionGuest, 7001, "game.example.org", 0, 0, 0, 0},
      {{"--join", "::1"}, SessionGuest, 7770, "::1", InputDelayChosen, 0, 0, 0},  // the network layer names it
  };
  for (const Case& c : cases) {
    SessionRequest request;
    // A row may be the single word "--host", so the second word is looked up only when there is
    // one. A refusal here ends the whole test, as the fields below would mean nothing.
    ASSERT_EQ(Read(c.Words, request), 0) << c.Words[0] << " " << (c.Words.size() > 1 ? c.Words[1] : "");
    EXPECT_EQ(request.Role, c.Role);
    EXPECT_EQ(request.Port, c.Port);
    // The conversion makes this a comparison of text, whatever character type the request keeps
    // the address in.
    EXPECT_EQ(std::string(request.Address), c.Address);
    EXPECT_EQ(request.InputDelay, c.Delay);
    EXPECT_EQ(request.LocalComputer, c.Computer);
    EXPECT_EQ(request.OneMatch, c.OneMatch);
    EXPECT_EQ(request.StartLevel, c.Level);
  }
}

TEST(OnlineOptions, BadWordsAreRefusedWithOneLine) {
  // Ports 0 and 65536 lie just outside 1 to 65535, and "host:70000" meets the same limit after a
  // colon. The 300-letter address is refused though its letters are plain. A host's port may be
  // left out, so "--host" can be followed directly by an option, and there the option's own value
  // is what fails.
  const std::vector<std::vector<std::string>> bad = {
      {"--host", "0"},
      {"--host", "65536"},
      {"--host", "77x"},
      {"--join"},
      {"--join", ""},
      {"--join", ":7770"},
      {"--join", "host:"},
      {"--join", "host:70000"},
      {"--join", std::string(300, 'a')},
      {"--host", "--input-delay", "7"},
      {"--host", "--input-delay"},
      {"--host", "--online-cpu", "6"},
      {"--host", "--start-level", "7"},
      {"--host", "--start-level", "100"},
      {"--join", "h", "--start-level", "5"},  // the guest's setup is the host's
      {"--host", "--fast"},
  };
  for (const std::vector<std::string>& words : bad) {
    SessionRequest request;
    testing::internal::CaptureStderr();
    const int result = Read(words, request);
    const std::string said = testing::internal::GetCapturedStderr();
    std::string joined;
    for (const std::string& word : words) {
      joined += '[';
      // At most 20 characters of a word are kept, so the 300-letter address does not swamp the
      // failure message.
      joined.append(word, 0, 20);
      joined += ']';
    }
    EXPECT_EQ(result, -1) << joined;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << joined << ": " << said;
    EXPECT_EQ(said.rfind("kelvaro: ", 0), 0u) << said;
  }
}

// A room on the match server from the command line: hosted, or joined by its six-digit code; and
// an IPv6 host in brackets with its port.
TEST(OnlineOptions, RoomsAndBracketedAddressesAreRead) {
  SessionRequest hosting;
  ASSERT_EQ(Read({"--host-room", "--online-cpu", "3", "--one-match"}, hosting), 0);
  EXPECT_EQ(hosting.Role, SessionHost);
  EXPECT_EQ(hosting.RoomsMode, RoomsHost);
  EXPECT_EQ(hosting.LocalComputer, 3);
  EXPECT_EQ(hosting.OneMatch, 1);
  SessionRequest joining;
  ASSERT_EQ(Read({"--join-code", "004217", "--one-match"}, joining), 0);
  EXPECT_EQ(joining.Role, SessionGuest);
  EXPECT_EQ(joining.RoomsMode, RoomsJoinCode);
  // The code is six digits as text but is kept as a number, so "004217" gives 4217. The leading
  // zeros must not turn it into octal, which would give 2191.
  EXPECT_EQ(joining.RoomCode, 4217u);
  SessionRequest bracketed;
  ASSERT_EQ(Read({"--join", "[2001:db8::5]:7001"}, bracketed), 0);
  // The brackets mark where the address ends, so its own colons are not taken for the one before
  // the port; they are not part of the stored address.
  EXPECT_STREQ(bracketed.Address, "2001:db8::5");
  EXPECT_EQ(bracketed.Port, 7001);
  EXPECT_EQ(bracketed.RoomsMode, RoomsOff);

  // The length of a code is checked on its text: "12345" is too short, though it is a larger
  // number than the 4217 accepted above. "-12345" has six characters but not six digits. The
  // bracket rows are, in order, unclosed, empty, without a colon before the port, and with port 0.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--join-code"},
                                             {"--join-code", "12345"},
                                             {"--join-code", "1234567"},
                                             {"--join-code", "12a456"},
                                             {"--join-code", "-12345"},
                                             {"--join", "[2001:db8::5"},
                                             {"--join", "[]:7000"},
                                             {"--join", "[2001:db8::5]7000"},
                                             {"--join", "[2001:db8::5]:0"}}) {
    SessionRequest request;
    testing::internal::CaptureStderr();
    // Each row has at least one word, so back() is valid; it is also the word that differs from
    // row to row.
    EXPECT_EQ(Read(words, request), -1) << words.back();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}
