// A picture smaller than the game draws from it (the size given by SetNeededImageSize, and the cells
// asked for) is reported on one line with both sizes; it still loads whole and draws clipped, while
// cells that do not fit are refused with the handles untouched.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/kit_sdl/kit_fixture.h"

namespace {
constexpr uint32_t Grey = 0x607080;

// Ten 8 x 8 digit cells, then a 32 x 8 label: the layout of a sheet the game draws from.
struct SheetCase {
  const char* What;
  int Width, Height;             // the picture on disk
  bool Declared;                 // SetNeededImageSize(path, 112, 8) before the loads
  bool CellsLoad;                // ten cells of 8 x 8 fit
  const char* Line;              // the one line's ending, or "" for none
};
}  // namespace

TEST_F(KitTest, APictureSmallerThanTheGameDrawsFromIsReportedOnceWithBothSizes) {
  const SheetCase cases[] = {
      {"too narrow for the cells", 50, 8, true, false,
       ": picture of 50 x 8 is smaller than the 112 x 8 the game draws from it"},
      {"cells fit, the label does not", 100, 8, true, true,
       ": picture of 100 x 8 is smaller than the 112 x 8 the game draws from it"},
      {"too short", 120, 6, true, false,
       ": picture of 120 x 6 is smaller than the 112 x 8 the game draws from it"},
      {"the size asked for", 112, 8, true, true, ""},
      {"larger", 200, 10, true, true, ""},
      {"nothing declared: only the cells count", 100, 8, false, true, ""},
      {"nothing declared, too narrow for the cells", 50, 8, false, false,
       ": picture of 50 x 8 is smaller than the 80 x 8 the game draws from it"},
  };
  int number = 0;
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string file = PathOf("sheet" + std::to_string(++number) + ".gpr");
    WritePng(file, c.Width, c.Height, std::vector<uint32_t>(size_t(c.Width * c.Height), 0xff000000u | Grey), false);
    std::string gamePath = file;
    std::replace(gamePath.begin() + 1, gamePath.end(), '/', '\\');
    if (c.Declared) {
      ASSERT_EQ(SetNeededImageSize(gamePath.c_str(), 112, 8), 0);
    }
    int cells[10];
    for (int& cell : cells) cell = -3;
    int whole = 0;
    ::testing::internal::CaptureStderr();
    int cellsResult = LoadImageCells(gamePath.c_str(), 10, 10, 1, 8, 8, cells, 0);
    whole = LoadImage(gamePath.c_str(), 0);
    std::string errors = ::testing::internal::GetCapturedStderr();

    if (c.Line[0] == '\0') {
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_EQ(errors, "kelvaro: " + file + c.Line + "\n");
    }
    EXPECT_EQ(cellsResult, c.CellsLoad ? 0 : -1);
    for (int cell : cells) {
      if (c.CellsLoad)
        EXPECT_GT(cell, 0);
      else
        EXPECT_EQ(cell, -3) << "handles untouched";
    }
    // The whole picture loads whatever its size, and a part reaching past it is drawn clipped.
    ASSERT_GT(whole, 0);
    int w = 0, h = 0;
    EXPECT_EQ(GetImageSize(whole, &w, &h), 0);
    EXPECT_EQ(w * 1000 + h, c.Width * 1000 + c.Height);
    Fill(0x000000);
    DrawImagePart(0, 0, 80, 0, 32, 8, whole, 0, 0);
    const int shown = std::min(c.Width - 80, 32);
    if (shown > 0) {
      EXPECT_EQ(Pixel(shown - 1, 0), Grey);
    }
    if (shown < 32) {
      EXPECT_EQ(Pixel(std::max(shown, 0), 0), 0u);
    }
  }
}

TEST_F(KitTest, TheLargestNeededSizeGivenForAPathCounts) {
  const std::string file = WritePng(PathOf("label.gpr"), 112, 12, std::vector<uint32_t>(112 * 12, 0xff102030u), false);
  EXPECT_EQ(SetNeededImageSize(file.c_str(), 112, 8), 0);
  EXPECT_EQ(SetNeededImageSize(file.c_str(), 80, 16), 0);
  EXPECT_EQ(SetNeededImageSize(file.c_str(), 0, 16), -1);
  EXPECT_EQ(SetNeededImageSize(nullptr, 10, 10), -1);
  ::testing::internal::CaptureStderr();
  EXPECT_GT(LoadImage(file.c_str(), 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "kelvaro: " + file + ": picture of 112 x 12 is smaller than the 112 x 16 the game draws from it\n");
  // The sizes belong to one start of the kit.
  KitEnd();
  EXPECT_EQ(SetNeededImageSize(file.c_str(), 10, 10), -1);
  ASSERT_EQ(KitStart(), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_GT(LoadImage(file.c_str(), 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
