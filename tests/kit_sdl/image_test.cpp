// Image loading through the real SDL backend: formats by content, "_a" masks, cells, bad files and
// bad handles.
#include <SDL_image.h>

#include <climits>
#include <cstring>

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
  // What the line says of a file, where it says something the user can act on.
  auto ReasonOf = [](const std::string& name) -> std::string {
    if (name == "missing.gpr") return ": No such file or directory";
    if (name == "empty.gpr") return ": empty file";
    if (name == "truncated.gpr") return ": truncated PNG";
    if (name == "text.gpr" || name == "huge_tga.gpr" || name == "drawing.gpr")
      return ": not a PNG, JPEG, BMP or TGA image";
    if (name == "wide.gpr" || name == "tall.gpr") return ": image larger than 8192 pixels a side";
    return ": ";
  };
  const char* names[] = {"missing.gpr", "empty.gpr",    "truncated.gpr", "truncated_jpeg.gpr",
                         "text.gpr",    "wide.gpr",     "tall.gpr",      "huge.gpr",
                         "huge_tga.gpr", "drawing.gpr", ""};
  // Whichever load meets a bad file first reports it; a later load of the same file, whole or as
  // cells, fails as well but adds no line. A new start of the kit reports afresh.
  for (bool cellsFirst : {false, true}) {
    if (cellsFirst) {
      KitEnd();
      ASSERT_EQ(KitStart(), 0);
    }
    for (const char* name : names) {
      std::string path = PathOf(name);
      int handles[2] = {-5, -5};
      auto loadWhole = [&] { return LoadImage(path.c_str(), 0); };
      auto loadCells = [&] { return LoadImageCells(path.c_str(), 2, 2, 1, 1, 1, handles, 0); };
      Outcome first = cellsFirst ? Capture(loadCells) : Capture(loadWhole);
      Outcome again = cellsFirst ? Capture(loadWhole) : Capture(loadCells);
      EXPECT_EQ(first.Result, -1) << name;
      EXPECT_EQ(again.Result, -1) << name;
      EXPECT_EQ(LineCount(first.Errors), 1) << name << ": " << first.Errors;
      EXPECT_NE(first.Errors.find(path), std::string::npos) << first.Errors;
      EXPECT_NE(first.Errors.find(ReasonOf(name)), std::string::npos) << first.Errors;
      EXPECT_EQ(again.Errors, "") << name;
      EXPECT_EQ(handles[0], -5);
      EXPECT_EQ(handles[1], -5);
    }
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

namespace {
// The ARGB8888 pixels SDL's own surface conversion makes of a file: what a picture held when each
// load went through a converted surface.
std::vector<uint32_t> ConvertedBySdl(const std::string& path) {
  std::vector<uint32_t> pixels;
  SDL_Surface* decoded = IMG_Load(path.c_str());
  if (!decoded) decoded = IMG_LoadTyped_RW(SDL_RWFromFile(path.c_str(), "rb"), 1, "TGA");
  if (!decoded) return pixels;
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(decoded);
  if (!converted) return pixels;
  for (int y = 0; y < converted->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(converted->pixels) + y * converted->pitch);
    pixels.insert(pixels.end(), row, row + converted->w);
  }
  SDL_FreeSurface(converted);
  return pixels;
}

// The stored pixels of the picture behind a handle.
std::vector<uint32_t> StoredPixels(int image) {
  const SdlImage& named = Kit.Images[size_t(image - Kit.FirstImageHandle)];
  const SdlPicture& picture = Kit.Pictures[size_t(named.Picture)];
  std::vector<uint32_t> pixels;
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x) pixels.push_back(PicturePixel(picture, x, y));
  return pixels;
}

// A surface of the given format filled from ARGB pixels.
SDL_Surface* SurfaceIn(Uint32 format, int w, int h, const std::vector<uint32_t>& argb) {
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<unsigned char*>(source->pixels) + y * source->pitch, argb.data() + size_t(y) * size_t(w),
                size_t(w) * 4);
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(source, format, 0);
  SDL_FreeSurface(source);
  return converted;
}

