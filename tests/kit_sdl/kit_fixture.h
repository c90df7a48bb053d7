// Test fixture for the SDL kit: a started kit drawing into its back buffer, a scratch folder, and
// writers for the image files the tests load.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/draw.h"
#include "kit/image.h"
#include "kit/window.h"

// A caption of this test process alone, so that test processes running side by side (and a game
// running on the same machine) never hold each other's one-copy lock.
std::string TestCaption();

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The back buffer's pixel as 0xRRGGBB (read back afresh on every call).
  uint32_t Pixel(int x, int y);
  // The whole back buffer, 640 x 480, row by row.
  const std::vector<uint32_t>& Picture();
  // Fills the whole back buffer with one colour, opaque, leaving the blend mode at BlendNone 255.
  void Fill(uint32_t rgb);
  // A file name in this test's scratch folder.
  std::string PathOf(const std::string& name) const;

  std::string Folder;
  std::vector<uint32_t> Pixels;
};

// The kit presenting through the window surface, as on a display whose OpenGL runs in software:
// no render driver named (the suite names SDL's software renderer for the other kit tests).
class SurfaceKitTest : public KitTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Asked;
};

// Writes a PNG of ARGB pixels (alpha kept when withAlpha, else an RGB file). Returns the path.
std::string WritePng(const std::string& path, int w, int h, const std::vector<uint32_t>& argb,
                     bool withAlpha);
// Writes a JPEG of RGB pixels at best quality.
std::string WriteJpeg(const std::string& path, int w, int h, const std::vector<uint32_t>& argb);
// Writes an uncompressed 24-bit TGA, top row first.
std::string WriteTga(const std::string& path, int w, int h, const std::vector<uint32_t>& argb);
// Writes raw bytes.
std::string WriteBytes(const std::string& path, const std::string& bytes);
// The file's bytes.
std::string ReadBytes(const std::string& path);

// Red, green and blue of a 0xRRGGBB value.
inline int RedOf(uint32_t c) { return int((c >> 16) & 0xff); }
inline int GreenOf(uint32_t c) { return int((c >> 8) & 0xff); }
inline int BlueOf(uint32_t c) { return int(c & 0xff); }

// Each channel within tolerance of the expected colour.
::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance = 1);
