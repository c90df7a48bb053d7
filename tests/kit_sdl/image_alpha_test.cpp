// Drawn transparent, a picture is covered by its alpha when its file carries one (an alpha channel,
// a colour key or a "_a" mask), even where every pixel is opaque; only a picture without any has
// its pure black skipped.
#include <SDL_image.h>

#include <string>
#include <vector>

#include "tests/kit_sdl/kit_fixture.h"

namespace {
constexpr uint32_t Blue = 0x0000ff;
constexpr uint32_t Green = 0x30c060;

// Writes a three-pixel PNG with a palette (black, green, then the third colour with its alpha), so
// that the encoder stores the third colour's transparency in a tRNS chunk. Returns the path.
std::string WritePalettePng(const std::string& path, SDL_Color third) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 3, 1, 8, SDL_PIXELFORMAT_INDEX8);
  const SDL_Color colours[3] = {{0, 0, 0, 255}, {0x30, 0xc0, 0x60, 255}, third};
  SDL_SetPaletteColors(surface->format->palette, colours, 0, 3);
  for (int x = 0; x < 3; ++x) static_cast<Uint8*>(surface->pixels)[x] = Uint8(x);
  EXPECT_EQ(IMG_SavePNG(surface, path.c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(surface);
  return path;
}

// How the decoder gives a file: with an alpha channel, a colour key, a palette, or none of them.
struct DecodedAs {
  bool AlphaChannel, ColourKey, Palette;
};

DecodedAs DecodedFormOf(const std::string& path) {
  SDL_Surface* decoded = IMG_Load(path.c_str());
  EXPECT_NE(decoded, nullptr) << path;
  if (!decoded) return {};
  DecodedAs form{decoded->format->Amask != 0, SDL_HasColorKey(decoded) == SDL_TRUE,
                 SDL_ISPIXELFORMAT_INDEXED(decoded->format->format)};
  SDL_FreeSurface(decoded);
  return form;
}
}  // namespace

TEST_F(KitTest, TransparencyComesFromWhatTheFileCarriesNotFromItsPixels) {
  // Three pixels: pure black, green, and a third whose coverage each case sets.
  const std::vector<uint32_t> opaque = {0xff000000u, 0xff000000u | Green, 0xff000000u};
  const std::vector<uint32_t> white(3, 0xffffffffu);
  const std::vector<uint32_t> maskHidingTheThird = {0xffffffffu, 0xffffffffu, 0xff000000u};

  struct Case {
    const char* What;
    std::string File;
    DecodedAs Form;       // how the decoder must see the file, so the case shows what it claims
    uint32_t Black;       // the first pixel drawn transparent over blue
    uint32_t Third;       // the third pixel drawn transparent over blue
  } cases[] = {
      {"RGBA, alpha 255 everywhere", WritePng(PathOf("rgba.gpr"), 3, 1, opaque, true),
       {true, false, false}, 0x000000, 0x000000},
      {"RGB, no alpha", WritePng(PathOf("rgb.gpr"), 3, 1, opaque, false), {false, false, false},
       Blue, Blue},
      {"RGB with an all-white mask", WritePng(PathOf("white.gpr"), 3, 1, opaque, false),
       {false, false, false}, 0x000000, 0x000000},
      {"RGB with a mask hiding the third pixel", WritePng(PathOf("masked.gpr"), 3, 1, opaque, false),
       {false, false, false}, 0x000000, Blue},
      {"palette, all opaque", WritePalettePng(PathOf("palette.gpr"), {0, 0, 0, 255}),
       {false, false, true}, Blue, Blue},
      {"palette, third colour fully transparent", WritePalettePng(PathOf("keyed.gpr"), {255, 0, 255, 0}),
       {false, true, true}, 0x000000, Blue},
      {"palette, third colour half transparent", WritePalettePng(PathOf("half.gpr"), {255, 255, 255, 128}),
       {true, false, false}, 0x000000, 0x8080ff},
  };
  WritePng(PathOf("white_a.gpr"), 3, 1, white, false);
  WritePng(PathOf("masked_a.gpr"), 3, 1, maskHidingTheThird, false);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DecodedAs form = DecodedFormOf(c.File);
    ASSERT_EQ(form.AlphaChannel, c.Form.AlphaChannel);
    ASSERT_EQ(form.ColourKey, c.Form.ColourKey);
    ASSERT_EQ(form.Palette, c.Form.Palette);
    int image = LoadImage(c.File.c_str(), 0);
    ASSERT_GT(image, 0);
    Fill(Blue);
    DrawImage(10, 10, image, 1);
    DrawImage(10, 20, image, 0);
    EXPECT_TRUE(ColorNear(Pixel(10, 10), c.Black, 0));
    EXPECT_TRUE(ColorNear(Pixel(11, 10), Green, 0));
    EXPECT_TRUE(ColorNear(Pixel(12, 10), c.Third, 1));
    EXPECT_EQ(Pixel(10, 20), 0x000000u) << "not transparent: black is drawn";
    EXPECT_EQ(Pixel(11, 20), Green);
    // Turned and cut from the picture, it is covered the same way.
    Fill(Blue);
    DrawImageRotated(101, 100, 1.0, 0.0, image, 1, 0);
    DrawImagePart(10, 30, 0, 0, 1, 1, image, 1, 0);
    EXPECT_TRUE(ColorNear(Pixel(99, 99), c.Black, 0));
    EXPECT_TRUE(ColorNear(Pixel(10, 30), c.Black, 0));
  }
}
