// Short names of the keys a player may bind, for the controls screen and the config file.
#pragma once

// The name of a key a player may bind ("D", "Right", "Keypad4", "Space"), or null for a key that
// has none: Escape (it ends the game), F11 (the kit's fullscreen switch), keys the desktop keeps
// (Super, Print Screen, the media keys) and codes no keyboard gives. Callers: the controls screen,
// the config file's writer.
const char* KeyNameOf(int key);

// The key whose name is name[0..length), in any letter case; -1 when no bindable key has that
// name. Callers: the config file's reader.
int KeyNamed(const char* name, int length);
