// The player's config folder: where its files live, and how large they may be.
#pragma once

inline constexpr int ConfigPathCapacity = 4096;
// Our files are a few hundred bytes; a longer one is not ours and is not read further.
inline constexpr int ConfigMaxBytes = 16384;

// The folder the player's settings are kept in: $XDG_CONFIG_HOME/kelvaro when XDG_CONFIG_HOME is
// set and absolute, else $HOME/.config/kelvaro. Returns 0, or -1 when neither can be formed (no
// usable variable, or out too small). Callers: the player config's load and saves.
int ConfigFolder(char* out, int capacity);
