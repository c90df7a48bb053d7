// The kit's file chores on a real file system: bounded reads at and past their limit, atomic
// writes that fail without leaving a temporary or touching the old file, and set-aside files that
// cannot be moved.
#include "kit/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace fs = std::filesystem;

namespace {
// Opening the stream truncates what was there, so a path used by several cases holds just the
// latest bytes. The stream closes as the function returns, which puts the text in the file before
// the code under test opens it.
void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Directory order is unspecified, so the names are sorted to let two snapshots of one folder
// compare equal. The listing does not go into subfolders; what lies deeper needs a check of its
// own.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

TEST(ReadSmallFile, ReadsUpToItsCapacityAndTellsALargerFile) {
  TemporaryFolder folder("kelvaro-files-test");
  constexpr int Capacity = 64;
  const std::string file = folder.Path() + "/file";
  WriteWhole(folder.Path() + "/plain", "x");
  const struct {
    const char* Name;
    int Bytes;  // the file's size; -1: no file written
    // The path handed to the reader. Content goes to `file` whatever this says, so the rows with
    // -1 bytes can name something missing, unreachable or not a file.
    std::string Path;
    int Result;
    int Size;
    std::string Why;
  } cases[] = {
      {"empty", 0, file, SmallFileRead, 0, ""},
      {"one byte short of the capacity", Capacity - 1, file, SmallFileRead, Capacity - 1, ""},
      {"exactly the capacity", Capacity, file, SmallFileRead, Capacity, ""},
      {"one byte more", Capacity + 1, file, SmallFileTooLarge, Capacity, ""},
      {"a megabyte", 1 << 20, file, SmallFileTooLarge, Capacity, ""},
      {"missing", -1, folder.Path() + "/none", SmallFileMissing, 0,
       "cannot open " + folder.Path() + "/none: No such file or directory"},
      {"under a file", -1, folder.Path() + "/plain/file", SmallFileMissing, 0, "Not a directory"},
      {"a folder", -1, folder.Path(), SmallFileFailed, 0, "cannot read " + folder.Path() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text;
    // The letters repeat a to z, so shifted or lost bytes would show in the comparison. With -1
    // the loop does not run and the text stays empty, which fits the expected size of 0.
    for (int k = 0; k < c.Bytes; ++k) text += char('a' + k % 26);
    if (c.Bytes >= 0) WriteWhole(file, text);
    // Eight bytes more than the reader is told about, filled with '#', a character the text never
    // holds: an overrun into them changes the mark at index 64.
    char buffer[Capacity + 8];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    // Starts at a value no case expects, so a call that leaves the size unset is noticed.
    int size = -1;
    char why[512] = "";
    EXPECT_EQ(ReadSmallFile(c.Path.c_str(), buffer, Capacity, &size, why, int(sizeof why)), c.Result);
    EXPECT_EQ(size, c.Size);
    // A size still at -1 would become a huge unsigned length, hence the max. For the 65-byte file
    // this compares the first 64 bytes: a file that is too large still fills the buffer.
    EXPECT_EQ(std::string(buffer, size_t(std::max(size, 0))), text.substr(0, size_t(c.Size)));
    EXPECT_EQ(buffer[Capacity], '#') << "nothing is written past the capacity";
    // A substring match, so a row may give just the end of the message, as "Not a directory" does.
    EXPECT_NE(std::string(why).find(c.Why), std::string::npos) << why;
  }
}

TEST(WriteFileAtomically, MakesTheFolderAndReplacesTheFileWhole) {
  TemporaryFolder home("kelvaro-files-test");
  const std::string folder = home.Path() + "/a/b";
  // Neither `a` nor `b` exists yet, so this one call has to make two levels of folders.
  ASSERT_EQ(WriteFileAtomically(folder.c_str(), "f", "first", 5, nullptr, 0), 0);
  EXPECT_EQ(ReadWhole(folder + "/f"), "first");
  // Shorter than the first text on purpose: writing over the old bytes in place would leave
  // "twost".
  ASSERT_EQ(WriteFileAtomically(folder.c_str(), "f", "two", 3, nullptr, 0), 0);
  EXPECT_EQ(ReadWhole(folder + "/f"), "two");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"f"});
}

