// Test fixture for the SDL kit: started kit, scratch folder, image file writers.
#include "tests/kit_sdl/kit_fixture.h"

#include <SDL_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/sdl/backend.h"

// Runs the kit around each test and builds the image files that tests load. SetUp makes a scratch
// folder, starts the kit under the process's own caption and selects a cleared back buffer;
// TearDown ends the kit before deleting the lock file and folder. Pixel reads through Picture,
// which refreshes one shared buffer. The image writers return their path, so a call can be nested
// inside a load.
std::string TestCaption() { return "KelvaroKitTest" + std::to_string(getpid()); }

void KitTest::SetUp() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char scratch[] = "/tmp/kelvaro-kit-test-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  Folder = scratch;
  SetWindowCaption(TestCaption().c_str());
  ASSERT_EQ(KitStart(), 0);
  ASSERT_EQ(UseBackBuffer(BackBuffer), 0);
  ASSERT_EQ(ClearFrame(), 0);
  SetBlend(BlendNone, 255);
  Pixels.assign(size_t(KitPictureWidth) * KitPictureHeight, 0);
}

void SurfaceKitTest::SetUp() {
  const char* asked = std::getenv("SDL_RENDER_DRIVER");
  // Copied before unsetenv, which may invalidate the pointer from getenv.
  if (asked) Asked = asked;
  // Must precede the base SetUp, because that starts the kit.
  unsetenv("SDL_RENDER_DRIVER");
  KitTest::SetUp();
}

void SurfaceKitTest::TearDown() {
  KitTest::TearDown();
  if (!Asked.empty()) setenv("SDL_RENDER_DRIVER", Asked.c_str(), 1);
}

void KitTest::TearDown() {
  KitEnd();
  // The kit leaves its lock file behind (the game never removes its own); this caption is the test
  // process's alone, so nobody else can be holding it.
  std::error_code ignored;
  std::filesystem::remove(CopyLockPath(TestCaption()), ignored);
  std::filesystem::remove_all(Folder, ignored);
}

uint32_t KitTest::Pixel(int x, int y) { return Picture()[size_t(y) * KitPictureWidth + size_t(x)]; }

// The reference is to the shared buffer: the next Picture or Pixel call overwrites it, so copy it
// to compare two frames.
const std::vector<uint32_t>& KitTest::Picture() {
  EXPECT_EQ(ReadBackBuffer(Pixels.data()), 0);
  return Pixels;
}

void KitTest::Fill(uint32_t rgb) {
  SetBlend(BlendNone, 255);
  DrawRectangle(0, 0, KitPictureWidth, KitPictureHeight, rgb, 1);
}

std::string KitTest::PathOf(const std::string& name) const { return Folder + "/" + name; }

namespace {
// The caller frees the surface. Both formats use 32-bit pixels, so the same writes serve either;
// without alpha the top byte is ignored.
SDL_Surface* SurfaceOf(int w, int h, const std::vector<uint32_t>& argb, bool withAlpha) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
      0, w, h, 32, withAlpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
  // Rows advance by pitch, in bytes, since a surface may pad them; argb is tightly packed.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(surface->pixels) + y * surface->pitch)[x] =
          argb[size_t(y) * size_t(w) + size_t(x)];
  return surface;
}
}  // namespace

std::string WritePng(const std::string& path, int w, int h, const std::vector<uint32_t>& argb,
                     bool withAlpha) {
  SDL_Surface* surface = SurfaceOf(w, h, argb, withAlpha);
  if (!withAlpha) {
    // A real RGB file: 24 bits, no alpha channel at all.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(surface);
    surface = rgb;
  }
  EXPECT_EQ(IMG_SavePNG(surface, path.c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(surface);
  return path;
}

std::string WriteJpeg(const std::string& path, int w, int h, const std::vector<uint32_t>& argb) {
  SDL_Surface* surface = SurfaceOf(w, h, argb, false);
  EXPECT_EQ(IMG_SaveJPG(surface, path.c_str(), 100), 0) << IMG_GetError();
  SDL_FreeSurface(surface);
  return path;
}

std::string WriteTga(const std::string& path, int w, int h, const std::vector<uint32_t>& argb) {
  std::string bytes(18, '\0');
  bytes[2] = 2;  // uncompressed true colour
  // Sizes are stored low byte first: 640 is 0x280, giving 0x80 then 0x02.
  bytes[12] = char(w & 0xff);
  bytes[13] = char(w >> 8);
  bytes[14] = char(h & 0xff);
  bytes[15] = char(h >> 8);
  bytes[16] = 24;
  bytes[17] = 0x20;  // top row first
  // Pixels go out blue first and alpha is dropped: 0x112233 becomes 33 22 11. argb must hold w * h
  // pixels, matching the header.
  for (uint32_t c : argb) {
    bytes += char(BlueOf(c));
    bytes += char(GreenOf(c));
    bytes += char(RedOf(c));
  }
  return WriteBytes(path, bytes);
}

std::string WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return path;
}

// A file that cannot be opened yields an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance) {
  // Channels are compared as signed ints, so differences can go negative before abs; the top byte
  // is ignored.
  bool near = std::abs(RedOf(actual) - RedOf(expected)) <= tolerance &&
              std::abs(GreenOf(actual) - GreenOf(expected)) <= tolerance &&
              std::abs(BlueOf(actual) - BlueOf(expected)) <= tolerance;
  char text[96];
  std::snprintf(text, sizeof text, "colour %06x, expected %06x within %d", unsigned(actual),
                unsigned(expected), tolerance);
  return near ? ::testing::AssertionSuccess() << text : ::testing::AssertionFailure() << text;
}
