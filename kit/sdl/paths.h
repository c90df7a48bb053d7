// Turns the game's relative data paths into file names the system opens, and reports load failures.
#pragma once
#include <string>

// The file to open for a game path: backslashes become slashes; the path is taken relative to the
// current directory, and when no file is there, relative to the executable's own folder, then to
// the installed data folder beside it (../share/kelvaro/ from the executable). Returns
// the first candidate when neither exists (so the caller's error names it). Callers: the image and
// sound loaders.
std::string ResolveDataPath(const char* path);

// Prints one line "kelvaro: cannot load <path>: <reason>" on standard error.
void ReportLoadFailure(const char* path, const char* reason);
