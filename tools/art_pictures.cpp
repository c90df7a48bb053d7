// The sprite sheets, labels, digits, panels, overlay and icons of Kelvaro, laid out by the game's
// own rectangle tables so that the pictures and the drawing code cannot drift apart.
#include "tools/art_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "assets/image_rects.h"
#include "render/layout.h"
#include "screens/layout.h"

namespace {

// One palette for every screen: deep night blue panels, cyan and magenta light, gold highlights,
// player 1 in warm orange, player 2 in cool blue.
const Rgba Night = Opaque(12, 15, 34);
const Rgba Panel = Opaque(30, 38, 82);
const Rgba Cyan = Opaque(80, 226, 255);
const Rgba Magenta = Opaque(255, 84, 176);
const Rgba Gold = Opaque(255, 212, 84);
const Rgba Paper = Opaque(244, 246, 255);
const Rgba Ice = Opaque(176, 214, 255);
const Rgba Ink = Opaque(6, 8, 20);
const Rgba PlayerOne = Opaque(255, 138, 36);
const Rgba PlayerTwo = Opaque(56, 140, 255);

// The title's row labels, in the order of its rows.
constexpr const char* TitleRowTexts[] = {"Start", "Sound", "Exit", "Vs CPU", "Online", "Controls"};
static_assert(std::size(TitleRowTexts) == TitleRows && std::size(SheetTitleRows) == TitleRows);

// The match screen cuts a player's pending attack at this many marks.

TextStyle LabelStyle(int outline = 2) {
  TextStyle style;
  style.Font = Face::SansBold;
  style.Top = Paper;
  style.Bottom = Ice;
  style.OutlinePixels = outline;
  style.Outline = Ink;
  return style;
}

// Text drawn additively over a darkened screen: bright fill, nothing around it.
TextStyle GlowTextStyle(Rgba top, Rgba bottom) {
  TextStyle style;
  style.Font = Face::SansBold;
  style.Top = top;
  style.Bottom = bottom;
  return style;
}

void DrawFitted(Canvas& canvas, const char* text, const TextStyle& style, ImageRect box, Align align) {
  DrawTextFitted(canvas, text, style, box.X, box.Y, box.W, box.H, align);
}

// Draws a set of texts at one size with a common baseline, each into its own box.
void DrawTextColumn(Canvas& canvas, const std::vector<std::string>& texts, const TextStyle& style,
                    const std::vector<ImageRect>& boxes, int fitHeight, Align align) {
  std::vector<int> widths;
  for (const ImageRect& box : boxes) widths.push_back(box.W);
  std::vector<TextMask> masks = FitTextSet(texts, style, widths, fitHeight);
  for (size_t i = 0; i < texts.size(); ++i)
    DrawTextMask(canvas, masks[i], style, boxes[i].X, boxes[i].Y, boxes[i].W, boxes[i].H, align);
}

// One bevelled block: dark rim, lit top-left edges, shaded bottom-right edges and a glint, so that
// a single cell reads on its own and neighbouring cells stay apart.
void DrawBlock(Canvas& canvas, int x, int y, int size, Rgba colour) {
  FillRect(canvas, x, y, size, size, Darken(colour, 0.68f));
  FillVerticalGradient(canvas, x + 1, y + 1, size - 2, size - 2, Lighten(colour, 0.18f), Darken(colour, 0.22f));
  FillRect(canvas, x + 1, y + 1, size - 2, 1, Lighten(colour, 0.55f));
  FillRect(canvas, x + 1, y + 2, 1, size - 3, Lighten(colour, 0.4f));
  FillRect(canvas, x + 2, y + size - 2, size - 3, 1, Darken(colour, 0.45f));
  FillRect(canvas, x + size - 2, y + 2, 1, size - 4, Darken(colour, 0.35f));
  int glint = std::max(2, size / 6);
  FillRect(canvas, x + 3, y + 3, glint, glint, WithAlpha(Lighten(colour, 0.8f), 0.85f));
}

// A rounded plate for banners: a gradient body with a bright rim.
void DrawPlate(Canvas& canvas, ImageRect box, Rgba top, Rgba bottom, Rgba rim) {
  FillRoundRect(canvas, box.X + 0.5f, box.Y + 0.5f, box.W - 1.f, box.H - 1.f, 9.f, Ink, Ink);
  FillRoundRect(canvas, box.X + 1.5f, box.Y + 1.5f, box.W - 3.f, box.H - 3.f, 8.f, top, bottom);
  StrokeRoundRect(canvas, box.X + 1.5f, box.Y + 1.5f, box.W - 3.f, box.H - 3.f, 8.f, 2.f, rim);
}

ImageRect Inset(ImageRect box, int dx, int dy) { return {box.X + dx, box.Y + dy, box.W - 2 * dx, box.H - 2 * dy}; }

// The two players' colours and fourteen more for the rest of the block sheet.
const Rgba BlockColours[16] = {
    PlayerOne,           PlayerTwo,           Opaque(70, 210, 110), Opaque(170, 90, 240),
    Opaque(250, 210, 60), Opaque(60, 220, 220), Opaque(235, 60, 70),  Opaque(255, 110, 190),
    Opaque(160, 230, 60), Opaque(30, 150, 140), Opaque(150, 155, 170), Opaque(225, 230, 240),
    Opaque(160, 100, 60), Opaque(80, 80, 200),  Opaque(220, 170, 40), Opaque(80, 84, 96),
};

// The cursor marker: a gold arrow pointing at its row.
void DrawCursor(Canvas& canvas, ImageRect box) {
  float x = float(box.X), y = float(box.Y);
  const float outerX[3] = {x + 1.5f, x + 15.5f, x + 1.5f}, outerY[3] = {y + 0.5f, y + 8.f, y + 15.5f};
  FillPolygon(canvas, outerX, outerY, 3, Ink);
  const float innerX[3] = {x + 3.f, x + 12.8f, x + 3.f}, innerY[3] = {y + 3.f, y + 8.f, y + 13.f};
  FillPolygon(canvas, innerX, innerY, 3, Gold);
  const float shineX[3] = {x + 3.8f, x + 9.f, x + 3.8f}, shineY[3] = {y + 4.2f, y + 7.f, y + 7.f};
  FillPolygon(canvas, shineX, shineY, 3, WithAlpha(Paper, 0.7f));
}

// A diamond gem; the attack mark and the help icons use it.
void DrawGem(Canvas& canvas, float cx, float cy, float halfW, float halfH, Rgba colour) {
  const float outerX[4] = {cx, cx + halfW, cx, cx - halfW}, outerY[4] = {cy - halfH, cy, cy + halfH, cy};
  FillPolygon(canvas, outerX, outerY, 4, Ink);
  float w = halfW - 1.2f, h = halfH - 1.6f;
  const float innerX[4] = {cx, cx + w, cx, cx - w}, innerY[4] = {cy - h, cy, cy + h, cy};
  FillPolygon(canvas, innerX, innerY, 4, colour);
  const float shineX[3] = {cx, cx, cx - w * 0.6f}, shineY[3] = {cy - h + 1.f, cy, cy};
  FillPolygon(canvas, shineX, shineY, 3, WithAlpha(Lighten(colour, 0.7f), 0.9f));
}

// Diagonal warning stripes across a band.
void DrawHazardBand(Canvas& canvas, int x, int y, int w, int h, Rgba colour) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) {
      float phase = std::fmod(float(xx - x + yy - y) + 0.5f, 12.f);
      float coverage = std::clamp(std::min(phase, 6.f - phase) + 0.5f, 0.f, 1.f);
      if (phase >= 6.f) coverage = 0.f;
      BlendPixel(canvas, xx, yy, colour, coverage);
    }
}

