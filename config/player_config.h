// The player's own settings kept between runs in the config folder: the keys of each player's
// actions (controls.conf) and the window's fullscreen choice (display.conf). Both are short text
// files of "name = value" lines and '#' comments that a person can read and edit.
#pragma once
#include "config/config_file.h"
#include "input/input.h"

inline constexpr const char* ControlsFileName = "controls.conf";
inline constexpr const char* DisplayFileName = "display.conf";

// Reads controls.conf's text[0..size) into out: "player1.right = D" and so on, eight lines, key
// names as KeyNamed reads them. An unknown setting, a line without '=', a key with no such name, an
// action given twice or a too-long line is one fault; an action that shares another's key takes its
// own default key, or else the first default key left free; actions not given keep their defaults.
// Only the whole lines within the first ConfigMaxBytes bytes are read: the lines past them (size
// may be larger) are together one fault and one line. shownName starts the lines printed. Returns ConfigWhole, ConfigInPart or ConfigUnusable (out
// holds the defaults then). Callers: the load at start-up, and tests.
int ReadControlsText(const char* text, int size, const char* shownName, KeyBindings& out, char* why,
                     int whyCapacity);

// Writes the bindings as controls.conf's text, with a comment header, into out[0..capacity).
// Returns the number of bytes, or -1 when out is too small or a key has no name. Callers: the
// saves, and tests.
int WriteControlsText(const KeyBindings& bindings, char* out, int capacity);

// Reads display.conf's text ("fullscreen = yes" or "no"; on/off, true/false and 1/0 as well) into
// fullscreen (1 or 0), with the faults and results of ReadControlsText; the default is 0.
int ReadDisplayText(const char* text, int size, const char* shownName, int& fullscreen, char* why,
                    int whyCapacity);

// Writes display.conf's text for the choice. Returns the number of bytes, or -1.
int WriteDisplayText(int fullscreen, char* out, int capacity);

// The player config as this run keeps it.
struct PlayerConfigState {
  int Fullscreen = 0;     // the remembered choice, as display.conf holds it
  int CommandLine = -1;   // --fullscreen 1, --windowed 0, neither -1: for this run, never saved
  int Shown = 0;          // the window's mode as last seen, so that a switch is saved once
  int SaveFailed = 0;     // a save has failed and said so: later failures are quiet
};

extern PlayerConfigState PlayerConfig;

// Reads controls.conf into Bindings and display.conf into PlayerConfig.Fullscreen. A missing file
// is written with the defaults (making the folder); a file that cannot be used is set aside as
// <name>.bad (those set aside before it kept as <name>.bad.1 and on, ConfigBadFilesKept in all)
// and the defaults are used and written, with one line on standard error naming the file kept; an
// unwritable folder is one line and the game plays on. Caller: RunKelvaro, once the kit has started
// and before the title.
void LoadPlayerConfig();

// Writes Bindings to controls.conf. Returns 0, or -1 after one line on standard error (the first
// failure of the run only). Caller: the controls screen, after a rebinding.
int SaveControls();

// Writes PlayerConfig.Fullscreen to display.conf, as SaveControls. Callers: the load, and
// KeepWindowChoice when the window's mode has changed.
int SaveDisplay();

// Puts the running kit's window in the chosen mode: the command line's choice when given, else the
// remembered one (the kit opens in a window, so a window needs no call). The command line's choice
// is not saved. Caller: RunKelvaro, after LoadPlayerConfig.
void ApplyWindowChoice();

// Remembers and saves the window's mode when it has changed since the last call: F11 and Alt+Enter
// switch it inside the kit. Caller: RunKelvaro, after each frame that leaves the kit running.
void KeepWindowChoice();
