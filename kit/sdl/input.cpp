// The SDL backend's keyboard (one table from SDL scancodes to the kit's codes) and joypads, with
// the player's own game controller mappings.
#include "kit/input.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/sdl/backend.h"
#include "kit/sdl/paths.h"

namespace {
struct KeyCodePair {
  SDL_Scancode Sdl;
  int Kit;
};

// The classic PC keyboard scan codes (set 1); keys with an 0xE0 prefix sit at 0x80 + code.
constexpr KeyCodePair KeyTable[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},       {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},            {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},            {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},            {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},            {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},            {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},       {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},          {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},            {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},            {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},            {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},            {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},            {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},        {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},            {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},            {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},            {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},            {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},        {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},            {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},            {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},            {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},        {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},        {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},  {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},        {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},           {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},           {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},           {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},           {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},           {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},         {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},         {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},         {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},         {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},         {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},         {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},          {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},          {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},          {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_KP_EQUALS, 0x8D},    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_AUDIONEXT, 0x99},    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},        {SDL_SCANCODE_MUTE, 0xA0},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},   {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_KP_COMMA, 0xB3},     {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},  {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},        {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},           {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},         {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},          {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},     {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},       {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},         {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},        {SDL_SCANCODE_SLEEP, 0xDF},
};

// A stick counts as pushed past about a third of its travel.
constexpr int kStickDeadZone = 11468;
// Button n (from 1) reads as 1 << (n + 3): 28 buttons fill the 32 bits.
constexpr int kMaxPadButtons = 28;

// The player's mappings file, beside the game's other settings.
constexpr const char* kMappingFileName = "gamecontrollerdb.txt";
// The largest mappings file read, far beyond any real collection of mappings.
constexpr long kMaxMappingFileBytes = 8L << 20;
// The longest mapping line taken, far beyond real mapping lines (a few hundred characters).
constexpr int kMaxMappingLine = 2048;

// Whether this start of the kit has read the player's mappings file yet (it does so before the
// first pad is opened, so that every pad is looked up with them).
bool MappingsRead = false;

SdlPad* PadOf(SDL_JoystickID instance) {
  for (int i = 0; i < Kit.PadCount; ++i)
    if (Kit.Pads[i].Instance == instance) return &Kit.Pads[i];
  return nullptr;
}

bool InSlot(SDL_JoystickID instance) {
  return Kit.PadSlots[0] == instance || Kit.PadSlots[1] == instance;
}

// An empty slot takes the earliest connected pad that has none; a pad in a slot never moves.
void FillPadSlots() {
  for (SDL_JoystickID& slot : Kit.PadSlots) {
    if (slot >= 0) continue;
    const SdlPad* earliest = nullptr;
    for (int i = 0; i < Kit.PadCount; ++i) {
      const SdlPad& pad = Kit.Pads[i];
      if (InSlot(pad.Instance)) continue;
      if (!earliest || pad.ConnectOrder < earliest->ConnectOrder) earliest = &pad;
    }
    if (earliest) slot = earliest->Instance;
  }
}

// Whether a mapping line is meant for this system. The shared collections name a platform on
// each line; a line that names none (as SDL_GAMECONTROLLERCONFIG takes them) is meant for any.
bool MappingForThisPlatform(const char* line) {
  const char* field = std::strstr(line, "platform:");
  if (!field) return true;
  field += std::strlen("platform:");
  const char* end = std::strchr(field, ',');
  const size_t length = end ? size_t(end - field) : std::strlen(field);
  const char* platform = SDL_GetPlatform();
  return length == std::strlen(platform) && SDL_strncasecmp(field, platform, length) == 0;
}

