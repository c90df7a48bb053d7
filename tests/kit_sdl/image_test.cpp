// Image loading through the real SDL backend: formats by content, "_a" masks, cells, bad files and
// bad handles.
#include <climits>

#include "kit/sdl/backend.h"
#include "tests/kit_sdl/kit_fixture.h"

namespace {
std::vector<uint32_t> Gradient(int w, int h) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels.push_back(0xff000000u | uint32_t(x * 255 / (w - 1)) << 16 | uint32_t(y * 255 / (h - 1)) << 8 | 0x40u);
  return pixels;
}

// The stderr of one call, and the handle it gave.
struct Outcome {
  int Result;
  std::string Errors;
};

template <typename Call>
Outcome Capture(Call call) {
  ::testing::internal::CaptureStderr();
  int result = call();
  return Outcome{result, ::testing::internal::GetCapturedStderr()};
}

int LineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }
}  // namespace

TEST_F(KitTest, PngTgaAndJpegLoadByContentWhateverTheirExtension) {
  std::vector<uint32_t> pixels = Gradient(16, 8);
  std::string png = WritePng(PathOf("a.gpr"), 16, 8, pixels, false);
  std::string tga = WriteTga(PathOf("b.gpr"), 16, 8, pixels);
  std::string jpeg = WriteJpeg(PathOf("c.gpr"), 16, 8, pixels);
  struct Case {
    const std::string* Path;
    int Tolerance;
  } cases[] = {{&png, 0}, {&tga, 0}, {&jpeg, 24}};
  for (const Case& c : cases) {
    int image = LoadImage(c.Path->c_str(), 0);
    ASSERT_GT(image, 0) << *c.Path;
    int w = 0, h = 0;
    EXPECT_EQ(GetImageSize(image, &w, &h), 0);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    ClearFrame();
    DrawImage(100, 100, image, 0);
    for (int y = 0; y < 8; y += 7)
      for (int x = 0; x < 16; x += 5)
        EXPECT_TRUE(ColorNear(Pixel(100 + x, 100 + y), pixels[size_t(y * 16 + x)] & 0xffffffu, c.Tolerance))
            << *c.Path << " at " << x << "," << y;
  }
}

TEST_F(KitTest, BackslashPathsAndAMaskBesideTheImage) {
  std::vector<uint32_t> pixels(8 * 2, 0xff30c060u);
  WritePng(PathOf("pic.gpr"), 8, 2, pixels, false);
  // The mask: white on the left half, black on the right, a grey in the middle.
  std::vector<uint32_t> mask(8 * 2, 0xff000000u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) mask[size_t(y * 8 + x)] = 0xffffffffu;
  mask[4] = 0xff808080u;
  WritePng(PathOf("pic_a.gpr"), 8, 2, mask, false);
  std::string windowsPath = PathOf("pic.gpr");
  std::replace(windowsPath.begin() + 1, windowsPath.end(), '/', '\\');
  int image = LoadImage(windowsPath.c_str(), 0);
  ASSERT_GT(image, 0);
  Fill(0x0000ff);
  DrawImage(10, 10, image, 1);
  DrawImage(10, 20, image, 0);
  EXPECT_EQ(Pixel(10, 10), 0x30c060u);
  EXPECT_EQ(Pixel(13, 11), 0x30c060u);
  EXPECT_TRUE(ColorNear(Pixel(14, 10), 0x1860afu, 1)) << "grey 128 is half the strength";
  EXPECT_EQ(Pixel(15, 10), 0x0000ffu);
  EXPECT_EQ(Pixel(17, 11), 0x0000ffu);
  EXPECT_EQ(Pixel(17, 20), 0x30c060u) << "not transparent: the mask is ignored";
  // A mask of the wrong size is reported and left out; the image still loads.
  WritePng(PathOf("odd.png"), 8, 2, pixels, false);
  WritePng(PathOf("odd_a.png"), 4, 2, std::vector<uint32_t>(8, 0xff000000u), false);
  Outcome odd = Capture([&] { return LoadImage(PathOf("odd.png").c_str(), 0); });
  EXPECT_GT(odd.Result, 0);
  EXPECT_EQ(LineCount(odd.Errors), 1);
  EXPECT_NE(odd.Errors.find("odd_a.png"), std::string::npos);
}

TEST_F(KitTest, CellsAreCutRowByRowAndRefusedWhenTheImageIsTooSmall) {
  // A 3 x 2 grid of 4 x 4 cells, each cell its own colour.
  std::vector<uint32_t> pixels(12 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) pixels[size_t(y * 12 + x)] = 0xff000000u | uint32_t((y / 4) * 3 + x / 4 + 1) * 0x101010u;
  std::string sheet = WritePng(PathOf("cells.gpr"), 12, 8, pixels, false);
  int handles[5] = {};
  ASSERT_EQ(LoadImageCells(sheet.c_str(), 5, 3, 2, 4, 4, handles, 0), 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_GT(handles[i], 0);
    int w = 0, h = 0;
    EXPECT_EQ(GetImageSize(handles[i], &w, &h), 0);
    EXPECT_EQ(w * 100 + h, 404);
    ClearFrame();
    DrawImage(0, 0, handles[i], 0);
    EXPECT_EQ(Pixel(0, 0), uint32_t(i + 1) * 0x101010u) << "cell " << i;
    EXPECT_EQ(Pixel(3, 3), uint32_t(i + 1) * 0x101010u) << "cell " << i;
    EXPECT_EQ(Pixel(4, 4), 0u) << "a cell is exactly 4 x 4";
    for (int j = 0; j < i; ++j) EXPECT_NE(handles[i], handles[j]);
  }
  int untouched[4] = {-7, -7, -7, -7};
  Outcome small = Capture([&] { return LoadImageCells(sheet.c_str(), 4, 4, 1, 4, 4, untouched, 0); });
  EXPECT_EQ(small.Result, -1);
  EXPECT_EQ(LineCount(small.Errors), 1);
  for (int h : untouched) EXPECT_EQ(h, -7);
  Outcome tall = Capture([&] { return LoadImageCells(sheet.c_str(), 3, 3, 3, 4, 4, untouched, 0); });
  EXPECT_EQ(tall.Result, -1);
  for (int h : untouched) EXPECT_EQ(h, -7);
}

