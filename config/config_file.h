// The player's config folder and its files: bounded reads, and writes through a renamed temporary
// file so that a file is either the old one or the new one, never half of either.
#pragma once

inline constexpr int ConfigPathCapacity = 4096;
// Our files are a few hundred bytes; a longer one is not ours and is not read further.
inline constexpr int ConfigMaxBytes = 16384;

// The folder the player's settings are kept in: $XDG_CONFIG_HOME/kelvaro when XDG_CONFIG_HOME is
// set and absolute, else $HOME/.config/kelvaro. Returns 0, or -1 when neither can be formed (no
// usable variable, or out too small). Callers: the player config's load and saves.
int ConfigFolder(char* out, int capacity);

// Writes the reason a file could not be used into why (capacity bytes, cut to fit), as printf does;
// nothing when why is null. Callers: the config files' readers and writers.
void SetWhy(char* why, int capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));

// What ReadConfigFile found.
inline constexpr int ConfigFileRead = 0;
inline constexpr int ConfigFileMissing = 1;
inline constexpr int ConfigFileTooLarge = 2;  // more than ConfigMaxBytes: nothing of it is used
inline constexpr int ConfigFileFailed = 3;    // it cannot be opened or read: why says so

// Reads the file at path into text[0..*size), reading at most ConfigMaxBytes + 1 bytes (the one
// byte more tells a too-large file); text must hold ConfigMaxBytes + 1 bytes. why (may be null)
// receives the system's reason on ConfigFileFailed. Caller: the player config's load.
int ReadConfigFile(const char* path, char* text, int* size, char* why, int whyCapacity);

// Writes text[0..size) as folder/name: makes the folder (and its parents) when missing, writes
// folder/name.tmp, flushes and closes it, then renames it over folder/name, so the old file stays
// whole until the new one is complete. Returns 0, or -1 with the reason in why (may be null),
// leaving no temporary file behind. Callers: the player config's saves.
int WriteConfigFile(const char* folder, const char* name, const char* text, int size, char* why,
                    int whyCapacity);

// Renames path to path.bad (replacing an older one), keeping a file the game cannot use for the
// player to look at. Returns 0, or -1 with the reason in why. Caller: the player config's load.
int SetAsideConfigFile(const char* path, char* why, int whyCapacity);
