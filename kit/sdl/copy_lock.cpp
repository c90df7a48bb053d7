// One copy of the game at a time: an flock'ed file named after the window caption.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/sdl/backend.h"

std::string CopyLockPath(const std::string& caption) {
  std::string name;
  for (char c : caption) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
    if (name.size() >= 64) break;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/kelvaro-" + name + ".lock";
  // /tmp is shared by every user: the user id keeps one user's lock from blocking another's game.
  return "/tmp/kelvaro-" + std::to_string(getuid()) + "-" + name + ".lock";
}

int AcquireCopyLock(const std::string& caption) {
  std::string path = CopyLockPath(caption);
  int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) {
    std::fprintf(stderr, "kelvaro: cannot make lock file %s: %s (running without the check)\n",
                 path.c_str(), std::strerror(errno));
    return -1;
  }
  if (flock(file, LOCK_EX | LOCK_NB) != 0) {
    int reason = errno;
    close(file);
    if (reason == EWOULDBLOCK) return -2;
    std::fprintf(stderr, "kelvaro: cannot lock %s: %s (running without the check)\n", path.c_str(),
                 std::strerror(reason));
    return -1;
  }
  return file;
}
