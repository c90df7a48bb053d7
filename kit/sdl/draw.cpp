// The SDL backend's drawing operations: blend modes, images, rectangles, lines and text, drawn by
// the kit's own rasteriser into the back buffer.
#include "kit/draw.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kit/sdl/backend.h"

SdlKitPixels KitPixels;

const SdlImage* KitImageOf(int handle) {
  if (!Kit.Running || handle < Kit.FirstImageHandle) return nullptr;
  size_t index = size_t(handle - Kit.FirstImageHandle);
  if (index >= Kit.Images.size()) return nullptr;
  return &Kit.Images[index];
}

RasterSource KitSourceOf(const SdlImage& image) {
  const SdlPicture& picture = Kit.Pictures[size_t(image.Picture)];
  const size_t first = size_t(image.Area.y) * size_t(picture.Width) + size_t(image.Area.x);
  if (!picture.ByteIndices.empty()) {
    RasterSource source{nullptr, picture.Width, image.Area.w, image.Area.h, picture.HasAlpha};
    source.ByteIndices = picture.ByteIndices.data() + first;
    source.Palette = picture.Palette.data();
    return source;
  }
  if (!picture.Indices.empty())
    return RasterSource{nullptr,          picture.Width,
                        image.Area.w,     image.Area.h,
                        picture.HasAlpha, picture.Indices.data() + first,
                        picture.Palette.data()};
  return RasterSource{picture.Pixels.data() + first, picture.Width, image.Area.w, image.Area.h,
                      picture.HasAlpha};
}

namespace {
constexpr int kFontPoints = 13;  // DejaVu Sans Mono at 13 pt: 8 x 16 pixels per character
// Lines whose ends lie within this distance of the picture are drawn point by point as they are;
// longer ones are cut to the picture first.
constexpr int kLineDirectRange = 4096;
constexpr int kMaxLineThickness = 64;

bool DrawingQuiet = false;  // frames re-played online are not drawn

// Whether a draw now would leave the picture untouched: drawing is quiet, or the blend adds nothing.
bool DrawsNothing() { return DrawingQuiet || (Kit.Blend != BlendNone && Kit.BlendAmount == 0); }

void PlotPoint(int x, int y, uint32_t rgb) {
  RasterFillRect(BackBufferTarget(), x, y, 1, 1, rgb, CurrentBlend());
}

// Cuts the line to the picture with a small margin (Liang-Barsky); false when nothing is left.
bool CutLineToPicture(double& x1, double& y1, double& x2, double& y2) {
  const double low[2] = {-2.0, -2.0};
  const double high[2] = {KitPictureWidth + 2.0, KitPictureHeight + 2.0};
  double start[2] = {x1, y1};
  double delta[2] = {x2 - x1, y2 - y1};
  double enter = 0.0, leave = 1.0;
  for (int axis = 0; axis < 2; ++axis) {
    if (delta[axis] == 0.0) {
      if (start[axis] < low[axis] || start[axis] > high[axis]) return false;
      continue;
    }
    double t1 = (low[axis] - start[axis]) / delta[axis];
    double t2 = (high[axis] - start[axis]) / delta[axis];
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > enter) enter = t1;
    if (t2 < leave) leave = t2;
    if (enter > leave) return false;
  }
  x2 = x1 + delta[0] * leave;
  y2 = y1 + delta[1] * leave;
  x1 = x1 + delta[0] * enter;
  y1 = y1 + delta[1] * enter;
  return true;
}

// Bresenham's line from (x1, y1) to (x2, y2), the end point drawn only when includeEnd.
void DrawThinLine(int x1, int y1, int x2, int y2, bool includeEnd, uint32_t rgb) {
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  int stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  int x = x1, y = y1;
  for (;;) {
    bool atEnd = x == x2 && y == y2;
    if (atEnd && !includeEnd) break;
    PlotPoint(x, y, rgb);
    if (atEnd) break;
    int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += stepX;
    }
    if (twice <= dx) {
      error += dx;
      y += stepY;
    }
  }
}

