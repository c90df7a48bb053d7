// What each picture file must hold: its size and every source rectangle the game draws from it.
// The screens, the match drawing and the picture generator all read these tables.
#pragma once
#include <initializer_list>

#include "assets/files.h"

struct ImageRect {
  int X, Y, W, H;
};

struct ImageSize {
  int W, H;
};

// "gpr\SG.gpr", the main sprite sheet.
inline constexpr ImageSize SheetSize = {528, 392};
inline constexpr ImageRect SheetLogo = {16, 16, 464, 112};
inline constexpr ImageRect SheetTitleRows[7] = {
    {336, 144, 80, 24},  // to the match setup
    {421, 144, 102, 24}, // to the sound settings
    {264, 144, 67, 24},  // end the program
    {336, 176, 150, 24}, // a match against the computer
    {336, 208, 100, 24}, // online play
    {336, 240, 126, 24}, // the players' keys
    {336, 272, 126, 24}, // the replay theatre
};
inline constexpr ImageRect SheetCursor = {0, 256, 16, 16};
inline constexpr ImageRect SheetFinishBanner = {8, 312, 112, 48};
inline constexpr ImageRect SheetWinBanner = {0, 168, 96, 64};
inline constexpr ImageRect SheetLoseBanner = {96, 168, 104, 64};
inline constexpr ImageRect SheetFinishRows[2] = {
    {4, 368, 56, 20},   // retry
    {68, 368, 40, 20},  // back to the title
};
inline constexpr ImageRect SheetPlayerCaption[2] = {{0, 232, 32, 24}, {40, 232, 40, 24}};
// The two danger pictures overlap: player 2's starts 16 pixels into player 1's.
inline constexpr ImageRect SheetDanger[2] = {{0, 272, 128, 32}, {16, 272, 128, 32}};

// "gpr\bgmstring.gpr": on/off labels, track names, sound screen rows, who plays a side in its top
// left 232 x 260; to their right the paused window's label and the panel frame's pieces; round
// and below them the glyphs the screens compose their label text from (LabelGlyphCell).
inline constexpr int LabelSheetWidth = 1024;
inline constexpr ImageRect LabelOn = {0, 0, 40, 20};
inline constexpr ImageRect LabelOff = {0, 20, 40, 20};
inline constexpr ImageRect LabelTrackName(int bgmIndex) { return {0, 40 + 20 * bgmIndex, 110, 20}; }
// Who plays a side: 0 a person, 1..5 the computer at that strength.
inline constexpr int SideKindCount = 6;
inline constexpr ImageRect LabelSideKind(int kind) { return {0, 140 + 20 * kind, 110, 20}; }
inline constexpr ImageRect LabelSoundRows[3] = {
    {120, 0, 110, 20},   // music volume
    {120, 20, 110, 20},  // sound-effect volume
    {120, 40, 110, 20},  // back to the title
};

// The word the paused window shows on its plate, and where it stands: centred across the picture
// and low, below the fields' last row (y 368) and so below the match's middle column of previews,
// counters and gauges beside them, between the two player captions, over the logo: it covers none
// of them.
inline constexpr ImageRect LabelPaused = {240, 0, 272, 96};
inline constexpr int LabelPausedX = (640 - LabelPaused.W) / 2, LabelPausedY = 372;

// A framed panel of any size: four 16 x 16 corners (top left, top right, bottom left, bottom
// right), and edge pieces that repeat along the sides. Each piece holds the panel's inside too, in
// LabelPanelFill at LabelPanelFillAlpha, which the middle is filled with.
inline constexpr int LabelPanelCornerSide = 16;
inline constexpr ImageRect LabelPanelCorners[4] = {
    {240, 104, 16, 16}, {260, 104, 16, 16}, {280, 104, 16, 16}, {300, 104, 16, 16}};
inline constexpr ImageRect LabelPanelTop = {320, 104, 64, 16};
inline constexpr ImageRect LabelPanelBottom = {388, 104, 64, 16};
inline constexpr ImageRect LabelPanelLeft = {456, 104, 16, 64};
inline constexpr ImageRect LabelPanelRight = {476, 104, 16, 64};
inline constexpr int LabelPanelFillRed = 21, LabelPanelFillGreen = 26, LabelPanelFillBlue = 58;
inline constexpr int LabelPanelFillAlpha = 216;

