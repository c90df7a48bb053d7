// The picture generator's drawing surface: premultiplied pixels, anti-aliased shapes, DejaVu text
// through SDL2_ttf, and PNG output through SDL2_image.
#include "tools/art_canvas.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Draws shapes and text into float pixel buffers and writes them out as PNG. The curved and
// slanted shapes compute a signed distance from each pixel centre to their edge, turn it into
// coverage and hand it to BlendPixel, which holds the compositing rule. For text, RenderRaw makes
// padded fill, outline and glow layers, the fitting functions search for a font size and crop to
// the ink, and DrawTextMask paints the result. Rendering shares one table of open fonts and
// changes their size and outline setting, so OpenFonts must succeed first.
constexpr int FaceCount = 5;
// The order must match the Face enum, whose values index the fonts loaded from this list.
const char* const FaceFiles[FaceCount] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                          "DejaVuSansMono-Bold.ttf", "DejaVuSerif-Bold.ttf"};
TTF_Font* Fonts[FaceCount] = {};

float Clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// Coverage of a pixel whose centre lies d pixels outside an edge (negative: inside).
float CoverageFromDistance(float d) { return Clamp01(0.5f - d); }

// Signed distance to the edge, negative inside. qx and qy measure how far the point lies beyond
// the inner rectangle spanned by the corner centres, and subtracting radius moves that edge
// outwards. In a 10 x 10 box with radius 2, the centre gives -3 - 2 = -5. radius must not exceed
// half the shorter side.
float RoundRectDistance(float px, float py, float x, float y, float w, float h, float radius) {
  float cx = x + w / 2, cy = y + h / 2;
  float qx = std::fabs(px - cx) - (w / 2 - radius);
  float qy = std::fabs(py - cy) - (h / 2 - radius);
  float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - radius;
}

// Box blur of one line of count values, stride apart from first, radius r; line is scratch space.
void BoxBlurLine(std::vector<float>& values, int first, int stride, int count, int r,
                 std::vector<float>& line) {
  // Results go to line first, because each output needs its unblurred neighbours. Positions past
  // the ends count as 0 while the divisor stays the full window, so values fade at the border.
  for (int i = 0; i < count; ++i) {
    float sum = 0;
    for (int k = -r; k <= r; ++k) {
      int j = i + k;
      if (j >= 0 && j < count) sum += values[first + j * stride];
    }
    line[i] = sum / float(2 * r + 1);
  }
  for (int i = 0; i < count; ++i) values[first + i * stride] = line[i];
}

// Box blur in place, horizontally then vertically, radius r.
void BoxBlur(std::vector<float>& values, int w, int h, int r) {
  if (r <= 0) return;
  std::vector<float> line(std::max(w, h));
  for (int y = 0; y < h; ++y) BoxBlurLine(values, y * w, 1, w, r, line);
  for (int x = 0; x < w; ++x) BoxBlurLine(values, x, w, h, r, line);
}

// Alpha coverage of one rendered line of text, as floats; false when nothing renders.
bool RenderCoverage(TTF_Font* font, const char* text, std::vector<float>& out, int& w, int& h) {
  SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text, SDL_Color{255, 255, 255, 255});
  if (!rendered) return false;
  // The conversion fixes the byte order, so byte 3 below is alpha on every platform.
  SDL_Surface* surface = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(rendered);
  if (!surface) return false;
  w = surface->w;
  h = surface->h;
  out.assign(size_t(w) * h, 0.f);
  for (int y = 0; y < h; ++y) {
    const Uint8* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = row[x * 4 + 3] / 255.f;
  }
  SDL_FreeSurface(surface);
  return true;
}

// Text rendered at one size with its outline and glow, before cropping.
struct RawText {
  int W = 0, H = 0;
  std::vector<float> Fill, Edge, Glow;
};