void DrawOneLine(int x1, int y1, int x2, int y2, uint32_t rgb) {
  auto near = [](int v) { return v > -kLineDirectRange && v < kLineDirectRange; };
  if (near(x1) && near(y1) && near(x2) && near(y2)) {
    DrawThinLine(x1, y1, x2, y2, false, rgb);
    return;
  }
  double ax = x1, ay = y1, bx = x2, by = y2;
  if (!CutLineToPicture(ax, ay, bx, by)) return;
  // The true end lies outside the picture, so the cut end may be drawn.
  DrawThinLine(int(std::lround(ax)), int(std::lround(ay)), int(std::lround(bx)),
               int(std::lround(by)), true, rgb);
}

int ClampCoordinate(int value, int size) {
  return value < -1 ? -1 : value > size + 1 ? size + 1 : value;
}
}  // namespace

namespace {
// The last turned image drawn, held back until the picture is next drawn on or read. An opaque
// turned draw of an image of the same size at the same place, scale, angle and side covers exactly
// the pixels the held one would have drawn, whatever they hold, so a held draw that such a draw
// follows is never seen and is dropped: the menus draw their turning background twice a frame,
// first in the blend left by the previous frame, then opaque over itself. A held draw reads its
// picture's storage, which lives until the kit ends (pictures are never released one by one).
struct HeldTurnedDraw {
  bool Held = false;
  RasterSource Source{};
  double Cx = 0, Cy = 0, Scale = 1, Angle = 0;
  bool Transparent = false, Mirrored = false;
  RasterBlend Blend{};
};
HeldTurnedDraw HeldTurn;
// ClearFrame's clear, held too: the next held draw that copies plainly makes black only what it
// leaves, instead of the whole picture being written twice.
bool HeldClear = false;

RasterTarget Picture() { return RasterTarget{BackBufferPixels(), KitPictureWidth, KitPictureHeight}; }

// Whether drawing the next turned draw hides every pixel of the held one.
bool HidesHeldTurn(const HeldTurnedDraw& next) {
  const HeldTurnedDraw& held = HeldTurn;
  return held.Held && next.Blend.Mode == BlendNone && !next.Transparent &&
         next.Source.Width == held.Source.Width && next.Source.Height == held.Source.Height &&
         next.Cx == held.Cx && next.Cy == held.Cy && next.Scale == held.Scale &&
         next.Angle == held.Angle && next.Mirrored == held.Mirrored;
}

// SettleBackBuffer, with a copy to draw over the held turned draw row by row as it is drawn;
// false (nothing drawn) when no turned draw is held.
bool SettleHeldTurnUnder(const RasterCopyAfter* after) {
  if (!HeldTurn.Held) return false;
  const bool clear = HeldClear;
  HeldClear = false;
  HeldTurn.Held = false;
  Kit.DrawnSinceShown = true;
  const HeldTurnedDraw& held = HeldTurn;
  RasterCopyRotated(Picture(), held.Source, held.Cx, held.Cy, held.Scale, held.Angle,
                    held.Transparent, held.Mirrored, held.Blend, clear, after);
  return true;
}

// Draws the source at (x, y) as RasterCopy does; over a held turned draw, row by row within it,
// so that each row it blends over is still in the nearest cache.
void CopyOntoBackBuffer(const RasterSource& source, int x, int y, bool transparent, bool mirrored) {
  const RasterCopyAfter copy{source, x, y, transparent, mirrored, CurrentBlend()};
  if (SettleHeldTurnUnder(&copy)) return;
  RasterCopy(BackBufferTarget(), source, x, y, transparent, mirrored, CurrentBlend());
}
}  // namespace

void SettleBackBuffer() {
  if (SettleHeldTurnUnder(nullptr)) return;
  const bool clear = HeldClear;
  HeldClear = false;
  if (clear) {
    std::memset(BackBufferPixels(), 0, sizeof KitPixels.BackBuffer);
    Kit.DrawnSinceShown = true;
  }
}

void ClearBackBuffer() {
  HeldTurn.Held = false;
  HeldClear = true;
}

