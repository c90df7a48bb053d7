// Label text and panels in the game's look, for the screens beside the match setup.
#include "render/label.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
constexpr int GlyphWidth[] = {8, 16};
constexpr int GlyphHeight[] = {16, 32};

int SizeIndex(int size) { return size == LabelLarge ? 1 : 0; }
}  // namespace

int LabelTextWidth(int size, const char* text) {
  return text == nullptr ? 0 : int(std::strlen(text)) * GlyphWidth[SizeIndex(size)];
}

int LabelTextHeight(int size) { return GlyphHeight[SizeIndex(size)]; }

// A first form over the kit's text; the label sheet's glyphs replace it.
int DrawLabelText(int x, int y, int size, KitColor colour, const char* text) {
  if (text == nullptr) return 0;
  DrawTextFormatted(x, y, colour, "%s", text);
  return LabelTextWidth(size, text);
}

int DrawLabelTextFormatted(int x, int y, int size, KitColor colour, const char* format, ...) {
  char text[128];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return DrawLabelText(x, y, size, colour, text);
}

// Leaves the blend at BlendAlpha 255, as the screens draw their text.
void DrawPanel(int x, int y, int width, int height) {
  SetBlend(BlendAlpha, 160);
  DrawRectangle(x, y, x + width, y + height, KitBlack, 1);
  SetBlend(BlendAlpha, 255);
  DrawRectangle(x, y, x + width, y + height, KitWhite, 0);
}
