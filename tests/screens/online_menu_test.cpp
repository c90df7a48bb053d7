// The online menu's Join row as a person types an address on it: every key gives its own
// character, z included, and Enter joins.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "input/key_names.h"
#include "kit/fake/fake_kit.h"
#include "kit/input.h"
#include "screens/online.h"
#include "screens/screen_state.h"
#include "tests/support/fresh_program.h"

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
