// Data path resolution and the one-line load failure report.
#include "kit/sdl/paths.h"

#include <SDL.h>

#include <cstdio>
#include <sys/stat.h>

namespace {
bool IsRegularFile(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const std::string& ExecutableFolder() {
  static const std::string folder = [] {
    std::string result;
    if (char* base = SDL_GetBasePath()) {
      result = base;
      SDL_free(base);
    }
    return result;
  }();
  return folder;
}
}  // namespace

std::string ResolveDataPath(const char* path) {
  std::string relative = path ? path : "";
  for (char& c : relative)
    if (c == '\\') c = '/';
  if (relative.empty() || relative.front() == '/' || IsRegularFile(relative)) return relative;
  const std::string& folder = ExecutableFolder();
  if (!folder.empty()) {
    std::string beside = folder + relative;
    if (IsRegularFile(beside)) return beside;
#ifdef KELVARO_INSTALLED_DATA
    // An installed game keeps its data apart from the executable (bin/ and share/kelvaro/).
    std::string installed = folder + KELVARO_INSTALLED_DATA + relative;
    if (IsRegularFile(installed)) return installed;
#endif
  }
  return relative;
}

void ReportLoadFailure(const char* path, const char* reason) {
  std::fprintf(stderr, "kelvaro: cannot load %s: %s\n", path ? path : "(null)", reason);
}
