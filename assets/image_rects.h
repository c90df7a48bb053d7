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

// "gpr\bgmstring.gpr": on/off labels, track names, sound screen rows, who plays a side.
inline constexpr ImageSize LabelSheetSize = {232, 260};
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
               LabelSoundRows[2], LabelSideKind(SideKindCount - 1)})},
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
