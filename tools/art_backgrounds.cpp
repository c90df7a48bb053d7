// The turning backgrounds: the title's and twenty match backgrounds, each its own procedural
// pattern in its own palette, kept dark enough that blocks and labels stay readable over them.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "assets/image_rects.h"
#include "tools/art_pictures.h"

namespace {

// Paints each square background one pixel at a time. MakeBackground turns an index into a pattern
// kind and a palette row, measures each pixel from the centre, asks Pattern for a brightness
// there, maps that through Ramp to a colour and darkens it towards the corners. Nothing is kept
// between calls, so the same index gives the same picture. The cases of the pattern switch and the
// rows of the palette table are matched by position and must change together.
constexpr float Pi = 3.14159265358979f;

float Clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
// Soft step from 0 at edge0 to 1 at edge1. Passing the larger edge first reverses it, which many
// patterns rely on: Smooth(0.3, 0.26, v) is 1 up to 0.26, 0.5 at 0.28 and 0 from 0.3 on. The two
// edges must differ, or the division has no meaning.
float Smooth(float edge0, float edge1, float v) {
  float t = Clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}
// Rounds down rather than towards zero, so tiles continue unbroken across the centre: -0.25 gives
// 0.75.
float Fract(float v) { return v - std::floor(v); }

// A fixed integer hash: the same lattice values on every run.
float Hash(int x, int y, int salt) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(salt) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // Keeps 24 bits, which a float holds exactly, so the result runs from 0 to 1 with both ends
  // possible.
  return float(h & 0xffffff) / float(0xffffff);
}

float ValueNoise(float x, float y, int salt) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  float fx = x - ix, fy = y - iy;
  // Easing the fractions flattens the slope at each lattice line, which softens the grid that
  // plain linear blending would show.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = Hash(ix, iy, salt), b = Hash(ix + 1, iy, salt), c = Hash(ix, iy + 1, salt), d = Hash(ix + 1, iy + 1, salt);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float Fractal(float x, float y, int salt) {
  float sum = 0, amplitude = 0.5f;
  for (int octave = 0; octave < 4; ++octave) {
    sum += amplitude * ValueNoise(x, y, salt + octave);
    x *= 2.03f;
    y *= 2.03f;
    amplitude *= 0.5f;
  }
  // The four amplitudes add up to 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375, so this brings the sum
  // back to 0..1.
  return sum / 0.9375f;
}

struct Palette {
  Rgba Deep, Mid, Light;
};

Rgba Ramp(const Palette& p, float t) {
  // The starfield's formula can exceed 1 and the nebula's can fall below 0, so this clamp keeps
  // colours inside the palette. After it, 0.25 lies halfway from Deep to Mid.
  t = Clamp01(t);
  return t < 0.5f ? Mix(p.Deep, p.Mid, t * 2) : Mix(p.Mid, p.Light, (t - 0.5f) * 2);
}

// Dark palettes, one per background; the light end stays dim so blocks stand out.
const Palette Palettes[21] = {
    {Opaque(8, 10, 30), Opaque(30, 40, 100), Opaque(90, 70, 170)},    // title
    {Opaque(6, 14, 30), Opaque(18, 50, 90), Opaque(40, 110, 150)},
    {Opaque(20, 8, 26), Opaque(70, 20, 70), Opaque(130, 50, 110)},
    {Opaque(8, 20, 16), Opaque(20, 70, 50), Opaque(50, 130, 90)},
    {Opaque(26, 14, 6), Opaque(80, 40, 16), Opaque(140, 80, 30)},
    {Opaque(10, 10, 24), Opaque(40, 30, 80), Opaque(80, 60, 140)},
    {Opaque(4, 20, 26), Opaque(10, 70, 80), Opaque(30, 130, 130)},
    {Opaque(24, 8, 12), Opaque(80, 20, 40), Opaque(140, 40, 60)},
    {Opaque(14, 14, 18), Opaque(50, 50, 66), Opaque(100, 100, 130)},
    {Opaque(12, 6, 28), Opaque(50, 20, 90), Opaque(100, 60, 170)},
    {Opaque(6, 18, 10), Opaque(30, 60, 20), Opaque(90, 120, 40)},
    {Opaque(8, 12, 28), Opaque(20, 60, 110), Opaque(60, 150, 190)},
    {Opaque(28, 10, 24), Opaque(90, 30, 70), Opaque(170, 70, 110)},
    {Opaque(20, 18, 6), Opaque(70, 60, 20), Opaque(130, 110, 40)},
    {Opaque(4, 10, 22), Opaque(16, 36, 70), Opaque(50, 90, 140)},
    {Opaque(18, 6, 6), Opaque(70, 24, 18), Opaque(150, 60, 30)},
    {Opaque(6, 16, 22), Opaque(20, 56, 70), Opaque(70, 120, 120)},
    {Opaque(16, 8, 30), Opaque(40, 30, 100), Opaque(110, 50, 150)},
    {Opaque(10, 16, 20), Opaque(40, 56, 60), Opaque(90, 110, 110)},
    {Opaque(22, 12, 4), Opaque(60, 30, 60), Opaque(120, 60, 120)},
    {Opaque(4, 12, 16), Opaque(10, 50, 60), Opaque(60, 90, 150)},
};

