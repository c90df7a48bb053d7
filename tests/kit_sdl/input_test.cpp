// Keyboard and joypads through the real SDL backend: the scan-code table, short taps, virtual
// joysticks with hot-plug, and the pause while the window is inactive.
#include <atomic>
#include <chrono>
#include <thread>

#include "kit/input.h"
#include "kit/sdl/backend.h"
#include "tests/kit_sdl/kit_fixture.h"

namespace {
// Feeds synthetic SDL events and virtual joystick states to the kit and checks what its key and
// pad readers report. Input becomes visible through PumpMessages, so the tests push or set
// something, pump, and then read. PushKey and PushWindowEvent address the fixture's own window,
// while PlugPad and PullPad pump once themselves so that the kit has met the change before they
// return. The last test needs a second thread, because PumpMessages holds its caller while the
// window is inactive.
void PushKey(SDL_Scancode scancode, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.windowID = SDL_GetWindowID(Kit.Window);
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// Also called from a second thread while the main one sits in PumpMessages; SDL_PushEvent may be
// called from any thread.
void PushWindowEvent(SDL_WindowEventID what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = Uint8(what);
  event.window.windowID = SDL_GetWindowID(Kit.Window);
  SDL_PushEvent(&event);
}

// A virtual pad and a handle of the test's own to move its controls.
struct VirtualPad {
  // SDL hands out instance IDs from 0 up, so -1 matches no device.
  SDL_JoystickID Instance = -1;
  SDL_Joystick* Handle = nullptr;
};

VirtualPad PlugPad(SDL_JoystickType type) {
  // Two axes, six buttons and one hat. The result is a device index, which shifts as devices come
  // and go, so the pad is remembered by its instance ID instead.
  int device = SDL_JoystickAttachVirtual(type, 2, 6, 1);
  EXPECT_GE(device, 0) << SDL_GetError();
  VirtualPad pad;
  pad.Handle = SDL_JoystickOpen(device);
  pad.Instance = SDL_JoystickInstanceID(pad.Handle);
  EXPECT_EQ(PumpMessages(), 0);
  return pad;
}

void PullPad(VirtualPad& pad) {
  // Looks the current index up by instance ID, since earlier plugging and pulling may have moved
  // it. The loop stops after the detach because the remaining indices are then no longer the ones
  // it was counting.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) != pad.Instance) continue;
    SDL_JoystickClose(pad.Handle);
    SDL_JoystickDetachVirtual(i);
    break;
  }
  pad = VirtualPad{};
  EXPECT_EQ(PumpMessages(), 0);
}
}  // namespace

TEST_F(KitTest, SdlScancodesMapToTheClassicScanCodes) {
  const struct {
    SDL_Scancode Sdl;
    int Kit;
  } table[] = {{SDL_SCANCODE_ESCAPE, KeyEscape}, {SDL_SCANCODE_W, KeyW},       {SDL_SCANCODE_A, KeyA},
               {SDL_SCANCODE_S, KeyS},           {SDL_SCANCODE_D, KeyD},       {SDL_SCANCODE_Z, KeyZ},
               {SDL_SCANCODE_UP, KeyUp},         {SDL_SCANCODE_LEFT, KeyLeft}, {SDL_SCANCODE_RIGHT, KeyRight},
               {SDL_SCANCODE_DOWN, KeyDown},     {SDL_SCANCODE_RETURN, 28},    {SDL_SCANCODE_SPACE, 57},
               {SDL_SCANCODE_F1, 59},            {SDL_SCANCODE_KP_ENTER, 156}, {SDL_SCANCODE_RCTRL, 157}};
  for (const auto& key : table) {
    PushKey(key.Sdl, true);
    ASSERT_EQ(PumpMessages(), 0);
    unsigned char keys[256];
    ASSERT_EQ(ReadAllKeys(keys), 0);
    // Checks the whole table, so a key that also sets a second code, or one left down by the
    // previous row, fails too.
    for (int k = 0; k < 256; ++k) ASSERT_EQ(keys[k], k == key.Kit ? 1 : 0) << SDL_GetScancodeName(key.Sdl) << " code " << k;
    EXPECT_EQ(IsKeyDown(key.Kit), 1);
    PushKey(key.Sdl, false);
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(IsKeyDown(key.Kit), 0);
  }
  // Codes just outside 0 to 255 read as not pressed.
  EXPECT_EQ(IsKeyDown(-1), 0);
  EXPECT_EQ(IsKeyDown(256), 0);
}