// The setup header's frame: a night plate with a cyan rim, a magenta inner line and gold gems in
// its corners.
void DrawHeaderFrame(Canvas& canvas, ImageRect frame) {
  FillRoundRect(canvas, frame.X + 1.f, frame.Y + 1.f, frame.W - 2.f, frame.H - 2.f, 16.f, Panel, Night);
  StrokeRoundRect(canvas, frame.X + 1.f, frame.Y + 1.f, frame.W - 2.f, frame.H - 2.f, 16.f, 3.f, Cyan);
  StrokeRoundRect(canvas, frame.X + 7.f, frame.Y + 7.f, frame.W - 14.f, frame.H - 14.f, 11.f, 1.f,
                  WithAlpha(Magenta, 0.8f));
  for (int corner = 0; corner < 4; ++corner) {
    float cx = frame.X + (corner % 2 ? frame.W - 16.f : 16.f), cy = frame.Y + (corner / 2 ? frame.H - 16.f : 16.f);
    DrawGem(canvas, cx, cy, 4.f, 6.f, Gold);
  }
}

}  // namespace

// The "Kelvaro" name's look: a cyan-to-magenta gradient, a dark outline and a violet glow.
TextStyle WordmarkStyle(float topLightness, int outlinePixels, int glowRadius, float glowAlpha) {
  TextStyle style;
  style.Font = Face::SansBold;
  style.Top = Lighten(Cyan, topLightness);
  style.Bottom = Magenta;
  style.OutlinePixels = outlinePixels;
  style.Outline = Ink;
  style.GlowRadius = glowRadius;
  style.Glow = WithAlpha(Opaque(120, 90, 255), glowAlpha);
  return style;
}

Canvas MakeSpriteSheet() {
  Canvas sheet = MakeCanvas(SheetSize.W, SheetSize.H);

  // Logo: the name in a cyan-to-magenta gradient over a soft glow, a row of both players' blocks below.
  const TextStyle logo = WordmarkStyle(0.35f, 3, 6, 0.85f);
  DrawFitted(sheet, "Kelvaro", logo, {SheetLogo.X, SheetLogo.Y, SheetLogo.W, SheetLogo.H - 16}, Align::Centre);
  {
    int cell = 12, count = 22, x0 = SheetLogo.X + (SheetLogo.W - cell * count) / 2;
    int y0 = SheetLogo.Y + SheetLogo.H - cell - 2;
    for (int i = 0; i < count; ++i) DrawBlock(sheet, x0 + i * cell, y0, cell, BlockColours[i % 2]);
  }

  // Title rows: one size for all, left-aligned so that they stand in a column. No label has a
  // descender, so the first three keep the size they had alone.
  {
    std::vector<std::string> texts;
    std::vector<ImageRect> boxes;
    for (int row = 0; row < TitleRows; ++row) {
      texts.push_back(TitleRowTexts[row]);
      boxes.push_back(SheetTitleRows[row]);
    }
    DrawTextColumn(sheet, texts, LabelStyle(), boxes, 22, Align::Left);
  }

  DrawCursor(sheet, SheetCursor);

  // Finish, win and lose banners on plates.
  DrawPlate(sheet, SheetFinishBanner, Panel, Night, Gold);
  TextStyle finish = LabelStyle(2);
  finish.Top = Paper;
  finish.Bottom = Gold;
  DrawFitted(sheet, "FINISH", finish, Inset(SheetFinishBanner, 8, 10), Align::Centre);

  DrawPlate(sheet, SheetWinBanner, Opaque(110, 70, 10), Opaque(50, 26, 6), Gold);
  TextStyle win = LabelStyle(2);
  win.Top = Opaque(255, 246, 190);
  win.Bottom = Gold;
  win.GlowRadius = 4;
  win.Glow = WithAlpha(Gold, 0.6f);
  DrawFitted(sheet, "WIN", win, Inset(SheetWinBanner, 8, 10), Align::Centre);

  DrawPlate(sheet, SheetLoseBanner, Opaque(52, 58, 80), Opaque(22, 24, 36), Opaque(150, 160, 190));
  TextStyle lose = LabelStyle(2);
  lose.Top = Opaque(210, 218, 236);
  lose.Bottom = Opaque(120, 130, 160);
  DrawFitted(sheet, "LOSE", lose, Inset(SheetLoseBanner, 8, 12), Align::Centre);

  // Finish menu rows.
  DrawTextColumn(sheet, {"Retry", "Title"}, LabelStyle(),
                 {SheetFinishRows[0], SheetFinishRows[1]}, 19, Align::Centre);

  // Player captions in their players' colours.
  for (int player = 0; player < 2; ++player) {
    TextStyle caption = LabelStyle(2);
    Rgba colour = BlockColours[player];
    caption.Top = Lighten(colour, 0.45f);
    caption.Bottom = colour;
    DrawFitted(sheet, player == 0 ? "1P" : "2P", caption, SheetPlayerCaption[player], Align::Centre);
  }

  // Danger: the two pictures share one strip (player 2's starts 16 pixels into player 1's), so the
  // stripes run across the whole strip and the word stands in the part both windows show.
  {
    int x0 = SheetDanger[0].X, x1 = SheetDanger[1].X + SheetDanger[1].W;
    int y0 = SheetDanger[0].Y, h = SheetDanger[0].H;
    Rgba amber = Opaque(255, 170, 30);
    DrawHazardBand(sheet, x0, y0, x1 - x0, 5, amber);
    DrawHazardBand(sheet, x0, y0 + h - 5, x1 - x0, 5, amber);
    TextStyle danger = GlowTextStyle(Opaque(255, 236, 200), Opaque(255, 80, 50));
    danger.GlowRadius = 3;
    danger.Glow = WithAlpha(Opaque(255, 60, 30), 0.8f);
    int shared0 = SheetDanger[1].X, shared1 = SheetDanger[0].X + SheetDanger[0].W;
    DrawFitted(sheet, "DANGER", danger, {shared0 + 2, y0 + 6, shared1 - shared0 - 4, h - 12}, Align::Centre);
  }
  return sheet;
}

