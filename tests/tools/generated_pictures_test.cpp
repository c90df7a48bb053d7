// The generated pictures hold something in every rectangle and cell the game draws, read from the
// same tables the game draws from, and the frame overlay leaves its windows open.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/image_rects.h"
#include "render/label.h"
#include "render/layout.h"
#include "screens/layout.h"
#include "tools/asset_catalogue.h"

namespace {

struct Picture {
  int W = 0, H = 0;
  bool HasAlpha = false;
  std::vector<uint8_t> Rgba;
  const uint8_t* At(int x, int y) const { return &Rgba[(size_t(y) * W + x) * 4]; }
};

std::string AssetPath(const std::string& name) { return std::string(KELVARO_ASSET_DIR) + "/" + name; }

// Loads by content, as the game's loader does (the ".gpr" name says nothing about the format).
Picture Load(const std::string& name) {
  Picture picture;
  SDL_Surface* loaded = IMG_Load(AssetPath(name).c_str());
  if (!loaded) {
    ADD_FAILURE() << "cannot load " << name << ": " << IMG_GetError();
    return picture;
  }
  picture.HasAlpha = loaded->format->Amask != 0;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  picture.W = rgba->w;
  picture.H = rgba->h;
  picture.Rgba.resize(size_t(picture.W) * picture.H * 4);
  for (int y = 0; y < picture.H; ++y)
    std::copy_n(static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch, picture.W * 4,
                &picture.Rgba[size_t(y) * picture.W * 4]);
  SDL_FreeSurface(rgba);
  return picture;
}

float Luminance(const uint8_t* p) { return (0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2]) / 255.f; }

// What a rectangle shows: the share of clearly visible pixels and the brightness range among them.
struct Content {
  float VisibleShare = 0, Spread = 0;
};

Content Inspect(const Picture& picture, ImageRect rect) {
  int visible = 0;
  float lo = 1, hi = 0;
  for (int y = rect.Y; y < rect.Y + rect.H; ++y)
    for (int x = rect.X; x < rect.X + rect.W; ++x) {
      const uint8_t* p = picture.At(x, y);
      if (p[3] < 64) continue;
      ++visible;
      lo = std::min(lo, Luminance(p));
      hi = std::max(hi, Luminance(p));
    }
  Content content;
  content.VisibleShare = float(visible) / float(rect.W * rect.H);
  content.Spread = visible ? hi - lo : 0;
  return content;
}

bool Inside(const Picture& picture, ImageRect rect) {
  return rect.X >= 0 && rect.Y >= 0 && rect.W > 0 && rect.H > 0 && rect.X + rect.W <= picture.W &&
         rect.Y + rect.H <= picture.H;
}

struct DrawnRect {
  const char* File;
  const char* What;
  ImageRect Rect;
};

ImageRect Cell(ImageSize cell, int index, int across) {
  return {(index % across) * cell.W, (index / across) * cell.H, cell.W, cell.H};
}