// Each failure is one reason and leaves the folder as it was: no temporary, the old file whole.
TEST(WriteFileAtomically, AFailureSaysWhyAndLeavesTheFolderAsItWas) {
  TemporaryFolder home("kelvaro-files-test");
  const std::string folder = home.Path();
  WriteWhole(folder + "/old", "old content");
  WriteWhole(folder + "/plain", "a file");
  // A folder cannot be replaced by renaming a file onto it, so this case fails at the last step,
  // when the temporary already exists and has to be cleaned up.
  fs::create_directories(folder + "/taken/inside");
  const struct {
    const char* Name;
    std::string Folder;
    // Null stands for the 5000-character name built below.
    const char* File;
    std::string Why;
  } cases[] = {
      {"a file where the folder should be", folder + "/plain/sub", "f", "cannot make the folder " + folder + "/plain/sub"},
      {"a folder by the file's name", folder, "taken", "cannot rename " + folder + "/taken.tmp to taken"},
      {"a name too long", folder, nullptr, "is too long"},
  };
  const std::string tooLong(5000, 'n');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Taken anew for each case, so a temporary left behind is blamed on the case that left it.
    const std::vector<std::string> before = Names(folder);
    char why[8192] = "";
    EXPECT_EQ(WriteFileAtomically(c.Folder.c_str(), c.File ? c.File : tooLong.c_str(), "new", 3, why, int(sizeof why)), -1);
    EXPECT_NE(std::string(why).find(c.Why), std::string::npos) << why;
    EXPECT_EQ(Names(folder), before);
    EXPECT_EQ(ReadWhole(folder + "/old"), "old content");
  }
  // The listings compare top-level names alone, so the content of the folder in the way is checked
  // here.
  EXPECT_TRUE(fs::is_directory(folder + "/taken/inside"));
}

// When the names are all taken and the oldest cannot go (a folder the player put there), the file
// stays where it was and every name keeps what it held.
TEST(SetFileAside, AFileThatCannotBeSetAsideStaysWhereItWas) {
  TemporaryFolder home("kelvaro-files-test");
  const std::string path = home.Path() + "/f";
  WriteWhole(path, "new");
  // With a limit of 2 the names are `.bad` and `.bad.1`, and both are taken. The folder at the
  // oldest one is not empty, so a plain remove of it fails.
  fs::create_directories(path + ".bad/inside");
  WriteWhole(path + ".bad.1", "1");
  const std::vector<std::string> before = Names(home.Path());
  // Filled beforehand to show that a failed call does not write a name into it.
  char kept[256] = "untouched";
  char why[512] = "";
  EXPECT_EQ(SetFileAside(path.c_str(), 2, kept, int(sizeof kept), why, int(sizeof why)), -1);
  EXPECT_NE(std::string(why).find("cannot remove the oldest file set aside, " + path + ".bad"), std::string::npos) << why;
  EXPECT_STREQ(kept, "untouched");
  EXPECT_EQ(Names(home.Path()), before);
  EXPECT_EQ(ReadWhole(path), "new");
  EXPECT_EQ(ReadWhole(path + ".bad.1"), "1");

  // Limits of 0 and 11 are refused before anything moves; the listing afterwards is still the
  // first snapshot.
  EXPECT_EQ(SetFileAside(path.c_str(), 0, kept, int(sizeof kept), why, int(sizeof why)), -1);
  EXPECT_EQ(SetFileAside(path.c_str(), 11, kept, int(sizeof kept), why, int(sizeof why)), -1);
  EXPECT_EQ(Names(home.Path()), before);
}
