// The generator writes the whole catalogue, the same bytes on every run, within the size budget,
// and fails clearly when it cannot write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assets/image_rects.h"
#include "tools/asset_catalogue.h"

namespace fs = std::filesystem;

namespace {

std::string MakeTempFolder() {
  char pattern[] = "/tmp/kelvaro-assets-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "";
}

int RunGenerator(const std::string& arguments) {
  std::string command = std::string(KELVARO_ASSETS_EXE) + " " + arguments + " 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> ExpectedFiles() {
  std::set<std::string> files;
  for (const char* name : NamedPictureFiles) files.insert(OnDisk(name));
  for (const char* name : BackgroundFiles) files.insert(OnDisk(name));
  for (const char* name : EffectFiles) files.insert(OnDisk(name));
  for (const MusicFile& music : MusicFiles) files.insert(OnDisk(music.Path));
  for (int size : IconSizes) files.insert("icons/kelvaro-" + std::to_string(size) + ".png");
  return files;
}

std::set<std::string> FilesUnder(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).generic_string());
  return files;
}

TEST(Generator, WritesTheCatalogueWithTheSameBytesOnEveryRun) {
  std::string first = MakeTempFolder(), second = MakeTempFolder();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // The two runs go side by side: they share nothing but the fonts they read.
  int firstResult = -1;
  std::thread firstRun([&] { firstResult = RunGenerator(first); });
  ASSERT_EQ(RunGenerator(second), 0);
  firstRun.join();
  ASSERT_EQ(firstResult, 0);

  std::set<std::string> expected = ExpectedFiles();
  EXPECT_EQ(expected.size(), 32u + 9u + 6u + 9u);
  EXPECT_EQ(FilesUnder(first), expected);
  uintmax_t total = 0;
  for (const std::string& name : expected) {
    std::vector<char> a = Bytes(fs::path(first) / name), b = Bytes(fs::path(second) / name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_TRUE(a == b) << name << " differs between two runs";
    total += a.size();
  }
  EXPECT_LT(total, 50u * 1024 * 1024);
  fs::remove_all(first);
  fs::remove_all(second);
}

TEST(Generator, FailsClearlyWhenItCannotWrite) {
  std::string folder = MakeTempFolder();
  ASSERT_FALSE(folder.empty());
  // A file where the output folder should be: nothing can be created under it.
  std::string blocked = folder + "/blocked";
  std::ofstream(blocked) << "not a folder";
  EXPECT_EQ(RunGenerator(blocked + "/out"), 1);
  EXPECT_EQ(RunGenerator(""), 2) << "no output folder given";
  EXPECT_EQ(RunGenerator(folder + " --colour purple"), 2) << "unknown option";
  fs::remove_all(folder);
}

}  // namespace