// Every rectangle and cell the game draws, from the game's own tables.
std::vector<DrawnRect> DrawnRects() {
  std::vector<DrawnRect> rects = {
      {"gpr/SG.gpr", "logo", SheetLogo},
      {"gpr/SG.gpr", "title row 0", SheetTitleRows[0]},
      {"gpr/SG.gpr", "title row 1", SheetTitleRows[1]},
      {"gpr/SG.gpr", "title row 2", SheetTitleRows[2]},
      {"gpr/SG.gpr", "title row 3", SheetTitleRows[3]},
      {"gpr/SG.gpr", "title row 4", SheetTitleRows[4]},
      {"gpr/SG.gpr", "title row 5", SheetTitleRows[5]},
      {"gpr/SG.gpr", "cursor", SheetCursor},
      {"gpr/SG.gpr", "finish banner", SheetFinishBanner},
      {"gpr/SG.gpr", "win banner", SheetWinBanner},
      {"gpr/SG.gpr", "lose banner", SheetLoseBanner},
      {"gpr/SG.gpr", "retry", SheetFinishRows[0]},
      {"gpr/SG.gpr", "back to the title", SheetFinishRows[1]},
      {"gpr/SG.gpr", "caption 1P", PlayerLayouts[0].CaptionSource},
      {"gpr/SG.gpr", "caption 2P", PlayerLayouts[1].CaptionSource},
      {"gpr/SG.gpr", "danger 1", PlayerLayouts[0].DangerSource},
      {"gpr/SG.gpr", "danger 2", PlayerLayouts[1].DangerSource},
      {"gpr/bgmstring.gpr", "on", LabelOn},
      {"gpr/bgmstring.gpr", "off", LabelOff},
      {"gpr/extion.gpr", "header frame", HelpHeaderFrame},
      {"gpr/SG2.gpr", "countdown caption", CountdownCaption},
      {"gpr/smallnum.gpr", "line label", SmallDigitLineLabel},
      {"gpr/ragenum.gpr", "level label", LevelDigitLevelLabel},
  };
  for (int i = 0; i < 5; ++i) rects.push_back({"gpr/bgmstring.gpr", "track name", LabelTrackName(i)});
  for (int i = 0; i < 3; ++i) rects.push_back({"gpr/bgmstring.gpr", "sound row", LabelSoundRows[i]});
  for (int kind = 0; kind < SideKindCount; ++kind)
    rects.push_back({"gpr/bgmstring.gpr", "side kind", LabelSideKind(kind)});
  rects.push_back({"gpr/bgmstring.gpr", "paused label", LabelPaused});
  for (const ImageRect& corner : LabelPanelCorners) rects.push_back({"gpr/bgmstring.gpr", "panel corner", corner});
  rects.push_back({"gpr/bgmstring.gpr", "panel top", LabelPanelTop});
  rects.push_back({"gpr/bgmstring.gpr", "panel bottom", LabelPanelBottom});
  rects.push_back({"gpr/bgmstring.gpr", "panel left", LabelPanelLeft});
  rects.push_back({"gpr/bgmstring.gpr", "panel right", LabelPanelRight});
  // Every glyph but the blank, whose cell stays empty and is never drawn.
  for (int size = 0; size < LabelGlyphSizeCount; ++size)
    for (int ink = 0; ink < LabelInkCount; ++ink)
      for (char glyph = LabelFirstGlyph + 1; glyph <= LabelLastGlyph; ++glyph)
        rects.push_back({"gpr/bgmstring.gpr", "label glyph", LabelGlyphCell(size, ink, glyph)});
  for (const ImageRect& help : HelpPictures) rects.push_back({"gpr/extion.gpr", "help picture", help});
  for (int i = 0; i < StartLetterCount; ++i)
    rects.push_back({"gpr/SG2.gpr", "start letter", Cell(StartLetterSize, i, StartLetterCount)});
  for (int d = 0; d < 10; ++d) {
    rects.push_back({"gpr/smallnum.gpr", "line digit", Cell(SmallDigitSize, d, 10)});
    rects.push_back({"gpr/ragenum.gpr", "level digit", Cell(LevelDigitSize, d, 10)});
    rects.push_back({"gpr/setnam.gpr", "menu digit", Cell(MenuDigitSize, d, 10)});
  }
  for (int cell = 0; cell < 16; ++cell) rects.push_back({"gpr/block.gpr", "block", Cell(BlockSize, cell, 4)});
  rects.push_back({"gpr/attack.gpr", "attack mark", {0, 0, AttackMarkSize.W, AttackMarkSize.H}});
  rects.push_back({"gpr/settingI.gpr", "settings panel", {0, 0, SettingsPanelSize.W, SettingsPanelSize.H}});
  return rects;
}