// The value 0..1 of pattern `kind` at (x, y), pixels from the picture's centre.
float Pattern(int kind, float x, float y) {
  float r = std::sqrt(x * x + y * y), a = std::atan2(y, x);
  switch (kind) {
    case 0: {  // title: a sunburst behind a faint block mosaic
      // The angle's multiplier must be a whole number, or a seam shows where atan2 jumps from pi
      // to -pi.
      float rays = 0.5f + 0.5f * std::cos(a * 16);
      float mosaic = Hash(int(std::floor(x / 40)), int(std::floor(y / 40)), 7);
      float edge = std::min(Fract(x / 40), Fract(y / 40));
      return Clamp01(0.55f - r / 900 + 0.18f * rays + 0.12f * mosaic - 0.25f * Smooth(0.06f, 0.0f, edge));
    }
    case 1:  // concentric rings
      return 0.5f + 0.35f * std::sin(r * 0.06f) * Smooth(420, 0, r * 0.3f + 200);
    case 2:  // sixteen rays
      return 0.3f + 0.4f * Smooth(-0.2f, 0.2f, std::sin(a * 8)) - r / 2000;
    case 3: {  // diagonal checkerboard
      float u = (x + y) / 70, v = (x - y) / 70;
      // The low bit also gives the right parity for negative sums, so the checks alternate across
      // the centre.
      float check = (int(std::floor(u)) + int(std::floor(v))) & 1 ? 1.f : 0.f;
      return 0.25f + 0.35f * check;
    }
    case 4: {  // plasma
      float v = std::sin(x * 0.012f) + std::sin(y * 0.017f) + std::sin((x + y) * 0.009f) + std::sin(r * 0.015f);
      return 0.5f + 0.11f * v;
    }
    case 5: {  // polka dots
      float cx = Fract(x / 56) - 0.5f, cy = Fract(y / 56) - 0.5f;
      return 0.2f + 0.45f * Smooth(0.3f, 0.26f, std::sqrt(cx * cx + cy * cy));
    }
    case 6: {  // logarithmic spiral
      // Three arms, twisted by the logarithm of the radius; the + 1 keeps that finite at r = 0.
      float s = std::sin(a * 3 + std::log(r + 1) * 6);
      return 0.3f + 0.4f * Smooth(-0.3f, 0.3f, s);
    }
    case 7:  // broad diagonal stripes
      return 0.25f + 0.35f * Smooth(-0.15f, 0.15f, std::sin((x * 0.8f + y * 0.6f) * 0.05f));
    case 8: {  // diamond tiles with bevels
      float u = std::fabs(Fract(x / 80) - 0.5f) + std::fabs(Fract(y / 80) - 0.5f);
      return 0.2f + 0.6f * u;
    }
    case 9:  // waves
      return 0.45f + 0.3f * std::sin(y * 0.04f + 2.5f * std::sin(x * 0.015f));
    case 10: {  // blueprint grid
      float fine = std::min(std::fabs(Fract(x / 20) - 0.5f), std::fabs(Fract(y / 20) - 0.5f));
      float coarse = std::min(std::fabs(Fract(x / 100) - 0.5f), std::fabs(Fract(y / 100) - 0.5f));
      return 0.2f + 0.2f * Smooth(0.44f, 0.49f, fine) + 0.4f * Smooth(0.485f, 0.498f, coarse);
    }
    case 11:  // nebula
      return Fractal(x / 140 + 10, y / 140 + 10, 11) * 1.1f - 0.1f;
    case 12: {  // cells around fixed seeds
      float best = 1e9f, second = 1e9f;
      int gx = int(std::floor(x / 110)), gy = int(std::floor(y / 110));
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // A seed is hashed from its own cell's indices, so pixels that look at that cell from
          // different sides agree on where it lies.
          float sx = (gx + dx + Hash(gx + dx, gy + dy, 3)) * 110, sy = (gy + dy + Hash(gx + dx, gy + dy, 4)) * 110;
          float d = std::sqrt((x - sx) * (x - sx) + (y - sy) * (y - sy));
          if (d < best) {
            second = best;
            best = d;
          } else if (d < second) second = d;
        }
      // The gap between the two nearest distances is 0 on the border between cells, which draws a
      // dark line there that fades out as the gap grows to 12.
      return 0.15f + 0.5f * Smooth(0, 12, second - best) * (0.4f + 0.6f * best / 110);
    }
    case 13: {  // starfield over a horizon glow
      int sx = int(std::floor(x / 7)), sy = int(std::floor(y / 7));
      // About 1.5% of the 7-pixel cells hold a star. Its light ends half a cell from the middle,
      // so the cell's sides do not cut it off.
      float star = Hash(sx, sy, 13) > 0.985f ? Smooth(0.5f, 0.1f, std::hypot(Fract(x / 7) - 0.5f, Fract(y / 7) - 0.5f)) : 0;
      return 0.15f + 0.3f * Smooth(400, -200, r) + 0.8f * star;
    }
    case 14: {  // zigzag chevrons
      float zig = std::fabs(Fract(x / 90) - 0.5f) * 60;
      return 0.25f + 0.35f * Smooth(-0.2f, 0.2f, std::sin((y + zig) * 0.09f));
    }
    case 15: {  // moire of two ring centres
      float d1 = std::hypot(x - 120, y + 60), d2 = std::hypot(x + 140, y - 90);
      return 0.35f + 0.2f * std::sin(d1 * 0.11f) + 0.2f * std::sin(d2 * 0.11f);
    }
    case 16: {  // block mosaic
      int bx = int(std::floor(x / 32)), by = int(std::floor(y / 32));
      float h = Hash(bx, by, 16);
      float inner = std::min(std::min(Fract(x / 32), 1 - Fract(x / 32)), std::min(Fract(y / 32), 1 - Fract(y / 32)));
      return (0.15f + 0.45f * h * h) * (0.6f + 0.4f * Smooth(0.0f, 0.12f, inner));
    }
    case 17: {  // kaleidoscope
      // Folds each of six sectors around its middle, giving mirrored halves that meet without a
      // step.
      float folded = std::fabs(Fract(a * 6 / (2 * Pi)) - 0.5f);
      return 0.3f + 0.3f * std::sin(r * 0.03f + folded * 12) * Smooth(0, 60, r);
    }
    case 18: {  // brick wall
      float row = std::floor(y / 40);
      float u = Fract((x + (int(row) & 1) * 40) / 80), v = Fract(y / 40);
      // A brick is 80 wide and 40 high, so the horizontal distance is doubled to make the joints
      // equally thick both ways.
      float mortar = std::min(std::min(u, 1 - u) * 2, std::min(v, 1 - v));
      return 0.2f + 0.3f * Smooth(0.02f, 0.06f, mortar) * (0.7f + 0.3f * Hash(int(std::floor((x + (int(row) & 1) * 40) / 80)), int(row), 18));
    }
    case 19: {  // tartan
      float h = 0.5f + 0.5f * std::sin(x * 0.05f) * std::sin(x * 0.013f);
      float v = 0.5f + 0.5f * std::sin(y * 0.05f) * std::sin(y * 0.013f);
      return 0.15f + 0.35f * h + 0.35f * v * 0.8f;
    }
    default: {  // 20: soft hexagon-like honeycomb of rings
      float u = x / 60, v = y / 52;
      float row = std::floor(v);
      // Odd rows move half a cell, which sets the rings in a staggered, honeycomb-like packing.
      float shifted = u + ((int(row) & 1) ? 0.5f : 0.f);
      float cx = Fract(shifted) - 0.5f, cy = Fract(v) - 0.5f;
      float d = std::sqrt(cx * cx + cy * cy);
      return 0.2f + 0.4f * Smooth(0.45f, 0.3f, d) * (0.5f + 0.5f * std::sin(d * 30));
    }
  }
}

}  // namespace

// index runs from -1 for the title to 19; other values would read outside Palettes. The picture
// comes back fully opaque, because the palette colours have alpha 1 and each pixel is set
// outright.
Canvas MakeBackground(int index) {
  int kind = index + 1;  // the title is kind 0
  const int side = TurningBackgroundMinSide;
  Canvas picture = MakeCanvas(side, side);
  const Palette& palette = Palettes[kind];
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // The added half measures from pixel centres: a side of 4 would give -1.5, -0.5, 0.5 and
      // 1.5, which is symmetric.
      float px = x + 0.5f - side / 2.f, py = y + 0.5f - side / 2.f;
      float value = Pattern(kind, px, py);
      // A gentle vignette towards the corners, which the screen only shows while turning.
      float vignette = 1.f - 0.35f * Smooth(300, 560, std::sqrt(px * px + py * py));
      Rgba colour = Ramp(palette, value);
      // Darken takes the amount to remove, hence 1 - vignette: nothing within 300 pixels of the
      // centre, 0.35 from 560 outwards.
      SetPixel(picture, x, y, Darken(colour, 1.f - vignette));
    }
  return picture;
}
