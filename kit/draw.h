// Kit: drawing into the 640 x 480 back buffer: blend modes, colours, images, shapes and text.
#pragma once

// A colour for the draw operations: 0x00RRGGBB.
using KitColor = unsigned int;

// Blend modes of SetBlend.
inline constexpr int BlendNone = 0;   // opaque: the source replaces the destination
inline constexpr int BlendAlpha = 1;  // src * a + dst * (1 - a)
inline constexpr int BlendAdd = 2;    // dst + src * a, each channel capped at 255

// Sets the blend mode and its amount (clamped to 0..255, a = amount / 255) for every later draw,
// across frames, until the next call; ClearFrame does not touch it. Before the first call the mode
// is BlendNone at 255. Returns 0.
int SetBlend(int mode, int amount);

// While quiet is 1, every draw operation below (images, shapes, text) leaves the picture as it is;
// SetBlend and ClearFrame still act. Callers: the online match, which re-plays frames it has already
// shown without drawing them. Returns 0.
int SetDrawingQuiet(int quiet);

// Packs red, green and blue (each taken modulo 256) into a colour. Works before KitStart.
KitColor MakeColor(int red, int green, int blue);

// White and black, packed as MakeColor packs them in every backend, for code that needs them in a
// constant.
inline constexpr KitColor KitWhite = 0xffffff;
inline constexpr KitColor KitBlack = 0x000000;

// Draws the whole image unscaled with its top left at (x, y). transparent 1: the image's alpha is
// used, or for an image without alpha its pure black pixels are skipped; 0: neither. Returns 0, or
// -1 for a bad image handle.
int DrawImage(int x, int y, int image, int transparent);

// Draws the w x h rectangle at (sx, sy) of the image with its top left at (dx, dy); mirrored 1
// flips it left to right. Returns 0, or -1 for a bad handle.
int DrawImagePart(int dx, int dy, int sx, int sy, int w, int h, int image, int transparent,
                  int mirrored);

// Draws the image scaled by scale and turned by angle radians clockwise about its centre, the
// centre at (cx, cy). Returns 0, or -1 for a bad handle.
int DrawImageRotated(int cx, int cy, double scale, double angle, int image, int transparent,
                     int mirrored);

// Draws the rectangle x1 <= x < x2, y1 <= y < y2 (corners in any order): filled 1, or 0 for a
// one-pixel border only. Returns 0.
int DrawRectangle(int x1, int y1, int x2, int y2, KitColor color, int filled);

// Draws a line from (x1, y1) towards (x2, y2), one pixel wide at thickness 1; the end pixel itself
// is not drawn. Returns 0.
int DrawLineSegment(int x1, int y1, int x2, int y2, KitColor color, int thickness);

// Draws printf-formatted text with its top left at (x, y) in the 16-pixel fixed-pitch font
// (8 x 16 per character). Returns 0, -1 when the kit is not running.
int DrawTextFormatted(int x, int y, KitColor color, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