TEST(GeneratedPictures, SheetsHaveTheSizesTheTablesGive) {
  const struct {
    const char* File;
    ImageSize Size;
  } sheets[] = {
      {"gpr/SG.gpr", SheetSize},           {"gpr/bgmstring.gpr", LabelSheetSize},
      {"gpr/extion.gpr", HelpSheetSize},   {"gpr/SG2.gpr", CountdownSheetSize},
      {"gpr/block.gpr", BlockSheetSize},   {"gpr/smallnum.gpr", SmallDigitSheetSize},
      {"gpr/ragenum.gpr", LevelDigitSheetSize}, {"gpr/setnam.gpr", MenuDigitSheetSize},
      {"gpr/attack.gpr", AttackMarkSize},  {"gpr/fields.gpr", FieldsOverlaySize},
      {"gpr/settingI.gpr", SettingsPanelSize},
  };
  for (const auto& sheet : sheets) {
    Picture picture = Load(sheet.File);
    EXPECT_EQ(picture.W, sheet.Size.W) << sheet.File;
    EXPECT_EQ(picture.H, sheet.Size.H) << sheet.File;
  }
}

TEST(GeneratedPictures, EveryDrawnRectangleLiesInsideItsPictureAndShowsSomething) {
  std::string loadedName;
  Picture picture;
  for (const DrawnRect& drawn : DrawnRects()) {
    if (loadedName != drawn.File) {
      picture = Load(drawn.File);
      loadedName = drawn.File;
    }
    SCOPED_TRACE(std::string(drawn.File) + " " + drawn.What);
    ASSERT_TRUE(Inside(picture, drawn.Rect));
    // Something is drawn: visible pixels that form a shape, by their outline against transparent
    // ones or by light and dark within them (a flat box shows neither).
    Content content = Inspect(picture, drawn.Rect);
    EXPECT_GT(content.VisibleShare, 0.02f) << "empty";
    bool outlined = content.VisibleShare < 0.98f;
    EXPECT_TRUE(outlined || content.Spread > 0.12f) << "a flat fill, nothing drawn on it";
  }
}

// The sizes the catalogue asks the kit to check pictures against are those of what the game draws
// by rectangle from each sheet: no drawn rectangle is left out, and nothing more is asked for.
TEST(GeneratedPictures, DrawnExtentsAreThoseOfTheDrawnRectangles) {
  for (const DrawnExtent& extent : DrawnExtents) {
    const std::string file = OnDisk(extent.File);
    ImageSize drawn = {0, 0};
    for (const DrawnRect& rect : DrawnRects())
      if (file == rect.File) {
        drawn.W = std::max(drawn.W, rect.Rect.X + rect.Rect.W);
        drawn.H = std::max(drawn.H, rect.Rect.Y + rect.Rect.H);
      }
    EXPECT_EQ(extent.Size.W, drawn.W) << file;
    EXPECT_EQ(extent.Size.H, drawn.H) << file;
  }
}

// Each rectangle of a picture holds only its own drawing: no two of one picture overlap, except
// the two danger pictures, which share one strip by design.
TEST(GeneratedPictures, DrawnRectanglesOfOnePictureDoNotOverlap) {
  const std::vector<DrawnRect> rects = DrawnRects();
  auto isDanger = [](const DrawnRect& drawn) { return std::string(drawn.What).rfind("danger", 0) == 0; };
  for (size_t a = 0; a < rects.size(); ++a)
    for (size_t b = a + 1; b < rects.size(); ++b) {
      const ImageRect &ra = rects[a].Rect, &rb = rects[b].Rect;
      if (std::string(rects[a].File) != rects[b].File || (isDanger(rects[a]) && isDanger(rects[b]))) continue;
      bool overlap = ra.X < rb.X + rb.W && rb.X < ra.X + ra.W && ra.Y < rb.Y + rb.H && rb.Y < ra.Y + ra.H;
      EXPECT_FALSE(overlap) << rects[a].File << ": " << rects[a].What << " {" << ra.X << "," << ra.Y << ","
                            << ra.W << "," << ra.H << "} and " << rects[b].What << " {" << rb.X << "," << rb.Y
                            << "," << rb.W << "," << rb.H << "}";
    }
}