// Builds three layers of equal size, so one index addresses the same spot in all of them. On a
// false return raw keeps its former contents, as it is written only after the renders have
// succeeded.
bool RenderRaw(const char* text, const TextStyle& style, int size, RawText& raw) {
  TTF_Font* font = Fonts[int(style.Font)];
  if (!font || TTF_SetFontSize(font, size) != 0) return false;
  // The outline setting stays on the font between calls, so it is cleared before the fill is
  // rendered.
  TTF_SetFontOutline(font, 0);
  std::vector<float> fill;
  int fw = 0, fh = 0;
  if (!RenderCoverage(font, text, fill, fw, fh)) return false;
  int o = style.OutlinePixels, g = style.GlowRadius * 2;
  std::vector<float> edge;
  int ew = fw, eh = fh;
  if (o > 0) {
    TTF_SetFontOutline(font, o);
    bool ok = RenderCoverage(font, text, edge, ew, eh);
    TTF_SetFontOutline(font, 0);
    if (!ok) return false;
  }
  raw.W = std::max(fw + 2 * o, ew) + 2 * g;
  raw.H = std::max(fh + 2 * o, eh) + 2 * g;
  raw.Fill.assign(size_t(raw.W) * raw.H, 0.f);
  raw.Edge.assign(size_t(raw.W) * raw.H, 0.f);
  raw.Glow.assign(size_t(raw.W) * raw.H, 0.f);
  // The outlined render reaches o pixels further on each side than the plain one, so the fill
  // moves in by o + g and the edge by g. With OutlinePixels 2 and GlowRadius 3 that is 8 and 6.
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x) raw.Fill[size_t(y + o + g) * raw.W + x + o + g] = fill[size_t(y) * fw + x];
  if (o > 0)
    for (int y = 0; y < eh; ++y)
      for (int x = 0; x < ew; ++x) raw.Edge[size_t(y + g) * raw.W + x + g] = edge[size_t(y) * ew + x];
  if (style.GlowRadius > 0) {
    for (size_t i = 0; i < raw.Glow.size(); ++i) raw.Glow[i] = std::max(raw.Fill[i], raw.Edge[i]);
    // Repeated box blurs come close to a Gaussian. At GlowRadius 8 each pass spreads 4 pixels, 12
    // in all, which stays within the margin of 16.
    for (int pass = 0; pass < 3; ++pass) BoxBlur(raw.Glow, raw.W, raw.H, std::max(1, style.GlowRadius / 2));
  }
  return true;
}

// The limit for fill and edge lies just above 1/255, so the faintest alpha step does not count as
// ink. The glow's limit is higher, so its thin tail does not force smaller text.
bool Inked(const RawText& raw, size_t i) {
  return raw.Fill[i] > 0.004f || raw.Edge[i] > 0.004f || raw.Glow[i] > 0.02f;
}

// Without ink the result is x0 = W and x1 = -1; callers recognise blank text by x1 < x0.
void InkColumns(const RawText& raw, int& x0, int& x1) {
  x0 = raw.W;
  x1 = -1;
  for (int y = 0; y < raw.H; ++y)
    for (int x = 0; x < raw.W; ++x)
      if (Inked(raw, size_t(y) * raw.W + x)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
      }
}