Canvas MakeCountdownSheet() {
  Canvas sheet = MakeCanvas(CountdownSheetSize.W, CountdownSheetSize.H);
  TextStyle letters;
  letters.Font = Face::SansBold;
  letters.Top = Opaque(255, 246, 170);
  letters.Bottom = Opaque(255, 120, 30);
  letters.OutlinePixels = 3;
  letters.Outline = Ink;
  letters.GlowRadius = 4;
  letters.Glow = WithAlpha(Opaque(255, 90, 20), 0.7f);
  std::vector<ImageRect> boxes;
  for (int i = 0; i < StartLetterCount; ++i)
    boxes.push_back({i * StartLetterSize.W, 0, StartLetterSize.W, StartLetterSize.H});
  DrawTextColumn(sheet, {"S", "T", "A", "R", "T"}, letters, boxes, StartLetterSize.H - 8, Align::Centre);

  TextStyle caption;
  caption.Font = Face::SansBold;
  caption.Top = Paper;
  caption.Bottom = Cyan;
  caption.OutlinePixels = 3;
  caption.Outline = Ink;
  caption.GlowRadius = 5;
  caption.Glow = WithAlpha(Opaque(40, 140, 255), 0.8f);
  DrawFitted(sheet, "GET READY", caption, Inset(CountdownCaption, 8, 18), Align::Centre);
  return sheet;
}

Canvas MakeBlockSheet() {
  Canvas sheet = MakeCanvas(BlockSheetSize.W, BlockSheetSize.H);
  int across = BlockSheetSize.W / BlockSize.W;
  for (int cell = 0; cell < 16; ++cell)
    DrawBlock(sheet, (cell % across) * BlockSize.W, (cell / across) * BlockSize.H, BlockSize.W, BlockColours[cell]);
  return sheet;
}

namespace {

std::vector<std::string> Digits() { return {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}; }

// Digits on small dark plates: the counters stand in open windows over the turning background, so
// each cell carries its own backing.
void DrawPlatedDigits(Canvas& sheet, ImageSize cell, const TextStyle& style, int margin) {
  for (int d = 0; d < 10; ++d) FillRect(sheet, d * cell.W, 0, cell.W, cell.H, WithAlpha(Night, 0.88f));
  std::vector<ImageRect> boxes;
  for (int d = 0; d < 10; ++d) boxes.push_back({d * cell.W, 0, cell.W, cell.H});
  DrawTextColumn(sheet, Digits(), style, boxes, cell.H - margin, Align::Centre);
}

}  // namespace

Canvas MakeSmallDigitSheet() {
  Canvas sheet = MakeCanvas(SmallDigitSheetSize.W, SmallDigitSheetSize.H);
  TextStyle digits = GlowTextStyle(Paper, Ice);
  digits.Font = Face::MonoBold;
  DrawPlatedDigits(sheet, SmallDigitSize, digits, 1);
  ImageRect label = SmallDigitLineLabel;
  FillRect(sheet, label.X, label.Y, label.W, label.H, WithAlpha(Night, 0.88f));
  DrawFitted(sheet, "LINES", GlowTextStyle(Cyan, Cyan), {label.X, label.Y, label.W, label.H - 1}, Align::Centre);
  return sheet;
}

Canvas MakeLevelDigitSheet() {
  Canvas sheet = MakeCanvas(LevelDigitSheetSize.W, LevelDigitSheetSize.H);
  TextStyle digits = GlowTextStyle(Opaque(255, 244, 190), Gold);
  DrawPlatedDigits(sheet, LevelDigitSize, digits, 3);
  ImageRect label = LevelDigitLevelLabel;
  FillRect(sheet, label.X, label.Y, label.W, label.H, WithAlpha(Night, 0.88f));
  DrawFitted(sheet, "LEVEL", GlowTextStyle(Cyan, Cyan), Inset(label, 1, 3), Align::Centre);
  return sheet;
}