// Pictures the game draws "transparent" carry alpha and let the screen through somewhere (the
// digit plates only partly), so that they do not stamp solid boxes over the screen.
TEST(GeneratedPictures, TransparentPicturesCarryAlpha) {
  for (const char* file : {"gpr/SG.gpr", "gpr/SG2.gpr", "gpr/bgmstring.gpr", "gpr/extion.gpr", "gpr/setnam.gpr",
                           "gpr/settingI.gpr", "gpr/fields.gpr", "gpr/attack.gpr", "gpr/smallnum.gpr",
                           "gpr/ragenum.gpr"}) {
    Picture picture = Load(file);
    EXPECT_TRUE(picture.HasAlpha) << file;
    bool seeThrough = false;
    for (size_t i = 3; i < picture.Rgba.size() && !seeThrough; i += 4) seeThrough = picture.Rgba[i] < 255;
    EXPECT_TRUE(seeThrough) << file;
  }
}

TEST(GeneratedPictures, DigitsAreTenDifferentPictures) {
  const struct {
    const char* File;
    ImageSize Cell;
  } sets[] = {{"gpr/smallnum.gpr", SmallDigitSize}, {"gpr/ragenum.gpr", LevelDigitSize},
              {"gpr/setnam.gpr", MenuDigitSize}};
  for (const auto& set : sets) {
    Picture picture = Load(set.File);
    for (int a = 0; a < 10; ++a)
      for (int b = a + 1; b < 10; ++b) {
        ImageRect ra = Cell(set.Cell, a, 10), rb = Cell(set.Cell, b, 10);
        int differing = 0;
        for (int y = 0; y < set.Cell.H; ++y)
          for (int x = 0; x < set.Cell.W; ++x)
            differing += std::abs(Luminance(picture.At(ra.X + x, ra.Y + y)) * picture.At(ra.X + x, ra.Y + y)[3] -
                                  Luminance(picture.At(rb.X + x, rb.Y + y)) * picture.At(rb.X + x, rb.Y + y)[3]) > 40;
        EXPECT_GT(differing, 2) << set.File << ": digits " << a << " and " << b << " look alike";
      }
  }
}

// FNV-1a of a rectangle's RGBA bytes.
uint64_t HashOf(const Picture& picture, ImageRect rect) {
  uint64_t hash = 1469598103934665603ull;
  for (int y = rect.Y; y < rect.Y + rect.H; ++y)
    for (int x = rect.X; x < rect.X + rect.W; ++x)
      for (int c = 0; c < 4; ++c) {
        hash ^= picture.At(x, y)[c];
        hash *= 1099511628211ull;
      }
  return hash;
}

// The label sheet grew to the right and below for the glyphs, the panel and the paused label: its
// first 232 x 260 pixels, every label the setup and sound screens draw, are byte for byte those of
// the sheet before it grew (its hash then, with the DejaVu fonts of Debian 12).
TEST(GeneratedPictures, TheLabelSheetsFirstLabelsAreAsTheyWere) {
  const Picture labels = Load("gpr/bgmstring.gpr");
  ASSERT_GE(labels.W, 232);
  ASSERT_GE(labels.H, 260);
  EXPECT_EQ(HashOf(labels, {0, 0, 232, 260}), 0xa798cdaef7013518ull);
  // Nothing new reaches into that corner.
  std::vector<ImageRect> added = {LabelPaused, LabelPanelTop, LabelPanelBottom, LabelPanelLeft, LabelPanelRight};
  for (const ImageRect& corner : LabelPanelCorners) added.push_back(corner);
  for (const auto& inks : LabelGlyphs.Cells)
    for (const auto& cells : inks)
      for (const ImageRect& cell : cells) added.push_back(cell);
  for (const ImageRect& rect : added) EXPECT_TRUE(rect.X >= 232 || rect.Y >= 260) << rect.X << "," << rect.Y;
}