void InkRows(const RawText& raw, int& y0, int& y1) {
  y0 = raw.H;
  y1 = -1;
  for (int y = 0; y < raw.H; ++y)
    for (int x = 0; x < raw.W; ++x)
      if (Inked(raw, size_t(y) * raw.W + x)) {
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
}

// Both corners are inclusive: columns 3 to 7 make a mask 5 wide. An inverted range gives an empty
// mask.
TextMask Crop(const RawText& raw, int x0, int y0, int x1, int y1) {
  TextMask mask;
  mask.W = x1 - x0 + 1;
  mask.H = y1 - y0 + 1;
  if (mask.W <= 0 || mask.H <= 0) return TextMask{};
  mask.Fill.assign(size_t(mask.W) * mask.H, 0.f);
  mask.Edge.assign(size_t(mask.W) * mask.H, 0.f);
  mask.Glow.assign(size_t(mask.W) * mask.H, 0.f);
  for (int y = 0; y < mask.H; ++y)
    for (int x = 0; x < mask.W; ++x) {
      int sy = y + y0, sx = x + x0;
      if (sx < 0 || sy < 0 || sx >= raw.W || sy >= raw.H) continue;
      size_t from = size_t(sy) * raw.W + sx, to = size_t(y) * mask.W + x;
      mask.Fill[to] = raw.Fill[from];
      mask.Edge[to] = raw.Edge[from];
      mask.Glow[to] = raw.Glow[from];
    }
  return mask;
}

// Largest size in [1, upper] for which fits(size) holds, assuming it holds below some size.
template <class Fits>
int LargestFittingSize(int upper, Fits fits) {
  int lo = 0, hi = upper;  // lo fits (0 stands for "none"), hi + 1 does not
  while (lo < hi) {
    // Rounding up makes lo = mid advance; rounding down would loop forever at lo = 4, hi = 5. With
    // upper 8 and sizes up to 4 fitting, this tries 4, 6 and 5 and returns 4, so the last size
    // tried need not be the answer.
    int mid = (lo + hi + 1) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

}  // namespace

Rgba WithAlpha(Rgba colour, float alpha) { return {colour.R, colour.G, colour.B, alpha}; }
Rgba Mix(Rgba a, Rgba b, float t) {
  return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t, a.A + (b.A - a.A) * t};
}
// The target borrows the colour's own alpha, so only the colour channels change.
Rgba Lighten(Rgba colour, float amount) { return Mix(colour, {1, 1, 1, colour.A}, amount); }
Rgba Darken(Rgba colour, float amount) { return Mix(colour, {0, 0, 0, colour.A}, amount); }

Canvas MakeCanvas(int w, int h) {
  Canvas canvas;
  canvas.W = w;
  canvas.H = h;
  canvas.Pixels.assign(size_t(w) * h * 4, 0.f);
  return canvas;
}

// Source-over on premultiplied pixels: the new colour is weighted by a, and what was there keeps 1
// - a in all four channels. Half-covered opaque white over opaque black gives 0.5 grey with alpha
// still 1.
void BlendPixel(Canvas& canvas, int x, int y, Rgba colour, float coverage) {
  if (x < 0 || y < 0 || x >= canvas.W || y >= canvas.H) return;
  float a = Clamp01(colour.A * coverage);
  if (a <= 0.f) return;
  float* p = &canvas.Pixels[(size_t(y) * canvas.W + x) * 4];
  p[0] = colour.R * a + p[0] * (1 - a);
  p[1] = colour.G * a + p[1] * (1 - a);
  p[2] = colour.B * a + p[2] * (1 - a);
  p[3] = a + p[3] * (1 - a);
}

void SetPixel(Canvas& canvas, int x, int y, Rgba colour) {
  if (x < 0 || y < 0 || x >= canvas.W || y >= canvas.H) return;
  float* p = &canvas.Pixels[(size_t(y) * canvas.W + x) * 4];
  float a = Clamp01(colour.A);
  p[0] = colour.R * a;
  p[1] = colour.G * a;
  p[2] = colour.B * a;
  p[3] = a;
}

// Undoes the premultiplication, answering zero alpha separately to avoid dividing by 0. Unlike
// BlendPixel it does no bounds check, so callers must pass a position inside the canvas.
Rgba GetPixel(const Canvas& canvas, int x, int y) {
  const float* p = &canvas.Pixels[(size_t(y) * canvas.W + x) * 4];
  if (p[3] <= 0.f) return {0, 0, 0, 0};
  return {p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]};
}

void FillRect(Canvas& canvas, int x, int y, int w, int h, Rgba colour) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) BlendPixel(canvas, xx, yy, colour, 1.f);
}

