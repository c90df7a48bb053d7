// Kit: the file chores every part of the game shares: the player's XDG folders, bounded reads of
// small files, writes that a crash or power cut never leaves half done, set-aside files, and the
// one-line reason a file could not be used.
#pragma once

// Writes the reason a file could not be used into why (capacity bytes, cut to fit), as printf
// does; nothing when why is null or capacity is not positive. Callers: every file chore here, the
// config files, the replay file, and whoever else reports on a file in one line.
void SetWhy(char* why, int capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Forms <base>/<subfolder> in out, where base is $<variable> when it is set and absolute (the XDG
// base directory rules pass over a relative or empty one), else $HOME/<homeFallback>. Nothing is
// made. Returns 0, or -1 when neither can be formed (no usable variable, or out too small).
// Callers: the config folder ("XDG_CONFIG_HOME", ".config", "kelvaro"), the replay folder
// ("XDG_DATA_HOME", ".local/share", "kelvaro/replays") and the SDL kit's controller mappings.
int XdgFolder(const char* variable, const char* homeFallback, const char* subfolder, char* out,
              int capacity);

// What ReadSmallFile found.
inline constexpr int SmallFileRead = 0;
inline constexpr int SmallFileMissing = 1;   // no such file, or a file where a folder of its path
                                             // should be: no such file either
inline constexpr int SmallFileTooLarge = 2;  // more than capacity bytes: the first capacity are read
inline constexpr int SmallFileFailed = 3;    // it cannot be opened or read

// Reads the file at path into buffer[0..*size), never more than capacity bytes, and tells a larger
// file by the one byte it then tries to read past them. why (may be null) receives "cannot open
// <path>: <system reason>" when it is missing or cannot be opened, and "cannot read <path>: ..."
// when it cannot be read (a folder opens but does not read). Callers: the config files' load and
// the replay reader, at start-up or between matches.
int ReadSmallFile(const char* path, void* buffer, int capacity, int* size, char* why,
                  int whyCapacity);

// Writes data[0..size) as folder/name so that a crash or a power cut at any moment leaves either
// the old file whole or the new one: makes the folder (and its parents) when it is missing,
// writes folder/name.tmp, syncs it to the disk, renames it over folder/name, then syncs the
// folder so that the rename itself is kept. Returns 0, or -1 with the reason in why (may be null),
// leaving no temporary file behind; a failure to sync the folder after the rename is -1 too, with
// the new file in place. ownerOnly: the file is readable and writable by its owner alone (mode
// 0600, from before its first byte is written), for a file that holds a secret. Callers: the
// config files' saves and the replay file's save.
int WriteFileAtomically(const char* folder, const char* name, const void* data, int size,
                        char* why, int whyCapacity, int ownerOnly = 0);

// Renames path to path.bad so that the player may look at a file the game could not use, without
// losing any file set aside before it: those are kept as path.bad, path.bad.1 ... path.bad.N
// (keptMost names in all, oldest first, gaps closed up); when all are taken, the oldest goes and
// the others move down one name. keptPath (may be null) receives the name the file now has.
// Returns 0, or -1 with the reason in why, the file then left where it was. Caller: the config
// files' load.
int SetFileAside(const char* path, int keptMost, char* keptPath, int keptCapacity, char* why,
                 int whyCapacity);
