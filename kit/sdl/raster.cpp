// The kit's own pixel drawing: exact blends (within one level), mirrored and turned images.
#include "kit/sdl/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KIT_GATHER_AVX2 1
#include <immintrin.h>
#endif

namespace {
constexpr uint32_t kFull = 256;  // weight of a fully drawn pixel

// The weight (0..256) of a pixel of coverage 0..255 under a blend of strength 0..255:
// round(256 * c * s / 255^2).
constexpr uint32_t WeightOf(uint32_t coverage, uint32_t strength) {
  return (coverage * strength * 256u + 32512u) / 65025u;
}

// The same weight from the product c * s without a division, so that a loop over pixels weighed
// by their own alpha vectorises: a multiply and a shift, exact for every product up to 255 * 255.
constexpr uint32_t WeightOfProduct(uint32_t product) { return (product * 16513u + 2081150u) >> 22; }

constexpr bool WeightOfProductIsExact() {
  for (uint32_t product = 0; product <= 255u * 255u; ++product)
    if (WeightOfProduct(product) != (product * 256u + 32512u) / 65025u) return false;
  return true;
}
static_assert(WeightOfProductIsExact());

// How each source pixel is covered for one draw: fully, by its alpha, or by not being pure black.
enum class Cover { Solid, ByAlpha, ByBlack };

struct Coverage {
  Cover Kind;
  uint32_t Strength;  // 0..255; 255 when blending is off
  uint32_t Solid;     // weight of a fully covered pixel
  bool Add;
};

Coverage CoverageOf(const RasterSource& source, bool transparent, const RasterBlend& blend) {
  uint32_t strength = blend.Mode == 0 ? 255u : uint32_t(std::clamp(blend.Amount, 0, 255));
  Cover kind = !transparent ? Cover::Solid : source.HasAlpha ? Cover::ByAlpha : Cover::ByBlack;
  return Coverage{kind, strength, WeightOf(255, strength), blend.Mode == 2};
}

// Whether the draw simply copies its source (opaque, full strength).
bool CopiesPlainly(const Coverage& coverage) {
  return !coverage.Add && coverage.Kind == Cover::Solid && coverage.Solid == kFull;
}

template <Cover kind>
inline uint32_t WeightOfPixel(uint32_t pixel, uint32_t strength, uint32_t solid) {
  if constexpr (kind == Cover::ByAlpha) {
    return WeightOfProduct((pixel >> 24) * strength);
  } else if constexpr (kind == Cover::ByBlack) {
    // All ones for any colour but pure black, which weighs nothing.
    return solid & (0u - uint32_t((pixel & 0xffffffu) != 0));
  } else {
    return solid;
  }
}

// src * w + dst * (256 - w) per channel, rounded; red and blue side by side (no sum reaches the
// next channel: the largest is 255 * 256 + 128).
inline uint32_t MixOver(uint32_t dst, uint32_t src, uint32_t w) {
  uint32_t rest = kFull - w;
  uint32_t redBlue = ((src & 0xff00ffu) * w + (dst & 0xff00ffu) * rest + 0x800080u) >> 8;
  uint32_t green = ((src & 0x00ff00u) * w + (dst & 0x00ff00u) * rest + 0x008000u) >> 8;
  return (redBlue & 0xff00ffu) | (green & 0x00ff00u);
}

// dst + src * w per channel, the product rounded and each channel capped at 255: a channel's sum
// that passes 255 sets the bit above it, which then fills the channel.
inline uint32_t MixAdd(uint32_t dst, uint32_t src, uint32_t w) {
  uint32_t redBlue = (((src & 0xff00ffu) * w + 0x800080u) >> 8) & 0xff00ffu;
  uint32_t green = (((src & 0x00ff00u) * w + 0x008000u) >> 8) & 0x00ff00u;
  uint32_t sumRedBlue = (dst & 0xff00ffu) + redBlue;
  uint32_t sumGreen = (dst & 0x00ff00u) + green;
  sumRedBlue |= ((sumRedBlue & 0x01000100u) >> 8) * 0xffu;
  sumGreen |= ((sumGreen & 0x00010000u) >> 8) * 0xffu;
  return (sumRedBlue & 0xff00ffu) | (sumGreen & 0x00ff00u);
}

// On x86-64 the blends are also built for AVX2 and for AVX-512 (x86-64-v4), picked at load time
// where the processor has them: two and four times the pixels per instruction, and with AVX-512
// the danger warnings' hundreds of added pictures a frame take half the time they take with AVX2.
// Elsewhere the one portable build serves.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KIT_BLEND_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define KIT_BLEND_CLONES
#endif

// Blends count source pixels (0xAARRGGBB) onto the target pixels (0x00RRGGBB). The loop has no
// branch, so the compiler turns it into vector code; a pixel that weighs 0 comes out unchanged and
// one that weighs 256 in the alpha blend comes out as the source.
template <bool add, Cover kind>
KIT_BLEND_CLONES void BlendRun(uint32_t* __restrict target, const uint32_t* __restrict source,
                               int count, uint32_t strength, uint32_t solid) {
  for (int i = 0; i < count; ++i) {
    uint32_t pixel = source[i];
    uint32_t weight = WeightOfPixel<kind>(pixel, strength, solid);
    target[i] = add ? MixAdd(target[i], pixel, weight) : MixOver(target[i], pixel, weight);
  }
}

// Draws count source pixels onto the target under the draw's coverage and blend.
void DrawRun(uint32_t* target, const uint32_t* source, int count, const Coverage& coverage) {
  if (count <= 0) return;
  if (CopiesPlainly(coverage)) {
    for (int i = 0; i < count; ++i) target[i] = source[i] & 0xffffffu;
    return;
  }
  uint32_t strength = coverage.Strength, solid = coverage.Solid;
  switch (coverage.Kind) {
    case Cover::Solid:
      if (coverage.Add)
        BlendRun<true, Cover::Solid>(target, source, count, strength, solid);
      else
        BlendRun<false, Cover::Solid>(target, source, count, strength, solid);
      break;
    case Cover::ByAlpha:
      if (coverage.Add)
        BlendRun<true, Cover::ByAlpha>(target, source, count, strength, solid);
      else
        BlendRun<false, Cover::ByAlpha>(target, source, count, strength, solid);
      break;
    case Cover::ByBlack:
      if (coverage.Add)
        BlendRun<true, Cover::ByBlack>(target, source, count, strength, solid);
      else
        BlendRun<false, Cover::ByBlack>(target, source, count, strength, solid);
      break;
  }
}

// Source pixels that are not laid out as a plain row (mirrored, turned, one colour) are gathered
// into a short stretch of this size first, then drawn as a run.
constexpr int kStretch = 256;

// A source's pixels by their offset from its first: read straight, or through its palette.
struct DirectPixels {
  const uint32_t* Pixels;
  uint32_t operator()(size_t at) const { return Pixels[at]; }
};
template <typename Index>
struct PalettePixels {
  const Index* Indices;
  const uint32_t* Palette;
  uint32_t operator()(size_t at) const { return Palette[Indices[at]]; }
};

// Calls use with the source's way of reading a pixel by its offset.
template <typename Use>
inline void WithPixelsOf(const RasterSource& source, Use use) {
  if (source.ByteIndices)
    use(PalettePixels<uint8_t>{source.ByteIndices, source.Palette});
  else if (source.Indices)
    use(PalettePixels<uint16_t>{source.Indices, source.Palette});
  else
    use(DirectPixels{source.Pixels});
}

// Copies count pixels of a source row into out, from offset at onwards, or backwards (mirrored).
template <typename Fetch>
inline void CopySourceRun(uint32_t* __restrict out, Fetch fetch, size_t at, int count,
                          bool backwards) {
  if (backwards)
    for (int i = 0; i < count; ++i) out[i] = fetch(at - size_t(i));
  else
    for (int i = 0; i < count; ++i) out[i] = fetch(at + size_t(i));
}

// Gathers count pixels along a turned row into out: the first at (u, v) in 32.32 fixed point, each
// next one step (du, dv) further. Every position must lie inside the source; keep masks each pixel.
template <typename Fetch>
inline void GatherTurnedPixels(uint32_t* __restrict out, Fetch fetch, int stride, int64_t u,
                               int64_t v, int64_t du, int64_t dv, int count, uint32_t keep) {
  for (int i = 0; i < count; ++i) {
    out[i] = fetch(size_t((v >> 32) * stride + (u >> 32))) & keep;
    u += du;
    v += dv;
  }
}

inline void GatherTurnedPlainly(uint32_t* __restrict out, const RasterSource& source, int64_t u,
                                int64_t v, int64_t du, int64_t dv, int count, uint32_t keep) {
  WithPixelsOf(source, [&](auto fetch) {
    GatherTurnedPixels(out, fetch, source.Stride, u, v, du, dv, count, keep);
  });
}

// The same, in the build picked at load time for the processor.
#ifdef KIT_GATHER_AVX2
__attribute__((target("default")))
#endif
void GatherTurnedRun(uint32_t* __restrict out, const RasterSource& source, int64_t u, int64_t v,
                     int64_t du, int64_t dv, int count, uint32_t keep) {
  GatherTurnedPlainly(out, source, u, v, du, dv, count, keep);
}

#ifdef KIT_GATHER_AVX2
// The same with AVX2, eight pixels a step. Each lane keeps its 32.32 position as a whole part and
// a fraction, stepped with the fraction's carry, so every pixel is the one the plain loop takes; a
// lane's row times the stride plus its column fits 32 bits. The eight pixels are then read one by
// one (the processor's own gather instruction is slower than eight plain loads on some processors
// and no faster on others) and stored as one: the target's lines miss the caches each frame, and
// eight stores a line fewer let many more of them be fetched at once.
template <typename Fetch>
__attribute__((target("avx2"), always_inline)) inline void GatherTurnedLanes(
    uint32_t* __restrict out, Fetch fetch, const RasterSource& source, int64_t u, int64_t v,
    int64_t du, int64_t dv, int count, uint32_t keep) {
  int i = 0;
  if (count >= 8) {
    alignas(32) int32_t wholeU[8], fractionU[8], wholeV[8], fractionV[8];
    for (int lane = 0; lane < 8; ++lane) {
      const int64_t laneU = u + lane * du, laneV = v + lane * dv;
      wholeU[lane] = int32_t(laneU >> 32);
      fractionU[lane] = int32_t(uint32_t(laneU));
      wholeV[lane] = int32_t(laneV >> 32);
      fractionV[lane] = int32_t(uint32_t(laneV));
    }
    __m256i us = _mm256_load_si256(reinterpret_cast<const __m256i*>(wholeU));
    __m256i uFractions = _mm256_load_si256(reinterpret_cast<const __m256i*>(fractionU));
    __m256i vs = _mm256_load_si256(reinterpret_cast<const __m256i*>(wholeV));
    __m256i vFractions = _mm256_load_si256(reinterpret_cast<const __m256i*>(fractionV));
    const int64_t stepU = 8 * du, stepV = 8 * dv;
    // Unsigned comparisons by signed ones with the top bit flipped.
    const __m256i top = _mm256_set1_epi32(int32_t(0x80000000u));
    const __m256i stepUWhole = _mm256_set1_epi32(int32_t(stepU >> 32));
    const __m256i stepUFraction = _mm256_set1_epi32(int32_t(uint32_t(stepU)));
    const __m256i stepVWhole = _mm256_set1_epi32(int32_t(stepV >> 32));
    const __m256i stepVFraction = _mm256_set1_epi32(int32_t(uint32_t(stepV)));
    const __m256i stepUFlipped = _mm256_xor_si256(stepUFraction, top);
    const __m256i stepVFlipped = _mm256_xor_si256(stepVFraction, top);
    const __m256i stride = _mm256_set1_epi32(source.Stride);
    const __m256i keeps = _mm256_set1_epi32(int32_t(keep));
    alignas(32) uint32_t index[8];
    for (; i + 8 <= count; i += 8) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                         _mm256_add_epi32(_mm256_mullo_epi32(vs, stride), us));
      const __m256i gathered = _mm256_setr_epi32(
          int32_t(fetch(index[0])), int32_t(fetch(index[1])), int32_t(fetch(index[2])),
          int32_t(fetch(index[3])), int32_t(fetch(index[4])), int32_t(fetch(index[5])),
          int32_t(fetch(index[6])), int32_t(fetch(index[7])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_and_si256(gathered, keeps));
      // A fraction that wrapped round is smaller than the step just added: the carry, as -1.
      uFractions = _mm256_add_epi32(uFractions, stepUFraction);
      us = _mm256_sub_epi32(_mm256_add_epi32(us, stepUWhole),
                            _mm256_cmpgt_epi32(stepUFlipped, _mm256_xor_si256(uFractions, top)));
      vFractions = _mm256_add_epi32(vFractions, stepVFraction);
      vs = _mm256_sub_epi32(_mm256_add_epi32(vs, stepVWhole),
                            _mm256_cmpgt_epi32(stepVFlipped, _mm256_xor_si256(vFractions, top)));
    }
    u += int64_t(i) * du;
    v += int64_t(i) * dv;
  }
  GatherTurnedPixels(out + i, fetch, source.Stride, u, v, du, dv, count - i, keep);
}