void FillVerticalGradient(Canvas& canvas, int x, int y, int w, int h, Rgba top, Rgba bottom) {
  for (int yy = y; yy < y + h; ++yy) {
    // Dividing by h - 1 makes the last row exactly bottom; a single row takes top and avoids 0 /
    // 0.
    Rgba colour = Mix(top, bottom, h > 1 ? float(yy - y) / float(h - 1) : 0.f);
    for (int xx = x; xx < x + w; ++xx) BlendPixel(canvas, xx, yy, colour, 1.f);
  }
}

void FillRoundRect(Canvas& canvas, float x, float y, float w, float h, float radius, Rgba top,
                   Rgba bottom) {
  for (int yy = int(std::floor(y)); yy < int(std::ceil(y + h)); ++yy) {
    Rgba colour = Mix(top, bottom, Clamp01((yy + 0.5f - y) / h));
    for (int xx = int(std::floor(x)); xx < int(std::ceil(x + w)); ++xx)
      BlendPixel(canvas, xx, yy, colour,
                 CoverageFromDistance(RoundRectDistance(xx + 0.5f, yy + 0.5f, x, y, w, h, radius)));
  }
}

void StrokeRoundRect(Canvas& canvas, float x, float y, float w, float h, float radius,
                     float thickness, Rgba colour) {
  for (int yy = int(std::floor(y)); yy < int(std::ceil(y + h)); ++yy)
    for (int xx = int(std::floor(x)); xx < int(std::ceil(x + w)); ++xx) {
      float d = RoundRectDistance(xx + 0.5f, yy + 0.5f, x, y, w, h, radius);
      // Takes the shape shrunk by thickness away from the whole shape. With thickness 2, d = -1
      // gives 1 - 0 = 1 and d = -3 gives 1 - 1 = 0.
      float coverage = CoverageFromDistance(d) - CoverageFromDistance(d + thickness);
      BlendPixel(canvas, xx, yy, colour, coverage);
    }
}

void FillPolygon(Canvas& canvas, const float* xs, const float* ys, int count, Rgba colour) {
  float area = 0, minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
  for (int i = 0; i < count; ++i) {
    int j = (i + 1) % count;
    area += xs[i] * ys[j] - xs[j] * ys[i];
    minX = std::min(minX, xs[i]);
    maxX = std::max(maxX, xs[i]);
    minY = std::min(minY, ys[i]);
    maxY = std::max(maxY, ys[i]);
  }
  // area is twice the signed area, and its sign tells the winding, so distances come out negative
  // inside for either order of points.
  float sign = area > 0 ? 1.f : -1.f;
  for (int y = int(std::floor(minY)) - 1; y <= int(std::ceil(maxY)); ++y)
    for (int x = int(std::floor(minX)) - 1; x <= int(std::ceil(maxX)); ++x) {
      float px = x + 0.5f, py = y + 0.5f, d = -1e9f;
      for (int i = 0; i < count; ++i) {
        int j = (i + 1) % count;
        float ex = xs[j] - xs[i], ey = ys[j] - ys[i];
        float length = std::sqrt(ex * ex + ey * ey);
        if (length <= 0) continue;
        // Outward normal distance of the pixel centre from this edge.
        float outside = -sign * (ex * (py - ys[i]) - ey * (px - xs[i])) / length;
        // The largest edge distance decides: a point is inside only if it lies inside every edge,
        // which is why the polygon must be convex.
        d = std::max(d, outside);
      }
      BlendPixel(canvas, x, y, colour, CoverageFromDistance(d));
    }
}

void FillCircle(Canvas& canvas, float cx, float cy, float radius, Rgba colour) {
  for (int y = int(std::floor(cy - radius)) - 1; y <= int(std::ceil(cy + radius)); ++y)
    for (int x = int(std::floor(cx - radius)) - 1; x <= int(std::ceil(cx + radius)); ++x) {
      float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      BlendPixel(canvas, x, y, colour, CoverageFromDistance(std::sqrt(dx * dx + dy * dy) - radius));
    }
}

