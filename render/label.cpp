// Label text and panels in the game's look, drawn from the label sheet's glyphs and panel pieces.
#include "render/label.h"

#include <cstdarg>
#include <cstdio>

#include "assets/assets.h"
#include "assets/image_rects.h"

namespace {
// The colour each of the sheet's inks stands for, in LabelInk order.
constexpr KitColor InkColours[LabelInkCount] = {LabelWhite,     LabelGold,      LabelGrey,
                                                LabelPlayerOne, LabelPlayerTwo, LabelRed};
static_assert(LabelInkWhite == 0 && LabelInkGold == 1 && LabelInkGrey == 2 && LabelInkPlayerOne == 3 &&
              LabelInkPlayerTwo == 4 && LabelInkRed == 5);

int SizeIndex(int size) { return size == LabelLarge ? 1 : 0; }

// Anything but printable ASCII takes a blank's place.
char Printable(char character) {
  return character >= char(LabelFirstGlyph) && character <= char(LabelLastGlyph) ? character : ' ';
}

int AdvanceOf(int sizeIndex, char character) {
  return LabelGlyphAdvance[sizeIndex][Printable(character) - LabelFirstGlyph];
}

int Channel(KitColor colour, int shift) { return int(colour >> shift & 0xff); }

void DrawLabelPart(int x, int y, ImageRect part) {
  DrawImagePart(x, y, part.X, part.Y, part.W, part.H, Assets.ImgBgmString, 1, 0);
}

// Repeats an edge piece along a side of length pixels from (x, y); the last copy is cut short.
void DrawEdge(int x, int y, int length, ImageRect piece, bool across) {
  const int step = across ? piece.W : piece.H;
  for (int done = 0; done < length; done += step) {
    ImageRect part = piece;
    if (across) part.W = length - done < step ? length - done : step;
    else part.H = length - done < step ? length - done : step;
    DrawLabelPart(across ? x + done : x, across ? y : y + done, part);
  }
}
}  // namespace

int LabelInkOf(KitColor colour) {
  int nearest = LabelInkWhite;
  long best = -1;
  for (int ink = 0; ink < LabelInkCount; ++ink) {
    long distance = 0;
    for (int shift : {16, 8, 0}) {
      const long d = Channel(colour, shift) - Channel(InkColours[ink], shift);
      distance += d * d;
    }
    if (best < 0 || distance < best) {
      best = distance;
      nearest = ink;
    }
  }
  return nearest;
}

int LabelTextWidth(int size, const char* text) {
  if (text == nullptr) return 0;
  const int index = SizeIndex(size);
  int width = 2 * LabelGlyphPadX[index];
  for (const char* at = text; *at != 0; ++at) width += AdvanceOf(index, *at);
  return width;
}

int LabelTextHeight(int size) { return LabelGlyphCellHeight[SizeIndex(size)]; }

int DrawLabelText(int x, int y, int size, KitColor colour, const char* text) {
  if (text == nullptr) return 0;
  const int index = SizeIndex(size);
  const int ink = LabelInkOf(colour);
  int pen = 0;
  for (const char* at = text; *at != 0; ++at) {
    const char character = Printable(*at);
    // A blank's cell is empty: it only moves the pen.
    if (character != ' ') DrawLabelPart(x + pen, y, LabelGlyphCell(index, ink, character));
    pen += AdvanceOf(index, character);
  }
  return pen + 2 * LabelGlyphPadX[index];
}

int DrawLabelTextFormatted(int x, int y, int size, KitColor colour, const char* format, ...) {
  char text[128];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return DrawLabelText(x, y, size, colour, text);
}

void DrawPanel(int x, int y, int width, int height) {
  const int side = LabelPanelCornerSide;
  const KitColor fill = MakeColor(LabelPanelFillRed, LabelPanelFillGreen, LabelPanelFillBlue);
  if (width < 2 * side || height < 2 * side) {
    SetBlend(BlendAlpha, LabelPanelFillAlpha);
    DrawRectangle(x, y, x + width, y + height, fill, 1);
    SetBlend(BlendAlpha, 255);
    DrawRectangle(x, y, x + width, y + height, MakeColor(80, 226, 255), 0);
    return;
  }
  // The middle is filled as the pieces hold the panel's inside, so that nothing is drawn twice.
  SetBlend(BlendAlpha, LabelPanelFillAlpha);
  DrawRectangle(x + side, y + side, x + width - side, y + height - side, fill, 1);
  SetBlend(BlendAlpha, 255);
  const int right = x + width - side, bottom = y + height - side;
  DrawEdge(x + side, y, width - 2 * side, LabelPanelTop, true);
  DrawEdge(x + side, bottom, width - 2 * side, LabelPanelBottom, true);
  DrawEdge(x, y + side, height - 2 * side, LabelPanelLeft, false);
  DrawEdge(right, y + side, height - 2 * side, LabelPanelRight, false);
  DrawLabelPart(x, y, LabelPanelCorners[0]);
  DrawLabelPart(right, y, LabelPanelCorners[1]);
  DrawLabelPart(x, bottom, LabelPanelCorners[2]);
  DrawLabelPart(right, bottom, LabelPanelCorners[3]);
}