Canvas MakeMenuDigitSheet() {
  Canvas sheet = MakeCanvas(MenuDigitSheetSize.W, MenuDigitSheetSize.H);
  TextStyle digits = LabelStyle(1);
  digits.Top = Opaque(255, 246, 200);
  digits.Bottom = Gold;
  std::vector<ImageRect> boxes;
  for (int d = 0; d < 10; ++d) boxes.push_back({d * MenuDigitSize.W, 0, MenuDigitSize.W, MenuDigitSize.H});
  DrawTextColumn(sheet, Digits(), digits, boxes, MenuDigitSize.H - 3, Align::Centre);
  return sheet;
}

namespace {
// The names of the five match tracks, in BgmIndex order.
const char* const TrackNames[5] = {"Neon Drift", "Night Shift", "Quick Step", "Glass Garden", "Iron Pulse"};
// Who plays a side: a person, or the computer at strength 1..5.
const char* const SideKindNames[SideKindCount] = {"PERSON", "CPU 1", "CPU 2", "CPU 3", "CPU 4", "CPU 5"};

}  // namespace

namespace {
// The glyphs' colours, top and bottom of their gradient, in LabelInk order.
const Rgba GlyphInks[LabelInkCount][2] = {
    {Paper, Ice},
    {Opaque(255, 246, 200), Gold},
    {Opaque(196, 202, 220), Opaque(122, 130, 154)},
    {Lighten(PlayerOne, 0.25f), PlayerOne},
    {Lighten(PlayerTwo, 0.25f), PlayerTwo},
    {Opaque(255, 210, 210), Opaque(240, 100, 100)},
};

TextStyle GlyphStyle(int size, int ink) {
  TextStyle style = LabelStyle(LabelGlyphOutline[size]);
  style.Top = GlyphInks[ink][0];
  style.Bottom = GlyphInks[ink][1];
  return style;
}

// One strip of glyph cells: each character with its pen LabelGlyphPadX into its cell and its line
// LabelGlyphPadY down, cut to the cell so that no glyph reaches a neighbour.
void DrawGlyphStrip(Canvas& sheet, int size, int ink) {
  const TextStyle style = GlyphStyle(size, ink);
  for (char character = char(LabelFirstGlyph + 1); character <= char(LabelLastGlyph); ++character) {
    const GlyphMask glyph = RenderGlyph(character, style, LabelGlyphFontPixels[size]);
    const ImageRect cell = LabelGlyphCell(size, ink, character);
    Canvas piece = MakeCanvas(cell.W, cell.H);
    DrawTextMask(piece, glyph.Mask, style, LabelGlyphPadX[size] - glyph.PenX,
                 LabelGlyphPadY[size] - glyph.LineTop, glyph.Mask.W, glyph.Mask.H, Align::Left);
    DrawCanvas(sheet, piece, cell.X, cell.Y);
  }
}

// The paused window's label: "Paused" large on a plate framed as the setup's header, so that the
// dimmed game under it (the counters in the middle of a match) does not show through the word.
void DrawPausedLabel(Canvas& sheet) {
  const ImageRect plate = LabelPaused;
  DrawHeaderFrame(sheet, plate);
  TextStyle word = LabelStyle(2);
  word.GlowRadius = 4;
  word.Glow = WithAlpha(Opaque(40, 140, 255), 0.7f);
  DrawFitted(sheet, "Paused", word, Inset(plate, 30, 16), Align::Centre);
}

// The panel's pieces: one 48 x 48 panel drawn whole, its corners cut out as they are and its
// edges taken from the middle of each side, where a side does not change along its length.
void DrawPanelPieces(Canvas& sheet) {
  const int side = LabelPanelCornerSide, whole = 3 * side;
  Canvas panel = MakeCanvas(whole, whole);
  const Rgba fill = WithAlpha(Opaque(LabelPanelFillRed, LabelPanelFillGreen, LabelPanelFillBlue),
                              LabelPanelFillAlpha / 255.f);
  FillRoundRect(panel, 0.5f, 0.5f, whole - 1.f, whole - 1.f, 9.f, fill, fill);
  StrokeRoundRect(panel, 0.5f, 0.5f, whole - 1.f, whole - 1.f, 9.f, 2.f, Cyan);
  StrokeRoundRect(panel, 4.5f, 4.5f, whole - 9.f, whole - 9.f, 5.f, 1.f, WithAlpha(Magenta, 0.7f));
  for (int corner = 0; corner < 4; ++corner) {
    const int x = corner % 2 ? whole - side : 0, y = corner / 2 ? whole - side : 0;
    DrawGem(panel, corner % 2 ? whole - 10.f : 10.f, corner / 2 ? whole - 10.f : 10.f, 2.f, 3.f, Gold);
    DrawCanvasPart(sheet, panel, x, y, side, side, LabelPanelCorners[corner].X,
                   LabelPanelCorners[corner].Y, 1.f, false);
  }
  const ImageRect top = LabelPanelTop, bottom = LabelPanelBottom;
  for (int x = 0; x < top.W; ++x) {
    DrawCanvasPart(sheet, panel, side, 0, 1, side, top.X + x, top.Y, 1.f, false);
    DrawCanvasPart(sheet, panel, side, whole - side, 1, side, bottom.X + x, bottom.Y, 1.f, false);
  }
  const ImageRect left = LabelPanelLeft, right = LabelPanelRight;
  for (int y = 0; y < left.H; ++y) {
    DrawCanvasPart(sheet, panel, 0, side, side, 1, left.X, left.Y + y, 1.f, false);
    DrawCanvasPart(sheet, panel, whole - side, side, side, 1, right.X, right.Y + y, 1.f, false);
  }
}
}  // namespace