void DrawCanvas(Canvas& dst, const Canvas& src, int x, int y) {
  for (int yy = 0; yy < src.H; ++yy)
    for (int xx = 0; xx < src.W; ++xx) {
      // GetPixel's straight colour is needed because BlendPixel multiplies by alpha itself; the
      // stored values would have alpha applied twice.
      Rgba colour = GetPixel(src, xx, yy);
      BlendPixel(dst, x + xx, y + yy, colour, 1.f);
    }
}

void DrawCanvasPart(Canvas& dst, const Canvas& src, int sx, int sy, int w, int h, int dx, int dy, float alpha,
                    bool additive) {
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) {
      int x = dx + xx, y = dy + yy;
      // Only the far edges of src are tested, so sx and sy must not be negative.
      if (x < 0 || y < 0 || x >= dst.W || y >= dst.H || sx + xx >= src.W || sy + yy >= src.H) continue;
      Rgba colour = GetPixel(src, sx + xx, sy + yy);
      if (!additive) {
        BlendPixel(dst, x, y, colour, alpha);
        continue;
      }
      float* p = &dst.Pixels[(size_t(y) * dst.W + x) * 4];
      // Adding weights the colour by its own alpha and the given strength, and leaves the alpha of
      // dst as it was: 0.8 at alpha 0.5 and strength 0.5 adds 0.2.
      float strength = colour.A * alpha;
      p[0] = std::min(1.f, p[0] + colour.R * strength);
      p[1] = std::min(1.f, p[1] + colour.G * strength);
      p[2] = std::min(1.f, p[2] + colour.B * strength);
    }
}

void DrawCanvasScaled(Canvas& dst, const Canvas& src, int x, int y, int w, int h) {
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) {
      // Integer ranges meet without gaps: 10 source columns into 4 become 0-1, 2-4, 5-6 and 7-9.
      // When enlarging, a range could be empty, so at least one source pixel is taken.
      int sx0 = xx * src.W / w, sx1 = std::max(sx0 + 1, (xx + 1) * src.W / w);
      int sy0 = yy * src.H / h, sy1 = std::max(sy0 + 1, (yy + 1) * src.H / h);
      float sum[4] = {0, 0, 0, 0};
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx)
          for (int c = 0; c < 4; ++c) sum[c] += src.Pixels[(size_t(sy) * src.W + sx) * 4 + c];
      float n = float((sx1 - sx0) * (sy1 - sy0));
      // Averaging premultiplied values keeps transparent pixels from darkening the colour;
      // dividing by a then restores the straight colour that BlendPixel expects.
      float a = sum[3] / n;
      if (a <= 0) continue;
      BlendPixel(dst, x + xx, y + yy, {sum[0] / n / a, sum[1] / n / a, sum[2] / n / a, a}, 1.f);
    }
}

bool OpenFonts(const std::string& fontFolder) {
  if (!TTF_WasInit() && TTF_Init() != 0) {
    std::fprintf(stderr, "kelvaro_assets: cannot start SDL_ttf: %s\n", TTF_GetError());
    return false;
  }
  for (int i = 0; i < FaceCount; ++i) {
    std::string path = fontFolder + "/" + FaceFiles[i];
    Fonts[i] = TTF_OpenFont(path.c_str(), 12);
    if (!Fonts[i]) {
      std::fprintf(stderr, "kelvaro_assets: cannot open font %s: %s\n", path.c_str(), TTF_GetError());
      CloseFonts();
      return false;
    }
  }
  return true;
}

void CloseFonts() {
  // Fonts are closed before SDL_ttf shuts down. Clearing the pointers keeps a later call from
  // closing one twice, and OpenFonts can call this after a partial load.
  for (TTF_Font*& font : Fonts)
    if (font) {
      TTF_CloseFont(font);
      font = nullptr;
    }
  if (TTF_WasInit()) TTF_Quit();
}