// Each label glyph's ink lies inside its cell, clear of the cell's edges (nothing was cut off), and
// within one size and colour every printable character looks different from every other.
TEST(GeneratedPictures, LabelGlyphsAreWholeAndDistinct) {
  const Picture labels = Load("gpr/bgmstring.gpr");
  for (int size = 0; size < LabelGlyphSizeCount; ++size)
    for (int ink = 0; ink < LabelInkCount; ++ink) {
      SCOPED_TRACE("size " + std::to_string(size) + ", colour " + std::to_string(ink));
      std::vector<std::vector<int>> shapes;  // coverage over the pen's span, one per character
      for (char glyph = LabelFirstGlyph; glyph <= LabelLastGlyph; ++glyph) {
        const ImageRect cell = LabelGlyphCell(size, ink, glyph);
        ASSERT_TRUE(Inside(labels, cell)) << glyph;
        int inked = 0, onEdge = 0;
        std::vector<int> shape;
        for (int y = 0; y < cell.H; ++y)
          for (int x = 0; x < cell.W; ++x) {
            const int alpha = labels.At(cell.X + x, cell.Y + y)[3];
            inked += alpha > 0;
            onEdge += alpha > 0 && (x == 0 || y == 0 || x == cell.W - 1 || y == cell.H - 1);
            shape.push_back(int(Luminance(labels.At(cell.X + x, cell.Y + y)) * alpha));
          }
        EXPECT_EQ(inked > 0, glyph != ' ') << "'" << glyph << "'";
        EXPECT_EQ(onEdge, 0) << "'" << glyph << "' is cut by its cell";
        for (size_t other = 0; other < shapes.size(); ++other) {
          if (shapes[other].size() != shape.size()) continue;
          int differing = 0;
          for (size_t i = 0; i < shape.size(); ++i) differing += std::abs(shape[i] - shapes[other][i]) > 40;
          EXPECT_GT(differing, 2) << "'" << glyph << "' looks like '" << char(LabelFirstGlyph + other) << "'";
        }
        shapes.push_back(shape);
      }
    }
}

// The glyphs of each colour are, by their fill's mean, nearest to that colour of the label text's
// interface: the screens ask for LabelPlayerOne and get player 1's orange.
TEST(GeneratedPictures, LabelGlyphColoursAreThoseTheScreensAskFor) {
  const Picture labels = Load("gpr/bgmstring.gpr");
  const KitColor asked[LabelInkCount] = {LabelWhite, LabelGold, LabelGrey, LabelPlayerOne, LabelPlayerTwo, LabelRed};
  for (int size = 0; size < LabelGlyphSizeCount; ++size)
    for (int ink = 0; ink < LabelInkCount; ++ink) {
      // The fill's core: the opaque pixels nearly as bright as the brightest, away from the outline.
      const ImageRect cell = LabelGlyphCell(size, ink, 'M');
      float brightest = 0;
      for (int y = cell.Y; y < cell.Y + cell.H; ++y)
        for (int x = cell.X; x < cell.X + cell.W; ++x)
          if (labels.At(x, y)[3] == 255) brightest = std::max(brightest, Luminance(labels.At(x, y)));
      double sum[3] = {}, count = 0;
      for (int y = cell.Y; y < cell.Y + cell.H; ++y)
        for (int x = cell.X; x < cell.X + cell.W; ++x)
          if (labels.At(x, y)[3] == 255 && Luminance(labels.At(x, y)) > 0.8f * brightest) {
            for (int c = 0; c < 3; ++c) sum[c] += labels.At(x, y)[c];
            ++count;
          }
      ASSERT_GT(count, 10);
      int nearest = -1;
      double best = 1e18;
      for (int other = 0; other < LabelInkCount; ++other) {
        const int channel[3] = {int(asked[other] >> 16 & 255), int(asked[other] >> 8 & 255), int(asked[other] & 255)};
        double distance = 0;
        for (int c = 0; c < 3; ++c) distance += std::pow(sum[c] / count - channel[c], 2);
        if (distance < best) {
          best = distance;
          nearest = other;
        }
      }
      EXPECT_EQ(nearest, ink) << "size " << size << ": the fill's mean is " << sum[0] / count << ", "
                              << sum[1] / count << ", " << sum[2] / count;
    }
}

