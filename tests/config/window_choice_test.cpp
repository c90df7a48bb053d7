// The window's fullscreen choice: the command line over the remembered choice at start-up, and a
// switch made while playing saved and kept for the next start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/player_config.h"
#include "kit/fake/fake_kit.h"
#include "kit/window.h"
#include "tests/support/fresh_program.h"
#include "tests/support/scenario.h"
#include "tests/support/temporary_folder.h"

namespace {
// A config home of the test's own for as long as it lives; the environment is put back after.
class OwnConfigHome {
 public:
  OwnConfigHome() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) Old = std::make_unique<std::string>(old);
    setenv("XDG_CONFIG_HOME", Home.Path().c_str(), 1);
  }
  ~OwnConfigHome() {
    if (Old)
      setenv("XDG_CONFIG_HOME", Old->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  std::string Display() const { return Home.Path() + "/kelvaro/display.conf"; }
  std::string DisplayText() const {
    std::ifstream file(Display());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

 private:
  TemporaryFolder Home{"kelvaro-window-test"};
  std::unique_ptr<std::string> Old;
};

bool SaysFullscreen(const std::string& text, bool on) {
  return text.find(on ? "\nfullscreen = yes\n" : "\nfullscreen = no\n") != std::string::npos;
}
}  // namespace

// The command line's choice wins over the remembered one, for this run only: nothing is saved,
// and the window as it then stands is not taken for a switch of the player's.
TEST(WindowChoice, TheCommandLineWinsForThisRunAndIsNotSaved) {
  const struct {
    int Remembered, CommandLine;
    bool Fullscreen;
  } cases[] = {{0, -1, false}, {1, -1, true}, {1, 0, false}, {0, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("remembered " + std::to_string(c.Remembered) + ", command line " + std::to_string(c.CommandLine));
    OwnConfigHome home;
    StartFreshProgram();
    PlayerConfig.Fullscreen = c.Remembered;
    PlayerConfig.CommandLine = c.CommandLine;
    ApplyWindowChoice();
    EXPECT_EQ(IsFullscreen(), c.Fullscreen ? 1 : 0);
    EXPECT_EQ(CallsOf(KitOp::SetFullscreen).size(), c.Fullscreen ? 1u : 0u) << "a window needs no call";
    KeepWindowChoice();
    EXPECT_EQ(PlayerConfig.Fullscreen, c.Remembered);
    EXPECT_FALSE(std::filesystem::exists(home.Display()));
  }
}

// F11 in one run (the kit switches; the game sees the window's new mode after the frame) is saved
// at once; the next run opens fullscreen, and switching back is saved too.
TEST(WindowChoice, ASwitchWhilePlayingIsKeptForTheNextStart) {
  OwnConfigHome home;
  RunScript({}, 8, [](int frame) {
    if (frame == 4) Fake.Fullscreen = true;
  });
  EXPECT_EQ(PlayerConfig.Fullscreen, 1);
  EXPECT_TRUE(SaysFullscreen(home.DisplayText(), true)) << home.DisplayText();

  bool fullscreenAtFirstFrame = false;
  RunScript({}, 8, [&](int frame) {
    if (frame == 1) fullscreenAtFirstFrame = Fake.Fullscreen;
    if (frame == 4) Fake.Fullscreen = false;
  });
  EXPECT_TRUE(fullscreenAtFirstFrame);
  EXPECT_TRUE(SaysFullscreen(home.DisplayText(), false)) << home.DisplayText();
}