TextMask FitText(const char* text, const TextStyle& style, int w, int h) {
  RawText raw;
  auto fits = [&](int size) {
    if (!RenderRaw(text, style, size, raw)) return false;
    int x0, x1, y0, y1;
    InkColumns(raw, x0, x1);
    InkRows(raw, y0, y1);
    return x1 >= x0 && x1 - x0 + 1 <= w && y1 - y0 + 1 <= h;
  };
  // Ink can be shorter than the nominal font size, so sizes up to twice the height are tried: 40
  // for h = 20, and 8 at the least.
  int size = LargestFittingSize(std::max(8, h * 2), fits);
  // Renders again, because raw may still hold another size from the search.
  if (size <= 0 || !RenderRaw(text, style, size, raw)) return TextMask{};
  int x0, x1, y0, y1;
  InkColumns(raw, x0, x1);
  InkRows(raw, y0, y1);
  return Crop(raw, x0, y0, x1, y1);
}

std::vector<TextMask> FitTextSet(const std::vector<std::string>& texts, const TextStyle& style,
                                 const std::vector<int>& widths, int h) {
  std::vector<RawText> raws(texts.size());
  int bandTop = 0, bandBottom = -1;
  auto renderAll = [&](int size) {
    bandTop = 1 << 30;
    bandBottom = -1;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (!RenderRaw(texts[i].c_str(), style, size, raws[i])) return false;
      int x0, x1, y0, y1;
      InkColumns(raws[i], x0, x1);
      InkRows(raws[i], y0, y1);
      // A string without ink neither limits the size nor moves the band; its mask stays empty.
      if (x1 < x0) continue;
      // Unless there is one width per text, the first serves for all, so widths must not be empty
      // when there are texts.
      int w = widths.size() == texts.size() ? widths[i] : widths[0];
      if (x1 - x0 + 1 > w) return false;
      bandTop = std::min(bandTop, y0);
      bandBottom = std::max(bandBottom, y1);
    }
    // The height test uses the union of the inked rows: rows 4 to 20 and 6 to 23 together need 20,
    // more than either string alone.
    return bandBottom >= bandTop && bandBottom - bandTop + 1 <= h;
  };
  int size = LargestFittingSize(std::max(8, h * 2), renderAll);
  std::vector<TextMask> masks(texts.size());
  // The last probe may have stopped partway, leaving raws of mixed sizes and a partial band, so
  // the chosen size is run again.
  if (size <= 0 || !renderAll(size)) return masks;
  for (size_t i = 0; i < texts.size(); ++i) {
    int x0, x1;
    InkColumns(raws[i], x0, x1);
    if (x1 >= x0) masks[i] = Crop(raws[i], x0, bandTop, x1, bandBottom);
  }
  return masks;
}

GlyphMask RenderGlyph(char character, const TextStyle& style, int pixelSize) {
  GlyphMask glyph;
  TTF_Font* font = Fonts[int(style.Font)];
  if (!font || TTF_SetFontSize(font, pixelSize) != 0) return glyph;
  TTF_SetFontOutline(font, 0);
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  if (TTF_GlyphMetrics32(font, Uint32(static_cast<unsigned char>(character)), &minX, &maxX, &minY,
                         &maxY, &glyph.Advance) != 0)
    return glyph;
  const char text[2] = {character, 0};
  RawText raw;
  if (!RenderRaw(text, style, pixelSize, raw)) return glyph;
  // Must equal the offset at which RenderRaw places the fill, or LineTop and a blank character's
  // pen would be off.
  const int margin = style.OutlinePixels + style.GlowRadius * 2;
  glyph.LineTop = margin;
  // The ink's first column lies minX past the pen; a blank character starts at the margin.
  int firstInk = -1;
  for (int x = 0; x < raw.W && firstInk < 0; ++x)
    for (int y = 0; y < raw.H; ++y)
      if (raw.Fill[size_t(y) * raw.W + x] > 0.f) {
        firstInk = x;
        break;
      }
  // With ink from column 9 and minX 1 the pen starts at 8. A negative minX puts it to the right of
  // the first ink.
  glyph.PenX = firstInk < 0 ? margin : firstInk - minX;
  glyph.Mask = Crop(raw, 0, 0, raw.W - 1, raw.H - 1);
  return glyph;
}

