// The picture generator's drawing surface: premultiplied RGBA pixels, shapes, font text and PNG output.
#pragma once
#include <string>
#include <vector>

// A straight (not premultiplied) colour, each channel 0..1.
struct Rgba {
  float R, G, B, A;
};

inline constexpr Rgba Opaque(int r, int g, int b) { return {r / 255.f, g / 255.f, b / 255.f, 1.f}; }
Rgba WithAlpha(Rgba colour, float alpha);
Rgba Mix(Rgba a, Rgba b, float t);
Rgba Lighten(Rgba colour, float amount);  // towards white
Rgba Darken(Rgba colour, float amount);   // towards black

// Pixels are premultiplied: a fully transparent pixel is (0, 0, 0, 0), so a picture drawn
// additively or without its alpha shows black where nothing was painted.
struct Canvas {
  int W = 0, H = 0;
  std::vector<float> Pixels;  // R, G, B, A per pixel, row by row
};

// A blank (fully transparent) canvas of w x h.
Canvas MakeCanvas(int w, int h);

// Paints colour over pixel (x, y) with the given coverage 0..1 (source-over); outside is ignored.
void BlendPixel(Canvas& canvas, int x, int y, Rgba colour, float coverage);

// Replaces a pixel outright (no blending); used to cut windows and to fill opaque pictures.
void SetPixel(Canvas& canvas, int x, int y, Rgba colour);
Rgba GetPixel(const Canvas& canvas, int x, int y);  // straight colour

void FillRect(Canvas& canvas, int x, int y, int w, int h, Rgba colour);
void FillVerticalGradient(Canvas& canvas, int x, int y, int w, int h, Rgba top, Rgba bottom);
// A rounded rectangle with anti-aliased edges, filled with a vertical gradient.
void FillRoundRect(Canvas& canvas, float x, float y, float w, float h, float radius, Rgba top,
                   Rgba bottom);
// The outline of a rounded rectangle, thickness pixels wide inside its edge.
void StrokeRoundRect(Canvas& canvas, float x, float y, float w, float h, float radius,
                     float thickness, Rgba colour);
// A filled convex polygon with anti-aliased edges (points in either winding).
void FillPolygon(Canvas& canvas, const float* xs, const float* ys, int count, Rgba colour);
void FillCircle(Canvas& canvas, float cx, float cy, float radius, Rgba colour);

// Copies src over dst with its top-left at (x, y), source-over.
void DrawCanvas(Canvas& dst, const Canvas& src, int x, int y);
// Draws the w x h part of src at (sx, sy) with its top-left at (dx, dy), the way the game does:
// source-over at strength alpha, or added on top (capped) when additive. For review pictures.
void DrawCanvasPart(Canvas& dst, const Canvas& src, int sx, int sy, int w, int h, int dx, int dy, float alpha,
                    bool additive);
// Scales src into the w x h box at (x, y) by area averaging (for the contact sheet).
void DrawCanvasScaled(Canvas& dst, const Canvas& src, int x, int y, int w, int h);

// The DejaVu faces the pictures use.
enum class Face { Sans, SansBold, Mono, MonoBold, SerifBold };

// How text is painted: a vertical gradient fill, an optional outline and an optional soft glow.
struct TextStyle {
  Face Font = Face::SansBold;
  Rgba Top = Opaque(255, 255, 255), Bottom = Opaque(255, 255, 255);
  int OutlinePixels = 0;
  Rgba Outline = Opaque(0, 0, 0);
  int GlowRadius = 0;
  Rgba Glow = Opaque(0, 0, 0);
};

enum class Align { Left, Centre, Right };

// A rendered, cropped piece of text: fill, outline and glow coverage of the same size.
struct TextMask {
  int W = 0, H = 0;
  std::vector<float> Fill, Edge, Glow;
};

// Opens the fonts; returns false with a message on standard error when one is missing.
bool OpenFonts(const std::string& fontFolder);
void CloseFonts();

// Renders text at the largest size whose inked area (outline and glow included) fits w x h.
// Returns an empty mask when even the smallest size does not fit.
TextMask FitText(const char* text, const TextStyle& style, int w, int h);

// Renders every string at one common size that fits all of them in w x h, cropped to one shared
// vertical band so that they keep a common baseline (digit sets, label columns). widths holds one
// width per text, or a single width for all.
std::vector<TextMask> FitTextSet(const std::vector<std::string>& texts, const TextStyle& style,
                                 const std::vector<int>& widths, int h);

// One character rendered at a pixel size and left uncropped, so that every character of a size
// shares the line: the mask spans the font's height (ascent to descent) plus the outline on each
// side, the line's top at LineTop, the pen's start at PenX (ink may lie left of it). Advance is the
// font's step to the next character. Empty (Mask.W 0) when the font cannot render it.
struct GlyphMask {
  TextMask Mask;
  int PenX = 0, LineTop = 0, Advance = 0;
};
GlyphMask RenderGlyph(char character, const TextStyle& style, int pixelSize);

// Paints a mask inside the box (x, y, w, h): centred vertically, aligned as asked horizontally.
void DrawTextMask(Canvas& canvas, const TextMask& mask, const TextStyle& style, int x, int y, int w,
                  int h, Align align);

// FitText and DrawTextMask in one step. Returns false when the text does not fit.
bool DrawTextFitted(Canvas& canvas, const char* text, const TextStyle& style, int x, int y, int w,
                    int h, Align align);

// Writes the canvas as a PNG (RGBA, or RGB when withAlpha is false). Returns false on failure,
// after one line on standard error naming the file.
bool SavePng(const Canvas& canvas, const std::string& path, bool withAlpha);