void ForgetHeldDraws() {
  HeldTurn.Held = false;
  HeldClear = false;
}

RasterTarget BackBufferTarget() {
  SettleBackBuffer();
  Kit.DrawnSinceShown = true;
  return Picture();
}

RasterBlend CurrentBlend() { return RasterBlend{Kit.Blend, Kit.BlendAmount}; }

int SetBlend(int mode, int amount) {
  if (mode != BlendNone && mode != BlendAlpha && mode != BlendAdd) mode = BlendNone;
  Kit.Blend = mode;
  Kit.BlendAmount = amount < 0 ? 0 : amount > 255 ? 255 : amount;
  return 0;
}

int SetDrawingQuiet(int quiet) {
  DrawingQuiet = quiet != 0;
  return 0;
}

KitColor MakeColor(int red, int green, int blue) {
  return (KitColor(red & 0xff) << 16) | (KitColor(green & 0xff) << 8) | KitColor(blue & 0xff);
}

int DrawImage(int x, int y, int image, int transparent) {
  const SdlImage* entry = KitImageOf(image);
  if (!entry) return -1;
  if (DrawsNothing()) return 0;
  CopyOntoBackBuffer(KitSourceOf(*entry), x, y, transparent != 0, false);
  return 0;
}

int DrawImagePart(int dx, int dy, int sx, int sy, int w, int h, int image, int transparent,
                  int mirrored) {
  const SdlImage* entry = KitImageOf(image);
  if (!entry) return -1;
  if (w <= 0 || h <= 0 || DrawsNothing()) return 0;
  // Only the part that lies inside the image is drawn, each pixel where it would have been.
  long long left = sx > 0 ? sx : 0, top = sy > 0 ? sy : 0;
  long long right = (long long)sx + w, bottom = (long long)sy + h;
  if (right > entry->Area.w) right = entry->Area.w;
  if (bottom > entry->Area.h) bottom = entry->Area.h;
  if (left >= right || top >= bottom) return 0;
  long long destX = mirrored ? (long long)dx + ((long long)sx + w - right) : dx + (left - sx);
  long long destY = dy + (top - sy);
  if (destX >= KitPictureWidth || destY >= KitPictureHeight || destX + (right - left) <= 0 ||
      destY + (bottom - top) <= 0)
    return 0;
  SdlImage part = *entry;
  part.Area = SDL_Rect{entry->Area.x + int(left), entry->Area.y + int(top), int(right - left),
                       int(bottom - top)};
  CopyOntoBackBuffer(KitSourceOf(part), int(destX), int(destY), transparent != 0, mirrored != 0);
  return 0;
}

int DrawImageRotated(int cx, int cy, double scale, double angle, int image, int transparent,
                     int mirrored) {
  const SdlImage* entry = KitImageOf(image);
  if (!entry) return -1;
  if (!std::isfinite(scale) || !std::isfinite(angle) || DrawsNothing()) return 0;
  if (scale < 0) {
    // A negative scale turns the picture through the centre: the same as half a turn more.
    scale = -scale;
    angle += 3.14159265358979323846;
  }
  if (scale == 0.0) return 0;
  const HeldTurnedDraw next{true,  KitSourceOf(*entry), double(cx),       double(cy),
                            scale, angle,            transparent != 0, mirrored != 0,
                            CurrentBlend()};
  // A held clear stays held: the new draw will make it in passing.
  if (HidesHeldTurn(next))
    HeldTurn.Held = false;
  else if (HeldTurn.Held)
    SettleBackBuffer();
  HeldTurn = next;
  return 0;
}

