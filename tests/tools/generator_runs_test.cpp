// The generator writes the whole catalogue, the same bytes as the build's own run, within the size
// budget, and fails clearly when it cannot write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "assets/image_rects.h"
#include "tests/support/temporary_folder.h"
#include "tools/asset_catalogue.h"

namespace fs = std::filesystem;

namespace {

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

TEST(Generator, WritesTheCatalogueWithTheSameBytesAsTheBuildsOwnRun) {
  // The build ran the generator once already: a second run must give the same bytes.
  TemporaryFolder run("kelvaro-assets");
  ASSERT_FALSE(run.Path().empty());
  ASSERT_EQ(RunGenerator(run.Path()), 0);

  std::set<std::string> expected = ExpectedFiles();
  EXPECT_EQ(expected.size(), 32u + 9u + 6u + 9u);
  EXPECT_EQ(FilesUnder(run.Path()), expected);
  uintmax_t total = 0;
  for (const std::string& name : expected) {
    std::vector<char> made = Bytes(fs::path(run.Path()) / name);
    std::vector<char> built = Bytes(fs::path(KELVARO_ASSET_DIR) / name);
    EXPECT_FALSE(made.empty()) << name;
    EXPECT_TRUE(made == built) << name << " differs from the build's own";
    total += made.size();
  }
  EXPECT_LT(total, 50u * 1024 * 1024);
}

TEST(Generator, FailsClearlyWhenItCannotWrite) {
  TemporaryFolder temp("kelvaro-assets");
  ASSERT_FALSE(temp.Path().empty());
  const std::string& folder = temp.Path();
  // A file where the output folder should be: nothing can be created under it.
  std::string blocked = folder + "/blocked";
  std::ofstream(blocked) << "not a folder";
  EXPECT_EQ(RunGenerator(blocked + "/out"), 1);
  EXPECT_EQ(RunGenerator(""), 2) << "no output folder given";
  EXPECT_EQ(RunGenerator(folder + " --colour purple"), 2) << "unknown option";
}

}  // namespace