__attribute__((target("avx2")))
void GatherTurnedRun(uint32_t* __restrict out, const RasterSource& source, int64_t u, int64_t v,
                     int64_t du, int64_t dv, int count, uint32_t keep) {
  // The choice is spelt out here: a lambda would not be built for AVX2.
  if (source.ByteIndices)
    GatherTurnedLanes(out, PalettePixels<uint8_t>{source.ByteIndices, source.Palette}, source, u,
                      v, du, dv, count, keep);
  else if (source.Indices)
    GatherTurnedLanes(out, PalettePixels<uint16_t>{source.Indices, source.Palette}, source, u, v,
                      du, dv, count, keep);
  else
    GatherTurnedLanes(out, DirectPixels{source.Pixels}, source, u, v, du, dv, count, keep);
}
#endif

bool PlainGathers = false;  // tests compare the two builds of the gather

// Gathers a turned run in the build picked for the processor, or the portable one when asked.
inline void GatherTurned(uint32_t* __restrict out, const RasterSource& source, int64_t u, int64_t v,
                         int64_t du, int64_t dv, int count, uint32_t keep) {
  if (PlainGathers)
    GatherTurnedPlainly(out, source, u, v, du, dv, count, keep);
  else
    GatherTurnedRun(out, source, u, v, du, dv, count, keep);
}

