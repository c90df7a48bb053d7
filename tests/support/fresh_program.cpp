// Test support: a fresh program and fake kit for each scenario.
#include "tests/support/fresh_program.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/frame_loop.h"
#include "kit/window.h"

namespace {
// Matches started in tests are recorded like any other: their replay files go to a folder of this
// test process alone, removed when it ends, never to the user's own data folder.
struct PrivateDataFolder {
  std::string Folder;
  PrivateDataFolder() {
    std::string pattern = "/tmp/kelvaro-test-data-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    Folder = pattern;
    setenv("XDG_DATA_HOME", Folder.c_str(), 1);
  }
  ~PrivateDataFolder() {
    std::error_code ignored;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
  }
};

PrivateDataFolder DataFolder;
}  // namespace

void ResetEverything() {
  ResetFakeKit();
  ResetProgramState();
}

void StartFreshProgram() {
  ResetEverything();
  KitStart();
  UseBackBuffer(BackBuffer);
}
