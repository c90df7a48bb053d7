// The shared file chores: XDG folders, bounded reads, atomic writes, set-aside files, reasons.
#include "kit/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {
constexpr int PathCapacity = 4096;
constexpr int KeptMostNames = 10;  // .bad and .bad.1 to .bad.9: one digit keeps the names in order

// Writes the whole of data, going on after a signal or a short write.
bool WriteAll(int file, const char* data, int size) {
  while (size > 0) {
    const ssize_t written = write(file, data, size_t(size));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= int(written);
  }
  return true;
}

ssize_t ReadSome(int file, char* into, int count) {
  ssize_t got;
  do {
    got = read(file, into, size_t(count));
  } while (got < 0 && errno == EINTR);
  return got;
}

// Opens folder/name.tmp for writing; a missing folder is made (with its parents) and the open tried
// once more, so that a save that finds its folder allocates nothing for it.
int OpenTemporary(const char* folder, const char* temporary, int mode, char* why, int whyCapacity) {
  constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  int file = open(temporary, flags, mode);
  if (file >= 0) return file;
  if (errno == ENOENT || errno == ENOTDIR) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      SetWhy(why, whyCapacity, "cannot make the folder %s: %s", folder, error.message().c_str());
      return -1;
    }
    file = open(temporary, flags, mode);
    if (file >= 0) return file;
  }
  SetWhy(why, whyCapacity, "cannot create %s: %s", temporary, std::strerror(errno));
  return -1;
}

// Syncs the folder's entries, so that a rename in it survives a power cut. A file system that
// cannot sync a folder (it says EINVAL) keeps its entries by other means.
bool SyncFolder(const char* folder) {
  const int entries = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (entries < 0) return false;
  const bool synced = fsync(entries) == 0 || errno == EINVAL;
  const int syncError = errno;
  close(entries);
  errno = syncError;
  return synced;
}

// path.bad for slot 0, path.bad.<slot> after it; false when the name does not fit.
bool KeptName(const char* path, int slot, char* out, int capacity) {
  const int length = slot == 0 ? std::snprintf(out, size_t(capacity), "%s.bad", path)
                               : std::snprintf(out, size_t(capacity), "%s.bad.%d", path, slot);
  return length >= 0 && length < capacity;
}

// Anything under the name (a file, a folder, a link) takes it: it is never written over.
bool NameTaken(const char* name) {
  struct stat info {};
  return lstat(name, &info) == 0 || errno != ENOENT;
}
}  // namespace

void SetWhy(char* why, int capacity, const char* format, ...) {
  if (!why || capacity <= 0) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(why, size_t(capacity), format, arguments);
  va_end(arguments);
}

int XdgFolder(const char* variable, const char* homeFallback, const char* subfolder, char* out,
              int capacity) {
  if (!out || capacity <= 0) return -1;
  const char* base = std::getenv(variable);
  int length;
  if (base && base[0] == '/') {
    length = std::snprintf(out, size_t(capacity), "%s/%s", base, subfolder);
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return -1;
    length = std::snprintf(out, size_t(capacity), "%s/%s/%s", home, homeFallback, subfolder);
  }
  return length >= 0 && length < capacity ? 0 : -1;
}

int ReadSmallFile(const char* path, void* buffer, int capacity, int* size, char* why,
                  int whyCapacity) {
  *size = 0;
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    const int openError = errno;
    SetWhy(why, whyCapacity, "cannot open %s: %s", path, std::strerror(openError));
    return openError == ENOENT || openError == ENOTDIR ? SmallFileMissing : SmallFileFailed;
  }
  char* bytes = static_cast<char*>(buffer);
  int used = 0;
  ssize_t got = 1;
  while (used < capacity && got > 0) {
    got = ReadSome(file, bytes + used, capacity - used);
    if (got > 0) used += int(got);
  }
  char pastTheEnd;
  if (got > 0) got = ReadSome(file, &pastTheEnd, 1);
  const int readError = errno;
  close(file);
  if (got < 0) {
    SetWhy(why, whyCapacity, "cannot read %s: %s", path, std::strerror(readError));
    return SmallFileFailed;
  }
  *size = used;
  return got > 0 ? SmallFileTooLarge : SmallFileRead;
}

