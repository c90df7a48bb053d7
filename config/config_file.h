// The player's config files in general: their folder, the lines of "name = value" and how a bad
// line, a bad file and a write are dealt with, for every file there to follow alike.
#pragma once

inline constexpr int ConfigPathCapacity = 4096;
// Our files are a few hundred bytes; past this, a file is read no further.
inline constexpr int ConfigMaxBytes = 16384;
// A file that cannot be used is kept as <name>.bad, and the ones kept before it as .bad.1 and on:
// this many in all, the oldest going first.
inline constexpr int ConfigBadFilesKept = 5;

// How the text of a config file was read.
inline constexpr int ConfigWhole = 0;     // every setting given once and usable
inline constexpr int ConfigInPart = 1;    // some lines could not be used: defaults for what was
                                          // bad, the rest kept, one line each on standard error
inline constexpr int ConfigUnusable = 2;  // not text, or more than ConfigMaxFaults bad lines: all
                                          // defaults, nothing printed, why says why
inline constexpr int ConfigMaxFaults = 8;
inline constexpr int ConfigMaxLineLength = 200;
inline constexpr int ConfigSettingsMost = 16;

// The folder the player's settings are kept in: $XDG_CONFIG_HOME/kelvaro when XDG_CONFIG_HOME is
// set and absolute, else $HOME/.config/kelvaro. Returns 0, or -1 when neither can be formed (no
// usable variable, or out too small). Callers: the config files' loads and saves.
int ConfigFolder(char* out, int capacity);

// One line "kelvaro: ..." on standard error. Callers: the config files.
void ConfigSay(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when word[0..length) is known, letter case aside.
bool ConfigSameWord(const char* word, int length, const char* known);

// One file's settings: their names, how a value is read and shown.
struct SettingsFormat {
  const char* const* Names;
  int Count;  // at most ConfigSettingsMost
  int (*ValueOf)(int setting, const char* value, int length);  // -1: not a value of the setting
  const char* (*BadValue)(int setting);   // why a value is refused, for the line printed
  const char* (*Shown)(int setting, int value);  // a value as the file writes it
  // Null, or true for a setting whose value is never printed: its bad lines are named by the
  // setting alone, and so are the lines of such a file that hold no '=' (they may be a secret).
  bool (*Secret)(int setting);
  bool MissingIsFine;  // settings left out take their defaults without a line
};

// Reads a file's text[0..size) into values[0..format.Count) (given the defaults), reporting each
// bad line on standard error with shownName: a quiet count first, so that a file with more than
// ConfigMaxFaults bad lines (or extraFaults(values) more, for checks across settings; may be null)
// is refused whole with why filled and values the defaults. Only the whole lines within the first
// ConfigMaxBytes bytes are read; the lines past them are one fault and one line. Returns
// ConfigWhole, ConfigInPart or ConfigUnusable. Callers: each config file's reader.
int ReadConfigText(const char* text, int size, const SettingsFormat& format, const int* defaults,
                   int* values, const char* shownName, int (*extraFaults)(int* values, bool report,
                                                                            const char* shownName),
                   char* why, int whyCapacity);

// Appends printf-style text to out[*used..capacity); false when it does not fit. Callers: the
// config files' writers.
bool ConfigAppend(char* out, int capacity, int* used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The text every save writes, kept for the whole run: a save allocates nothing.
extern char ConfigFileText[ConfigMaxBytes + 1];

// One config file: its name, what the player gets when it cannot be used, its reader into the
// settings in force and its save.
struct ConfigFileKind {
  const char* Name;
  const char* DefaultsUsed;
  int (*Read)(const char* text, int size, const char* shown, char* why, int whyCapacity);
  int (*Save)();
};

// Loads one file of folder: a missing file is written with the defaults (kind.Save); a file that
// cannot be used is set aside as <name>.bad (ConfigBadFilesKept in all) with one line naming the
// file kept, and the defaults are used and written. Callers: the player config's and the online
// config's loads at start-up.
void LoadConfigFile(const char* folder, const ConfigFileKind& kind);

// Writes ConfigFileText[0..size) (size -1: it did not fit) as the config folder's file name,
// atomically, readable by its owner alone when ownerOnly. The first failure of the run (tracked in
// *failedBefore) is one line on standard error. Returns 0 or -1. Callers: the config files' saves.
int SaveConfigText(const char* name, int size, int ownerOnly, int* failedBefore);