void DrawTextMask(Canvas& canvas, const TextMask& mask, const TextStyle& style, int x, int y, int w,
                  int h, Align align) {
  int left = align == Align::Left ? x : (align == Align::Right ? x + w - mask.W : x + (w - mask.W) / 2);
  int top = y + (h - mask.H) / 2;
  for (int yy = 0; yy < mask.H; ++yy) {
    // The gradient spans the whole mask, so glow and outline rows use up part of it and the
    // letters may not reach the end colours.
    Rgba fill = Mix(style.Top, style.Bottom, mask.H > 1 ? float(yy) / float(mask.H - 1) : 0.f);
    for (int xx = 0; xx < mask.W; ++xx) {
      size_t i = size_t(yy) * mask.W + xx;
      // Glow, outline and fill are laid down in this order so that the letters end up on top.
      if (style.GlowRadius > 0) BlendPixel(canvas, left + xx, top + yy, style.Glow, mask.Glow[i]);
      if (style.OutlinePixels > 0) BlendPixel(canvas, left + xx, top + yy, style.Outline, mask.Edge[i]);
      BlendPixel(canvas, left + xx, top + yy, fill, mask.Fill[i]);
    }
  }
}

bool DrawTextFitted(Canvas& canvas, const char* text, const TextStyle& style, int x, int y, int w,
                    int h, Align align) {
  TextMask mask = FitText(text, style, w, h);
  // Blank text also ends here, because FitText never accepts a size without ink.
  if (mask.W <= 0) {
    std::fprintf(stderr, "kelvaro_assets: \"%s\" does not fit %d x %d\n", text, w, h);
    return false;
  }
  DrawTextMask(canvas, mask, style, x, y, w, h, align);
  return true;
}

bool SavePng(const Canvas& canvas, const std::string& path, bool withAlpha) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
      0, canvas.W, canvas.H, withAlpha ? 32 : 24,
      withAlpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24);
  if (!surface) {
    std::fprintf(stderr, "kelvaro_assets: cannot write %s: %s\n", path.c_str(), SDL_GetError());
    return false;
  }
  int channels = withAlpha ? 4 : 3;
  for (int y = 0; y < canvas.H; ++y) {
    Uint8* row = static_cast<Uint8*>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < canvas.W; ++x) {
      const float* p = &canvas.Pixels[(size_t(y) * canvas.W + x) * 4];
      float a = Clamp01(p[3]);
      // A transparent picture stores straight colour; an opaque one is flattened over black.
      float scale = (withAlpha && a > 0.f) ? 1.f / a : 1.f;
      // White at half alpha is held as 0.5 in each channel: with alpha it is written as 255, 255,
      // 255, 128, without it as 128, 128, 128.
      for (int c = 0; c < 3; ++c) row[x * channels + c] = Uint8(std::lround(Clamp01(p[c] * scale) * 255.f));
      if (withAlpha) {
        Uint8 alpha = Uint8(std::lround(a * 255.f));
        row[x * 4 + 3] = alpha;
        // An alpha that rounds to 0 clears the colour too, so invisible pixels carry no leftover
        // values.
        if (alpha == 0) row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
      }
    }
  }
  int result = IMG_SavePNG(surface, path.c_str());
  SDL_FreeSurface(surface);
  if (result != 0) {
    std::fprintf(stderr, "kelvaro_assets: cannot write %s: %s\n", path.c_str(), IMG_GetError());
    return false;
  }
  return true;
}
