// The kit's own pixel drawing into the 640 x 480 back buffer: exact blend equations and a rotation
// that only visits the pixels it covers (SDL's software renderer rounds each blend twice and turns
// a whole image before copying it, several milliseconds for a background).
#pragma once
#include <cstdint>

// Pixels 0x00RRGGBB, row by row.
struct RasterTarget {
  uint32_t* Pixels;
  int Width;
  int Height;
};

// A rectangle of an image: pixels 0xAARRGGBB, Stride pixels from one row to the next. An indexed
// source holds a palette and one index per pixel instead, its pixel at offset i being
// Palette[Indices[i]], or Palette[ByteIndices[i]] for a palette of at most 256 colours (Pixels is
// then null).
struct RasterSource {
  const uint32_t* Pixels;
  int Stride;
  int Width;
  int Height;
  bool HasAlpha;  // the file carries alpha, used even where opaque (else pure black is its see-through)
  const uint16_t* Indices = nullptr;
  const uint32_t* Palette = nullptr;
  const uint8_t* ByteIndices = nullptr;
};

// The blend in force: mode 0 none (opaque), 1 alpha (src a + dst (1 - a)), 2 add (dst + src a,
// capped); Amount 0..255.
struct RasterBlend {
  int Mode;
  int Amount;
};

// Fills x <= px < x + w, y <= py < y + h (cut to the target) with the colour. Callers: the rectangle
// and line operations.
void RasterFillRect(const RasterTarget& target, int x, int y, int w, int h, uint32_t rgb,
                    RasterBlend blend);

// Draws the source unscaled with its top left at (x, y); transparent: the source's alpha or its
// pure black decides each pixel's coverage; mirrored: flipped left to right. Called by DrawImagePart.
void RasterCopy(const RasterTarget& target, const RasterSource& source, int x, int y,
                bool transparent, bool mirrored, RasterBlend blend);

// RasterCopy's draw of Source at (X, Y), for a turned draw to carry out after it.
struct RasterCopyAfter {
  RasterSource Source;
  int X;
  int Y;
  bool Transparent;
  bool Mirrored;
  RasterBlend Blend;
};

// Draws the source scaled and turned angle radians clockwise about its centre, placed at (cx, cy);
// each target pixel takes the source pixel under its centre. overBlack: the whole target is cleared
// to black first; a plain copy does it in the same pass, blackening only the pixels it leaves.
// after: a copy drawn over it, row by row as each row of the turned draw is done, while the row
// is still in the nearest cache (the same pixels as the copy drawn after the whole turned draw).
// Called by DrawImageRotated's held draw.
void RasterCopyRotated(const RasterTarget& target, const RasterSource& source, double cx,
                       double cy, double scale, double angle, bool transparent, bool mirrored,
                       RasterBlend blend, bool overBlack = false,
                       const RasterCopyAfter* after = nullptr);

// Makes turned draws gather with the portable loop (plain) or with the build picked for the
// processor (the default); both take the same pixels. Called by the tests that compare them.
void RasterUsePlainGathers(bool plain);

// Draws a w x h coverage mask (0..255 per pixel) in the colour at (x, y). Called for text.
void RasterMask(const RasterTarget& target, const unsigned char* coverage, int w, int h, int x,
                int y, uint32_t rgb, RasterBlend blend);