// A surface with a four-colour palette.
SDL_Surface* PalettedSurface(int w, int h) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8);
  const SDL_Color colours[4] = {{255, 0, 255, 255}, {10, 200, 30, 255}, {250, 250, 5, 255}, {0, 0, 90, 255}};
  SDL_SetPaletteColors(surface->format->palette, colours, 0, 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) static_cast<Uint8*>(surface->pixels)[y * surface->pitch + x] = Uint8((x + y) % 4);
  return surface;
}

void PutBig32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xff);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBig32(out, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  uint32_t crc = 0xffffffffu;
  for (unsigned char byte : body) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
  }
  out += body;
  PutBig32(out, crc ^ 0xffffffffu);
}

// Writes a PNG of the four colours of PalettedSurface (colour (x + y) % 4), paletted or true
// colour, whose tRNS chunk makes the first colour fully transparent: the decoder gives it as a
// colour key. Its image data is stored uncompressed. Returns the path.
std::string WriteKeyedPng(const std::string& path, int w, int h, bool trueColour) {
  const char palette[] = "\xff\x00\xff\x0a\xc8\x1e\xfa\xfa\x05\x00\x00\x5a";
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  PutBig32(header, uint32_t(w));
  PutBig32(header, uint32_t(h));
  header += std::string(trueColour ? "\x08\x02\x00\x00\x00" : "\x08\x03\x00\x00\x00", 5);
  PutChunk(png, "IHDR", header);
  if (trueColour) {
    PutChunk(png, "tRNS", std::string("\x00\xff\x00\x00\x00\xff", 6));
  } else {
    PutChunk(png, "PLTE", std::string(palette, 12));
    PutChunk(png, "tRNS", std::string(1, '\0'));
  }
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < w; ++x) {
      int index = (x + y) % 4;
      raw += trueColour ? std::string(palette + 3 * index, 3) : std::string(1, char(index));
    }
  }
  std::string zlib = "\x78\x01";
  zlib += '\x01';  // one final stored block
  zlib += char(raw.size() & 0xff);
  zlib += char(raw.size() >> 8);
  zlib += char(~raw.size() & 0xff);
  zlib += char((~raw.size() >> 8) & 0xff);
  zlib += raw;
  uint32_t a = 1, b = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521u;
    b = (b + a) % 65521u;
  }
  PutBig32(zlib, b << 16 | a);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", "");
  return WriteBytes(path, png);
}
}  // namespace

