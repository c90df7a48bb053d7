// Where the kit looks for a data file (the current folder, then beside the executable) and how a
// failed load names it: with slashes, every place it was looked for, once per file.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/kit_sdl/kit_fixture.h"

namespace {
// Runs the test from another current folder and removes a folder it made beside the test
// executable; both are undone when the test ends, also when it fails.
struct CurrentFolderSwap {
  std::filesystem::path Previous = std::filesystem::current_path();
  std::filesystem::path MadeBesideExecutable;

  explicit CurrentFolderSwap(const std::string& folder) { std::filesystem::current_path(folder); }
  ~CurrentFolderSwap() {
    std::error_code ignored;
    std::filesystem::current_path(Previous, ignored);
    if (!MadeBesideExecutable.empty()) std::filesystem::remove_all(MadeBesideExecutable, ignored);
  }
};

std::string ExecutableFolder() {
  std::string folder;
  if (char* base = SDL_GetBasePath()) {
    folder = base;
    SDL_free(base);
  }
  return folder;
}

// The stderr of the calls.
template <typename Calls>
std::string ErrorsOf(Calls calls) {
  ::testing::internal::CaptureStderr();
  calls();
  return ::testing::internal::GetCapturedStderr();
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST_F(KitTest, ARelativePathNotInTheCurrentFolderIsFoundBesideTheExecutable) {
  const std::string besideExecutable = ExecutableFolder();
  ASSERT_FALSE(besideExecutable.empty());
  CurrentFolderSwap swap(Folder);
  const std::string folderName = "kelvaro-beside-" + std::to_string(getpid());
  swap.MadeBesideExecutable = besideExecutable + folderName;
  std::filesystem::create_directory(swap.MadeBesideExecutable);
  WritePng(besideExecutable + folderName + "/pic.gpr", 2, 2, std::vector<uint32_t>(4, 0xff208040u), false);
  const std::string gamePath = folderName + "\\pic.gpr";

  int beside = LoadImage(gamePath.c_str(), 0);
  ASSERT_GT(beside, 0) << "not found beside the executable";
  DrawImage(0, 0, beside, 0);
  EXPECT_EQ(Pixel(1, 1), 0x208040u);

  // A file of that name in the current folder comes first.
  std::filesystem::create_directory(PathOf(folderName));
  WritePng(PathOf(folderName + "/pic.gpr"), 2, 2, std::vector<uint32_t>(4, 0xff804020u), false);
  int current = LoadImage(gamePath.c_str(), 0);
  ASSERT_GT(current, 0);
  DrawImage(0, 0, current, 0);
  EXPECT_EQ(Pixel(1, 1), 0x804020u);
}

TEST_F(KitTest, AFailedLoadNamesThePathTriedWithSlashesOncePerFile) {
  CurrentFolderSwap swap(Folder);
  std::filesystem::create_directory(PathOf("gpr"));
  WriteBytes(PathOf("gpr/bad.gpr"), "not a picture, only a few words of text\n");
  int handles[3] = {-4, -4, -4};
  // Loaded whole, as cells and whole again, as the catalogue loads some sheets: one line.
  std::string errors = ErrorsOf([&] {
    EXPECT_EQ(LoadImage("gpr\\bad.gpr", 0), -1);
    EXPECT_EQ(LoadImageCells("gpr\\bad.gpr", 3, 3, 1, 1, 1, handles, 0), -1);
    EXPECT_EQ(LoadImage("gpr\\bad.gpr", 0), -1);
  });
  std::vector<std::string> lines = LinesOf(errors);
  ASSERT_EQ(lines.size(), 1u) << errors;
  EXPECT_EQ(lines[0].rfind("kelvaro: cannot load gpr/bad.gpr: ", 0), 0u) << lines[0];
  EXPECT_FALSE(Contains(lines[0], "\\")) << lines[0];
  EXPECT_FALSE(Contains(lines[0], "looked for")) << "the file was found: " << lines[0];
  EXPECT_EQ(handles[0], -4);

  // A file found nowhere: its one line names every place it was looked for.
  errors = ErrorsOf([&] {
    EXPECT_EQ(LoadImage("gpr\\gone.gpr", 0), -1);
    EXPECT_EQ(LoadImageCells("gpr\\gone.gpr", 3, 3, 1, 1, 1, handles, 0), -1);
  });
  lines = LinesOf(errors);
  ASSERT_EQ(lines.size(), 1u) << errors;
  const std::string& line = lines[0];
  EXPECT_EQ(line.rfind("kelvaro: cannot load gpr/gone.gpr: ", 0), 0u) << line;
  EXPECT_FALSE(Contains(line, "\\")) << line;
  const std::string inCurrentFolder = (std::filesystem::current_path() / "gpr/gone.gpr").string();
  const std::string besideExecutable = ExecutableFolder() + "gpr/gone.gpr";
  size_t current = line.find("looked for it as " + inCurrentFolder + ", ");
  size_t beside = line.find(besideExecutable + " and ");
  size_t installed = line.find("/kelvaro/gpr/gone.gpr");
  EXPECT_NE(current, std::string::npos) << line;
  EXPECT_NE(beside, std::string::npos) << line;
  EXPECT_NE(installed, std::string::npos) << line;
  EXPECT_TRUE(current < beside && beside < installed) << "in the order they are tried: " << line;
  EXPECT_EQ(handles[2], -4);
}