// SDL takes almost any line with two commas; a line that does not start with a device GUID (32
// hex digits) is refused here, so that a damaged file is named rather than half-read in silence.
bool StartsWithGuid(const char* line) {
  for (int i = 0; i < 32; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
  return line[32] == ',';
}

// Takes one line of the mappings file (its newline gone; unreadable when it held a NUL byte or ran
// past the line buffer). Comments (#), blank lines and lines for other systems are passed over.
// Returns why the line was refused, or null.
const char* TakeMappingLine(char* line, bool firstLine, bool unreadable) {
  if (unreadable) return "not a line of text";
  // A byte-order mark before the first line is an editor's, not part of the GUID.
  if (firstLine && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0) line += 3;
  while (*line == ' ' || *line == '\t') ++line;
  char* end = line + std::strlen(line);
  while (end > line && (end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
  if (*line == 0 || *line == '#' || !MappingForThisPlatform(line)) return nullptr;
  if (!StartsWithGuid(line)) return "no device GUID at its start";
  if (SDL_GameControllerAddMapping(line) < 0) return SDL_GetError();
  return nullptr;
}

// Hands every mapping line of the player's file meant for this system to SDL, which keeps them
// until it quits. A missing file is no news; a file that cannot be read, is too large, or holds
// lines that are refused is named in one line on standard error, and its good lines are used all
// the same. Mappings given in SDL_GAMECONTROLLERCONFIG (which SDL reads itself) stay in force
// over the file's.
void ReadMappingFile() {
  const std::string path = ConfigFilePath(kMappingFileName);
  if (path.empty()) return;
  char problem[256];
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    std::snprintf(problem, sizeof problem, "cannot read game controller mappings: %s",
                  std::strerror(errno));
    ReportFileProblem(path.c_str(), problem);
    return;
  }
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    ReportFileProblem(path.c_str(), "not a file of game controller mappings; no mapping read");
    std::fclose(file);
    return;
  }
  if (info.st_size > kMaxMappingFileBytes) {
    std::snprintf(problem, sizeof problem,
                  "too large for game controller mappings (over %ld bytes); no mapping read",
                  kMaxMappingFileBytes);
    ReportFileProblem(path.c_str(), problem);
    std::fclose(file);
    return;
  }
  char line[kMaxMappingLine + 1];
  int length = 0, lineNumber = 1, refused = 0, firstRefused = 0;
  bool unreadable = false;
  char reason[160] = "";
  for (int c = std::getc(file);; c = std::getc(file)) {
    if (c != '\n' && c != EOF) {
      if (c == 0 || length == kMaxMappingLine) unreadable = true;
      else line[length++] = char(c);
      continue;
    }
    line[length] = 0;
    const char* refusal = TakeMappingLine(line, lineNumber == 1, unreadable);
    if (refusal && refused++ == 0) {
      firstRefused = lineNumber;
      std::snprintf(reason, sizeof reason, "%s", refusal);
      // SDL's reason may quote the line: keep the terminal free of its control bytes.
      for (char* r = reason; *r; ++r)
        if (!std::isprint(static_cast<unsigned char>(*r))) *r = '?';
    }
    if (c == EOF) break;
    length = 0;
    unreadable = false;
    ++lineNumber;
  }
  if (std::ferror(file)) {
    std::snprintf(problem, sizeof problem, "cannot read game controller mappings to the end: %s",
                  std::strerror(errno));
    ReportFileProblem(path.c_str(), problem);
  } else if (refused > 0) {
    std::snprintf(problem, sizeof problem,
                  "%d game controller mapping line%s not understood (line %d: %s); "
                  "the others are used",
                  refused, refused == 1 ? "" : "s", firstRefused, reason);
    ReportFileProblem(path.c_str(), problem);
  }
  std::fclose(file);
}

int StickBits(int x, int y) {
  int bits = 0;
  if (y > kStickDeadZone) bits |= PadDown;
  if (x < -kStickDeadZone) bits |= PadLeft;
  if (x > kStickDeadZone) bits |= PadRight;
  if (y < -kStickDeadZone) bits |= PadUp;
  return bits;
}

int PadBits(const SdlPad& pad) {
  SDL_Joystick* joystick = pad.Joystick;
  int bits = 0;
  if (SDL_JoystickNumHats(joystick) > 0) {
    Uint8 hat = SDL_JoystickGetHat(joystick, 0);
    if (hat & SDL_HAT_DOWN) bits |= PadDown;
    if (hat & SDL_HAT_LEFT) bits |= PadLeft;
    if (hat & SDL_HAT_RIGHT) bits |= PadRight;
    if (hat & SDL_HAT_UP) bits |= PadUp;
  }
  if (pad.Controller) {
    SDL_GameController* c = pad.Controller;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) bits |= PadDown;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) bits |= PadLeft;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) bits |= PadRight;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP)) bits |= PadUp;
    bits |= StickBits(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX),
                      SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    // The game turns with up, and its only drop is the push down one row: the south face button
    // turns and the east one pushes down.
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_A)) bits |= PadUp;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_B)) bits |= PadDown;
  } else if (SDL_JoystickNumAxes(joystick) >= 2) {
    bits |= StickBits(SDL_JoystickGetAxis(joystick, 0), SDL_JoystickGetAxis(joystick, 1));
  }
  int buttons = SDL_JoystickNumButtons(joystick);
  if (buttons > kMaxPadButtons) buttons = kMaxPadButtons;
  for (int i = 0; i < buttons; ++i)
    if (SDL_JoystickGetButton(joystick, i)) bits |= int(1u << (i + 4));
  return bits;
}
}  // namespace

