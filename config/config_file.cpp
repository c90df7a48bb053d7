// The config folder's place, bounded reads, and writes through a renamed temporary file.
#include "config/config_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

void SetWhy(char* why, int capacity, const char* format, ...) {
  if (!why || capacity <= 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(why, size_t(capacity), format, args);
  va_end(args);
}

namespace {
// Opens folder/name.tmp for writing; a missing folder is made (with its parents) and the open tried
// once more, so a save that finds its folder allocates nothing for it.
std::FILE* OpenTemporary(const char* folder, const char* temporary, char* why, int whyCapacity) {
  std::FILE* file = std::fopen(temporary, "wb");
  if (file || errno != ENOENT) {
    if (!file) SetWhy(why, whyCapacity, "cannot create %s: %s", temporary, std::strerror(errno));
    return file;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    SetWhy(why, whyCapacity, "cannot make the folder %s: %s", folder, error.message().c_str());
    return nullptr;
  }
  file = std::fopen(temporary, "wb");
  if (!file) SetWhy(why, whyCapacity, "cannot create %s: %s", temporary, std::strerror(errno));
  return file;
}
}  // namespace

int ConfigFolder(char* out, int capacity) {
  if (!out || capacity <= 0) return -1;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  int length;
  // The base directory rules ignore a relative XDG_CONFIG_HOME.
  if (configHome && configHome[0] == '/') {
    length = std::snprintf(out, size_t(capacity), "%s/kelvaro", configHome);
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return -1;
    length = std::snprintf(out, size_t(capacity), "%s/.config/kelvaro", home);
  }
  return length >= 0 && length < capacity ? 0 : -1;
}

int ReadConfigFile(const char* path, char* text, int* size, char* why, int whyCapacity) {
  *size = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    // A file standing where the folder should be hides no config file either; the save says why.
    if (errno == ENOENT || errno == ENOTDIR) return ConfigFileMissing;
    SetWhy(why, whyCapacity, "cannot open it: %s", std::strerror(errno));
    return ConfigFileFailed;
  }
  const size_t read = std::fread(text, 1, size_t(ConfigMaxBytes) + 1, file);
  const bool failed = std::ferror(file) != 0;
  const int readError = errno;
  std::fclose(file);
  if (failed) {
    // A folder by the file's name opens but does not read.
    SetWhy(why, whyCapacity, "cannot read it: %s", std::strerror(readError));
    return ConfigFileFailed;
  }
  if (read > size_t(ConfigMaxBytes)) return ConfigFileTooLarge;
  *size = int(read);
  return ConfigFileRead;
}

int WriteConfigFile(const char* folder, const char* name, const char* text, int size, char* why,
                    int whyCapacity) {
  char path[ConfigPathCapacity];
  char temporary[ConfigPathCapacity + 4];
  const int length = std::snprintf(path, sizeof path, "%s/%s", folder, name);
  if (length < 0 || length >= int(sizeof path)) {
    SetWhy(why, whyCapacity, "the path %s/%s is too long", folder, name);
    return -1;
  }
  std::snprintf(temporary, sizeof temporary, "%s.tmp", path);

  std::FILE* file = OpenTemporary(folder, temporary, why, whyCapacity);
  if (!file) return -1;
  bool written = std::fwrite(text, 1, size_t(size), file) == size_t(size);
  written = written && std::fflush(file) == 0;
  int writeError = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (!written) {
    std::remove(temporary);
    SetWhy(why, whyCapacity, "cannot write %s: %s", temporary, std::strerror(writeError));
    return -1;
  }
  if (std::rename(temporary, path) != 0) {
    const int renameError = errno;
    std::remove(temporary);
    SetWhy(why, whyCapacity, "cannot rename %s to %s: %s", temporary, name, std::strerror(renameError));
    return -1;
  }
  return 0;
}

int SetAsideConfigFile(const char* path, char* why, int whyCapacity) {
  char kept[ConfigPathCapacity + 4];
  const int length = std::snprintf(kept, sizeof kept, "%s.bad", path);
  if (length < 0 || length >= int(sizeof kept)) {
    SetWhy(why, whyCapacity, "the path %s.bad is too long", path);
    return -1;
  }
  if (std::rename(path, kept) != 0) {
    SetWhy(why, whyCapacity, "%s", std::strerror(errno));
    return -1;
  }
  return 0;
}