// Where the target pixel centres of a box fall in the source: a parallelogram, by its top and
// bottom corners and the corner on its left and on its right, with how far u moves per row of v
// along each edge (0 along a level edge, whose ends are counted as corners).
struct SourceFootprint {
  double TopU, TopV, BottomU, BottomV, LeftU, LeftV, RightU, RightV;
  double TopLeftSlope, LeftBottomSlope, TopRightSlope, RightBottomSlope;

  // u of the left (right) side at v, within [TopV, BottomV].
  double LeftAt(double v) const {
    return v <= LeftV ? TopU + (v - TopV) * TopLeftSlope : LeftU + (v - LeftV) * LeftBottomSlope;
  }
  double RightAt(double v) const {
    return v <= RightV ? TopU + (v - TopV) * TopRightSlope : RightU + (v - RightV) * RightBottomSlope;
  }
};

double SlopeOf(double u0, double v0, double u1, double v1) {
  return v1 - v0 > 1e-9 ? (u1 - u0) / (v1 - v0) : 0.0;
}

// corners: the source positions (u, v) of the box's four corner pixel centres, in order round it.
SourceFootprint FootprintOf(const double (&u)[4], const double (&v)[4]) {
  int topCorner = 0;
  for (int i = 1; i < 4; ++i)
    if (v[i] < v[topCorner]) topCorner = i;
  const int bottomCorner = (topCorner + 2) & 3;
  int leftCorner = (topCorner + 1) & 3, rightCorner = (topCorner + 3) & 3;
  if (u[rightCorner] < u[leftCorner]) std::swap(leftCorner, rightCorner);
  SourceFootprint area{u[topCorner],  v[topCorner],  u[bottomCorner], v[bottomCorner],
                       u[leftCorner], v[leftCorner], u[rightCorner],  v[rightCorner],
                       0.0,           0.0,           0.0,             0.0};
  area.TopLeftSlope = SlopeOf(area.TopU, area.TopV, area.LeftU, area.LeftV);
  area.LeftBottomSlope = SlopeOf(area.LeftU, area.LeftV, area.BottomU, area.BottomV);
  area.TopRightSlope = SlopeOf(area.TopU, area.TopV, area.RightU, area.RightV);
  area.RightBottomSlope = SlopeOf(area.RightU, area.RightV, area.BottomU, area.BottomV);
  return area;
}