// Label glyphs: the printable characters ' ' to '~' of DejaVu Sans Bold in the label style (a
// light gradient with a dark outline), at two sizes (0 small, 1 large) and in LabelInkCount
// colours. A glyph's cell spans its advance with LabelGlyphPadX on either side and the font's line
// with LabelGlyphPadY above and below, so that outlines and overhangs stay inside it; text steps by
// the advances, its cells overlapping by the pads.
inline constexpr int LabelFirstGlyph = 32, LabelLastGlyph = 126;
inline constexpr int LabelGlyphCount = LabelLastGlyph - LabelFirstGlyph + 1;
inline constexpr int LabelGlyphSizeCount = 2;
inline constexpr int LabelGlyphFontPixels[2] = {13, 24};
inline constexpr int LabelGlyphOutline[2] = {1, 2};
inline constexpr int LabelGlyphLineHeight[2] = {16, 28};  // the font's ascent plus descent
inline constexpr int LabelGlyphPadX[2] = {3, 5};
inline constexpr int LabelGlyphPadY[2] = {2, 4};
inline constexpr int LabelGlyphCellHeight[2] = {16 + 2 * 2, 28 + 2 * 4};
// The font's advance of each character at each size; the generator refuses a font that differs.
inline constexpr int LabelGlyphAdvance[2][LabelGlyphCount] = {
    {5,  6,  7,  11, 9,  13, 11, 4,  6,  6,  7,  11, 5,  5,  5,  5,  9,  9,  9,  9,  9,  9,  9, 9,
     9,  9,  5,  5,  11, 11, 11, 8,  13, 10, 10, 10, 11, 9,  9,  11, 11, 5,  5,  10, 8,  13, 11, 11,
     10, 11, 10, 9,  9,  11, 10, 14, 10, 9,  9,  6,  5,  6,  11, 7,  7,  9,  9,  8,  9,  9,  6,  9,
     9,  4,  4,  9,  4,  14, 9,  9,  9,  9,  6,  8,  6,  9,  8,  12, 8,  8,  8,  9,  5,  9,  11},
    {8,  11, 13, 20, 17, 24, 21, 7,  11, 11, 13, 20, 9,  10, 9,  9,  17, 17, 17, 17, 17, 17, 17, 17,
     17, 17, 10, 10, 20, 20, 20, 14, 24, 19, 18, 18, 20, 16, 16, 20, 20, 9,  9,  19, 15, 24, 20, 20,
     18, 20, 18, 17, 16, 19, 19, 26, 19, 17, 17, 11, 9,  11, 20, 12, 12, 16, 17, 14, 17, 16, 10, 17,
     17, 8,  8,  16, 8,  25, 17, 16, 17, 17, 12, 14, 11, 17, 16, 22, 15, 16, 14, 17, 9,  17, 20},
};
// The glyphs' colours, each a light-to-full gradient: white (the labels' own), gold (a highlight),
// grey (dimmed), player 1's orange, player 2's blue, red (a warning).
inline constexpr int LabelInkWhite = 0, LabelInkGold = 1, LabelInkGrey = 2, LabelInkPlayerOne = 3,
                     LabelInkPlayerTwo = 4, LabelInkRed = 5, LabelInkCount = 6;
// The glyph cells fill shelves of their size's height, first in the free space beside the labels
// above (right of the paused label, then below the panel's pieces), then below everything: the
// small glyphs of every colour first, then the large ones from a fresh shelf.
struct LabelGlyphRegion {
  int Left, Right, Top, Bottom;
};
inline constexpr LabelGlyphRegion LabelGlyphRegions[3] = {
    {520, LabelSheetWidth, 0, 264}, {240, 520, 172, 264}, {0, LabelSheetWidth, 264, 1 << 20}};

struct LabelGlyphLayout {
  ImageRect Cells[LabelGlyphSizeCount][LabelInkCount][LabelGlyphCount];
  int Right, Bottom;  // the edges of the cells taken together
};

inline constexpr LabelGlyphLayout LayOutLabelGlyphs() {
  LabelGlyphLayout layout{};
  int region = 0, x = LabelGlyphRegions[0].Left, y = LabelGlyphRegions[0].Top;
  for (int size = 0; size < LabelGlyphSizeCount; ++size) {
    const int h = LabelGlyphCellHeight[size];
    if (size > 0 && x > LabelGlyphRegions[region].Left) {  // a fresh shelf for the larger cells
      x = LabelGlyphRegions[region].Left;
      y += LabelGlyphCellHeight[size - 1];
    }
    for (int ink = 0; ink < LabelInkCount; ++ink)
      for (int glyph = 0; glyph < LabelGlyphCount; ++glyph) {
        const int w = LabelGlyphAdvance[size][glyph] + 2 * LabelGlyphPadX[size];
        if (x + w > LabelGlyphRegions[region].Right) {
          x = LabelGlyphRegions[region].Left;
          y += h;
        }
        if (y + h > LabelGlyphRegions[region].Bottom) {
          ++region;
          x = LabelGlyphRegions[region].Left;
          y = LabelGlyphRegions[region].Top;
        }
        layout.Cells[size][ink][glyph] = {x, y, w, h};
        x += w;
        if (x > layout.Right) layout.Right = x;
        if (y + h > layout.Bottom) layout.Bottom = y + h;
      }
  }
  return layout;
}

inline constexpr LabelGlyphLayout LabelGlyphs = LayOutLabelGlyphs();

// The cell of a printable character (LabelFirstGlyph..LabelLastGlyph) at a size and in a colour.
inline constexpr ImageRect LabelGlyphCell(int size, int ink, char character) {
  return LabelGlyphs.Cells[size][ink][character - LabelFirstGlyph];
}

inline constexpr ImageSize LabelSheetSize = {LabelSheetWidth, LabelGlyphs.Bottom};