// The panel's pieces join without a seam: each edge is the same along its length, the corners meet
// the edges' lines, and the inside is the fill the middle is drawn in.
TEST(GeneratedPictures, PanelPiecesJoinWithoutASeam) {
  const Picture labels = Load("gpr/bgmstring.gpr");
  auto same = [](const uint8_t* a, const uint8_t* b) {
    for (int c = 0; c < 4; ++c)
      if (std::abs(int(a[c]) - int(b[c])) > 1) return false;
    return true;
  };
  const int side = LabelPanelCornerSide;
  for (int along = 1; along < LabelPanelTop.W; ++along)
    for (int across = 0; across < side; ++across) {
      EXPECT_TRUE(same(labels.At(LabelPanelTop.X + along, LabelPanelTop.Y + across),
                       labels.At(LabelPanelTop.X, LabelPanelTop.Y + across)));
      EXPECT_TRUE(same(labels.At(LabelPanelBottom.X + along, LabelPanelBottom.Y + across),
                       labels.At(LabelPanelBottom.X, LabelPanelBottom.Y + across)));
      EXPECT_TRUE(same(labels.At(LabelPanelLeft.X + across, LabelPanelLeft.Y + along),
                       labels.At(LabelPanelLeft.X + across, LabelPanelLeft.Y)));
      EXPECT_TRUE(same(labels.At(LabelPanelRight.X + across, LabelPanelRight.Y + along),
                       labels.At(LabelPanelRight.X + across, LabelPanelRight.Y)));
    }
  // The top left corner's last column continues into the top edge, its last row into the left edge.
  const ImageRect corner = LabelPanelCorners[0];
  for (int i = 0; i < side; ++i) {
    EXPECT_TRUE(same(labels.At(corner.X + side - 1, corner.Y + i), labels.At(LabelPanelTop.X, LabelPanelTop.Y + i)));
    EXPECT_TRUE(same(labels.At(corner.X + i, corner.Y + side - 1), labels.At(LabelPanelLeft.X + i, LabelPanelLeft.Y)));
  }
  const uint8_t* inside = labels.At(LabelPanelTop.X, LabelPanelTop.Y + side - 1);
  EXPECT_NEAR(inside[0], LabelPanelFillRed, 1);
  EXPECT_NEAR(inside[1], LabelPanelFillGreen, 1);
  EXPECT_NEAR(inside[2], LabelPanelFillBlue, 1);
  EXPECT_NEAR(inside[3], LabelPanelFillAlpha, 1);
}

