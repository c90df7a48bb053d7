// The match HUD: attack gauges, line and level counters, clear and level flashes, danger warnings.
#include <cstdio>

#include "assets/assets.h"
#include "kit/draw.h"
#include "render/layout.h"
#include "render/render.h"
#include "rules/model.h"

namespace {
constexpr int RowFlashStep = 9;
constexpr int LevelFlashStep = 5;
constexpr int DangerFadeStep = 2;

// Draws one digit cell per character of the formatted counter. The counters never go below 0 in
// play; a character that is not a digit (a minus sign) is skipped rather than used as an index.
void DrawDigits(const char* text, int count, int x, int y, int step, const int* digitCells) {
  for (int i = 0; i < count && text[i] != '\0'; ++i) {
    const char ch = text[i];
    if (ch < '0' || ch > '9') continue;
    DrawImage(x + step * i, y, digitCells[ch - '0'], 1);
  }
}

void DrawDangerPicture(int player) {
  const PlayerLayout& layout = LayoutOf(player);
  const ImageRect& src = layout.DangerSource;
  DrawImagePart(layout.DangerX, layout.DangerY, src.X, src.Y, src.W, src.H, Assets.ImgSG, 1, 0);
}

void DrawDangerBar(int player, KitColor color) {
  const PlayerLayout& layout = LayoutOf(player);
  const int top = FieldCellY(DangerBarRow);
  DrawRectangle(layout.FieldLeft, top, layout.FieldLeft + FieldWidthPixels, top + CellPixels, color,
                1);
}

// Lowers the player's danger fade once per qualifying row; below 0 it wraps to full strength.
void FadeDanger(int player, bool& fadedThisRow) {
  if (fadedThisRow) return;
  PlayerState& state = Player(player);
  state.DangerFade -= DangerFadeStep;
  if (state.DangerFade < 0) state.DangerFade = 255;
  fadedThisRow = true;
}
}  // namespace

void DrawAttackGauges() {
  for (int player = 1; player <= 2; ++player) {
    const PlayerLayout& layout = LayoutOf(player);
    const int marks = Player(player).PendingAttack;
    for (int i = 0; i < marks; ++i)
      DrawImage(layout.AttackX + layout.AttackStep * i, layout.AttackY, Assets.ImgAttack, 1);
  }
}

void DrawCounters() {
  SetBlend(BlendAlpha, 255);
  for (int player = 1; player <= 2; ++player) {
    const PlayerLayout& layout = LayoutOf(player);
    const ImageRect& src = layout.CaptionSource;
    DrawImagePart(layout.CaptionX, layout.CaptionY, src.X, src.Y, src.W, src.H, Assets.ImgSG, 1, 0);
  }
  if (Match.MatchLines > MaxShownLines) Match.MatchLines = MaxShownLines;
  if (Match.MatchLevel > MaxShownLevel) Match.MatchLevel = MaxShownLevel;

  const ImageRect& lineLabel = SmallDigitLineLabel;
  DrawImagePart(LineLabelX, LineLabelY, lineLabel.X, lineLabel.Y, lineLabel.W, lineLabel.H,
                Assets.ImgSmallNum, 1, 0);
  const ImageRect& levelLabel = LevelDigitLevelLabel;
  DrawImagePart(LevelLabelX, LevelLabelY, levelLabel.X, levelLabel.Y, levelLabel.W, levelLabel.H,
                Assets.ImgRageNum, 1, 0);

  char lines[16];
  char level[16];
  std::snprintf(lines, sizeof lines, "%04d", static_cast<int>(Match.MatchLines));
  std::snprintf(level, sizeof level, "%02d", static_cast<int>(Match.MatchLevel));
  DrawDigits(lines, LineDigitCount, LineDigitsX, LineDigitsY, LineDigitStep,
             Assets.ImgSmallNumCells);
  DrawDigits(level, LevelDigitCount, LevelDigitsX, LevelDigitsY, LevelDigitStep,
             Assets.ImgRageNumCells);
}

void DrawFlashes() {
  for (int row = FirstFlashRow; row <= LastFlashRow; ++row) {
    for (int player = 1; player <= 2; ++player) {
      int32_t& flash = Player(player).RowFlash[row];
      if (flash <= 0) continue;
      const PlayerLayout& layout = LayoutOf(player);
      SetBlend(BlendAlpha, flash);
      DrawRectangle(layout.FieldLeft, FieldCellY(row), layout.FieldLeft + FieldWidthPixels,
                    FieldCellY(row) + CellPixels, KitWhite, 1);
      flash -= RowFlashStep;
    }
  }

  // A level change shows one full flash; a change during it is taken up when it ends.
  PresentationState& shown = Presentation;
  if (shown.ShownLevel != Match.MatchLevel) {
    bool flashRunning = false;
    if (shown.LevelFlash > 0) {
      SetBlend(BlendAlpha, shown.LevelFlash);
      DrawRectangle(LevelFlashX1, LevelFlashY1, LevelFlashX2, LevelFlashY2, KitWhite, 1);
      shown.LevelFlash -= LevelFlashStep;
      flashRunning = shown.LevelFlash > 0;
    }
    if (!flashRunning) {
      shown.ShownLevel = Match.MatchLevel;
      shown.LevelFlash = 255;
    }
  }
  SetBlend(BlendAlpha, 255);
}

void DrawDangerWarnings() {
  const KitColor colors[2] = {
      MakeColor(PlayerLayouts[0].DangerRed, PlayerLayouts[0].DangerGreen,
                PlayerLayouts[0].DangerBlue),
      MakeColor(PlayerLayouts[1].DangerRed, PlayerLayouts[1].DangerGreen,
                PlayerLayouts[1].DangerBlue),
  };
  PlayerState& first = Player(1);
  PlayerState& second = Player(2);
  for (int row = 0; row <= LastDangerRow; ++row) {
    bool faded[2] = {false, false};
    for (int column = 1; column < FieldColumns; ++column) {
      if (first.LockedLayer.Cells[row][column] == CellBlock) {
        SetBlend(BlendAdd, first.DangerFade);
        DrawDangerPicture(1);
        DrawDangerBar(1, colors[0]);
        FadeDanger(1, faded[0]);
      }
      // Player 2's mode is set for every cell, whether or not the cell counts.
      SetBlend(BlendAdd, second.DangerFade);
      if (second.LockedLayer.Cells[row][column] == CellBlock) {
        DrawDangerPicture(2);
        DrawDangerBar(2, colors[1]);
        FadeDanger(2, faded[1]);
      }
    }
  }
  SetBlend(BlendNone, 255);
}
