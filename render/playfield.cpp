// Drawing of one player's field blocks and next-piece preview.
#include "assets/assets.h"
#include "kit/draw.h"
#include "render/layout.h"
#include "render/render.h"
#include "rules/field_drawing.h"
#include "rules/options.h"
#include "rules/model.h"

void DrawPlayfield(int player) {
  const PlayerState& state = Player(player);
  const PlayerLayout& layout = LayoutOf(player);
  const int block = Assets.ImgBlock[layout.BlockCell];
  // The floor row and the wall column are never drawn.
  for (int row = 0; row < FieldRows - 1; ++row)
    for (int column = 1; column < FieldColumns; ++column)
      if (state.CompositeLayer.Cells[row][column] > 0)
        DrawImage(FieldCellX(layout, column), FieldCellY(row), block, 0);
  if (Setup.HideNext) return;
  for (int r = 0; r < PieceSize; ++r)
    for (int j = 0; j < PieceSize; ++j)
      if (state.NextPiece.Cells[r][j] > 0)
        DrawImage(PreviewCellX(layout, j), PreviewCellY(r), block, 0);
}
