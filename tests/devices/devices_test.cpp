// Joypads plugged in and pulled out in the middle of a match, through the real SDL backend and the
// real match screen; and the match pausing while the window is inactive.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/frame_loop.h"
#include "kit/input.h"
#include "kit/sdl/backend.h"
#include "kit/window.h"
#include "rules/rules.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

namespace {
class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    SetWindowCaption(Caption.c_str());
    ASSERT_EQ(KitStart(), 0);
    ASSERT_EQ(UseBackBuffer(BackBuffer), 0);
    // A match already in play: reset, no track to load, the countdown over.
    ResetMatch();
    ResetField(1);
    ResetField(2);
    App.ScreenState = ScreenMatch;
    MatchScreen.TrackLoaded = 1;
    Match.CountdownFrames = Match.CountdownPrevious = -61.0;
  }
  void TearDown() override {
    for (int& pad : VirtualPads)
      if (pad >= 0) SDL_JoystickDetachVirtual(pad);
    KitEnd();
    // The kit leaves its lock file behind; this caption is the test process's alone.
    std::error_code ignored;
    std::filesystem::remove(CopyLockPath(Caption), ignored);
  }

  const std::string Caption = "KelvaroDevicesTest" + std::to_string(getpid());

  // Match frames through the program's frame function.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(RunFrame(), FrameGoesOn);
  }

  // Plugs in a virtual pad with one hat; returns its slot in VirtualPads.
  int PlugPad() {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 4, 1);
    EXPECT_GE(index, 0) << SDL_GetError();
    PumpMessages();  // the kit sees the new device
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    EXPECT_NE(joystick, nullptr) << SDL_GetError();
    for (int slot = 0; slot < 2; ++slot) {
      if (VirtualPads[slot] < 0) {
        VirtualPads[slot] = index;
        Handles[slot] = joystick;
        return slot;
      }
    }
    return -1;
  }

  void PullPad(int slot) {
    SDL_JoystickClose(Handles[slot]);
    SDL_JoystickDetachVirtual(VirtualPads[slot]);
    VirtualPads[slot] = -1;
    PumpMessages();
  }

  void Hat(int slot, Uint8 value) {
    SDL_JoystickSetVirtualHat(Handles[slot], 0, value);
    SDL_JoystickUpdate();
  }

  int VirtualPads[2] = {-1, -1};
  SDL_Joystick* Handles[2] = {nullptr, nullptr};
};
}  // namespace

TEST_F(DevicesTest, APadPulledOutMidMatchStopsMovingItsPieceAndWorksAgainWhenPluggedBack) {
  int first = PlugPad();
  ASSERT_EQ(first, 0);
  const int startColumn = Player(1).PieceColumn;
  Hat(first, SDL_HAT_LEFT);
  Frames(1);
  EXPECT_EQ(Player(1).PieceColumn, startColumn - 1) << "pad 1 moves player 1";
  EXPECT_EQ(Player(2).PieceColumn, 3) << "player 2 has no pad";

  PullPad(first);
  EXPECT_EQ(ReadPad(1), 0) << "a pad that is not there reads 0";
  const int columnWhenPulled = Player(1).PieceColumn;
  Frames(30);  // the hat was held when the pad went: nothing may keep moving the piece
  EXPECT_EQ(Player(1).PieceColumn, columnWhenPulled);
  EXPECT_EQ(Player(1).ToppedOut + Player(2).ToppedOut, 0);

  int again = PlugPad();
  ASSERT_EQ(again, 0);
  Hat(again, SDL_HAT_RIGHT);
  Frames(1);
  EXPECT_EQ(Player(1).PieceColumn, columnWhenPulled + 1) << "the pad plugged back is pad 1 again";
}

TEST_F(DevicesTest, TwoPadsSteerTheirOwnPlayersAndTheFirstKeepsItsNumberWhenTheSecondGoes) {
  int first = PlugPad();
  int second = PlugPad();
  ASSERT_EQ(first, 0);
  ASSERT_EQ(second, 1);
  Hat(second, SDL_HAT_RIGHT);
  Frames(1);
  EXPECT_EQ(Player(2).PieceColumn, 4) << "pad 2 moves player 2";
  EXPECT_EQ(Player(1).PieceColumn, 3);
  Hat(second, SDL_HAT_CENTERED);

  PullPad(second);
  EXPECT_EQ(ReadPad(2), 0);
  Frames(10);  // the shift counter runs out
  Hat(first, SDL_HAT_LEFT);
  Frames(1);
  EXPECT_EQ(Player(1).PieceColumn, 2) << "pad 1 is still pad 1";
}

TEST_F(DevicesTest, AnInactiveWindowPausesTheMatchUntilItIsActiveAgain) {
  Frames(1);
  const int fallCounter = Player(1).FallCounter;
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&lost);
  std::thread wake([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SDL_Event gained{};
    gained.type = SDL_WINDOWEVENT;
    gained.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&gained);
  });
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(PumpMessages(), 0);
  const auto paused = std::chrono::steady_clock::now() - before;
  wake.join();
  EXPECT_GE(paused, std::chrono::milliseconds(250)) << "the loop waited for the window";
  EXPECT_EQ(Player(1).FallCounter, fallCounter) << "no frame ran meanwhile";
  Frames(1);
  EXPECT_EQ(Player(1).FallCounter, fallCounter + 1) << "the match goes on afterwards";
}
