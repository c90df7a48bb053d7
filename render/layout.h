// Where the match screen's pieces stand, per player, and the shared counter column.
#pragma once
#include "assets/image_rects.h"

inline constexpr int CellPixels = 16;
inline constexpr int FieldTop = 32;     // y of field row 0
inline constexpr int PreviewTop = 192;  // y of preview matrix row 0
inline constexpr int FieldWidthPixels = 160;
inline constexpr int FieldHeightPixels = 336;  // rows 0..20

struct PlayerLayout {
  int FieldLeft;    // x of field column 1
  int PreviewLeft;  // x of preview matrix column 0
  int BlockCell;    // cell of "gpr\block.gpr" drawn for this player's blocks
  int AttackX, AttackY, AttackStep;  // first attack mark and the step to the next one
  int CaptionX, CaptionY;
  int DangerX, DangerY;              // danger picture
  int DangerRed, DangerGreen, DangerBlue;
  ImageRect CaptionSource;  // in "gpr\SG.gpr"
  ImageRect DangerSource;   // in "gpr\SG.gpr"
};

inline constexpr PlayerLayout PlayerLayouts[2] = {
    {32, 224, 0, 224, 336, 10, 224, 288, 208, 64, 255, 0, 0, SheetPlayerCaption[0], SheetDanger[0]},
    {448, 352, 1, 406, 96, -10, 376, 136, 304, 80, 0, 0, 255, SheetPlayerCaption[1],
     SheetDanger[1]},
};

// The finish: its banner, then the win and lose banners that slide in and rest.
inline constexpr int FinishBannerX = 268, FinishBannerY = 200;
inline constexpr int BannerRestY = 192;
inline constexpr int WinBannerX[2] = {64, 462};    // left side, right side
inline constexpr int LoseBannerX[2] = {68, 470};   // left side, right side when alone
inline constexpr int BothLoseRightX = 462;         // right side when both topped out

// The most attack marks a gauge shows: the match holds PendingAttack to it before every play step.
inline constexpr int MostAttackMarks = 19;

// Layout of player 1 or 2.
inline constexpr const PlayerLayout& LayoutOf(int player) { return PlayerLayouts[player == 2 ? 1 : 0]; }

// Top-left corner of a field cell (row 0..20, column 1..10).
inline constexpr int FieldCellX(const PlayerLayout& layout, int column) {
  return layout.FieldLeft + CellPixels * (column - 1);
}
inline constexpr int FieldCellY(int row) { return FieldTop + CellPixels * row; }

// Top-left corner of a preview cell (matrix row 0..3, column 0..3).
inline constexpr int PreviewCellX(const PlayerLayout& layout, int column) {
  return layout.PreviewLeft + CellPixels * column;
}
inline constexpr int PreviewCellY(int row) { return PreviewTop + CellPixels * row; }

// Rows whose clears flash: the three hidden rows at the top never do.
inline constexpr int FirstFlashRow = 3, LastFlashRow = 20;

// Locked blocks in rows 0..9 raise the danger warning; its bar lies over field row 3.
inline constexpr int LastDangerRow = 9;
inline constexpr int DangerBarRow = 3;

// The shared counter column in the middle.
inline constexpr int LineLabelX = 304, LineLabelY = 192;
inline constexpr int LineDigitsX = 304, LineDigitsY = 200;  // four 8 x 8 digits
inline constexpr int LineDigitStep = 8, LineDigitCount = 4;
inline constexpr int LevelLabelX = 308, LevelLabelY = 224;
inline constexpr int LevelDigitsX = 304, LevelDigitsY = 240;  // two 16 x 16 digits
inline constexpr int LevelDigitStep = 16, LevelDigitCount = 2;
inline constexpr int LevelFlashX1 = 304, LevelFlashY1 = 192, LevelFlashX2 = 335, LevelFlashY2 = 255;
inline constexpr int MaxShownLines = 9999, MaxShownLevel = 99;

// The start countdown: a dark band across the middle with a line shrinking towards its centre,
// the caption just above the line, and the five start letters.
inline constexpr int CountdownStartFrames = 300;  // the line is full-length at this value
inline constexpr int CountdownBandX1 = 0, CountdownBandY1 = 200, CountdownBandX2 = 640,
                     CountdownBandY2 = 280;
inline constexpr int CountdownBandAlpha = 164;  // band, line and caption
inline constexpr int CountdownLineCentreX = 320, CountdownLineY = 240;
inline constexpr double CountdownLineFullHalf = 320.0;
inline constexpr int CountdownCaptionX = 160, CountdownCaptionY = 144;
inline constexpr int CountdownBlinkBelow = 60;  // the caption blinks under this many frames left
inline constexpr int StartLettersBaseX = 158, StartLettersY = 182;
