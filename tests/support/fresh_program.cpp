// Test support: a fresh program and fake kit for each scenario.
#include "tests/support/fresh_program.h"

#include <stdlib.h>


#include "app/frame_loop.h"
#include "kit/window.h"
#include "tests/support/temporary_folder.h"

namespace {
// Matches started in tests are recorded like any other: their replay files go to a folder of this
// test process alone, removed when it ends, never to the user's own data folder.
TemporaryFolder DataFolder("kelvaro-test-data");
[[maybe_unused]] const int DataHomeSet = setenv("XDG_DATA_HOME", DataFolder.Path().c_str(), 1);
// The player's config files likewise; each run of the program starts as a first run, without them.
TemporaryFolder ConfigFolder("kelvaro-test-config");
[[maybe_unused]] const int ConfigHomeSet = setenv("XDG_CONFIG_HOME", ConfigFolder.Path().c_str(), 1);
}  // namespace

void ResetEverything() {
  std::error_code ignored;
  std::filesystem::remove_all(ConfigFolder.Path() + "/kelvaro", ignored);
  ResetFakeKit();
  ResetProgramState();
}

void StartFreshProgram() {
  ResetEverything();
  KitStart();
  UseBackBuffer(BackBuffer);
}
