// Test support: a folder of a test's own under /tmp, removed with all it holds when the test ends.
// Header only, so that tests over either kit can use it.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Made when constructed (/tmp/<prefix>-XXXXXX) and removed with everything in it when destroyed,
// whether the test passed or failed. A test that cannot have a folder of its own stops at once,
// rather than write (and later remove) files elsewhere.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const char* prefix = "kelvaro-test") {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("kelvaro test: cannot make a temporary folder");
      std::abort();
    }
    Folder = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& Path() const { return Folder; }

 private:
  std::string Folder;
};
