// Test support: listing and clearing the replays saved by the game under test.
#include "tests/support/saved_replays.h"

#include <filesystem>
#include <system_error>

#include "match/replay_file.h"

std::vector<std::string> SavedReplays() {
  char folder[1024];
  std::vector<std::string> files;
  if (ReplayFolder(folder, int(sizeof folder)) != 0) return files;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
    files.push_back(entry.path().string());
  return files;
}

void ForgetSavedReplays() {
  char folder[1024];
  std::error_code ignored;
  if (ReplayFolder(folder, int(sizeof folder)) == 0) std::filesystem::remove_all(folder, ignored);
}