Canvas MakeLabelSheet() {
  Canvas sheet = MakeCanvas(LabelSheetSize.W, LabelSheetSize.H);
  TextStyle on = LabelStyle(1);
  on.Top = Opaque(200, 255, 210);
  on.Bottom = Opaque(80, 230, 120);
  TextStyle off = LabelStyle(1);
  off.Top = Opaque(255, 210, 210);
  off.Bottom = Opaque(240, 100, 100);
  // One size for both, so that switching a row does not make its label jump.
  std::vector<TextMask> onOff = FitTextSet({"ON", "OFF"}, on, {LabelOn.W - 4}, LabelOn.H - 4);
  DrawTextMask(sheet, onOff[0], on, LabelOn.X, LabelOn.Y, LabelOn.W, LabelOn.H, Align::Centre);
  DrawTextMask(sheet, onOff[1], off, LabelOff.X, LabelOff.Y, LabelOff.W, LabelOff.H, Align::Centre);

  // Track names and who plays a side: one size for all, so that neither outgrows the other on the
  // setup screen and stepping through a row does not make its label jump.
  std::vector<std::string> names;
  std::vector<ImageRect> boxes;
  for (int i = 0; i < 5; ++i) {
    names.push_back(TrackNames[i]);
    ImageRect box = LabelTrackName(i);
    boxes.push_back({box.X + 1, box.Y, box.W - 2, box.H});
  }
  for (int kind = 0; kind < SideKindCount; ++kind) {
    names.push_back(SideKindNames[kind]);
    ImageRect box = LabelSideKind(kind);
    boxes.push_back({box.X + 1, box.Y, box.W - 2, box.H});
  }
  TextStyle track = LabelStyle(1);
  track.Top = Paper;
  track.Bottom = Cyan;
  DrawTextColumn(sheet, names, track, boxes, 17, Align::Left);

  DrawTextColumn(sheet, {"Music volume", "Effect volume", "Back to title"}, LabelStyle(1),
                 {LabelSoundRows[0], LabelSoundRows[1], LabelSoundRows[2]}, 17, Align::Left);

  DrawPausedLabel(sheet);
  DrawPanelPieces(sheet);
  for (int size = 0; size < LabelGlyphSizeCount; ++size)
    for (int ink = 0; ink < LabelInkCount; ++ink) DrawGlyphStrip(sheet, size, ink);
  return sheet;
}

bool LabelGlyphsMatchFont() {
  for (int size = 0; size < LabelGlyphSizeCount; ++size)
    for (int glyph = 0; glyph < LabelGlyphCount; ++glyph) {
      const char character = char(LabelFirstGlyph + glyph);
      const int advance = RenderGlyph(character, GlyphStyle(size, LabelInkWhite), LabelGlyphFontPixels[size]).Advance;
      if (character != ' ' && advance != LabelGlyphAdvance[size][glyph]) {
        std::fprintf(stderr,
                     "kelvaro_assets: the font steps '%c' at %d pixels by %d, the label tables by %d: "
                     "update LabelGlyphAdvance\n",
                     character, LabelGlyphFontPixels[size], advance, LabelGlyphAdvance[size][glyph]);
        return false;
      }
    }
  return true;
}

