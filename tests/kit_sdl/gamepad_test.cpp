// Game controllers through the real SDL backend with virtual joysticks: a mapped pad's standard
// layout as the game's bits, a pad without a mapping, the player's mappings file and
// SDL_GAMECONTROLLERCONFIG, and pad numbers through hot-plug.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/input.h"
#include "kit/sdl/backend.h"
#include "tests/kit_sdl/kit_fixture.h"

namespace {
constexpr int kAxes = 4;
constexpr int kButtons = 8;

// Raw buttons and axes of the mapped test pad, chosen so that no control sits where SDL's own
// guess for a virtual controller would put it: the stick is axes 2 and 3, not 0 and 1.
constexpr int kDpadUp = 0, kDpadDown = 1, kDpadLeft = 2, kSouth = 3, kDpadRight = 4, kEast = 5,
              kWest = 6;
constexpr int kStickX = 2, kStickY = 3;

// The test pad's layout, after its GUID and name.
constexpr const char* kLayout =
    "a:b3,b:b5,x:b6,dpup:b0,dpdown:b1,dpleft:b2,dpright:b4,leftx:a2,lefty:a3,";

// A virtual pad and the test's own handle to move its controls.
struct TestPad {
  SDL_JoystickID Instance = -1;
  SDL_Joystick* Handle = nullptr;
};

// Attaches a virtual joystick that SDL knows by nothing but its name (pads of one name share a
// GUID); the kit sees it at the next PumpMessages. Returns its device index.
int AttachPad(const char* name) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = kAxes;
  desc.nbuttons = kButtons;
  desc.nhats = 1;
  desc.name = name;
  int device = SDL_JoystickAttachVirtualEx(&desc);
  EXPECT_GE(device, 0) << SDL_GetError();
  return device;
}

// The GUID a mapping names the device by: SDL matches mappings without the CRC of the device's
// name that its GUID carries in bytes 2 and 3.
std::string MappingGuidOf(int device) {
  SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(device);
  guid.data[2] = guid.data[3] = 0;
  char text[33];
  SDL_JoystickGetGUIDString(guid, text, sizeof text);
  return text;
}

// Opens the test's handle and lets the kit take the pad in.
TestPad PlugPad(int device) {
  TestPad pad;
  pad.Handle = SDL_JoystickOpen(device);
  pad.Instance = SDL_JoystickInstanceID(pad.Handle);
  EXPECT_EQ(PumpMessages(), 0);
  return pad;
}

void PullPad(TestPad& pad) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) != pad.Instance) continue;
    SDL_JoystickClose(pad.Handle);
    SDL_JoystickDetachVirtual(i);
    break;
  }
  pad = TestPad{};
  EXPECT_EQ(PumpMessages(), 0);
}

void Release(const TestPad& pad) {
  for (int b = 0; b < kButtons; ++b) SDL_JoystickSetVirtualButton(pad.Handle, b, SDL_RELEASED);
  for (int a = 0; a < kAxes; ++a) SDL_JoystickSetVirtualAxis(pad.Handle, a, 0);
  SDL_JoystickSetVirtualHat(pad.Handle, 0, SDL_HAT_CENTERED);
}

// One input on a pad whose every other control is at rest.
struct PadInput {
  const char* What;
  int Button;  // -1 for none
  int Axis;    // -1 for none
  Sint16 Value;
  Uint8 Hat;
};

// The pad's bits in slot `slot` with only `input` held.
int BitsWith(const TestPad& pad, int slot, const PadInput& input) {
  Release(pad);
  if (input.Button >= 0) SDL_JoystickSetVirtualButton(pad.Handle, input.Button, SDL_PRESSED);
  if (input.Axis >= 0) SDL_JoystickSetVirtualAxis(pad.Handle, input.Axis, input.Value);
  SDL_JoystickSetVirtualHat(pad.Handle, 0, input.Hat);
  EXPECT_EQ(PumpMessages(), 0);
  const int bits = ReadPad(slot);
  Release(pad);
  EXPECT_EQ(PumpMessages(), 0);
  return bits;
}

int ButtonBit(int button) { return 1 << (button + 4); }

