// The player's settings files: a bounded, forgiving reader, their writers, the load at start-up
// and the saves.
#include "config/player_config.h"

#include <initializer_list>

#include "config/config_file.h"
#include "input/key_names.h"
#include "kit/files.h"

// Converts the two settings files between text and the values the game runs on, with the parsing,
// fault handling and file work left to the shared config-file code. A SettingsFormat tells that
// code how to name, read and show the settings of one file, and the ConfigFiles table pairs each
// file with its reader and writer. At start-up the load puts defaults in Bindings and
// PlayerConfig, then hands each table row to LoadConfigFile. Saves go the other way, building the
// text in the shared ConfigFileText buffer before SaveConfigText is called.
// PlayerConfig.SaveFailed is shared by the load and both saves.
PlayerConfigState PlayerConfig;

namespace {
constexpr int MaxSettings = 2 * ActionCount;

constexpr const char* ControlNames[MaxSettings] = {
    "player1.right", "player1.left", "player1.down", "player1.turn",
    "player2.right", "player2.left", "player2.down", "player2.turn",
};
constexpr const char* DisplayNames[1] = {"fullscreen"};

// Every binding as one row of eight, in the order of ControlNames.
constexpr KeyBindings DefaultBindings{};
// Splits a flat setting number into player and action: with four actions each, setting 5 is
// Key[1][1], player2.left. ControlNames must keep this order, since reading and writing use the
// same split.
constexpr int DefaultKey(int setting) { return DefaultBindings.Key[setting / ActionCount][setting % ActionCount]; }

// Gives every action that shares a key with an earlier one another key: its own default when no
// other action holds it, else the first default key left free (eight distinct defaults among seven
// other keys always leave one). Returns the number of actions moved.
int SeparateSharedKeys(int* keys, const char* shown, bool report) {
  int moved = 0;
  // One forward pass is enough, because a replacement is checked against later actions as well as
  // earlier ones and so cannot start a new clash.
  for (int a = 1; a < MaxSettings; ++a) {
    int earlier = 0;
    while (earlier < a && keys[earlier] != keys[a]) ++earlier;
    if (earlier == a) continue;
    // Leaves out action a itself but still counts the clashing key as held, since the earlier
    // action has it.
    auto heldByOther = [&](int key) {
      for (int other = 0; other < MaxSettings; ++other)
        if (other != a && keys[other] == key) return true;
      return false;
    };
    int replacement = DefaultKey(a);
    // If a's own default is taken, the defaults are tried from setting 0 on. The last one is taken
    // without another check: when seven other actions hold the first seven defaults, the eighth
    // must be free.
    for (int candidate = 0; heldByOther(replacement) && candidate < MaxSettings; ++candidate)
      replacement = DefaultKey(candidate);
    // Reported before the assignment below, while keys[a] still holds the shared key that the
    // message names.
    if (report)
      ConfigSay("%s: %s and %s both name %s; %s takes %s", shown, ControlNames[earlier], ControlNames[a],
          KeyNameOf(keys[a]), ControlNames[a], KeyNameOf(replacement));
    keys[a] = replacement;
    ++moved;
  }
  return moved;
}

// Puts the arguments in the order ReadConfigText's callback expects.
int SeparateSharedKeysOf(int* keys, bool report, const char* shown) {
  return SeparateSharedKeys(keys, shown, report);
}

int KeyValue(int, const char* value, int length) { return KeyNamed(value, length); }

const char* NoKeyHasThatName(int) { return "no key has that name"; }
const char* NeitherYesNorNo(int) { return "it is neither yes nor no"; }

// Substitutes "?" for a key without a name, so the result is never null.
const char* KeyShown(int, int key) {
  const char* name = KeyNameOf(key);
  return name ? name : "?";
}

// Returns 1 or 0 for a recognised word and -1 for anything else, so -1 can never be a real value.
int SwitchValue(int, const char* value, int length) {
  for (const char* yes : {"yes", "on", "true", "1"})
    if (ConfigSameWord(value, length, yes)) return 1;
  for (const char* no : {"no", "off", "false", "0"})
    if (ConfigSameWord(value, length, no)) return 0;
  return -1;
}

const char* SwitchShown(int on) { return on ? "yes" : "no"; }
const char* SwitchSettingShown(int, int on) { return SwitchShown(on); }

constexpr SettingsFormat ControlsFormat = {ControlNames, MaxSettings, KeyValue, NoKeyHasThatName,
                                           KeyShown, nullptr, false};
constexpr SettingsFormat DisplayFormat = {DisplayNames, 1, SwitchValue, NeitherYesNorNo,
                                          SwitchSettingShown, nullptr, false};
static_assert(MaxSettings <= ConfigSettingsMost);

// The table's readers have no parameter for a destination, so this one and the next bind the
// global that each file fills.
int ReadControlsIntoBindings(const char* text, int size, const char* shown, char* why, int whyCapacity) {
  return ReadControlsText(text, size, shown, Bindings, why, whyCapacity);
}

int ReadDisplayIntoConfig(const char* text, int size, const char* shown, char* why, int whyCapacity) {
  return ReadDisplayText(text, size, shown, PlayerConfig.Fullscreen, why, whyCapacity);
}

constexpr ConfigFileKind ConfigFiles[] = {
    {ControlsFileName, "the default keys are used", ReadControlsIntoBindings, SaveControls},
    {DisplayFileName, "the game opens in a window", ReadDisplayIntoConfig, SaveDisplay},
};

}  // namespace

