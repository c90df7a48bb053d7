// The kit's own pixel drawing: exact blends (within one level), mirrored and turned images.
#include "kit/sdl/raster.h"

#include <cmath>

namespace {
constexpr uint32_t kFull = 256;  // weight of a fully drawn pixel

// The weight (0..256) of a pixel of coverage 0..255 under the blend: round(256 * c * s / 255^2),
// s the blend's strength (255 when blending is off).
uint32_t WeightOf(uint32_t coverage, const RasterBlend& blend) {
  uint32_t strength = blend.Mode == 0 ? 255u : uint32_t(blend.Amount);
  return (coverage * strength * 256u + 32512u) / 65025u;
}

struct WeightTable {
  uint32_t Of[256];
};

void FillWeights(WeightTable& table, const RasterBlend& blend) {
  for (uint32_t c = 0; c < 256; ++c) table.Of[c] = WeightOf(c, blend);
}

// src * w + dst * (1 - w), w in 256ths, red and blue worked side by side.
inline uint32_t MixOver(uint32_t dst, uint32_t src, uint32_t w) {
  uint32_t rest = kFull - w;
  uint32_t redBlue = ((src & 0xff00ffu) * w + (dst & 0xff00ffu) * rest + 0x800080u) >> 8;
  uint32_t green = ((src & 0x00ff00u) * w + (dst & 0x00ff00u) * rest + 0x008000u) >> 8;
  return (redBlue & 0xff00ffu) | (green & 0x00ff00u);
}

// dst + src * w, each channel capped at 255.
inline uint32_t MixAdd(uint32_t dst, uint32_t src, uint32_t w) {
  uint32_t red = ((dst >> 16) & 0xffu) + ((((src >> 16) & 0xffu) * w + 128u) >> 8);
  uint32_t green = ((dst >> 8) & 0xffu) + ((((src >> 8) & 0xffu) * w + 128u) >> 8);
  uint32_t blue = (dst & 0xffu) + (((src & 0xffu) * w + 128u) >> 8);
  if (red > 255u) red = 255u;
  if (green > 255u) green = 255u;
  if (blue > 255u) blue = 255u;
  return red << 16 | green << 8 | blue;
}

inline void Put(uint32_t& dst, uint32_t src, uint32_t w, bool add) {
  if (w == 0) return;
  if (add)
    dst = MixAdd(dst, src, w);
  else
    dst = w == kFull ? (src & 0xffffffu) : MixOver(dst, src, w);
}

// How each source pixel is covered for one draw: by its alpha, by not being pure black, or fully.
struct Coverage {
  bool ByAlpha;
  bool ByBlack;
  WeightTable Table;  // filled only when ByAlpha
  uint32_t Solid;     // weight of a fully covered pixel
};

void PrepareCoverage(Coverage& coverage, const RasterSource& source, bool transparent,
                     const RasterBlend& blend) {
  coverage.ByAlpha = transparent && source.HasAlpha;
  coverage.ByBlack = transparent && !source.HasAlpha;
  coverage.Solid = WeightOf(255, blend);
  if (coverage.ByAlpha) FillWeights(coverage.Table, blend);
}

inline uint32_t WeightOfPixel(const Coverage& coverage, uint32_t pixel) {
  if (coverage.ByAlpha) return coverage.Table.Of[pixel >> 24];
  if (coverage.ByBlack && (pixel & 0xffffffu) == 0) return 0;
  return coverage.Solid;
}
}  // namespace

void RasterFillRect(const RasterTarget& target, int x, int y, int w, int h, uint32_t rgb,
                    RasterBlend blend) {
  long long left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
  long long right = (long long)x + w, bottom = (long long)y + h;
  if (right > target.Width) right = target.Width;
  if (bottom > target.Height) bottom = target.Height;
  uint32_t weight = WeightOf(255, blend);
  if (left >= right || top >= bottom || weight == 0) return;
  bool add = blend.Mode == 2;
  for (long long row = top; row < bottom; ++row) {
    uint32_t* line = target.Pixels + row * target.Width;
    for (long long column = left; column < right; ++column) Put(line[column], rgb, weight, add);
  }
}

void RasterCopy(const RasterTarget& target, const RasterSource& source, int x, int y,
                bool transparent, bool mirrored, RasterBlend blend) {
  long long left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
  long long right = (long long)x + source.Width, bottom = (long long)y + source.Height;
  if (right > target.Width) right = target.Width;
  if (bottom > target.Height) bottom = target.Height;
  if (left >= right || top >= bottom) return;
  Coverage coverage;
  PrepareCoverage(coverage, source, transparent, blend);
  bool add = blend.Mode == 2;
  bool plainCopy = !add && !coverage.ByAlpha && !coverage.ByBlack && coverage.Solid == kFull;
  for (long long row = top; row < bottom; ++row) {
    uint32_t* line = target.Pixels + row * target.Width;
    const uint32_t* from = source.Pixels + (row - y) * source.Stride;
    for (long long column = left; column < right; ++column) {
      long long sourceX = mirrored ? source.Width - 1 - (column - x) : column - x;
      uint32_t pixel = from[sourceX];
      if (plainCopy)
        line[column] = pixel & 0xffffffu;
      else
        Put(line[column], pixel, WeightOfPixel(coverage, pixel), add);
    }
  }
}