TEST_F(KitTest, AKeyTappedBetweenTwoPumpsReadsAsDownOnce) {
  PushKey(SDL_SCANCODE_Z, true);
  PushKey(SDL_SCANCODE_Z, false);
  // One pump takes in both events. The key is already up again by then, yet the press must show
  // until the next pump.
  ASSERT_EQ(PumpMessages(), 0);
  EXPECT_EQ(IsKeyDown(KeyZ), 1);
  unsigned char keys[256];
  ReadAllKeys(keys);
  EXPECT_EQ(keys[KeyZ], 1);
  ASSERT_EQ(PumpMessages(), 0);
  EXPECT_EQ(IsKeyDown(KeyZ), 0);
  // A held key stays down across pumps until it is let go.
  PushKey(SDL_SCANCODE_LEFT, true);
  // No further key events arrive here, so the held state has to carry over by itself.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(IsKeyDown(KeyLeft), 1);
  }
  PushKey(SDL_SCANCODE_LEFT, false);
  ASSERT_EQ(PumpMessages(), 0);
  EXPECT_EQ(IsKeyDown(KeyLeft), 0);
}

TEST_F(KitTest, PadsReadDirectionsAndButtonsAndSurviveHotPlug) {
  EXPECT_EQ(ReadPad(1), 0);
  EXPECT_EQ(ReadPad(2), 0);
  VirtualPad first = PlugPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  VirtualPad second = PlugPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  SDL_JoystickSetVirtualHat(first.Handle, 0, SDL_HAT_LEFTUP);
  SDL_JoystickSetVirtualButton(first.Handle, 0, SDL_PRESSED);  // button 1
  SDL_JoystickSetVirtualButton(second.Handle, 2, SDL_PRESSED);  // button 3 of the other pad
  SDL_JoystickSetVirtualHat(second.Handle, 0, SDL_HAT_DOWN);
  ASSERT_EQ(PumpMessages(), 0);
  // Button index b appears as bit 4 + b: index 0 gives 1 << 4, index 2 gives 1 << 6.
  EXPECT_EQ(ReadPad(1), PadLeft | PadUp | (1 << 4));
  EXPECT_EQ(ReadPad(2), PadDown | (1 << 6));
  EXPECT_EQ(ReadPad(0), 0);
  EXPECT_EQ(ReadPad(3), 0);
  // Pulling pad 1 leaves pad 2 where it is; a pad plugged in again becomes pad 1.
  PullPad(first);
  EXPECT_EQ(ReadPad(1), 0);
  EXPECT_EQ(ReadPad(2), PadDown | (1 << 6));
  VirtualPad again = PlugPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  SDL_JoystickSetVirtualHat(again.Handle, 0, SDL_HAT_RIGHT);
  ASSERT_EQ(PumpMessages(), 0);
  // Exactly PadRight: neither the hat position nor the button of the pulled pad may linger in the
  // slot.
  EXPECT_EQ(ReadPad(1), PadRight);
  EXPECT_EQ(ReadPad(2), PadDown | (1 << 6));
  PullPad(second);
  PullPad(again);
  EXPECT_EQ(ReadPad(1), 0);
  EXPECT_EQ(ReadPad(2), 0);
}

TEST_F(KitTest, AStickCountsPastItsDeadZone) {
  VirtualPad pad = PlugPad(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  // 8000 is about a quarter of full travel and must not count; 30000 is about nine tenths and
  // must. The limit between them is left open. -32768 has no positive counterpart in 16 bits, so
  // it checks the extreme end.
  const struct {
    Sint16 X, Y;
    int Bits;
  } cases[] = {{0, 0, 0},           {8000, -8000, 0},          {30000, 0, PadRight},
               {-30000, 0, PadLeft}, {0, 30000, PadDown},       {0, -32768, PadUp},
               {32767, 32767, PadRight | PadDown}};
  for (const auto& c : cases) {
    SDL_JoystickSetVirtualAxis(pad.Handle, 0, c.X);
    SDL_JoystickSetVirtualAxis(pad.Handle, 1, c.Y);
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(ReadPad(1), c.Bits) << c.X << "," << c.Y;
  }
  PullPad(pad);
}

TEST_F(KitTest, AnInactiveWindowHoldsPumpMessagesUntilItIsActiveAgain) {
  std::atomic<bool> reactivated{false};
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the event is pushed: once PumpMessages can see the event, the flag is already
    // true, so a false flag proves an early return.
    reactivated = true;
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  });
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_TRUE(reactivated) << "PumpMessages returned while the window was inactive";
  other.join();
  // Minimised, then closed while waiting: the wait ends and so does the game.
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closed = true;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  EXPECT_EQ(PumpMessages(), -1);
  EXPECT_TRUE(closed);
  closer.join();
  // The end is remembered: no second SDL_QUIT is pushed, and the pump still answers -1.
  EXPECT_EQ(PumpMessages(), -1);
}
