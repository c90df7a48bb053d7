// The SDL backend's drawing: blend modes, images, rectangles, lines and text into the back buffer.
#include "kit/draw.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "kit/sdl/backend.h"

namespace {
constexpr int kFirstGlyph = 32;   // space
constexpr int kLastGlyph = 126;   // tilde
constexpr int kFontPoints = 13;   // DejaVu Sans Mono at 13 pt: 8 x 16 pixels per character
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
// Lines whose ends lie within this distance of the picture are drawn point by point as they are;
// longer ones are cut to the picture first.
constexpr int kLineDirectRange = 4096;
constexpr int kLineBatch = 512;
constexpr int kMaxLineThickness = 64;

// The amount a draw is blended with: BlendNone draws at full strength.
Uint8 BlendStrength() { return Kit.Blend == BlendNone ? 255 : Uint8(Kit.BlendAmount); }

// Whether the current mode leaves the picture untouched (nothing to draw at all).
bool BlendDrawsNothing() { return Kit.Blend != BlendNone && Kit.BlendAmount == 0; }

// The SDL blend mode for a draw whose source may carry its own alpha (images, glyphs).
SDL_BlendMode SdlBlendFor(bool sourceHasAlpha) {
  if (Kit.Blend == BlendAdd) return SDL_BLENDMODE_ADD;
  // Opaque sources at full strength replace the destination: the plain copy is the same and fast.
  if (!sourceHasAlpha && BlendStrength() == 255) return SDL_BLENDMODE_NONE;
  return SDL_BLENDMODE_BLEND;
}

void SetShapeColor(KitColor color) {
  SDL_SetRenderDrawBlendMode(Kit.Renderer, SdlBlendFor(false));
  SDL_SetRenderDrawColor(Kit.Renderer, Uint8(color >> 16), Uint8(color >> 8), Uint8(color),
                         BlendStrength());
}

const SdlImage* ImageOf(int handle) {
  if (!Kit.Running || handle < Kit.FirstImageHandle) return nullptr;
  size_t index = size_t(handle - Kit.FirstImageHandle);
  if (index >= Kit.Images.size() || Kit.Images[index].Picture < 0) return nullptr;
  return &Kit.Images[index];
}

// The texture to draw with, set up for the current blend mode; null when nothing is to be drawn.
SDL_Texture* PrepareTexture(const SdlImage& image, int transparent) {
  SdlPicture& picture = Kit.Pictures[size_t(image.Picture)];
  bool wantsAlpha = transparent != 0 && (picture.HasAlpha || picture.HasBlack);
  bool naturalHasAlpha = picture.HasAlpha;
  SDL_Texture* texture = picture.Natural;
  bool carriesAlpha = naturalHasAlpha;
  if (wantsAlpha != naturalHasAlpha) {
    SDL_Texture* other = OtherTextureOf(picture);
    if (other) {
      texture = other;
      carriesAlpha = wantsAlpha;
    }
  }
  if (!texture) return nullptr;
  SDL_SetTextureBlendMode(texture, SdlBlendFor(carriesAlpha));
  SDL_SetTextureAlphaMod(texture, BlendStrength());
  return texture;
}

void DrawPoints(const SDL_Point* points, int count) {
  if (count > 0) SDL_RenderDrawPoints(Kit.Renderer, points, count);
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
void DrawThinLine(int x1, int y1, int x2, int y2, bool includeEnd) {
  SDL_Point points[kLineBatch];
  int count = 0;
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  int stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  int x = x1, y = y1;
  for (;;) {
    bool atEnd = x == x2 && y == y2;
    if (atEnd && !includeEnd) break;
    if (x >= 0 && y >= 0 && x < KitPictureWidth && y < KitPictureHeight) {
      points[count++] = SDL_Point{x, y};
      if (count == kLineBatch) {
        DrawPoints(points, count);
        count = 0;
      }
    }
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
  DrawPoints(points, count);
}

void DrawOneLine(int x1, int y1, int x2, int y2) {
  auto near = [](int v) { return v > -kLineDirectRange && v < kLineDirectRange; };
  if (near(x1) && near(y1) && near(x2) && near(y2)) {
    DrawThinLine(x1, y1, x2, y2, false);
    return;
  }
  double ax = x1, ay = y1, bx = x2, by = y2;
  if (!CutLineToPicture(ax, ay, bx, by)) return;
  // The true end lies outside the picture, so the cut end may be drawn.
  DrawThinLine(int(std::lround(ax)), int(std::lround(ay)), int(std::lround(bx)),
               int(std::lround(by)), true);
}

int ClampCoordinate(int value, int size) { return value < -1 ? -1 : value > size + 1 ? size + 1 : value; }
}  // namespace

int SetBlend(int mode, int amount) {
  if (mode != BlendNone && mode != BlendAlpha && mode != BlendAdd) mode = BlendNone;
  Kit.Blend = mode;
  Kit.BlendAmount = amount < 0 ? 0 : amount > 255 ? 255 : amount;
  return 0;
}

KitColor MakeColor(int red, int green, int blue) {
  return (KitColor(red & 0xff) << 16) | (KitColor(green & 0xff) << 8) | KitColor(blue & 0xff);
}

int DrawImage(int x, int y, int image, int transparent) {
  const SdlImage* entry = ImageOf(image);
  if (!entry) return -1;
  return DrawImagePart(x, y, 0, 0, entry->Area.w, entry->Area.h, image, transparent, 0);
}

int DrawImagePart(int dx, int dy, int sx, int sy, int w, int h, int image, int transparent,
                  int mirrored) {
  const SdlImage* entry = ImageOf(image);
  if (!entry) return -1;
  if (w <= 0 || h <= 0 || BlendDrawsNothing()) return 0;
  // Only the part that lies inside the image is drawn, each pixel where it would have been.
  long long left = sx > 0 ? sx : 0, top = sy > 0 ? sy : 0;
  long long right = (long long)sx + w, bottom = (long long)sy + h;
  if (right > entry->Area.w) right = entry->Area.w;
  if (bottom > entry->Area.h) bottom = entry->Area.h;
  if (left >= right || top >= bottom) return 0;
  long long destX = mirrored ? (long long)dx + ((long long)sx + w - right) : dx + (left - sx);
  long long destY = dy + (top - sy);
  if (destX > KitPictureWidth || destY > KitPictureHeight || destX < -KitMaxImageSide ||
      destY < -KitMaxImageSide)
    return 0;
  SDL_Texture* texture = PrepareTexture(*entry, transparent);
  if (!texture) return 0;
  SDL_Rect source{entry->Area.x + int(left), entry->Area.y + int(top), int(right - left),
                  int(bottom - top)};
  SDL_Rect target{int(destX), int(destY), source.w, source.h};
  if (mirrored)
    SDL_RenderCopyEx(Kit.Renderer, texture, &source, &target, 0.0, nullptr, SDL_FLIP_HORIZONTAL);
  else
    SDL_RenderCopy(Kit.Renderer, texture, &source, &target);
  return 0;
}

int DrawImageRotated(int cx, int cy, double scale, double angle, int image, int transparent,
                     int mirrored) {
  const SdlImage* entry = ImageOf(image);
  if (!entry) return -1;
  if (!std::isfinite(scale) || !std::isfinite(angle) || BlendDrawsNothing()) return 0;
  if (scale < 0) {
    // A negative scale turns the picture through the centre: the same as half a turn more.
    scale = -scale;
    angle += 3.14159265358979323846;
  }
  double width = entry->Area.w * scale, height = entry->Area.h * scale;
  if (width < 0.5 || height < 0.5 || width > 4.0 * KitMaxImageSide ||
      height > 4.0 * KitMaxImageSide)
    return 0;
  SDL_Texture* texture = PrepareTexture(*entry, transparent);
  if (!texture) return 0;
  SDL_FRect target{float(cx - width / 2.0), float(cy - height / 2.0), float(width), float(height)};
  double degrees = std::fmod(angle * kDegreesPerRadian, 360.0);
  SDL_RenderCopyExF(Kit.Renderer, texture, &entry->Area, &target, degrees, nullptr,
                    mirrored ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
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
  if (w <= 0 || h <= 0 || BlendDrawsNothing()) return 0;
  SetShapeColor(color);
  if (filled) {
    SDL_Rect whole{x1, y1, w, h};
    SDL_RenderFillRect(Kit.Renderer, &whole);
    return 0;
  }
  // Four edges that never overlap, so a blended border is blended once everywhere.
  SDL_Rect edges[4];
  int count = 0;
  edges[count++] = SDL_Rect{x1, y1, w, 1};
  if (h > 1) edges[count++] = SDL_Rect{x1, y2 - 1, w, 1};
  if (h > 2) {
    edges[count++] = SDL_Rect{x1, y1 + 1, 1, h - 2};
    if (w > 1) edges[count++] = SDL_Rect{x2 - 1, y1 + 1, 1, h - 2};
  }
  SDL_RenderFillRects(Kit.Renderer, edges, count);
  return 0;
}

int DrawLineSegment(int x1, int y1, int x2, int y2, KitColor color, int thickness) {
  if (!Kit.Running) return -1;
  if (BlendDrawsNothing()) return 0;
  if (thickness < 1) thickness = 1;
  if (thickness > kMaxLineThickness) thickness = kMaxLineThickness;
  SetShapeColor(color);
  // Thicker lines are parallel copies side by side across the line's minor axis.
  bool mostlyHorizontal = std::abs((long long)x2 - x1) >= std::abs((long long)y2 - y1);
  for (int k = 0; k < thickness; ++k) {
    int offset = k - (thickness - 1) / 2;
    if (mostlyHorizontal)
      DrawOneLine(x1, y1 + offset, x2, y2 + offset);
    else
      DrawOneLine(x1 + offset, y1, x2 + offset, y2);
  }
  return 0;
}

int DrawTextFormatted(int x, int y, KitColor color, const char* format, ...) {
  if (!Kit.Running || !format) return -1;
  if (!Kit.Glyphs) return -1;
  char text[1024];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  if (BlendDrawsNothing()) return 0;
  SDL_SetTextureColorMod(Kit.Glyphs, Uint8(color >> 16), Uint8(color >> 8), Uint8(color));
  SDL_SetTextureAlphaMod(Kit.Glyphs, BlendStrength());
  SDL_SetTextureBlendMode(Kit.Glyphs, SdlBlendFor(true));
  int column = 0, row = 0;
  for (const char* c = text; *c; ++c) {
    unsigned char ch = (unsigned char)*c;
    if (ch == '\n') {
      column = 0;
      ++row;
      continue;
    }
    if (ch == '\t') ch = ' ';
    if (ch < kFirstGlyph || ch > kLastGlyph) ch = '?';
    if (ch != ' ') {
      SDL_Rect source{(ch - kFirstGlyph) * KitGlyphWidth, 0, KitGlyphWidth, KitGlyphHeight};
      SDL_Rect target{x + column * KitGlyphWidth, y + row * KitGlyphHeight, KitGlyphWidth,
                      KitGlyphHeight};
      SDL_RenderCopy(Kit.Renderer, Kit.Glyphs, &source, &target);
    }
    ++column;
  }
  return 0;
}

bool MakeGlyphs() {
  Kit.Font = TTF_OpenFont(KELVARO_FONT_PATH, kFontPoints);
  if (!Kit.Font) return false;
  int count = kLastGlyph - kFirstGlyph + 1;
  SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, count * KitGlyphWidth, KitGlyphHeight, 32,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!sheet) return false;
  SDL_FillRect(sheet, nullptr, 0);
  const SDL_Color white{255, 255, 255, 255};
  for (int ch = kFirstGlyph + 1; ch <= kLastGlyph; ++ch) {
    SDL_Surface* glyph = TTF_RenderGlyph32_Blended(Kit.Font, Uint32(ch), white);
    if (!glyph) continue;
    SDL_SetSurfaceBlendMode(glyph, SDL_BLENDMODE_NONE);
    SDL_Rect source{0, 0, KitGlyphWidth, KitGlyphHeight};
    SDL_Rect target{(ch - kFirstGlyph) * KitGlyphWidth, 0, KitGlyphWidth, KitGlyphHeight};
    SDL_BlitSurface(glyph, &source, sheet, &target);
    SDL_FreeSurface(glyph);
  }
  Kit.Glyphs = SDL_CreateTextureFromSurface(Kit.Renderer, sheet);
  SDL_FreeSurface(sheet);
  if (!Kit.Glyphs) return false;
  SDL_SetTextureScaleMode(Kit.Glyphs, SDL_ScaleModeNearest);
  return true;
}
