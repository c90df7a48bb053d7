// The player's config folder: where its files live, and how many unusable ones are kept aside.
#pragma once

inline constexpr int ConfigPathCapacity = 4096;
// Our files are a few hundred bytes; past this, a file is read no further.
inline constexpr int ConfigMaxBytes = 16384;
// A file that cannot be used is kept as <name>.bad, and the ones kept before it as .bad.1 and on:
// this many in all, the oldest going first.
inline constexpr int ConfigBadFilesKept = 5;

// The folder the player's settings are kept in: $XDG_CONFIG_HOME/kelvaro when XDG_CONFIG_HOME is
// set and absolute, else $HOME/.config/kelvaro. Returns 0, or -1 when neither can be formed (no
// usable variable, or out too small). Callers: the player config's load and saves.
int ConfigFolder(char* out, int capacity);