int KitScanCodeOf(SDL_Scancode scancode) {
  for (const KeyCodePair& pair : KeyTable)
    if (pair.Sdl == scancode) return pair.Kit;
  return 0;
}

void ConnectPad(int deviceIndex) {
  SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (instance < 0 || PadOf(instance) || Kit.PadCount >= KitMaxPads) return;
  if (!MappingsRead) {
    MappingsRead = true;
    ReadMappingFile();
  }
  SdlPad pad;
  if (SDL_IsGameController(deviceIndex)) {
    pad.Controller = SDL_GameControllerOpen(deviceIndex);
    if (pad.Controller) pad.Joystick = SDL_GameControllerGetJoystick(pad.Controller);
  }
  if (!pad.Joystick) pad.Joystick = SDL_JoystickOpen(deviceIndex);
  if (!pad.Joystick) return;
  pad.Instance = SDL_JoystickInstanceID(pad.Joystick);
  pad.ConnectOrder = Kit.NextConnectOrder++;
  Kit.Pads[Kit.PadCount++] = pad;
  FillPadSlots();
}

void DisconnectPad(SDL_JoystickID instance) {
  for (int i = 0; i < Kit.PadCount; ++i) {
    SdlPad& pad = Kit.Pads[i];
    if (pad.Instance != instance) continue;
    if (pad.Controller) SDL_GameControllerClose(pad.Controller);
    else SDL_JoystickClose(pad.Joystick);
    Kit.Pads[i] = Kit.Pads[--Kit.PadCount];
    Kit.Pads[Kit.PadCount] = SdlPad{};
    break;
  }
  for (SDL_JoystickID& slot : Kit.PadSlots)
    if (slot == instance) slot = -1;
  FillPadSlots();
}

void ReleaseInput() {
  while (Kit.PadCount > 0) DisconnectPad(Kit.Pads[0].Instance);
  // SDL forgets every added mapping when it quits; the next start reads the file again.
  MappingsRead = false;
  std::memset(Kit.KeysHeld, 0, sizeof Kit.KeysHeld);
  std::memset(Kit.KeysPressed, 0, sizeof Kit.KeysPressed);
}

int ReadAllKeys(unsigned char keys[256]) {
  if (!Kit.Running || !keys) return -1;
  for (int k = 0; k < 256; ++k) keys[k] = (Kit.KeysHeld[k] | Kit.KeysPressed[k]) ? 1 : 0;
  return 0;
}

int IsKeyDown(int key) {
  if (!Kit.Running || key < 0 || key > 255) return 0;
  return (Kit.KeysHeld[key] | Kit.KeysPressed[key]) ? 1 : 0;
}

int ReadPad(int pad) {
  if (!Kit.Running || pad < 1 || pad > 2) return 0;
  const SdlPad* connected = PadOf(Kit.PadSlots[pad - 1]);
  return connected ? PadBits(*connected) : 0;
}