// The columns [first, last] of source row row that the footprint covers (a pixel more each side,
// for rounding); false when it covers none.
bool FootprintColumns(const SourceFootprint& area, int row, int width, int& first, int& last) {
  // The part of the footprint inside the row's strip [row, row + 1).
  const double from = std::clamp(double(row), area.TopV, area.BottomV);
  const double to = std::clamp(double(row + 1), area.TopV, area.BottomV);
  double low = std::min(area.LeftAt(from), area.LeftAt(to));
  double high = std::max(area.RightAt(from), area.RightAt(to));
  // Corners inside the strip, where a level edge ends.
  const double cornerU[] = {area.TopU, area.BottomU, area.LeftU, area.RightU};
  const double cornerV[] = {area.TopV, area.BottomV, area.LeftV, area.RightV};
  for (int i = 0; i < 4; ++i) {
    if (cornerV[i] < from || cornerV[i] > to) continue;
    low = std::min(low, cornerU[i]);
    high = std::max(high, cornerU[i]);
  }
  first = std::max(0, int(std::floor(low)) - 1);
  last = std::min(width - 1, int(std::floor(high)) + 1);
  return first <= last;
}

// Reads one pixel of every cache line that target pixels [left, right) x [top, bottom) can sample,
// row by row in memory order. A turned draw samples its source along slanted rows, an order the
// processor's own prefetching cannot follow, so a source that has left the caches between frames
// (the game sleeps most of each frame) would come in one stalled line at a time; read in order
// first, it streams in and the gathers that follow find it nearer. Each row is read only across
// the part the draw covers, which for a turned background is about half the picture.
void ReadSampledRowsInOrder(const RasterSource& source, double left, double top, double right,
                            double bottom, double cx, double cy, double scale, double sine,
                            double cosine, bool mirrored) {
  constexpr int kLineBytes = 64;
  const size_t pixelBytes = source.ByteIndices ? sizeof(uint8_t)
                            : source.Indices   ? sizeof(uint16_t)
                                               : sizeof(uint32_t);
  const int pixelsPerLine = int(kLineBytes / pixelBytes);
  const void* storage = source.ByteIndices ? static_cast<const void*>(source.ByteIndices)
                        : source.Indices   ? static_cast<const void*>(source.Indices)
                                           : static_cast<const void*>(source.Pixels);
  const auto* first = reinterpret_cast<const volatile unsigned char*>(storage);
  const double flip = mirrored ? -1.0 : 1.0;
  const double xs[4] = {left + 0.5, right - 0.5, right - 0.5, left + 0.5};
  const double ys[4] = {top + 0.5, top + 0.5, bottom - 0.5, bottom - 0.5};
  double u[4], v[4];
  for (int i = 0; i < 4; ++i) {
    const double dx = xs[i] - cx, dy = ys[i] - cy;
    u[i] = flip * (dx * cosine + dy * sine) / scale + source.Width / 2.0;
    v[i] = (-dx * sine + dy * cosine) / scale + source.Height / 2.0;
  }
  const SourceFootprint area = FootprintOf(u, v);
  const int firstRow = std::max(0, int(std::floor(area.TopV)) - 1);
  const int endRow = std::min(source.Height, int(std::floor(area.BottomV)) + 2);
  for (int row = firstRow; row < endRow; ++row) {
    int firstColumn = 0, lastColumn = 0;
    if (!FootprintColumns(area, row, source.Width, firstColumn, lastColumn)) continue;
    // Volatile: the values are not wanted, only the reads.
    const volatile unsigned char* line = first + size_t(row) * size_t(source.Stride) * pixelBytes;
    for (int column = firstColumn; column <= lastColumn; column += pixelsPerLine)
      (void)line[size_t(column) * pixelBytes];
    (void)line[size_t(lastColumn) * pixelBytes];
  }
}