void RasterCopyRotated(const RasterTarget& target, const RasterSource& source, double cx,
                       double cy, double scale, double angle, bool transparent, bool mirrored,
                       RasterBlend blend) {
  if (!(scale > 0.0) || source.Width <= 0 || source.Height <= 0) return;
  double cosine = std::cos(angle), sine = std::sin(angle);
  double halfW = source.Width * scale / 2.0, halfH = source.Height * scale / 2.0;
  double reachX = std::fabs(halfW * cosine) + std::fabs(halfH * sine);
  double reachY = std::fabs(halfW * sine) + std::fabs(halfH * cosine);
  double left = std::fmax(0.0, std::floor(cx - reachX));
  double right = std::fmin(double(target.Width), std::ceil(cx + reachX));
  double top = std::fmax(0.0, std::floor(cy - reachY));
  double bottom = std::fmin(double(target.Height), std::ceil(cy + reachY));
  if (left >= right || top >= bottom) return;
  Coverage coverage;
  PrepareCoverage(coverage, source, transparent, blend);
  bool add = blend.Mode == 2;
  // A target pixel's centre, turned back and unscaled, gives the source position under it.
  // Positions step along a row in 32.32 fixed point.
  constexpr double kOne = 4294967296.0;
  double flip = mirrored ? -1.0 : 1.0;
  double stepU = flip * cosine / scale, stepV = -sine / scale;
  int64_t stepUFixed = int64_t(std::llround(stepU * kOne));
  int64_t stepVFixed = int64_t(std::llround(stepV * kOne));
  const int64_t limitU = int64_t(source.Width) << 32, limitV = int64_t(source.Height) << 32;
  bool plainCopy = !add && !coverage.ByAlpha && !coverage.ByBlack && coverage.Solid == kFull;
  int firstColumn = int(left), columns = int(right) - int(left);
  for (int row = int(top); row < int(bottom); ++row) {
    double dx = firstColumn + 0.5 - cx, dy = row + 0.5 - cy;
    double u = flip * (dx * cosine + dy * sine) / scale + source.Width / 2.0;
    double v = (-dx * sine + dy * cosine) / scale + source.Height / 2.0;
    int64_t uStart = int64_t(std::llround(u * kOne)), vStart = int64_t(std::llround(v * kOne));
    // Positions are exact integers stepping linearly, so the columns inside the source form one
    // run: estimate its ends, then settle them by testing, and draw the run without tests.
    auto inside = [&](int64_t t) {
      int64_t pu = uStart + t * stepUFixed, pv = vStart + t * stepVFixed;
      return pu >= 0 && pu < limitU && pv >= 0 && pv < limitV;
    };
    double enter = 0.0, leave = double(columns);
    auto narrow = [&](int64_t start, int64_t step, int64_t limit) {
      if (step == 0) {
        if (start < 0 || start >= limit) leave = -1.0;
        return;
      }
      double a = double(-start) / double(step), b = double(limit - start) / double(step);
      if (a > b) std::swap(a, b);
      enter = std::fmax(enter, std::floor(a) - 1.0);
      leave = std::fmin(leave, std::ceil(b) + 1.0);
    };
    narrow(uStart, stepUFixed, limitU);
    narrow(vStart, stepVFixed, limitV);
    int64_t first = int64_t(std::fmax(enter, 0.0)), last = int64_t(std::fmin(leave, double(columns)));
    while (first < last && !inside(first)) ++first;
    while (last > first && !inside(last - 1)) --last;
    if (first >= last) continue;
    uint32_t* line = target.Pixels + size_t(row) * size_t(target.Width) + firstColumn;
    int64_t uFixed = uStart + first * stepUFixed, vFixed = vStart + first * stepVFixed;
    if (plainCopy) {
      for (int64_t t = first; t < last; ++t) {
        line[t] = source.Pixels[(vFixed >> 32) * source.Stride + (uFixed >> 32)] & 0xffffffu;
        uFixed += stepUFixed;
        vFixed += stepVFixed;
      }
      continue;
    }
    for (int64_t t = first; t < last; ++t) {
      uint32_t pixel = source.Pixels[(vFixed >> 32) * source.Stride + (uFixed >> 32)];
      uFixed += stepUFixed;
      vFixed += stepVFixed;
      Put(line[t], pixel, WeightOfPixel(coverage, pixel), add);
    }
  }
}

void RasterMask(const RasterTarget& target, const unsigned char* coverage, int w, int h, int x,
                int y, uint32_t rgb, RasterBlend blend) {
  WeightTable table;
  FillWeights(table, blend);
  bool add = blend.Mode == 2;
  for (int row = 0; row < h; ++row) {
    long long py = (long long)y + row;
    if (py < 0 || py >= target.Height) continue;
    for (int column = 0; column < w; ++column) {
      long long px = (long long)x + column;
      if (px < 0 || px >= target.Width) continue;
      Put(target.Pixels[py * target.Width + px], rgb, table.Of[coverage[row * w + column]], add);
    }
  }
}