// Every format a picture can come in is stored with the very pixels SDL's surface conversion
// gives, whether it goes straight into the picture or (palette, colour key) through a surface.
TEST_F(KitTest, PicturesHoldTheSamePixelsAsSdlsOwnConversion) {
  constexpr int W = 37, H = 11;  // odd sizes: rows whose bytes are not a multiple of 4
  std::vector<uint32_t> argb;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      argb.push_back(uint32_t((x * 7 + y * 20) & 0xff) << 24 | uint32_t(x * 255 / (W - 1)) << 16 |
                     uint32_t(y * 255 / (H - 1)) << 8 | uint32_t((x * y) & 0xff));
  std::vector<uint32_t> opaque = argb;
  for (uint32_t& pixel : opaque) pixel |= 0xff000000u;

  std::vector<std::string> files;
  files.push_back(WritePng(PathOf("rgb.gpr"), W, H, opaque, false));
  files.push_back(WritePng(PathOf("rgba.gpr"), W, H, argb, true));
  files.push_back(WriteTga(PathOf("tga.gpr"), W, H, opaque));
  files.push_back(WriteJpeg(PathOf("jpeg.gpr"), W, H, opaque));
  SDL_Surface* bgr = SurfaceIn(SDL_PIXELFORMAT_BGR24, W, H, opaque);
  ASSERT_EQ(SDL_SaveBMP(bgr, PathOf("bmp24.gpr").c_str()), 0);
  SDL_FreeSurface(bgr);
  files.push_back(PathOf("bmp24.gpr"));
  SDL_Surface* rgb565 = SurfaceIn(SDL_PIXELFORMAT_RGB565, W, H, opaque);
  ASSERT_EQ(SDL_SaveBMP(rgb565, PathOf("bmp16.gpr").c_str()), 0);
  SDL_FreeSurface(rgb565);
  files.push_back(PathOf("bmp16.gpr"));
  SDL_Surface* paletted = PalettedSurface(W, H);
  ASSERT_EQ(SDL_SaveBMP(paletted, PathOf("bmp8.gpr").c_str()), 0);
  SDL_FreeSurface(paletted);
  files.push_back(PathOf("bmp8.gpr"));
  for (bool trueColour : {false, true}) {
    files.push_back(WriteKeyedPng(PathOf(trueColour ? "keyed_rgb.gpr" : "keyed.gpr"), W, H, trueColour));
    SDL_Surface* decodedKeyed = IMG_Load(files.back().c_str());
    ASSERT_NE(decodedKeyed, nullptr) << IMG_GetError();
    EXPECT_TRUE(SDL_HasColorKey(decodedKeyed)) << files.back() << " must reach the colour key path";
    EXPECT_EQ(SDL_ISPIXELFORMAT_INDEXED(decodedKeyed->format->format), !trueColour);
    SDL_FreeSurface(decodedKeyed);
  }

  for (const std::string& file : files) {
    int image = LoadImage(file.c_str(), 0);
    ASSERT_GT(image, 0) << file;
    std::vector<uint32_t> expected = ConvertedBySdl(file);
    ASSERT_EQ(expected.size(), size_t(W * H)) << file;
    std::vector<uint32_t> stored = StoredPixels(image);
    ASSERT_EQ(stored.size(), expected.size()) << file;
    for (size_t i = 0; i < stored.size(); ++i)
      ASSERT_EQ(stored[i], expected[i]) << file << " pixel " << i % W << "," << i / W;
  }
  // And the pixels are the file's, not merely the same as some other conversion's.
  std::vector<uint32_t> rgb = StoredPixels(LoadImage(files[0].c_str(), 0));
  std::vector<uint32_t> rgba = StoredPixels(LoadImage(files[1].c_str(), 0));
  for (size_t i = 0; i < rgb.size(); ++i) {
    ASSERT_EQ(rgb[i], opaque[i]) << i;
    ASSERT_EQ(rgba[i], argb[i]) << i;
  }
  for (size_t last = files.size() - 2; last < files.size(); ++last) {
    std::vector<uint32_t> key = StoredPixels(LoadImage(files[last].c_str(), 0));
    EXPECT_EQ(key[0] >> 24, 0u) << files[last] << ": the colour key is transparent";
    EXPECT_EQ(key[1], 0xff0ac81eu) << files[last];
    EXPECT_TRUE(Kit.Pictures[size_t(Kit.Images.back().Picture)].HasAlpha) << files[last];
  }
}