// Sets or clears an environment variable for one test and puts it back afterwards.
class EnvironmentVariable {
 public:
  explicit EnvironmentVariable(const char* name) : Name(name) {
    if (const char* value = std::getenv(name)) Saved = value;
  }
  ~EnvironmentVariable() {
    if (Saved) setenv(Name, Saved->c_str(), 1);
    else unsetenv(Name);
  }
  void Set(const char* value) {
    if (value) setenv(Name, value, 1);
    else unsetenv(Name);
  }

 private:
  const char* Name;
  std::optional<std::string> Saved;
};
}  // namespace

TEST_F(KitTest, AMappedControllerReadsItsLayoutAsTheGamesBits) {
  const int device = AttachPad("Kelvaro mapped pad");
  const std::string mapping = MappingGuidOf(device) + ",Kelvaro mapped pad," + kLayout;
  ASSERT_EQ(SDL_GameControllerAddMapping(mapping.c_str()), 1) << SDL_GetError();
  TestPad pad = PlugPad(device);
  const struct {
    PadInput Input;
    int Bits;
  } cases[] = {
      {{"south button turns", kSouth, -1, 0, SDL_HAT_CENTERED}, PadUp | ButtonBit(kSouth)},
      {{"east button pushes down", kEast, -1, 0, SDL_HAT_CENTERED}, PadDown | ButtonBit(kEast)},
      {{"west button is only a button", kWest, -1, 0, SDL_HAT_CENTERED}, ButtonBit(kWest)},
      {{"d-pad up", kDpadUp, -1, 0, SDL_HAT_CENTERED}, PadUp | ButtonBit(kDpadUp)},
      {{"d-pad down", kDpadDown, -1, 0, SDL_HAT_CENTERED}, PadDown | ButtonBit(kDpadDown)},
      {{"d-pad left", kDpadLeft, -1, 0, SDL_HAT_CENTERED}, PadLeft | ButtonBit(kDpadLeft)},
      {{"d-pad right", kDpadRight, -1, 0, SDL_HAT_CENTERED}, PadRight | ButtonBit(kDpadRight)},
      {{"stick right", -1, kStickX, 30000, SDL_HAT_CENTERED}, PadRight},
      {{"stick left", -1, kStickX, -30000, SDL_HAT_CENTERED}, PadLeft},
      {{"stick down", -1, kStickY, 30000, SDL_HAT_CENTERED}, PadDown},
      {{"stick up", -1, kStickY, -32768, SDL_HAT_CENTERED}, PadUp},
      {{"stick inside its dead zone", -1, kStickY, 8000, SDL_HAT_CENTERED}, 0},
      {{"raw axis 0 is not this pad's stick", -1, 0, 30000, SDL_HAT_CENTERED}, 0},
      {{"raw axis 1 is not this pad's stick", -1, 1, 30000, SDL_HAT_CENTERED}, 0},
      {{"the hat still moves", -1, -1, 0, SDL_HAT_LEFTDOWN}, PadLeft | PadDown},
      {{"nothing held", -1, -1, 0, SDL_HAT_CENTERED}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(BitsWith(pad, 1, c.Input), c.Bits) << c.Input.What;
  PullPad(pad);
}

TEST_F(KitTest, APadWithoutAMappingReadsItsHatAxesAndButtons) {
  const int device = AttachPad("Kelvaro plain pad");
  ASSERT_FALSE(SDL_IsGameController(device)) << "SDL knows the plain test pad after all";
  TestPad pad = PlugPad(device);
  const struct {
    PadInput Input;
    int Bits;
  } cases[] = {
      {{"hat up", -1, -1, 0, SDL_HAT_UP}, PadUp},
      {{"hat right and down", -1, -1, 0, SDL_HAT_RIGHTDOWN}, PadRight | PadDown},
      {{"axis 0 left", -1, 0, -30000, SDL_HAT_CENTERED}, PadLeft},
      {{"axis 1 down", -1, 1, 30000, SDL_HAT_CENTERED}, PadDown},
      {{"axis 1 inside the dead zone", -1, 1, -8000, SDL_HAT_CENTERED}, 0},
      {{"axis 2 is no direction", -1, 2, 30000, SDL_HAT_CENTERED}, 0},
      {{"button 1 is only a button", 0, -1, 0, SDL_HAT_CENTERED}, ButtonBit(0)},
      {{"button 2 is only a button", 1, -1, 0, SDL_HAT_CENTERED}, ButtonBit(1)},
      {{"last button", kButtons - 1, -1, 0, SDL_HAT_CENTERED}, ButtonBit(kButtons - 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(BitsWith(pad, 1, c.Input), c.Bits) << c.Input.What;
  PullPad(pad);
}

TEST_F(KitTest, MappingsComeFromTheConfigFolderAndTheEnvironment) {
  EnvironmentVariable xdg("XDG_CONFIG_HOME"), home("HOME"), config("SDL_GAMECONTROLLERCONFIG");
  const std::string configHome = PathOf("config");
  const std::string homeConfig = PathOf("home/.config");
  // The test pad's GUID, from a pad attached for a moment, for the lines that name it.
  const int probe = AttachPad("Kelvaro file pad");
  const std::string guid = MappingGuidOf(probe);
  SDL_JoystickDetachVirtual(probe);
  const std::string good = guid + ",Kelvaro file pad," + kLayout;
  const std::string forLinux = good + "platform:Linux,";
  const std::string eastTurns = guid + ",Kelvaro env pad,a:b5,";
  // The pad's bits with its south button (raw button 3) held, mapped by the file or not.
  const int mapped = PadUp | ButtonBit(kSouth), unmapped = ButtonBit(kSouth);
  enum Where { InConfigHome, InHome, InRelativeConfigHome, Nowhere, AsFolder, Huge };
  const struct {
    const char* What;
    Where Place;
    std::string Text;
    const char* Environment;  // SDL_GAMECONTROLLERCONFIG, or null
    int SouthBits;            // the pad's bits with its south button held
    const char* Report;       // what the one line on standard error says, or null for silence
  } cases[] = {
      {"a shared collection's lines", InConfigHome,
       "# Kelvaro\n\n" + guid + ",Other system,a:b0,platform:Windows,\r\n" + forLinux + "\r\n",
       nullptr, mapped, nullptr},
      {"~/.config without XDG_CONFIG_HOME", InHome, forLinux + "\n", nullptr, mapped, nullptr},
      {"a relative XDG_CONFIG_HOME is passed over", InRelativeConfigHome, forLinux + "\n", nullptr,
       mapped, nullptr},
      {"a line naming no platform, after a byte-order mark", InConfigHome, "\xEF\xBB\xBF" + good,
       nullptr, mapped, nullptr},
      {"no file", Nowhere, "", nullptr, unmapped, nullptr},
      {"an empty file", InConfigHome, "", nullptr, unmapped, nullptr},
      {"only another system's line", InConfigHome,
       guid + ",Other system,a:b3,platform:Mac OS X,\n", nullptr, unmapped, nullptr},
      {"a bad line before a good one", InConfigHome, "not a mapping\n" + forLinux + "\n", nullptr,
       mapped, "1 game controller mapping line not understood (line 1: no device GUID"},
      {"a line SDL refuses", InConfigHome, guid + ",No layout\n" + forLinux + "\n", nullptr, mapped,
       "(line 1: Couldn't parse name"},
      {"binary bytes", InConfigHome, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18),
       nullptr, unmapped, "3 game controller mapping lines not understood (line 1: no device GUID"},
      {"a line too long", InConfigHome, guid + ",Long," + std::string(5000, 'x') + "\n", nullptr,
       unmapped, "(line 1: not a line of text)"},
      {"a folder in its place", AsFolder, "", nullptr, unmapped,
       "not a file of game controller mappings"},
      {"a huge file", Huge, "", nullptr, unmapped, "too large for game controller mappings"},
      {"SDL_GAMECONTROLLERCONFIG alone", Nowhere, "", eastTurns.c_str(), unmapped, nullptr},
      {"SDL_GAMECONTROLLERCONFIG before the file", InConfigHome, forLinux, eastTurns.c_str(),
       unmapped, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    KitEnd();
    std::error_code ignored;
    std::filesystem::remove_all(PathOf("config"), ignored);
    std::filesystem::remove_all(PathOf("home"), ignored);
    std::filesystem::remove_all(PathOf("relative"), ignored);
    std::filesystem::create_directories(configHome + "/kelvaro");
    std::filesystem::create_directories(homeConfig + "/kelvaro");
    xdg.Set(c.Place == InHome                 ? nullptr
            : c.Place == InRelativeConfigHome ? "relative"
                                              : configHome.c_str());
    home.Set(PathOf("home").c_str());
    config.Set(c.Environment);
    const bool inHome = c.Place == InHome || c.Place == InRelativeConfigHome;
    const std::string file = (inHome ? homeConfig : configHome) + "/kelvaro/gamecontrollerdb.txt";
    if (c.Place == AsFolder) std::filesystem::create_directories(file);
    if (c.Place == Huge) {
      WriteBytes(file, forLinux);
      std::filesystem::resize_file(file, (8u << 20) + 1);
    }
    if (c.Place != Nowhere && c.Place != AsFolder && c.Place != Huge) WriteBytes(file, c.Text);
    ASSERT_EQ(KitStart(), 0);
    const int device = AttachPad("Kelvaro file pad");
    ::testing::internal::CaptureStderr();
    TestPad pad = PlugPad(device);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(BitsWith(pad, 1, {"south", kSouth, -1, 0, SDL_HAT_CENTERED}), c.SouthBits);
    if (c.Environment) {
      // The variable's layout turns with the east button.
      const PadInput east{"east", kEast, -1, 0, SDL_HAT_CENTERED};
      EXPECT_EQ(BitsWith(pad, 1, east), PadUp | ButtonBit(kEast));
    }
    if (c.Report) {
      EXPECT_EQ(said.find("kelvaro: " + file + ": "), 0u) << said;
      EXPECT_NE(said.find(c.Report), std::string::npos) << said;
      EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    PullPad(pad);
  }
}

TEST_F(KitTest, ControllersAndPlainPadsKeepTheirNumbersThroughHotPlug) {
  const int mappedDevice = AttachPad("Kelvaro mapped pad");
  const std::string mapping = MappingGuidOf(mappedDevice) + ",Kelvaro mapped pad," + kLayout;
  ASSERT_EQ(SDL_GameControllerAddMapping(mapping.c_str()), 1) << SDL_GetError();
  TestPad mapped = PlugPad(mappedDevice);
  TestPad plain = PlugPad(AttachPad("Kelvaro plain pad"));
  const PadInput south{"south", kSouth, -1, 0, SDL_HAT_CENTERED};
  const PadInput hatDown{"hat down", -1, -1, 0, SDL_HAT_DOWN};
  EXPECT_EQ(BitsWith(mapped, 1, south), PadUp | ButtonBit(kSouth));
  EXPECT_EQ(BitsWith(plain, 2, hatDown), PadDown);
  // Pad 1 pulled: pad 2 stays pad 2, and the controller plugged in again is pad 1 once more.
  PullPad(mapped);
  EXPECT_EQ(ReadPad(1), 0);
  EXPECT_EQ(BitsWith(plain, 2, hatDown), PadDown);
  mapped = PlugPad(AttachPad("Kelvaro mapped pad"));
  EXPECT_EQ(BitsWith(mapped, 1, south), PadUp | ButtonBit(kSouth));
  EXPECT_EQ(BitsWith(plain, 2, hatDown), PadDown);
  // A third pad waits while both slots are taken, and takes the one that frees.
  TestPad third = PlugPad(AttachPad("Kelvaro plain pad"));
  EXPECT_EQ(BitsWith(third, 1, hatDown), 0);
  EXPECT_EQ(BitsWith(third, 2, hatDown), 0);
  PullPad(plain);
  EXPECT_EQ(BitsWith(third, 2, hatDown), PadDown);
  EXPECT_EQ(BitsWith(mapped, 1, south), PadUp | ButtonBit(kSouth));
  PullPad(third);
  PullPad(mapped);
  EXPECT_EQ(ReadPad(1), 0);
  EXPECT_EQ(ReadPad(2), 0);
}