namespace {

// A small illustration on the left of a help picture, drawn in a square box.
enum class HelpIcon { Level, Preview, Picture, Rows, Music, NoAttack, DoubleAttack, Computer, None };

void DrawHelpIcon(Canvas& canvas, HelpIcon icon, int x, int y, int size) {
  float cx = x + size / 2.f, cy = y + size / 2.f;
  switch (icon) {
    case HelpIcon::Level: {  // rising steps of blocks
      int cell = std::max(6, size / 6);
      for (int column = 0; column < 4; ++column)
        for (int row = 0; row <= column; ++row)
          DrawBlock(canvas, int(cx) - 2 * cell + column * cell, y + size - 4 - (row + 1) * cell, cell,
                    BlockColours[column % 2]);
      break;
    }
    case HelpIcon::Preview: {  // an empty preview box with a question mark
      StrokeRoundRect(canvas, cx - size * 0.4f, cy - size * 0.4f, size * 0.8f, size * 0.8f, 5.f, 2.f, Cyan);
      TextStyle mark = GlowTextStyle(Gold, Gold);
      DrawTextFitted(canvas, "?", mark, int(cx - size * 0.3f), int(cy - size * 0.3f), int(size * 0.6f),
                     int(size * 0.6f), Align::Centre);
      break;
    }
    case HelpIcon::Picture: {  // a tilted frame with a sunburst
      StrokeRoundRect(canvas, cx - size * 0.42f, cy - size * 0.38f, size * 0.84f, size * 0.76f, 4.f, 2.f, Cyan);
      for (int ray = 0; ray < 8; ++ray) {
        float a = ray * 3.14159265f / 4.f, r = size * 0.28f;
        const float xs[3] = {cx, cx + r * std::cos(a - 0.18f), cx + r * std::cos(a + 0.18f)};
        const float ys[3] = {cy, cy + r * std::sin(a - 0.18f), cy + r * std::sin(a + 0.18f)};
        FillPolygon(canvas, xs, ys, 3, ray % 2 ? Magenta : Gold);
      }
      break;
    }
    case HelpIcon::Rows: {  // a small field with ragged rows at the bottom
      int cell = std::max(6, size / 9), columns = 6, rows = 7;
      int left = int(cx) - columns * cell / 2, top = y + (size - rows * cell) / 2;
      StrokeRoundRect(canvas, left - 2.f, top - 2.f, columns * cell + 4.f, rows * cell + 4.f, 2.f, 1.f, Cyan);
      const char* pattern[3] = {"##.###", "#.####", "####.#"};
      for (int row = 0; row < 3; ++row)
        for (int column = 0; column < columns; ++column)
          if (pattern[row][column] == '#')
            DrawBlock(canvas, left + column * cell, top + (rows - 3 + row) * cell, cell, BlockColours[10]);
      break;
    }
    case HelpIcon::Music: {
      TextStyle note = GlowTextStyle(Gold, Magenta);
      DrawTextFitted(canvas, "\xE2\x99\xAB", note, x + 2, y + 2, size - 4, size - 4, Align::Centre);
      break;
    }
    case HelpIcon::NoAttack: {
      DrawGem(canvas, cx, cy, size * 0.22f, size * 0.42f, Magenta);
      const float xs[4] = {cx - size * 0.4f, cx - size * 0.33f, cx + size * 0.4f, cx + size * 0.33f};
      const float ys[4] = {cy - size * 0.33f, cy - size * 0.4f, cy + size * 0.33f, cy + size * 0.4f};
      FillPolygon(canvas, xs, ys, 4, Opaque(255, 70, 70));
      break;
    }
    case HelpIcon::DoubleAttack:
      DrawGem(canvas, cx - size * 0.2f, cy, size * 0.17f, size * 0.36f, Magenta);
      DrawGem(canvas, cx + size * 0.2f, cy, size * 0.17f, size * 0.36f, Magenta);
      break;
    case HelpIcon::Computer: {  // a small screen on a stand, its five strengths as rising bars
      float left = cx - size * 0.42f, top = y + size * 0.1f, w = size * 0.84f, h = size * 0.58f;
      FillRoundRect(canvas, left, top, w, h, 5.f, Ink, Ink);
      FillRoundRect(canvas, left + 1.f, top + 1.f, w - 2.f, h - 2.f, 4.f, Panel, Night);
      StrokeRoundRect(canvas, left + 1.f, top + 1.f, w - 2.f, h - 2.f, 4.f, 2.f, Cyan);
      float pitch = (w - 14.f) / 5.f, floor = top + h - 6.f, tallest = h - 13.f;
      for (int bar = 0; bar < 5; ++bar) {
        float barH = tallest * (bar + 1) / 5.f, barX = left + 7.f + bar * pitch + pitch * 0.15f;
        Rgba colour = Mix(Gold, Magenta, bar / 4.f);
        FillRoundRect(canvas, barX, floor - barH, pitch * 0.7f, barH, 1.5f, Lighten(colour, 0.3f), colour);
      }
      float neckTop = top + h, baseY = y + size * 0.86f;
      const float standX[4] = {cx - size * 0.07f, cx + size * 0.07f, cx + size * 0.2f, cx - size * 0.2f};
      const float standY[4] = {neckTop - 1.f, neckTop - 1.f, baseY, baseY};
      FillPolygon(canvas, standX, standY, 4, Ink);
      const float innerX[4] = {cx - size * 0.05f, cx + size * 0.05f, cx + size * 0.17f, cx - size * 0.17f};
      const float innerY[4] = {neckTop, neckTop, baseY - 1.5f, baseY - 1.5f};
      FillPolygon(canvas, innerX, innerY, 4, Darken(Cyan, 0.3f));
      break;
    }
    case HelpIcon::None:
      break;
  }
}

struct HelpText {
  const char* Heading;
  const char* Lines[2];
  HelpIcon Icon;
};

// One help picture per setup row, in row order.
constexpr HelpText HelpTexts[] = {
    {"START LEVEL", {"Left / Right: 5 levels a step.", "Higher levels fall faster."}, HelpIcon::Level},
    {"HIDE NEXT", {"ON hides both next-piece previews.", nullptr}, HelpIcon::Preview},
    {"BACKGROUND", {"One of 20 turning pictures.", nullptr}, HelpIcon::Picture},
    {"START ROWS", {"Both fields begin with 1 to 13", "rows of scattered blocks."}, HelpIcon::Rows},
    {"MUSIC", {"One of five match tracks.", nullptr}, HelpIcon::Music},
    {"ATTACK OFF", {"Clears send no attacks.", nullptr}, HelpIcon::NoAttack},
    {"DOUBLE ATTACK", {"Multi-row clears send", "twice the attack."}, HelpIcon::DoubleAttack},
    {"Press Z to start the match!", {nullptr, nullptr}, HelpIcon::None},
    {"PLAYER 1", {"Left / Right: a person, or the", "computer at strength 1 (gentle) to 5."}, HelpIcon::Computer},
    {"PLAYER 2", {"Left / Right: a person, or the", "computer at strength 1 (gentle) to 5."}, HelpIcon::Computer},
};
static_assert(std::size(HelpTexts) == std::size(HelpPictures), "one help text per help picture");

TextStyle HelpHeadingStyle() { return GlowTextStyle(Opaque(255, 240, 170), Gold); }
TextStyle HelpBodyStyle() { return GlowTextStyle(Paper, Ice); }

constexpr int HelpHeadingHeight = 19, HelpLineHeight = 14, HelpLinePitch = 18;

// The box beside the icon where a help picture's text goes.
ImageRect HelpTextBox(ImageRect box, const HelpText& help, int* iconSize) {
  *iconSize = help.Icon == HelpIcon::None ? 0 : std::min(box.H, 64);
  int pad = *iconSize ? 10 : 4;
  return {box.X + *iconSize + pad, box.Y + 2, box.W - *iconSize - pad - 4, box.H - 4};
}

int HelpLineCount(const HelpText& help) { return (help.Lines[0] ? 1 : 0) + (help.Lines[1] ? 1 : 0); }

// Draws a help picture's icon and, for the short ones that hold a single line, its text; the
// stacked headings and lines of the others are drawn by MakeHelpSheet at one common size.
void DrawHelpPictureAlone(Canvas& canvas, ImageRect box, const HelpText& help) {
  int iconSize = 0;
  ImageRect text = HelpTextBox(box, help, &iconSize);
  if (iconSize > 0) DrawHelpIcon(canvas, help.Icon, box.X + 2, box.Y + (box.H - iconSize) / 2, iconSize);
  if (HelpLineCount(help) == 0) {
    DrawTextFitted(canvas, help.Heading, HelpHeadingStyle(), text.X, text.Y + 4, text.W, text.H - 8, Align::Centre);
  } else if (box.H < 40) {  // one line: heading on the left, the explanation after it
    int headingW = text.W * 2 / 5;
    DrawTextFitted(canvas, help.Heading, HelpHeadingStyle(), text.X, text.Y + 4, headingW - 6, text.H - 8, Align::Left);
    DrawTextFitted(canvas, help.Lines[0], HelpBodyStyle(), text.X + headingW, text.Y + 6, text.W - headingW,
                   text.H - 12, Align::Left);
  }
}

}  // namespace

