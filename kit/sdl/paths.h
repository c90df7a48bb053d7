// Turns the game's relative data paths into file names the system opens, reports load problems,
// and names files in the player's config folder.
#pragma once
#include <string>

// The file to open for a game path: backslashes become slashes; the path is taken relative to the
// current directory, and when no file is there, relative to the executable's own folder, then to
// the installed data folder beside it (../share/kelvaro/ from the executable). Returns
// the first candidate when neither exists (so the caller's error names it). Callers: the image and
// sound loaders.
std::string ResolveDataPath(const char* path);

// The game's path with its backslashes turned into slashes, nothing else changed. Callers:
// ResolveDataPath, and the image loader, which keys the sizes the game needs by it.
std::string WithSlashes(const char* path);

// Prints one line "kelvaro: cannot load <file>: <reason>" on standard error. The file named is the
// one the loaders opened for the game path (ResolveDataPath), with slashes; when no place held it,
// the line names every place it was looked for. A file is reported once, however often it is
// loaded (the game loads some pictures whole and again as cells). Callers: the image and sound
// loaders, with the path the game gave them or a file name already resolved.
void ReportLoadFailure(const char* path, const char* reason);

// Prints one line "kelvaro: <file>: <problem>" about a file that did load, under the same naming
// and once-per-file rule as ReportLoadFailure. Caller: the image loaders (a picture too small).
void ReportFileProblem(const char* path, const char* problem);

// The file name in the player's config folder (XdgFolder's): $XDG_CONFIG_HOME/kelvaro/<name>, or
// $HOME/.config/kelvaro/<name> when XDG_CONFIG_HOME is unset, empty or not an absolute path. ""
// when neither names a folder. Nothing is created. Caller: the pad code (the controller mappings
// file).
std::string ConfigFilePath(const char* name);

// Forgets which files were reported, so that a new start of the kit reports afresh. Called when
// the kit ends.
void ForgetReportedFiles();
