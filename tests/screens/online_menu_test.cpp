// The online menu's rows: the Join row as a person types an address on it (every key gives its own
// character, z included, and Enter joins), and the room rows when a match server is set.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "config/online_config.h"
#include "input/key_names.h"
#include "kit/fake/fake_kit.h"
#include "kit/input.h"
#include "net/rooms.h"
#include "screens/online.h"
#include "screens/screen_state.h"
#include "tests/support/fresh_program.h"
#include "tests/support/label_reading.h"

namespace {
void Press(int key) {
  FakeSetKey(key, true);
  RunFrame();
  FakeSetKey(key, false);
  RunFrame();
}

void OpenTheJoinRow() {
  StartFreshProgram();
  LoadAllAssets();
  App.ScreenState = ScreenOnlineMenu;
  Menu.MenuCursor = 0;
  RunFrame();
  Press(KeyDown);  // Host, then Join
}

// The letters and digits by their key names, and the two signs a name or address may hold.
std::string CharacterOf(int key) {
  const std::string name = KeyNameOf(key);
  if (name == "Minus") return "-";
  if (name == "Period") return ".";
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::string(1, char(std::tolower(static_cast<unsigned char>(name[0]))));
  return "";
}

TEST(OnlineMenu, EveryKeyOnTheJoinRowTypesItsOwnCharacter) {
  int typed = 0;
  for (int key = 1; key < 256; ++key) {
    if (KeyNameOf(key) == nullptr) continue;
    const std::string expected = CharacterOf(key);
    if (expected.empty()) continue;
    SCOPED_TRACE(KeyNameOf(key));
    OpenTheJoinRow();
    Press(key);
    EXPECT_EQ(std::string(OnlineMenu.Address), expected);
    EXPECT_EQ(OnlineMenu.Chosen, 0) << "typing chooses nothing";
    EXPECT_FALSE(SessionRunning());
    ++typed;
  }
  EXPECT_EQ(typed, 26 + 10 + 2) << "every letter, every digit, '-' and '.'";
}

TEST(OnlineMenu, ZIsALetterOfTheAddressAndEnterJoinsIt) {
  OpenTheJoinRow();
  constexpr int KeyE = 0x12, KeyPeriod = 0x34;
  for (int key : {KeyZ, KeyE, KeyZ, KeyPeriod, KeyA}) Press(key);
  EXPECT_STREQ(OnlineMenu.Address, "zez.a");
  EXPECT_FALSE(SessionRunning()) << "Z typed, it did not join";
  FakeSetKey(0x1C, true);  // Enter
  RunFrame();
  EXPECT_TRUE(SessionRunning());
  EXPECT_STREQ(Session.Request.Address, "zez.a");
  EXPECT_EQ(Session.Request.Role, SessionGuest);
  EndSession();
}
}  // namespace

namespace {
constexpr int KeySemicolon = 0x27, KeyBackspaceKey = 0x0E, Key1 = 0x02, Key2 = 0x03;

// The menu's label text in the last frame drawn.
bool MenuShows(const std::string& text) {
  return FindLabelText(LabelTextsOf(Fake.Frame), text) != nullptr;
}

// The online menu with a match server set (for this run, as --server does) or not.
void OpenTheMenu(const char* server) {
  StartFreshProgram();
  LoadAllAssets();
  OnlineConfig = OnlineConfigState{};
  if (server) {
    ASSERT_EQ(SetServerForThisRun(server), 0);
  }
  App.ScreenState = ScreenOnlineMenu;
  Menu.MenuCursor = 0;
  RunFrame();
}

// An IPv6 address is typed on the Join row: its ':' from the ';' key, its hex letters as letters.
TEST(OnlineMenu, AnIpv6AddressIsTypedOnTheJoinRow) {
  OpenTheJoinRow();
  constexpr int KeyF = 0x21, KeyD = 0x20, KeyE = 0x12;
  for (int key : {KeyF, KeyD, KeySemicolon, KeySemicolon, Key1}) Press(key);
  EXPECT_STREQ(OnlineMenu.Address, "fd::1");
  Press(KeyE);
  Press(KeyBackspaceKey);
  EXPECT_STREQ(OnlineMenu.Address, "fd::1");
}

// With no server set the menu is as it always was, and one line says why there are no rooms.
TEST(OnlineMenu, WithNoServerOneLineSaysSoAndTheDirectRowsStay) {
  OpenTheMenu(nullptr);
  RunFrame();
  EXPECT_TRUE(MenuShows("No match server set (online.conf): host or join by address"));
  EXPECT_TRUE(MenuShows("Host a match"));
  EXPECT_FALSE(MenuShows("Host a room"));
  Press(KeyZ);  // Host a match, on the first row as before
  EXPECT_TRUE(SessionRunning());
  EXPECT_EQ(Session.Request.Role, SessionHost);
  EXPECT_EQ(Session.Request.RoomsMode, RoomsOff);
  EndSession();
  OnlineConfig = OnlineConfigState{};
}

// With a server, the room rows come first: Host a room, Join with code (digits only; Z joins once
// all six are there), Find a match; the direct rows follow.
TEST(OnlineMenu, TheRoomRowsComeFirstWhenAServerIsSet) {
  struct Case {
    int Row;
    int Mode;
    int Role;
  };
  for (const Case& c : {Case{0, RoomsHost, SessionHost}, Case{2, RoomsFind, SessionGuest},
                        Case{3, RoomsOff, SessionHost}}) {
    SCOPED_TRACE(c.Row);
    OpenTheMenu("198.51.100.7");
    EXPECT_TRUE(MenuShows("Host a room"));
    EXPECT_FALSE(MenuShows("No match server set (online.conf): host or join by address"));
    for (int i = 0; i < c.Row; ++i) Press(KeyDown);
    Press(KeyZ);
    ASSERT_TRUE(SessionRunning());
    EXPECT_EQ(Session.Request.RoomsMode, c.Mode);
    EXPECT_EQ(Session.Request.Role, c.Role);
    EndSession();
  }
  OpenTheMenu("198.51.100.7");
  Press(KeyDown);  // Join with code
  for (int key : {Key1, Key2, KeyA, Key1, Key2, Key1}) Press(key);
  EXPECT_STREQ(OnlineMenu.Code, "12121") << "digits only";
  Press(KeyZ);
  EXPECT_FALSE(SessionRunning()) << "five digits are no code";
  for (int key : {Key2, Key1}) Press(key);
  EXPECT_STREQ(OnlineMenu.Code, "121212") << "six at most";
  Press(KeyZ);
  ASSERT_TRUE(SessionRunning());
  EXPECT_EQ(Session.Request.RoomsMode, RoomsJoinCode);
  EXPECT_EQ(Session.Request.RoomCode, 121212u);
  EndSession();
  OnlineConfig = OnlineConfigState{};
}
}  // namespace