Canvas MakeHelpSheet() {
  Canvas sheet = MakeCanvas(HelpSheetSize.W, HelpSheetSize.H);
  // Stacked pictures share one heading size and one line size, so the help reads as one set.
  std::vector<std::string> headings, lines;
  std::vector<ImageRect> headingBoxes, lineBoxes;
  for (size_t row = 0; row < std::size(HelpTexts); ++row) {
    const HelpText& help = HelpTexts[row];
    DrawHelpPictureAlone(sheet, HelpPictures[row], help);
    int count = HelpLineCount(help);
    if (count == 0 || HelpPictures[row].H < 40) continue;
    int iconSize = 0;
    ImageRect text = HelpTextBox(HelpPictures[row], help, &iconSize);
    int blockH = HelpHeadingHeight + 6 + count * HelpLinePitch;
    int top = text.Y + (text.H - blockH) / 2;
    headings.push_back(help.Heading);
    headingBoxes.push_back({text.X, top, text.W, HelpHeadingHeight});
    for (int i = 0; i < count; ++i) {
      lines.push_back(help.Lines[i]);
      lineBoxes.push_back({text.X, top + HelpHeadingHeight + 6 + i * HelpLinePitch, text.W, HelpLinePitch});
    }
  }
  DrawTextColumn(sheet, headings, HelpHeadingStyle(), headingBoxes, HelpHeadingHeight, Align::Left);
  DrawTextColumn(sheet, lines, HelpBodyStyle(), lineBoxes, HelpLineHeight, Align::Left);

  // The header frame the help pictures stand in; drawn at half strength over the darkened screen.
  DrawHeaderFrame(sheet, HelpHeaderFrame);
  return sheet;
}

Canvas MakeSettingsPanel() {
  Canvas panel = MakeCanvas(SettingsPanelSize.W, SettingsPanelSize.H);
  // Each row's name stands on the line of its value: the value's screen y minus the panel's y.
  // Even rows have the cursor at the left, odd rows in the middle column. The START row has no
  // value; its name is drawn on its own below.
  const int valueX[SetupRows] = {StartLevelAt.X,        HideNextLabelAt.X, BackgroundIndexAt.X,
                                 StartRowsAt.X,         TrackNameAt.X,     AttackOffLabelAt.X,
                                 DoubleAttackLabelAt.X, 620,               SideLabelAt[0].X,
                                 SideLabelAt[1].X};
  const char* const names[SetupRows] = {"Start level", "Hide next",  "Background",    "Start rows",
                                        "Music",       "Attack off", "Double attack", "START",
                                        "Player 1",    "Player 2"};
  std::vector<int> rows;
  std::vector<std::string> texts;
  std::vector<ImageRect> boxes;
  for (int row = 0; row < SetupRows; ++row) {
    if (row == SetupStartRow) continue;
    int nameX = (row % 2 ? SetupCursorOddX : SetupCursorEvenX) + 22;
    int lineY = StartLevelAt.Y + SetupCursorSpacing * row - SetupPanelAt.Y;
    rows.push_back(row);
    texts.push_back(names[row]);
    boxes.push_back({nameX, lineY, valueX[row] - 12 - nameX, MenuDigitSize.H});
  }
  // One size for every name, so that the rows read as one list.
  TextStyle name = GlowTextStyle(Paper, Ice);
  std::vector<int> widths;
  for (const ImageRect& box : boxes) widths.push_back(box.W);
  std::vector<TextMask> masks = FitTextSet(texts, name, widths, MenuDigitSize.H - 4);
  for (size_t i = 0; i < masks.size(); ++i) {
    ImageRect box = boxes[i];
    DrawTextMask(panel, masks[i], name, box.X, box.Y, box.W, box.H, Align::Left);
    // Dotted leader from the name to its value.
    for (int x = box.X + masks[i].W + 8; x < valueX[rows[i]] - 8; x += 6)
      FillCircle(panel, x + 0.5f, box.Y + box.H / 2.f + 1.f, 1.2f, WithAlpha(Cyan, 0.55f));
  }
  int startY = StartLevelAt.Y + SetupCursorSpacing * SetupStartRow - SetupPanelAt.Y;
  TextStyle start = GlowTextStyle(Opaque(255, 246, 190), Gold);
  start.GlowRadius = 3;
  start.Glow = WithAlpha(Opaque(255, 140, 30), 0.6f);
  DrawTextFitted(panel, names[SetupStartRow], start, SetupCursorOddX + 22, startY, 160, MenuDigitSize.H,
                 Align::Left);

  // A thin rule above the rows, fading out at both ends; the header frame stands above it.
  int top = StartLevelAt.Y - SetupPanelAt.Y - 10;
  for (int x = 24; x < SettingsPanelSize.W - 24; ++x) {
    float fade = std::min(1.f, std::min(x - 24, SettingsPanelSize.W - 24 - x) / 60.f);
    BlendPixel(panel, x, top, Cyan, 0.6f * fade);
  }
  return panel;
}