TEST_F(KitTest, LargeOpaquePicturesOfFewColoursAreKeptByPaletteAndReadTheSame) {
  // Large enough to be indexed: 256 x 256. Few colours; all the colours a byte can index and one
  // more; all the colours 16 bits can index, each a few times over so that the palette still
  // saves memory, and one colour more than that.
  const int side = 256, wideW = 512, wideH = 300;
  std::vector<uint32_t> few, many, byteMost;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) byteMost.push_back(0xff000000u | uint32_t(x ^ y) << 8);
  std::vector<uint32_t> byteMostAndOne = byteMost;
  byteMostAndOne.back() = 0xff000001u;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      few.push_back(0xff000000u | uint32_t((x / 16) * 16) << 16 | uint32_t((y / 8) * 8) << 8 | 0x30u);
  for (int y = 0; y < wideH; ++y)
    for (int x = 0; x < wideW; ++x) {
      const uint32_t u = uint32_t(x % side), v = uint32_t(y % side);
      many.push_back(0xff000000u | u << 16 | v << 8 | ((u ^ v) & 1u));
    }
  std::vector<uint32_t> tooMany = many;
  tooMany.back() = 0xff000002u;
  std::vector<uint32_t> small(few.begin(), few.begin() + 100 * 100);
  std::vector<uint32_t> seeThrough = few;
  seeThrough[5] = 0x80112233u;
  const struct {
    const char* Name;
    std::vector<uint32_t>* Pixels;
    int W, H;
    bool Alpha, Mask;
    int IndexBytes;  // 0: kept whole
  } cases[] = {
      {"few colours", &few, side, side, false, false, 2},
      {"256 colours", &byteMost, side, side, false, false, 1},
      {"257 colours", &byteMostAndOne, side, side, false, false, 2},
      {"65536 colours", &many, wideW, wideH, false, false, 2},
      {"65537 colours", &tooMany, wideW, wideH, false, false, 0},
      {"small", &small, 100, 100, false, false, 0},
      {"with alpha", &seeThrough, side, side, true, false, 0},
      {"with an alpha mask", &few, side, side, false, true, 0},
  };
  int number = 0;
  for (const auto& c : cases) {
    const std::string file = PathOf("picture" + std::to_string(number++) + ".png");
    WritePng(file, c.W, c.H, *c.Pixels, c.Alpha);
    if (c.Mask) {
      const std::string mask = file.substr(0, file.size() - 4) + "_a.png";
      WritePng(mask, c.W, c.H, std::vector<uint32_t>(c.Pixels->size(), 0xff808080u), false);
    }
    const int image = LoadImage(file.c_str(), 0);
    ASSERT_GT(image, 0) << c.Name;
    const SdlPicture& picture = Kit.Pictures[size_t(Kit.Images.back().Picture)];
    const bool indexed = c.IndexBytes > 0;
    EXPECT_EQ(!picture.Indices.empty(), c.IndexBytes == 2) << c.Name;
    EXPECT_EQ(!picture.ByteIndices.empty(), c.IndexBytes == 1) << c.Name;
    EXPECT_EQ(picture.Pixels.empty(), indexed) << c.Name;
    const size_t pixelBytes = indexed ? size_t(c.IndexBytes) : 4u;
    EXPECT_EQ(PictureBytes(picture), size_t(c.W) * c.H * pixelBytes + picture.Palette.size() * 4)
        << c.Name;
    std::vector<uint32_t> stored = StoredPixels(image);
    if (!c.Mask) {
      EXPECT_EQ(stored, *c.Pixels) << c.Name;
    } else {
      EXPECT_EQ(stored[0] >> 24, 0x80u) << c.Name << ": the mask is the alpha";
    }
  }
  // Cells of an indexed picture draw their own part of it.
  const int whole = LoadImage(PathOf("picture0.png").c_str(), 0);
  int cells[4] = {};
  ASSERT_EQ(LoadImageCells(PathOf("picture0.png").c_str(), 4, 2, 2, 128, 128, cells, 0), 0);
  ASSERT_GT(whole, 0);
  ClearFrame();
  SetBlend(BlendNone, 255);
  DrawImage(0, 0, cells[3], 0);
  EXPECT_EQ(Pixel(0, 0), few[size_t(128) * side + 128] & 0xffffffu);
  EXPECT_EQ(Pixel(127, 127), few[size_t(255) * side + 255] & 0xffffffu);
  // And those of a picture indexed by bytes.
  ASSERT_EQ(LoadImageCells(PathOf("picture1.png").c_str(), 4, 2, 2, 128, 128, cells, 0), 0);
  DrawImage(200, 100, cells[1], 0);
  EXPECT_EQ(Pixel(200, 100), byteMost[128] & 0xffffffu);
  EXPECT_EQ(Pixel(327, 227), byteMost[size_t(127) * side + 255] & 0xffffffu);
}