int ReadControlsText(const char* text, int size, const char* shownName, KeyBindings& out, char* why,
                     int whyCapacity) {
  int defaults[MaxSettings];
  for (int setting = 0; setting < MaxSettings; ++setting) defaults[setting] = DefaultKey(setting);
  // Left uninitialised, so ReadConfigText has to fill every entry whatever result it returns: all
  // of them are copied to out below.
  int keys[MaxSettings];
  const int result = ReadConfigText(text, size, ControlsFormat, defaults, keys, shownName,
                                    SeparateSharedKeysOf, why, whyCapacity);
  for (int setting = 0; setting < MaxSettings; ++setting)
    out.Key[setting / ActionCount][setting % ActionCount] = keys[setting];
  return result;
}

int WriteControlsText(const KeyBindings& bindings, char* out, int capacity) {
  int used = 0;
  bool fits = ConfigAppend(out, capacity, &used, "%s",
                     "# Kelvaro's keys: the key of each player's four actions in a match.\n"
                     "# The game's Controls screen writes this file; it may be edited by hand while\n"
                     "# the game is closed. Key names: A to Z, 0 to 9, F1 to F10, F12, Up, Down,\n"
                     "# Left, Right, Space, Enter, Tab, Backspace, LeftShift, RightShift, LeftCtrl,\n"
                     "# RightCtrl, LeftAlt, RightAlt, Keypad0 to Keypad9 and more (see the README);\n"
                     "# letter case does not matter. The menus always use the arrows, Z and Escape.\n");
  for (int setting = 0; setting < MaxSettings && fits; ++setting) {
    const char* name = KeyNameOf(bindings.Key[setting / ActionCount][setting % ActionCount]);
    // A key without a name has no text to stand for it, so the whole write fails rather than
    // leaving out a line.
    if (!name) return -1;
    fits = ConfigAppend(out, capacity, &used, "%s = %s\n", ControlNames[setting], name);
  }
  return fits ? used : -1;
}

int ReadDisplayText(const char* text, int size, const char* shownName, int& fullscreen, char* why,
                    int whyCapacity) {
  const int defaults[1] = {0};
  int values[1] = {0};
  // No separating callback is passed, as a single setting has nothing to clash with.
  const int result = ReadConfigText(text, size, DisplayFormat, defaults, values, shownName, nullptr,
                                    why, whyCapacity);
  fullscreen = values[0];
  return result;
}

int WriteDisplayText(int fullscreen, char* out, int capacity) {
  int used = 0;
  // The && skips the setting's line once the header has failed to fit.
  const bool fits =
      ConfigAppend(out, capacity, &used, "%s",
             "# Kelvaro's window: fullscreen = yes or no. F11 or Alt+Enter switch while the game\n"
             "# runs, and the choice is kept here; --fullscreen and --windowed choose for one run.\n") &&
      ConfigAppend(out, capacity, &used, "fullscreen = %s\n", SwitchShown(fullscreen));
  return fits ? used : -1;
}

void LoadPlayerConfig() {
  // Defaults go in before anything can fail, so the early return below still leaves playable keys
  // and a windowed game.
  Bindings = DefaultBindings;
  PlayerConfig.Fullscreen = 0;
  char folder[ConfigPathCapacity - 32];
  if (ConfigFolder(folder, int(sizeof folder)) != 0) {
    ConfigSay("cannot keep the settings: neither XDG_CONFIG_HOME nor HOME names a folder");
    // The message above counts as the one report, so later saves that fail stay quiet.
    PlayerConfig.SaveFailed = 1;
    return;
  }
  for (const ConfigFileKind& kind : ConfigFiles) LoadConfigFile(folder, kind);
}

int SaveControls() {
  // The text is built while the arguments are evaluated, and only its length is passed on. A
  // length of -1 from the writer goes to SaveConfigText too, which has to treat it as a failure.
  return SaveConfigText(ControlsFileName,
                        WriteControlsText(Bindings, ConfigFileText, int(sizeof ConfigFileText)), 0,
                        &PlayerConfig.SaveFailed);
}

int SaveDisplay() {
  return SaveConfigText(DisplayFileName,
                        WriteDisplayText(PlayerConfig.Fullscreen, ConfigFileText,
                                         int(sizeof ConfigFileText)),
                        0, &PlayerConfig.SaveFailed);
}