// The part of [start, start + length) inside [0, size): false when nothing is.
bool CutSpan(long long start, long long length, int size, int& first, int& last) {
  long long from = std::max(start, 0LL), to = std::min(start + length, (long long)size);
  if (from >= to) return false;
  first = int(from);
  last = int(to);
  return true;
}
}  // namespace

void RasterFillRect(const RasterTarget& target, int x, int y, int w, int h, uint32_t rgb,
                    RasterBlend blend) {
  int left, right, top, bottom;
  if (!CutSpan(x, w, target.Width, left, right) || !CutSpan(y, h, target.Height, top, bottom))
    return;
  const RasterSource one{nullptr, 0, 1, 1, false};
  Coverage coverage = CoverageOf(one, false, blend);
  if (coverage.Solid == 0) return;
  uint32_t colour[kStretch];
  std::fill(colour, colour + kStretch, rgb & 0xffffffu);
  for (int row = top; row < bottom; ++row) {
    uint32_t* line = target.Pixels + size_t(row) * size_t(target.Width);
    for (int from = left; from < right; from += kStretch)
      DrawRun(line + from, colour, std::min(kStretch, right - from), coverage);
  }
}

// RasterCopy's draw, of the target rows [fromRow, toRow) only.
void RasterCopyRows(const RasterTarget& target, const RasterSource& source, int x, int y,
                    bool transparent, bool mirrored, RasterBlend blend, int fromRow, int toRow) {
  int left, right, top, bottom;
  if (!CutSpan(x, source.Width, target.Width, left, right) ||
      !CutSpan(y, source.Height, target.Height, top, bottom))
    return;
  top = std::max(top, fromRow);
  bottom = std::min(bottom, toRow);
  const Coverage coverage = CoverageOf(source, transparent, blend);
  for (int row = top; row < bottom; ++row) {
    uint32_t* line = target.Pixels + size_t(row) * size_t(target.Width);
    const size_t rowStart = size_t(row - y) * size_t(source.Stride);
    if (!mirrored && source.Pixels) {
      DrawRun(line + left, source.Pixels + rowStart + (left - x), right - left, coverage);
      continue;
    }
    // Target column c shows source column c - x, or Width - 1 - (c - x) mirrored.
    uint32_t stretch[kStretch];
    for (int start = left; start < right; start += kStretch) {
      int count = std::min(kStretch, right - start);
      const int column = mirrored ? source.Width - 1 - (start - x) : start - x;
      WithPixelsOf(source, [&](auto fetch) {
        CopySourceRun(stretch, fetch, rowStart + column, count, mirrored);
      });
      DrawRun(line + start, stretch, count, coverage);
    }
  }
}