int WriteFileAtomically(const char* folder, const char* name, const void* data, int size,
                        char* why, int whyCapacity, int ownerOnly) {
  char path[PathCapacity];
  char temporary[PathCapacity + 4];
  const int length = std::snprintf(path, sizeof path, "%s/%s", folder, name);
  if (length < 0 || length >= int(sizeof path)) {
    SetWhy(why, whyCapacity, "the path %s/%s is too long", folder, name);
    return -1;
  }
  std::snprintf(temporary, sizeof temporary, "%s.tmp", path);

  const int file = OpenTemporary(folder, temporary, ownerOnly ? 0600 : 0666, why, whyCapacity);
  if (file < 0) return -1;
  const char* step = "write";
  // A temporary file left from before keeps its mode through open: it is narrowed first.
  bool done = !ownerOnly || fchmod(file, 0600) == 0;
  if (!done) step = "protect";
  done = done && WriteAll(file, static_cast<const char*>(data), size);
  // The data reaches the disk before the rename can make it the file's content.
  if (done && fsync(file) != 0) {
    done = false;
    step = "sync";
  }
  int failure = errno;
  if (close(file) != 0 && done) {
    done = false;
    failure = errno;
  }
  if (!done) {
    unlink(temporary);
    SetWhy(why, whyCapacity, "cannot %s %s: %s", step, temporary, std::strerror(failure));
    return -1;
  }
  if (std::rename(temporary, path) != 0) {
    failure = errno;
    unlink(temporary);
    SetWhy(why, whyCapacity, "cannot rename %s to %s: %s", temporary, name, std::strerror(failure));
    return -1;
  }
  if (!SyncFolder(folder)) {
    SetWhy(why, whyCapacity, "%s is written, but its folder cannot be synced: %s", path,
           std::strerror(errno));
    return -1;
  }
  return 0;
}

int SetFileAside(const char* path, int keptMost, char* keptPath, int keptCapacity, char* why,
                 int whyCapacity) {
  if (keptMost < 1 || keptMost > KeptMostNames) {
    SetWhy(why, whyCapacity, "cannot keep %d files aside (1 to %d)", keptMost, KeptMostNames);
    return -1;
  }
  char from[PathCapacity + 8];
  char to[PathCapacity + 8];
  if (!KeptName(path, keptMost - 1, to, int(sizeof to))) {
    SetWhy(why, whyCapacity, "the path %s.bad is too long", path);
    return -1;
  }
  int taken[KeptMostNames];  // the slots in use, oldest first
  int count = 0;
  for (int slot = 0; slot < keptMost; ++slot) {
    KeptName(path, slot, to, int(sizeof to));
    if (NameTaken(to)) taken[count++] = slot;
  }
  if (count == keptMost) {
    KeptName(path, taken[0], to, int(sizeof to));
    if (unlink(to) != 0) {
      SetWhy(why, whyCapacity, "cannot remove the oldest file set aside, %s: %s", to,
             std::strerror(errno));
      return -1;
    }
    for (int k = 1; k < count; ++k) taken[k - 1] = taken[k];
    --count;
  }
  // The names are filled from the first on, each move to a name below its own, so none is written
  // over.
  for (int k = 0; k < count; ++k) {
    if (taken[k] == k) continue;
    KeptName(path, taken[k], from, int(sizeof from));
    KeptName(path, k, to, int(sizeof to));
    if (std::rename(from, to) != 0) {
      SetWhy(why, whyCapacity, "cannot rename %s to %s: %s", from, to, std::strerror(errno));
      return -1;
    }
  }
  KeptName(path, count, to, int(sizeof to));
  if (std::rename(path, to) != 0) {
    SetWhy(why, whyCapacity, "cannot rename it to %s: %s", to, std::strerror(errno));
    return -1;
  }
  if (keptPath && keptCapacity > 0) std::snprintf(keptPath, size_t(keptCapacity), "%s", to);
  return 0;
}
