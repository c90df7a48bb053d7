// Data path resolution, the one-line load reports (once per file) and the player's config folder.
#include "kit/sdl/paths.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "kit/files.h"

namespace {
// Files already named on standard error in this run of the kit.
std::vector<std::string> ReportedFiles;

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

// Every place a relative game path is looked for, in order: the current folder, the executable's
// folder, the installed data folder. Places that are one and the same folder appear once.
std::vector<std::string> PlacesOf(const std::string& relative) {
  std::vector<std::string> places;
  std::error_code failed;
  std::filesystem::path current = std::filesystem::current_path(failed);
  places.push_back(failed ? relative : (current / relative).lexically_normal().string());
  const std::string& folder = ExecutableFolder();
  if (!folder.empty()) {
    places.push_back(std::filesystem::path(folder + relative).lexically_normal().string());
#ifdef KELVARO_INSTALLED_DATA
    places.push_back(
        std::filesystem::path(folder + KELVARO_INSTALLED_DATA + relative).lexically_normal().string());
#endif
  }
  std::vector<std::string> distinct;
  for (const std::string& place : places)
    if (std::find(distinct.begin(), distinct.end(), place) == distinct.end()) distinct.push_back(place);
  return distinct;
}

// The file a report names, and where it was looked for when no place held it ("" otherwise).
struct ReportedName {
  std::string File;
  std::string Looked;
};

ReportedName NameOf(const char* path) {
  std::string file = ResolveDataPath(path);
  ReportedName name{file, ""};
  if (!file.empty() && file.front() == '/') {
    // A file beside an installed game is reached through bin/../share/: name it plainly.
    name.File = std::filesystem::path(file).lexically_normal().string();
    return name;
  }
  if (file.empty() || IsRegularFile(file)) return name;
  std::vector<std::string> places = PlacesOf(file);
  if (places.size() < 2) return name;
  name.Looked = "; looked for it as ";
  for (size_t i = 0; i < places.size(); ++i) {
    if (i > 0) name.Looked += i + 1 == places.size() ? " and " : ", ";
    name.Looked += places[i];
  }
  return name;
}

// Whether the file is reported now: false when it was already.
bool FirstReportOf(const std::string& file) {
  if (std::find(ReportedFiles.begin(), ReportedFiles.end(), file) != ReportedFiles.end()) return false;
  ReportedFiles.push_back(file);
  return true;
}
}  // namespace

std::string WithSlashes(const char* path) {
  std::string relative = path ? path : "";
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

std::string ResolveDataPath(const char* path) {
  std::string relative = WithSlashes(path);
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
  ReportedName name = NameOf(path);
  if (!FirstReportOf(name.File)) return;
  std::fprintf(stderr, "kelvaro: cannot load %s: %s%s\n", name.File.empty() ? "(no name)" : name.File.c_str(),
               reason, name.Looked.c_str());
}

void ReportFileProblem(const char* path, const char* problem) {
  ReportedName name = NameOf(path);
  if (!FirstReportOf(name.File)) return;
  std::fprintf(stderr, "kelvaro: %s: %s\n", name.File.c_str(), problem);
}

std::string ConfigFilePath(const char* name) {
  // The same folder as the game's own config files.
  char folder[4096];
  if (XdgFolder("XDG_CONFIG_HOME", ".config", "kelvaro", folder, int(sizeof folder)) != 0) return "";
  return std::string(folder) + "/" + (name ? name : "");
}

void ForgetReportedFiles() { ReportedFiles.clear(); }
