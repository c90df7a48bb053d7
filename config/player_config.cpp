// The player's settings files: a bounded, forgiving reader, their writers, the load at start-up
// and the saves.
#include "config/player_config.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "config/config_file.h"
#include "input/key_names.h"
#include "kit/files.h"

PlayerConfigState PlayerConfig;

namespace {
constexpr int MaxSettings = 2 * ActionCount;

// One file's settings: their names, how a value is read and shown.
struct SettingsFormat {
  const char* const* Names;
  int Count;
  int (*ValueOf)(const char* value, int length);  // -1: not a value of these settings
  const char* BadValue;                           // why a value is refused, for the line printed
  const char* (*Shown)(int value);                // a value as the file writes it
};

constexpr const char* ControlNames[MaxSettings] = {
    "player1.right", "player1.left", "player1.down", "player1.turn",
    "player2.right", "player2.left", "player2.down", "player2.turn",
};
constexpr const char* DisplayNames[1] = {"fullscreen"};

// Every binding as one row of eight, in the order of ControlNames.
constexpr KeyBindings DefaultBindings{};
constexpr int DefaultKey(int setting) { return DefaultBindings.Key[setting / ActionCount][setting % ActionCount]; }

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Say(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "kelvaro: %s\n", line);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameWord(const char* word, int length, const char* known) {
  int i = 0;
  for (; i < length; ++i)
    if (known[i] == '\0' || Lower(word[i]) != Lower(known[i])) return false;
  return known[i] == '\0';
}

// The offset of the first c in text[0..length), or -1.
int Find(const char* text, int length, char c) {
  for (int i = 0; i < length; ++i)
    if (text[i] == c) return i;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Trims blanks from both ends of text[0..length).
void Trim(const char*& text, int& length) {
  while (length > 0 && IsBlank(text[0])) ++text, --length;
  while (length > 0 && IsBlank(text[length - 1])) --length;
}

// The offset of the first byte no text file holds (NUL and the other control characters but tab,
// line feed and carriage return), or -1. Bytes from 0x80 on may be UTF-8 in a comment.
int FirstBinaryByte(const char* text, int size) {
  for (int i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return i;
  }
  return -1;
}

// The part of a file the readers read: its whole lines within the first ConfigMaxBytes bytes, so
// that a file grown past them still gives the settings it holds. Returns that part's size; a
// longer text is cut after the last line end there, and *firstLinePast receives the number of the
// first line left unread (0 when nothing is cut).
int ReadablePart(const char* text, int size, int* firstLinePast) {
  *firstLinePast = 0;
  if (size <= ConfigMaxBytes) return size;
  int readable = ConfigMaxBytes;
  while (readable > 0 && text[readable - 1] != '\n') --readable;
  *firstLinePast = 1;
  for (int i = 0; i < readable; ++i)
    if (text[i] == '\n') ++*firstLinePast;
  return readable;
}

// Reads the lines of text into values (which hold the defaults on entry) and returns the number of
// faulty lines; each is printed when report is set, and so is one line naming the settings no line
// gave (their count goes to *missing). A setting given twice keeps its default. The lines from
// firstLinePast on (none when 0) lie past the size limit: together they are one fault and one line.
int ReadSettings(const char* text, int size, int firstLinePast, const SettingsFormat& format,
                 const int* defaults, int* values, const char* shown, bool report, int* missing) {
  int faults = 0;
  int givenOn[MaxSettings] = {};  // the line that first gave each setting, 0 for none
  int lineNumber = 0;
  for (int start = 0; start < size;) {
    int end = start;
    while (end < size && text[end] != '\n') ++end;
    const char* line = text + start;
    int length = end - start;
    start = end + 1;
    ++lineNumber;
    if (length > 0 && line[length - 1] == '\r') --length;
    if (length > ConfigMaxLineLength) {
      ++faults;
      if (report) Say("%s line %d: longer than %d characters, not read", shown, lineNumber, ConfigMaxLineLength);
      continue;
    }
    const int comment = Find(line, length, '#');
    if (comment >= 0) length = comment;
    Trim(line, length);
    if (length == 0) continue;
    const int equalsAt = Find(line, length, '=');
    if (equalsAt < 0) {
      ++faults;
      if (report) Say("%s line %d: \"%.*s\" is not of the form name = value", shown, lineNumber, length, line);
      continue;
    }
    const char* name = line;
    int nameLength = equalsAt;
    const char* value = line + equalsAt + 1;
    int valueLength = length - nameLength - 1;
    Trim(name, nameLength);
    Trim(value, valueLength);
    int setting = 0;
    while (setting < format.Count && !SameWord(name, nameLength, format.Names[setting])) ++setting;
    if (setting == format.Count) {
      ++faults;
      if (report) Say("%s line %d: there is no setting \"%.*s\"", shown, lineNumber, nameLength, name);
      continue;
    }
    const char* settingName = format.Names[setting];
    const char* fallback = format.Shown(defaults[setting]);
    if (givenOn[setting] != 0) {
      ++faults;
      values[setting] = defaults[setting];
      if (report)
        Say("%s line %d: %s is given again (first on line %d); it keeps its default, %s", shown,
            lineNumber, settingName, givenOn[setting], fallback);
      continue;
    }
    givenOn[setting] = lineNumber;
    const int read = format.ValueOf(value, valueLength);
    if (read < 0) {
      ++faults;
      if (report)
        Say("%s line %d: %s = %.*s: %s; it keeps its default, %s", shown, lineNumber, settingName,
            valueLength, value, format.BadValue, fallback);
      continue;
    }
    values[setting] = read;
  }
  if (firstLinePast > 0) {
    ++faults;
    if (report)
      Say("%s lines %d on: past the first %d bytes of the file, not read", shown, firstLinePast,
          ConfigMaxBytes);
  }
  char names[256] = "";
  int missingCount = 0;
  for (int setting = 0; setting < format.Count; ++setting) {
    if (givenOn[setting] != 0) continue;
    const size_t used = std::strlen(names);
    std::snprintf(names + used, sizeof names - used, "%s%s", missingCount > 0 ? ", " : "",
                  format.Names[setting]);
    ++missingCount;
  }
  *missing = missingCount;
  if (report && missingCount == format.Count)
    Say("%s: holds no settings; the defaults are used", shown);
  else if (report && missingCount > 0)
    Say("%s: no line gives %s; %s the default", shown, names, missingCount > 1 ? "they keep" : "it keeps");
  return faults;
}

// Gives every action that shares a key with an earlier one another key: its own default when no
// other action holds it, else the first default key left free (eight distinct defaults among seven
// other keys always leave one). Returns the number of actions moved.
int SeparateSharedKeys(int* keys, const char* shown, bool report) {
  int moved = 0;
  for (int a = 1; a < MaxSettings; ++a) {
    int earlier = 0;
    while (earlier < a && keys[earlier] != keys[a]) ++earlier;
    if (earlier == a) continue;
    auto heldByOther = [&](int key) {
      for (int other = 0; other < MaxSettings; ++other)
        if (other != a && keys[other] == key) return true;
      return false;
    };
    int replacement = DefaultKey(a);
    for (int candidate = 0; heldByOther(replacement) && candidate < MaxSettings; ++candidate)
      replacement = DefaultKey(candidate);
    if (report)
      Say("%s: %s and %s both name %s; %s takes %s", shown, ControlNames[earlier], ControlNames[a],
          KeyNameOf(keys[a]), ControlNames[a], KeyNameOf(replacement));
    keys[a] = replacement;
    ++moved;
  }
  return moved;
}

int KeyValue(const char* value, int length) { return KeyNamed(value, length); }

const char* KeyShown(int key) {
  const char* name = KeyNameOf(key);
  return name ? name : "?";
}

int SwitchValue(const char* value, int length) {
  for (const char* yes : {"yes", "on", "true", "1"})
    if (SameWord(value, length, yes)) return 1;
  for (const char* no : {"no", "off", "false", "0"})
    if (SameWord(value, length, no)) return 0;
  return -1;
}

const char* SwitchShown(int on) { return on ? "yes" : "no"; }

constexpr SettingsFormat ControlsFormat = {ControlNames, MaxSettings, KeyValue,
                                           "no key has that name", KeyShown};
constexpr SettingsFormat DisplayFormat = {DisplayNames, 1, SwitchValue, "it is neither yes nor no",
                                          SwitchShown};

// The check every file gets before its lines are read: its bytes within the size limit are text.
// Returns true when the text may be read, else sets why.
bool TextIsReadable(const char* text, int size, char* why, int whyCapacity) {
  const int binary = FirstBinaryByte(text, size < ConfigMaxBytes ? size : ConfigMaxBytes);
  if (binary >= 0) {
    SetWhy(why, whyCapacity, "it is not a text file (byte %d is 0x%02x)", binary,
           static_cast<unsigned char>(text[binary]));
    return false;
  }
  return true;
}

void TooManyFaults(int faults, char* why, int whyCapacity) {
  SetWhy(why, whyCapacity, "%d lines cannot be used (more than %d)", faults, ConfigMaxFaults);
}

// Appends to out[*used..capacity); false when it does not fit.
bool Append(char* out, int capacity, int* used, const char* format, ...) __attribute__((format(printf, 4, 5)));

bool Append(char* out, int capacity, int* used, const char* format, ...) {
  if (*used >= capacity) return false;
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(out + *used, size_t(capacity - *used), format, args);
  va_end(args);
  if (length < 0 || length >= capacity - *used) return false;
  *used += length;
  return true;
}

// The text every save writes, kept here for the whole run: a save allocates nothing.
char FileText[ConfigMaxBytes + 1];

struct ConfigFileKind {
  const char* Name;
  const char* DefaultsUsed;  // what the player gets when the file cannot be used
  int (*Read)(const char* text, int size, const char* shown, char* why, int whyCapacity);
  int (*Save)();
};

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

void LoadConfigFile(const char* folder, const ConfigFileKind& kind) {
  char path[ConfigPathCapacity];
  const int length = std::snprintf(path, sizeof path, "%s/%s", folder, kind.Name);
  if (length < 0 || length >= int(sizeof path)) return;
  char why[ConfigPathCapacity + 256] = "";
  int size = 0;
  // One byte past the limit tells the reader that the file goes on beyond what it reads.
  const int found = ReadSmallFile(path, FileText, ConfigMaxBytes + 1, &size, why, int(sizeof why));
  if (found == SmallFileMissing) {
    kind.Save();
    return;
  }
  if (found == SmallFileFailed) {
    Say("%s; %s", why, kind.DefaultsUsed);
    return;
  }
  if (kind.Read(FileText, size, path, why, int(sizeof why)) != ConfigUnusable) return;
  char kept[ConfigPathCapacity + 16];
  char notKept[ConfigPathCapacity + 256];
  if (SetFileAside(path, ConfigBadFilesKept, kept, int(sizeof kept), notKept, int(sizeof notKept)) != 0) {
    // The file stays where it is, unread: it is not written over at start-up.
    Say("%s: %s, and it cannot be set aside (%s); %s", path, why, notKept, kind.DefaultsUsed);
    return;
  }
  const char* keptName = std::strrchr(kept, '/');
  Say("%s: %s; kept as %s, %s", path, why, keptName ? keptName + 1 : kept, kind.DefaultsUsed);
  kind.Save();
}

// Writes text[0..size) as the named file of the config folder; the first failure of the run is one
// line on standard error.
int SaveConfigText(const char* name, int size) {
  char folder[ConfigPathCapacity - 32];
  char why[ConfigPathCapacity + 256];
  if (size < 0) {
    SetWhy(why, int(sizeof why), "the settings do not fit in %d bytes", ConfigMaxBytes);
  } else if (ConfigFolder(folder, int(sizeof folder)) != 0) {
    SetWhy(why, int(sizeof why), "neither XDG_CONFIG_HOME nor HOME names a folder");
  } else if (WriteFileAtomically(folder, name, FileText, size, why, int(sizeof why)) == 0) {
    return 0;
  }
  if (!PlayerConfig.SaveFailed)
    Say("cannot save the settings (%s): %s; the game plays on without saving them", name, why);
  PlayerConfig.SaveFailed = 1;
  return -1;
}
}  // namespace

int ReadControlsText(const char* text, int size, const char* shownName, KeyBindings& out, char* why,
                     int whyCapacity) {
  out = DefaultBindings;
  if (!TextIsReadable(text, size, why, whyCapacity)) return ConfigUnusable;
  int firstLinePast = 0;
  size = ReadablePart(text, size, &firstLinePast);
  int defaults[MaxSettings];
  for (int setting = 0; setting < MaxSettings; ++setting) defaults[setting] = DefaultKey(setting);
  // A quiet read first: a file with too many faults is set aside whole, without a line for each.
  int keys[MaxSettings];
  int missing = 0;
  std::memcpy(keys, defaults, sizeof keys);
  int faults = ReadSettings(text, size, firstLinePast, ControlsFormat, defaults, keys, shownName,
                            false, &missing);
  faults += SeparateSharedKeys(keys, shownName, false);
  if (faults > ConfigMaxFaults) {
    TooManyFaults(faults, why, whyCapacity);
    return ConfigUnusable;
  }
  std::memcpy(keys, defaults, sizeof keys);
  ReadSettings(text, size, firstLinePast, ControlsFormat, defaults, keys, shownName, true, &missing);
  SeparateSharedKeys(keys, shownName, true);
  for (int setting = 0; setting < MaxSettings; ++setting)
    out.Key[setting / ActionCount][setting % ActionCount] = keys[setting];
  return faults > 0 || missing > 0 ? ConfigInPart : ConfigWhole;
}

int WriteControlsText(const KeyBindings& bindings, char* out, int capacity) {
  int used = 0;
  bool fits = Append(out, capacity, &used, "%s",
                     "# Kelvaro's keys: the key of each player's four actions in a match.\n"
                     "# The game's Controls screen writes this file; it may be edited by hand while\n"
                     "# the game is closed. Key names: A to Z, 0 to 9, F1 to F10, F12, Up, Down,\n"
                     "# Left, Right, Space, Enter, Tab, Backspace, LeftShift, RightShift, LeftCtrl,\n"
                     "# RightCtrl, LeftAlt, RightAlt, Keypad0 to Keypad9 and more (see the README);\n"
                     "# letter case does not matter. The menus always use the arrows, Z and Escape.\n");
  for (int setting = 0; setting < MaxSettings && fits; ++setting) {
    const char* name = KeyNameOf(bindings.Key[setting / ActionCount][setting % ActionCount]);
    if (!name) return -1;
    fits = Append(out, capacity, &used, "%s = %s\n", ControlNames[setting], name);
  }
  return fits ? used : -1;
}

int ReadDisplayText(const char* text, int size, const char* shownName, int& fullscreen, char* why,
                    int whyCapacity) {
  fullscreen = 0;
  if (!TextIsReadable(text, size, why, whyCapacity)) return ConfigUnusable;
  int firstLinePast = 0;
  size = ReadablePart(text, size, &firstLinePast);
  const int defaults[1] = {0};
  int values[1] = {0};
  int missing = 0;
  const int faults = ReadSettings(text, size, firstLinePast, DisplayFormat, defaults, values,
                                  shownName, false, &missing);
  if (faults > ConfigMaxFaults) {
    TooManyFaults(faults, why, whyCapacity);
    return ConfigUnusable;
  }
  values[0] = defaults[0];
  ReadSettings(text, size, firstLinePast, DisplayFormat, defaults, values, shownName, true, &missing);
  fullscreen = values[0];
  return faults > 0 || missing > 0 ? ConfigInPart : ConfigWhole;
}

int WriteDisplayText(int fullscreen, char* out, int capacity) {
  int used = 0;
  const bool fits =
      Append(out, capacity, &used, "%s",
             "# Kelvaro's window: fullscreen = yes or no. F11 or Alt+Enter switch while the game\n"
             "# runs, and the choice is kept here; --fullscreen and --windowed choose for one run.\n") &&
      Append(out, capacity, &used, "fullscreen = %s\n", SwitchShown(fullscreen));
  return fits ? used : -1;
}

void LoadPlayerConfig() {
  Bindings = DefaultBindings;
  PlayerConfig.Fullscreen = 0;
  char folder[ConfigPathCapacity - 32];
  if (ConfigFolder(folder, int(sizeof folder)) != 0) {
    Say("cannot keep the settings: neither XDG_CONFIG_HOME nor HOME names a folder");
    PlayerConfig.SaveFailed = 1;
    return;
  }
  for (const ConfigFileKind& kind : ConfigFiles) LoadConfigFile(folder, kind);
}

int SaveControls() {
  return SaveConfigText(ControlsFileName, WriteControlsText(Bindings, FileText, int(sizeof FileText)));
}

int SaveDisplay() {
  return SaveConfigText(DisplayFileName,
                        WriteDisplayText(PlayerConfig.Fullscreen, FileText, int(sizeof FileText)));
}