TEST_F(KitTest, BadFilesGiveMinusOneAndOneLineNamingTheFile) {
  std::string png = ReadBytes(WritePng(PathOf("good.png"), 16, 16, Gradient(16, 16), false));
  std::string jpeg = ReadBytes(WriteJpeg(PathOf("good.jpg"), 16, 16, Gradient(16, 16)));
  WriteBytes(PathOf("empty.gpr"), "");
  WriteBytes(PathOf("truncated.gpr"), png.substr(0, png.size() / 2));
  WriteBytes(PathOf("truncated_jpeg.gpr"), jpeg.substr(0, jpeg.size() / 2));
  WriteBytes(PathOf("text.gpr"), "this is not an image at all, only some words\n");
  WritePng(PathOf("wide.gpr"), 8193, 1, std::vector<uint32_t>(8193, 0xff102030u), false);
  WritePng(PathOf("tall.gpr"), 1, 8193, std::vector<uint32_t>(8193, 0xff102030u), false);
  // A header that claims a huge picture is refused before any pixel memory is taken.
  std::string huge = png;
  huge[16] = 0x00; huge[17] = 0x01; huge[18] = 0x00; huge[19] = 0x00;
  WriteBytes(PathOf("huge.gpr"), huge);
  // Found by fuzzing: a TGA header with an odd colour map type declaring 54926 x 65382 pixels,
  // and an SVG (not a format of ours, and one whose reader leaks on bad input).
  WriteBytes(PathOf("huge_tga.gpr"), std::string("\x00\x02\x03\x03\x08\x00\x00\x00\x00\x02\x00\xbc"
                                                 "\x8e\xd6\x66\xff\x08\x00\xff\xff\x25", 21));
  WriteBytes(PathOf("drawing.gpr"), "<svg width=\"64\" height=\"64\"><rect width=\"9\" height=\"9\"/></svg>");
  const char* names[] = {"missing.gpr", "empty.gpr",    "truncated.gpr", "truncated_jpeg.gpr",
                         "text.gpr",    "wide.gpr",     "tall.gpr",      "huge.gpr",
                         "huge_tga.gpr", "drawing.gpr", ""};
  for (const char* name : names) {
    std::string path = PathOf(name);
    Outcome load = Capture([&] { return LoadImage(path.c_str(), 0); });
    EXPECT_EQ(load.Result, -1) << name;
    EXPECT_EQ(LineCount(load.Errors), 1) << name << ": " << load.Errors;
    EXPECT_NE(load.Errors.find(path), std::string::npos) << load.Errors;
    int handles[2] = {-5, -5};
    Outcome cells = Capture([&] { return LoadImageCells(path.c_str(), 2, 2, 1, 1, 1, handles, 0); });
    EXPECT_EQ(cells.Result, -1) << name;
    EXPECT_EQ(LineCount(cells.Errors), 1) << name;
    EXPECT_EQ(handles[0], -5);
  }
  // 8192 a side is still allowed.
  WritePng(PathOf("edge.gpr"), 8192, 1, std::vector<uint32_t>(8192, 0xff102030u), false);
  EXPECT_GT(LoadImage(PathOf("edge.gpr").c_str(), 0), 0);
}

TEST_F(KitTest, BadHandlesDoNothingAndNeverComeBack) {
  int image = LoadImage(WritePng(PathOf("one.png"), 2, 2, std::vector<uint32_t>(4, 0xffffffffu), false).c_str(), 0);
  ASSERT_GT(image, 0);
  const int bad[] = {-1, 0, image + 1, image + 1000, INT_MAX, INT_MIN};
  for (int handle : bad) {
    int w = 99, h = 99;
    EXPECT_EQ(GetImageSize(handle, &w, &h), -1) << handle;
    EXPECT_EQ(w, 99);
    EXPECT_EQ(DrawImage(0, 0, handle, 1), -1) << handle;
    EXPECT_EQ(DrawImagePart(0, 0, 0, 0, 1, 1, handle, 1, 0), -1) << handle;
    EXPECT_EQ(DrawImageRotated(5, 5, 1.0, 0.0, handle, 1, 0), -1) << handle;
  }
  EXPECT_EQ(Pixel(0, 0), 0u);
  // After the kit ends and starts again, the old handle stays invalid and no new one reuses it.
  KitEnd();
  EXPECT_EQ(GetImageSize(image, nullptr, nullptr), -1);
  ASSERT_EQ(KitStart(), 0);
  EXPECT_EQ(DrawImage(0, 0, image, 0), -1);
  int again = LoadImage(PathOf("one.png").c_str(), 0);
  EXPECT_GT(again, image);
  EXPECT_EQ(GetImageSize(image, nullptr, nullptr), -1);
  EXPECT_EQ(GetImageSize(again, nullptr, nullptr), 0);
}