// The paused label's word is large: its bright letters stand at least 32 pixels tall (twice the
// kit's own text), centred on the plate.
TEST(GeneratedPictures, ThePausedLabelIsLargeAndCentred) {
  const Picture labels = Load("gpr/bgmstring.gpr");
  const ImageRect plate = LabelPaused;
  int top = plate.H, bottom = -1, left = plate.W, right = -1;
  for (int y = 0; y < plate.H; ++y)
    for (int x = 0; x < plate.W; ++x) {
      const uint8_t* p = labels.At(plate.X + x, plate.Y + y);
      // The word's fill is near white; the plate's rim, line and gems are coloured.
      if (p[3] == 255 && p[0] > 170 && p[1] > 170 && p[2] > 170) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  ASSERT_GE(bottom, 0) << "no word on the plate";
  EXPECT_GE(bottom - top + 1, 32);
  EXPECT_NEAR((left + right) / 2.0, plate.W / 2.0, 3);
  EXPECT_NEAR((top + bottom) / 2.0, plate.H / 2.0, 6);
  // The plate is opaque, so the dimmed game under it cannot show through the word.
  EXPECT_EQ(labels.At(plate.X + plate.W / 2, plate.Y + 12)[3], 255);
}

TEST(GeneratedPictures, ThePlayersBlocksHaveClearlyDifferentColours) {
  Picture blocks = Load("gpr/block.gpr");
  double mean[2][3] = {};
  for (int cell = 0; cell < 2; ++cell) {
    int left = LayoutOf(cell + 1).BlockCell * BlockSize.W;
    for (int y = 0; y < BlockSize.H; ++y)
      for (int x = 0; x < BlockSize.W; ++x)
        for (int c = 0; c < 3; ++c) mean[cell][c] += blocks.At(left + x, y)[c] / double(BlockSize.W * BlockSize.H);
  }
  double distance = std::sqrt(std::pow(mean[0][0] - mean[1][0], 2) + std::pow(mean[0][1] - mean[1][1], 2) +
                              std::pow(mean[0][2] - mean[1][2], 2));
  EXPECT_GT(distance, 120.0);
}

// The overlay is opaque frame everywhere except its windows, which are fully transparent over the
// fields, previews, counters, attack rows and captions.
TEST(GeneratedPictures, FrameOverlayLeavesEveryMatchElementOpen) {
  Picture overlay = Load("gpr/fields.gpr");
  ASSERT_EQ(overlay.W, FieldsOverlaySize.W);
  std::vector<ImageRect> windows;
  for (int player = 1; player <= 2; ++player) {
    const PlayerLayout& layout = LayoutOf(player);
    windows.push_back({layout.FieldLeft, FieldTop, FieldWidthPixels, FieldHeightPixels});
    windows.push_back({layout.PreviewLeft, PreviewTop, 4 * CellPixels, 4 * CellPixels});
    for (int i = 0; i < MostAttackMarks; ++i)
      windows.push_back({layout.AttackX + layout.AttackStep * i, layout.AttackY, AttackMarkSize.W, AttackMarkSize.H});
    windows.push_back({layout.CaptionX, layout.CaptionY, layout.CaptionSource.W, layout.CaptionSource.H});
  }
  windows.push_back({LineLabelX, LineLabelY, SmallDigitLineLabel.W, SmallDigitLineLabel.H});
  windows.push_back({LineDigitsX, LineDigitsY, LineDigitCount * LineDigitStep, SmallDigitSize.H});
  windows.push_back({LevelLabelX, LevelLabelY, LevelDigitLevelLabel.W, LevelDigitLevelLabel.H});
  windows.push_back({LevelDigitsX, LevelDigitsY, LevelDigitCount * LevelDigitStep, LevelDigitSize.H});

  std::vector<uint8_t> open(size_t(overlay.W) * overlay.H, 0);
  for (const ImageRect& window : windows) {
    ASSERT_TRUE(Inside(overlay, window));
    for (int y = window.Y; y < window.Y + window.H; ++y)
      for (int x = window.X; x < window.X + window.W; ++x) {
        ASSERT_EQ(overlay.At(x, y)[3], 0) << "closed at " << x << "," << y;
        open[size_t(y) * overlay.W + x] = 1;
      }
  }
  int frame = 0, opaque = 0;
  for (int y = 0; y < overlay.H; ++y)
    for (int x = 0; x < overlay.W; ++x)
      if (!open[size_t(y) * overlay.W + x]) {
        ++frame;
        opaque += overlay.At(x, y)[3] == 255;
      }
  EXPECT_GT(float(opaque) / float(frame), 0.9f);
}

// Each setup row's name stands on the line of its value: its ink lies within the value's 20-pixel
// line and to the left of the value.
TEST(GeneratedPictures, SetupRowNamesStandOnTheirValuesLines) {
  Picture panel = Load("gpr/settingI.gpr");
  const int valueX[SetupRows] = {StartLevelAt.X,        HideNextLabelAt.X, BackgroundIndexAt.X,
                                 StartRowsAt.X,         TrackNameAt.X,     AttackOffLabelAt.X,
                                 DoubleAttackLabelAt.X, panel.W,           SideLabelAt[0].X,
                                 SideLabelAt[1].X};
  for (int row = 0; row < SetupRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    int cursorX = row % 2 ? SetupCursorOddX : SetupCursorEvenX;
    int line = StartLevelAt.Y + SetupCursorSpacing * row - SetupPanelAt.Y;
    // Search half a row above and below the line, right of the cursor and left of the value.
    int top = line - 5, bottom = std::min(panel.H, line + MenuDigitSize.H + 5);
    int inkTop = panel.H, inkBottom = -1, inkLeft = panel.W;
    for (int y = top; y < bottom; ++y)
      for (int x = cursorX + 16; x < valueX[row]; ++x)
        if (panel.At(x, y)[3] >= 128 && Luminance(panel.At(x, y)) > 0.5f) {
          inkTop = std::min(inkTop, y);
          inkBottom = std::max(inkBottom, y);
          inkLeft = std::min(inkLeft, x);
        }
    ASSERT_GE(inkBottom, 0) << "no name on this line";
    EXPECT_GE(inkTop, line - 2);
    EXPECT_LT(inkBottom, line + MenuDigitSize.H + 2);
    EXPECT_LT(inkLeft, cursorX + 40) << "the name should start just right of the cursor";
  }
}

TEST(GeneratedPictures, TurningBackgroundsCoverTheScreenAndDiffer) {
  std::vector<std::string> files = {"gpr/top.gpr"};
  for (int i = 1; i <= BackgroundCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "gpr/bg%02d.gpr", i);
    files.push_back(name);
  }
  // Each picture's signature: the mean colour of an 8 x 8 grid over it. Two backgrounds that
  // differ only in a few pixels would look the same on screen.
  std::vector<std::vector<float>> signatures;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Picture picture = Load(file);
    EXPECT_GE(picture.W, TurningBackgroundMinSide);
    EXPECT_GE(picture.H, TurningBackgroundMinSide);
    std::vector<float> signature(64 * 3, 0.f);
    float lo = 1, hi = 0;
    for (int y = 0; y < picture.H; ++y)
      for (int x = 0; x < picture.W; ++x) {
        const uint8_t* p = picture.At(x, y);
        int cell = (y * 8 / picture.H) * 8 + x * 8 / picture.W;
        for (int c = 0; c < 3; ++c) signature[cell * 3 + c] += p[c] / 255.f * 64.f / float(picture.W * picture.H);
        lo = std::min(lo, Luminance(p));
        hi = std::max(hi, Luminance(p));
      }
    EXPECT_GT(hi - lo, 0.08f) << "a flat picture";
    for (size_t other = 0; other < signatures.size(); ++other) {
      float difference = 0;
      for (size_t i = 0; i < signature.size(); ++i) difference += std::fabs(signature[i] - signatures[other][i]);
      EXPECT_GT(difference / float(signature.size()), 0.01f) << "looks like " << files[other];
    }
    signatures.push_back(signature);
  }
}

TEST(GeneratedPictures, WindowIconsComeInEverySize) {
  for (int size : IconSizes) {
    Picture icon = Load("icons/kelvaro-" + std::to_string(size) + ".png");
    EXPECT_EQ(icon.W, size);
    EXPECT_EQ(icon.H, size);
    Content content = Inspect(icon, {0, 0, icon.W, icon.H});
    EXPECT_GT(content.VisibleShare, 0.5f) << size;
    EXPECT_GT(content.Spread, 0.2f) << size;
  }
}

}  // namespace