void RasterCopy(const RasterTarget& target, const RasterSource& source, int x, int y,
                bool transparent, bool mirrored, RasterBlend blend) {
  RasterCopyRows(target, source, x, y, transparent, mirrored, blend, 0, target.Height);
}

void RasterCopyRotated(const RasterTarget& target, const RasterSource& source, double cx,
                       double cy, double scale, double angle, bool transparent, bool mirrored,
                       RasterBlend blend, bool overBlack, const RasterCopyAfter* after) {
  // The copy after the turned draw, over rows [from, to) once they are done.
  auto follow = [&](int from, int to) {
    if (after)
      RasterCopyRows(target, after->Source, after->X, after->Y, after->Transparent,
                     after->Mirrored, after->Blend, from, to);
  };
  const Coverage coverage = CoverageOf(source, transparent, blend);
  const bool plainCopy = CopiesPlainly(coverage);
  // Pixels a plain copy leaves are made black in passing; a draw that mixes with what lies below
  // needs the black under it first.
  const bool blackElsewhere = overBlack && plainCopy;
  if (overBlack && !plainCopy)
    std::memset(target.Pixels, 0,
                size_t(target.Width) * size_t(target.Height) * sizeof(uint32_t));
  auto blacken = [&](int row, int from, int to) {
    if (blackElsewhere && from < to)
      std::memset(target.Pixels + size_t(row) * size_t(target.Width) + from, 0,
                  size_t(to - from) * sizeof(uint32_t));
  };
  auto blackenRows = [&](int from, int to) {
    for (int row = from; row < to; ++row) blacken(row, 0, target.Width);
  };
  if (!(scale > 0.0) || source.Width <= 0 || source.Height <= 0) {
    blackenRows(0, target.Height);
    follow(0, target.Height);
    return;
  }
  double cosine = std::cos(angle), sine = std::sin(angle);
  double halfW = source.Width * scale / 2.0, halfH = source.Height * scale / 2.0;
  double reachX = std::fabs(halfW * cosine) + std::fabs(halfH * sine);
  double reachY = std::fabs(halfW * sine) + std::fabs(halfH * cosine);
  double left = std::fmax(0.0, std::floor(cx - reachX));
  double right = std::fmin(double(target.Width), std::ceil(cx + reachX));
  double top = std::fmax(0.0, std::floor(cy - reachY));
  double bottom = std::fmin(double(target.Height), std::ceil(cy + reachY));
  if (left >= right || top >= bottom) {
    blackenRows(0, target.Height);
    follow(0, target.Height);
    return;
  }
  blackenRows(0, int(top));
  blackenRows(int(bottom), target.Height);
  follow(0, int(top));
  follow(int(bottom), target.Height);
  ReadSampledRowsInOrder(source, left, top, right, bottom, cx, cy, scale, sine, cosine, mirrored);
  // A target pixel's centre, turned back and unscaled, gives the source position under it.
  // Positions step along a row in 32.32 fixed point.
  constexpr double kOne = 4294967296.0;
  double flip = mirrored ? -1.0 : 1.0;
  double stepU = flip * cosine / scale, stepV = -sine / scale;
  int64_t stepUFixed = int64_t(std::llround(stepU * kOne));
  int64_t stepVFixed = int64_t(std::llround(stepV * kOne));
  const int64_t limitU = int64_t(source.Width) << 32, limitV = int64_t(source.Height) << 32;
  int firstColumn = int(left), columns = int(right) - int(left);
  auto drawRow = [&](int row) {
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
    if (first >= last) {
      blacken(row, 0, target.Width);
      return;
    }
    blacken(row, 0, firstColumn + int(first));
    blacken(row, firstColumn + int(last), target.Width);
    uint32_t* line = target.Pixels + size_t(row) * size_t(target.Width) + firstColumn;
    int64_t uFixed = uStart + first * stepUFixed, vFixed = vStart + first * stepVFixed;
    if (plainCopy) {
      GatherTurned(line + first, source, uFixed, vFixed, stepUFixed, stepVFixed,
                      int(last - first), 0xffffffu);
      return;
    }
    uint32_t stretch[kStretch];
    for (int64_t start = first; start < last; start += kStretch) {
      int count = int(std::min<int64_t>(kStretch, last - start));
      GatherTurned(stretch, source, uFixed, vFixed, stepUFixed, stepVFixed, count, 0xffffffffu);
      uFixed += count * stepUFixed;
      vFixed += count * stepVFixed;
      DrawRun(line + start, stretch, count, coverage);
    }
  };
  for (int row = int(top); row < int(bottom); ++row) {
    drawRow(row);
    follow(row, row + 1);
  }
}

void RasterUsePlainGathers(bool plain) { PlainGathers = plain; }

void RasterMask(const RasterTarget& target, const unsigned char* coverage, int w, int h, int x,
                int y, uint32_t rgb, RasterBlend blend) {
  int left, right, top, bottom;
  if (!CutSpan(x, w, target.Width, left, right) || !CutSpan(y, h, target.Height, top, bottom))
    return;
  // The mask becomes the alpha of a one-colour source drawn by its alpha.
  const RasterSource masked{nullptr, 0, w, h, true};
  Coverage cover = CoverageOf(masked, true, blend);
  uint32_t stretch[kStretch];
  for (int row = top; row < bottom; ++row) {
    const unsigned char* mask = coverage + size_t(row - y) * size_t(w);
    uint32_t* line = target.Pixels + size_t(row) * size_t(target.Width);
    for (int start = left; start < right; start += kStretch) {
      int count = std::min(kStretch, right - start);
      for (int i = 0; i < count; ++i)
        stretch[i] = uint32_t(mask[start - x + i]) << 24 | (rgb & 0xffffffu);
      DrawRun(line + start, stretch, count, cover);
    }
  }
}