Canvas MakeFieldsOverlay() {
  Canvas overlay = MakeCanvas(FieldsOverlaySize.W, FieldsOverlaySize.H);
  struct Window {
    ImageRect Box;
    Rgba Rim;
  };
  std::vector<Window> windows;
  for (int player = 1; player <= 2; ++player) {
    const PlayerLayout& layout = LayoutOf(player);
    Rgba rim = BlockColours[layout.BlockCell];
    windows.push_back({{layout.FieldLeft, FieldTop, FieldWidthPixels, FieldHeightPixels}, rim});
    windows.push_back({{layout.PreviewLeft, PreviewTop, 4 * CellPixels, 4 * CellPixels}, Cyan});
    int span = (MostAttackMarks - 1) * layout.AttackStep;
    int attackLeft = std::min(layout.AttackX, layout.AttackX + span);
    windows.push_back({{attackLeft, layout.AttackY, std::abs(span) + AttackMarkSize.W, AttackMarkSize.H}, Magenta});
    windows.push_back({{layout.CaptionX, layout.CaptionY, layout.CaptionSource.W, layout.CaptionSource.H}, rim});
  }
  int counterRight = std::max({LineLabelX + SmallDigitLineLabel.W, LevelLabelX + LevelDigitLevelLabel.W,
                               LevelDigitsX + LevelDigitCount * LevelDigitStep});
  int counterBottom = LevelDigitsY + LevelDigitSize.H;
  windows.push_back({{LineLabelX, LineLabelY, counterRight - LineLabelX, counterBottom - LineLabelY}, Gold});

  auto distanceTo = [](const ImageRect& box, float px, float py) {
    float dx = std::max({float(box.X) - px, 0.f, px - float(box.X + box.W)});
    float dy = std::max({float(box.Y) - py, 0.f, py - float(box.Y + box.H)});
    return std::sqrt(dx * dx + dy * dy);
  };
  for (int y = 0; y < overlay.H; ++y)
    for (int x = 0; x < overlay.W; ++x) {
      float px = x + 0.5f, py = y + 0.5f;
      // Frame body: a night gradient with faint diagonal ribs.
      Rgba body = Mix(Panel, Night, float(y) / overlay.H);
      float rib = 0.5f + 0.5f * std::sin((x + y) * 0.35f);
      body = Lighten(body, 0.05f * rib * rib);
      float nearest = 1e9f;
      Rgba rim = Cyan;
      for (const Window& window : windows) {
        float d = distanceTo(window.Box, px, py);
        if (d < nearest) {
          nearest = d;
          rim = window.Rim;
        }
      }
      if (nearest <= 0.f) continue;  // inside a window: left fully transparent
      if (nearest <= 2.f) body = Lighten(rim, 0.2f);
      else if (nearest <= 4.f) body = Mix(Darken(rim, 0.5f), body, (nearest - 2.f) / 2.f);
      else if (nearest <= 5.f) body = Darken(body, 0.5f);
      SetPixel(overlay, x, y, body);
    }

  // Labels on the frame.
  TextStyle label = LabelStyle(1);
  for (int player = 1; player <= 2; ++player) {
    const PlayerLayout& layout = LayoutOf(player);
    DrawTextFitted(overlay, "NEXT", label, layout.PreviewLeft, PreviewTop - 18, 4 * CellPixels, 13, Align::Centre);
    TextStyle name = LabelStyle(1);
    name.Top = Lighten(BlockColours[layout.BlockCell], 0.4f);
    name.Bottom = BlockColours[layout.BlockCell];
    DrawTextFitted(overlay, player == 1 ? "PLAYER 1" : "PLAYER 2", name, layout.FieldLeft,
                   FieldTop + FieldHeightPixels + 10, FieldWidthPixels, 16, Align::Centre);
  }
  TextStyle versus = LabelStyle(2);
  versus.Top = Lighten(Magenta, 0.4f);
  versus.Bottom = Magenta;
  DrawTextFitted(overlay, "VS", versus, 290, 140, 60, 34, Align::Centre);

  const TextStyle mark = WordmarkStyle(0.4f, 2, 4, 0.7f);
  DrawTextFitted(overlay, "Kelvaro", mark, 224, 392, 192, 60, Align::Centre);

  // Cutting again guarantees the windows stay fully transparent whatever was painted near them.
  for (const Window& window : windows)
    for (int y = window.Box.Y; y < window.Box.Y + window.Box.H; ++y)
      for (int x = window.Box.X; x < window.Box.X + window.Box.W; ++x) SetPixel(overlay, x, y, {0, 0, 0, 0});
  return overlay;
}

Canvas MakeAttackMark() {
  Canvas mark = MakeCanvas(AttackMarkSize.W, AttackMarkSize.H);
  DrawGem(mark, AttackMarkSize.W / 2.f, AttackMarkSize.H / 2.f, AttackMarkSize.W / 2.f, AttackMarkSize.H / 2.f,
          Magenta);
  return mark;
}

Canvas MakeIcon(int size) {
  Canvas icon = MakeCanvas(size, size);
  float s = float(size);
  FillRoundRect(icon, 0.f, 0.f, s, s, s * 0.2f, Panel, Night);
  if (size >= 32) StrokeRoundRect(icon, 0.f, 0.f, s, s, s * 0.2f, std::max(1.f, s / 40.f), Cyan);
  // Two interlocking pieces, one per player, on a 4 x 4 grid.
  const char* shape[4] = {".1..", "11..", ".122", "..22"};
  float cell = s * 0.72f / 4.f, left = (s - 4 * cell) / 2.f, top = (s - 4 * cell) / 2.f;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) {
      char c = shape[row][column];
      if (c == '.') continue;
      Rgba colour = BlockColours[c == '1' ? 0 : 1];
      float x = left + column * cell, y = top + row * cell;
      FillRoundRect(icon, x + cell * 0.04f, y + cell * 0.04f, cell * 0.92f, cell * 0.92f, cell * 0.18f,
                    Lighten(colour, 0.3f), Darken(colour, 0.25f));
      if (size >= 48)
        StrokeRoundRect(icon, x + cell * 0.04f, y + cell * 0.04f, cell * 0.92f, cell * 0.92f, cell * 0.18f,
                        std::max(1.f, cell / 12.f), Darken(colour, 0.55f));
    }
  return icon;
}