int DrawRectangle(int x1, int y1, int x2, int y2, KitColor color, int filled) {
  if (!Kit.Running) return -1;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Corners far outside move to just outside the picture: the visible pixels stay the same.
  x1 = ClampCoordinate(x1, KitPictureWidth);
  x2 = ClampCoordinate(x2, KitPictureWidth);
  y1 = ClampCoordinate(y1, KitPictureHeight);
  y2 = ClampCoordinate(y2, KitPictureHeight);
  int w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0 || DrawsNothing()) return 0;
  RasterTarget target = BackBufferTarget();
  RasterBlend blend = CurrentBlend();
  if (filled) {
    RasterFillRect(target, x1, y1, w, h, color, blend);
    return 0;
  }
  // Four edges that never overlap, so a blended border is blended once everywhere.
  RasterFillRect(target, x1, y1, w, 1, color, blend);
  if (h > 1) RasterFillRect(target, x1, y2 - 1, w, 1, color, blend);
  if (h > 2) {
    RasterFillRect(target, x1, y1 + 1, 1, h - 2, color, blend);
    if (w > 1) RasterFillRect(target, x2 - 1, y1 + 1, 1, h - 2, color, blend);
  }
  return 0;
}

int DrawLineSegment(int x1, int y1, int x2, int y2, KitColor color, int thickness) {
  if (!Kit.Running) return -1;
  if (DrawsNothing()) return 0;
  if (thickness < 1) thickness = 1;
  if (thickness > kMaxLineThickness) thickness = kMaxLineThickness;
  // Thicker lines are parallel copies side by side across the line's minor axis.
  bool mostlyHorizontal = std::llabs((long long)x2 - x1) >= std::llabs((long long)y2 - y1);
  for (int k = 0; k < thickness; ++k) {
    int offset = k - (thickness - 1) / 2;
    if (mostlyHorizontal)
      DrawOneLine(x1, y1 + offset, x2, y2 + offset, color);
    else
      DrawOneLine(x1 + offset, y1, x2 + offset, y2, color);
  }
  return 0;
}

int DrawTextFormatted(int x, int y, KitColor color, const char* format, ...) {
  if (!Kit.Running || !format || !Kit.HasGlyphs) return -1;
  char text[1024];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  if (DrawsNothing()) return 0;
  // Glyphs are anti-aliased: their coverage blends even when blending is off.
  RasterTarget target = BackBufferTarget();
  RasterBlend blend = CurrentBlend();
  long long column = 0, row = 0;
  for (const char* c = text; *c; ++c) {
    unsigned char ch = (unsigned char)*c;
    if (ch == '\n') {
      column = 0;
      ++row;
      continue;
    }
    if (ch == '\t') ch = ' ';
    if (ch < KitFirstGlyph || ch > KitLastGlyph) ch = '?';
    long long left = x + column * KitGlyphWidth, top = y + row * KitGlyphHeight;
    ++column;
    if (ch == ' ' || left >= KitPictureWidth || top >= KitPictureHeight || left <= -KitGlyphWidth ||
        top <= -KitGlyphHeight)
      continue;
    RasterMask(target, KitPixels.Glyphs[ch - KitFirstGlyph], KitGlyphWidth, KitGlyphHeight,
               int(left), int(top), color, blend);
  }
  return 0;
}

bool MakeGlyphs() {
  TTF_Font* font = TTF_OpenFont(KELVARO_FONT_PATH, kFontPoints);
  if (!font) return false;
  std::memset(KitPixels.Glyphs, 0, sizeof KitPixels.Glyphs);
  const SDL_Color white{255, 255, 255, 255};
  bool complete = true;
  for (int ch = KitFirstGlyph + 1; ch <= KitLastGlyph; ++ch) {
    SDL_Surface* rendered = TTF_RenderGlyph32_Blended(font, Uint32(ch), white);
    SDL_Surface* glyph =
        rendered ? SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    if (rendered) SDL_FreeSurface(rendered);
    if (!glyph) {
      complete = false;
      continue;
    }
    unsigned char* cell = KitPixels.Glyphs[ch - KitFirstGlyph];
    for (int y = 0; y < KitGlyphHeight && y < glyph->h; ++y) {
      auto* line = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(glyph->pixels) +
                                                     y * glyph->pitch);
      for (int x = 0; x < KitGlyphWidth && x < glyph->w; ++x)
        cell[y * KitGlyphWidth + x] = (unsigned char)(line[x] >> 24);
    }
    SDL_FreeSurface(glyph);
  }
  TTF_CloseFont(font);
  Kit.HasGlyphs = complete;
  return complete;
}