// "gpr\extion.gpr": one help picture per setup row, and the header frame.
inline constexpr ImageSize HelpSheetSize = {592, 764};
inline constexpr ImageRect HelpHeaderFrame = {0, 496, 500, 132};
inline constexpr ImageRect HelpPictures[10] = {
    {0, 0, 366, 100},  {0, 103, 466, 60}, {0, 169, 370, 62}, {0, 235, 370, 94},
    {0, 333, 308, 64}, {0, 400, 352, 32}, {0, 432, 384, 64}, {320, 333, 270, 34},
    {0, 630, 420, 64}, {0, 698, 420, 64},  // who plays side 1, side 2
};

// "gpr\SG2.gpr": five start letters in the top strip, the countdown caption below.
inline constexpr ImageSize CountdownSheetSize = {320, 192};
inline constexpr ImageRect CountdownCaption = {0, 96, 320, 96};
inline constexpr int StartLetterCount = 5;
inline constexpr ImageSize StartLetterSize = {64, 96};

// "gpr\block.gpr": 4 x 4 cells of 16 x 16; cells 0 and 1 are the two players' blocks.
inline constexpr ImageSize BlockSheetSize = {64, 64};
inline constexpr ImageSize BlockSize = {16, 16};

// "gpr\smallnum.gpr": ten 8 x 8 digits, then the line label.
inline constexpr ImageSize SmallDigitSheetSize = {112, 8};
inline constexpr ImageSize SmallDigitSize = {8, 8};
inline constexpr ImageRect SmallDigitLineLabel = {80, 0, 32, 8};

// "gpr\ragenum.gpr": ten 16 x 16 digits, then the level label.
inline constexpr ImageSize LevelDigitSheetSize = {200, 16};
inline constexpr ImageSize LevelDigitSize = {16, 16};
inline constexpr ImageRect LevelDigitLevelLabel = {160, 0, 40, 16};

// "gpr\setnam.gpr": ten 10 x 20 digits for the menus' numbers.
inline constexpr ImageSize MenuDigitSheetSize = {100, 20};
inline constexpr ImageSize MenuDigitSize = {10, 20};

// Whole pictures whose size is the generator's choice within these bounds.
inline constexpr ImageSize AttackMarkSize = {8, 16};
inline constexpr ImageSize FieldsOverlaySize = {640, 480};
inline constexpr ImageSize SettingsPanelSize = {640, 340};
inline constexpr int TurningBackgroundMinSide = 800;
inline constexpr int BackgroundCount = 20;

// The right and bottom edges of a set of rectangles: the least picture that holds them all.
inline constexpr ImageSize ExtentOf(std::initializer_list<ImageRect> rects) {
  ImageSize extent = {0, 0};
  for (const ImageRect& rect : rects) {
    if (rect.X + rect.W > extent.W) extent.W = rect.X + rect.W;
    if (rect.Y + rect.H > extent.H) extent.H = rect.Y + rect.H;
  }
  return extent;
}

// What the game draws by rectangle from each picture file, as the least size that holds it. The
// catalogue adds the cells it cuts and tells the kit, which reports a picture too small for them.
struct DrawnExtent {
  const char* File;
  ImageSize Size;
};

inline constexpr DrawnExtent DrawnExtents[] = {
    {SpriteSheetFile,
     ExtentOf({SheetLogo, SheetTitleRows[0], SheetTitleRows[1], SheetTitleRows[2], SheetCursor,
               SheetTitleRows[3], SheetTitleRows[4], SheetTitleRows[5], SheetTitleRows[6], SheetFinishBanner, SheetWinBanner, SheetLoseBanner, SheetFinishRows[0],
               SheetFinishRows[1], SheetPlayerCaption[0], SheetPlayerCaption[1], SheetDanger[0],
               SheetDanger[1]})},
    {LabelSheetFile,
     ExtentOf({LabelOn, LabelOff, LabelTrackName(0), LabelTrackName(1), LabelTrackName(2),
               LabelTrackName(3), LabelTrackName(4), LabelSoundRows[0], LabelSoundRows[1],
               LabelSoundRows[2], LabelSideKind(SideKindCount - 1), LabelPaused, LabelPanelCorners[3],
               LabelPanelTop, LabelPanelBottom, LabelPanelLeft, LabelPanelRight,
               {0, 0, LabelGlyphs.Right, LabelGlyphs.Bottom}})},
    {HelpSheetFile,
     ExtentOf({HelpHeaderFrame, HelpPictures[0], HelpPictures[1], HelpPictures[2], HelpPictures[3],
               HelpPictures[4], HelpPictures[5], HelpPictures[6], HelpPictures[7], HelpPictures[8],
               HelpPictures[9]})},
    {CountdownSheetFile, ExtentOf({CountdownCaption})},
    {SmallDigitFile, ExtentOf({SmallDigitLineLabel})},
    {LevelDigitFile, ExtentOf({LevelDigitLevelLabel})},
};

// The window icon set, "icons\kelvaro-<size>.png" beside the game, one file per size.
inline constexpr int IconSizes[9] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
