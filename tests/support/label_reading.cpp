// Reading back the label text a frame drew.
#include "tests/support/label_reading.h"

#include "assets/assets.h"
#include "assets/image_rects.h"
#include "kit/fake/fake_kit.h"

namespace {
struct GlyphFound {
  int Size, Ink;
  char Character;
};

// The glyph whose cell is the rectangle, or false when it is no glyph cell.
bool GlyphAt(long long x, long long y, long long w, long long h, GlyphFound& found) {
  for (int size = 0; size < LabelGlyphSizeCount; ++size)
    for (int ink = 0; ink < LabelInkCount; ++ink)
      for (int glyph = 0; glyph < LabelGlyphCount; ++glyph) {
        // All four numbers must match, so a draw of just part of a cell is no glyph. Were two
        // cells to share a rectangle, the lowest size, then ink, would win.
        const ImageRect& cell = LabelGlyphs.Cells[size][ink][glyph];
        if (cell.X == x && cell.Y == y && cell.W == w && cell.H == h) {
          found = {size, ink, char(LabelFirstGlyph + glyph)};
          return true;
        }
      }
  return false;
}
}  // namespace

std::vector<LabelRun> LabelTextsOf(int frame) {
  std::vector<LabelRun> runs;
  int pen = 0;  // where the last run's next glyph would stand
  for (const KitCall& call : CallsOf(KitOp::DrawImagePart, frame)) {
    const long long* a = call.Args;
    GlyphFound glyph{};
    // Draws skipped here leave pen alone, so other pictures drawn between two glyphs do not split
    // a run.
    if (a[6] != Assets.ImgBgmString || !GlyphAt(a[2], a[3], a[4], a[5], glyph)) continue;
    const int x = int(a[0]), y = int(a[1]);
    const int blank = LabelGlyphAdvance[glyph.Size][0];
    LabelRun* last = runs.empty() ? nullptr : &runs.back();
    // With pen at 100 and a blank of 6, x 112 adds two blanks and x 109 starts a new run. x >= pen
    // must hold too: a negative multiple would pass the remainder test and turn into a huge count
    // as size_t.
    const bool continues = last && last->Y == y && last->Size == glyph.Size && last->Ink == glyph.Ink &&
                           x >= pen && (x - pen) % blank == 0;
    if (continues) {
      last->Text += std::string(size_t((x - pen) / blank), ' ');
      last->Text += glyph.Character;
    } else {
      runs.push_back({x, y, glyph.Size, glyph.Ink, std::string(1, glyph.Character)});
    }
    pen = x + LabelGlyphAdvance[glyph.Size][glyph.Character - LabelFirstGlyph];
  }
  return runs;
}

// The result points into runs, so the vector must stay alive and unchanged while it is used.
const LabelRun* FindLabelText(const std::vector<LabelRun>& runs, const std::string& text) {
  for (const LabelRun& run : runs)
    if (run.Text == text) return &run;
  return nullptr;
}
