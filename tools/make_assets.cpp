// The asset generator: writes every picture and sound of the catalogue, and the window icons,
// into one output folder, and optionally a contact sheet of all pictures for review.
#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "assets/image_rects.h"
#include "render/layout.h"
#include "screens/layout.h"
#include "tools/art_pictures.h"
#include "tools/asset_catalogue.h"
#include "tools/sound_writers.h"

#ifndef KELVARO_FONT_DIR
// Fallback used when the build does not define a font folder; --font-dir overrides either at run
// time.
#define KELVARO_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace {

// A picture as the contact sheet shows it (backgrounds shrunk to thumbnails).
struct SheetEntry {
  std::string Name;
  Canvas Picture;
};

constexpr int ThumbnailSide = 200;

// Saves the picture under its name below the folder and, when a sheet is wanted, records it there
// too. A picture that fails to save is not recorded. A null sheet means no contact sheet was asked
// for.
bool WritePicture(const std::string& folder, const std::string& name, const Canvas& picture, bool withAlpha,
                  std::vector<SheetEntry>* sheet) {
  if (!SavePng(picture, folder + "/" + name, withAlpha)) return false;
  if (sheet) {
    // Pictures up to 700 pixels wide go on the sheet at full size. Wider ones are squeezed into a
    // square thumbnail, which keeps the proportions of the square backgrounds.
    if (picture.W > 700) {
      Canvas thumbnail = MakeCanvas(ThumbnailSide, ThumbnailSide);
      DrawCanvasScaled(thumbnail, picture, 0, 0, ThumbnailSide, ThumbnailSide);
      sheet->push_back({name, thumbnail});
    } else {
      sheet->push_back({name, picture});
    }
  }
  return true;
}

// The full pictures the review screens are composed from, by file name.
using PictureSet = std::map<std::string, Canvas>;

// Draws and writes the named pictures, the match backgrounds and the icons. One failure does not
// stop the rest, but makes the result false. When kept is given, it collects the full-size
// pictures MakeReviewScreens needs, keyed by their path on disk.
bool WriteAllPictures(const std::string& folder, std::vector<SheetEntry>* sheet, PictureSet* kept) {
  struct Named {
    const char* Path;
    Canvas (*Make)();
    bool WithAlpha;
  };
  // Paths are taken by index, so each row must pair its maker with the same position in
  // NamedPictureFiles; reordering that list alone would write pictures under the wrong names.
  const Named named[12] = {
      {NamedPictureFiles[0], MakeHelpSheet, true},        {NamedPictureFiles[1], nullptr, false},
      {NamedPictureFiles[2], MakeSpriteSheet, true},      {NamedPictureFiles[3], MakeCountdownSheet, true},
      {NamedPictureFiles[4], MakeBlockSheet, false},      {NamedPictureFiles[5], MakeSmallDigitSheet, true},
      {NamedPictureFiles[6], MakeLevelDigitSheet, true},  {NamedPictureFiles[7], MakeMenuDigitSheet, true},
      {NamedPictureFiles[8], MakeLabelSheet, true},       {NamedPictureFiles[9], MakeSettingsPanel, true},
      {NamedPictureFiles[10], MakeFieldsOverlay, true},   {NamedPictureFiles[11], MakeAttackMark, true},
  };
  bool ok = true;
  for (const Named& entry : named) {
    // The title background is the turning picture with index -1.
    Canvas picture = entry.Make ? entry.Make() : MakeBackground(-1);
    // The write stands left of && so that it still runs after an earlier failure; with ok first,
    // the remaining files would be skipped.
    ok = WritePicture(folder, OnDisk(entry.Path), picture, entry.WithAlpha, sheet) && ok;
    if (kept) (*kept)[OnDisk(entry.Path)] = picture;
  }
  for (int i = 0; i < BackgroundCount; ++i) {
    const std::string name = OnDisk(BackgroundFiles[i]);
    Canvas picture = MakeBackground(i);
    ok = WritePicture(folder, name, picture, false, sheet) && ok;
    // The composed screens use a single match background, so full-size copies of the others would
    // only take memory.
    if (kept && i == 0) (*kept)[name] = picture;
  }
  for (int size : IconSizes) {
    char name[40];
    std::snprintf(name, sizeof name, "icons/kelvaro-%d.png", size);
    ok = WritePicture(folder, name, MakeIcon(size), true, sheet) && ok;
  }
  return ok;
}

// Effects and music; the music is split over two threads, each writing its own files.
bool WriteAllSounds(const std::string& folder) {
  bool ok = true;
  for (int i = 0; i < 9; ++i) ok = WriteWav(folder + "/" + OnDisk(EffectFiles[i]), SynthesiseEffect(i)) && ok;
  // Half 0 writes tracks 0, 2 and 4, half 1 writes 1, 3 and 5, and each thread sets only its own
  // element here.
  bool okHalf[2] = {true, true};
  auto writeMusic = [&](int half) {
    for (int i = half; i < 6; i += 2)
      okHalf[half] = WriteOggVorbis(folder + "/" + OnDisk(MusicFiles[i].Path), SynthesiseMusic(i)) && okHalf[half];
  };
  std::thread other(writeMusic, 1);
  writeMusic(0);
  // The join must come before okHalf is read, and before the locals the lambda refers to go away.
  other.join();
  return ok && okHalf[0] && okHalf[1];
}

// Review screens: the pictures put together where the game draws them, with the game's blends,
// so that the contact sheet shows how the screens will look.
void DrawPart(Canvas& screen, const Canvas& sheet, ImageRect part, int x, int y, float alpha = 1.f,
              bool additive = false) {
  DrawCanvasPart(screen, sheet, part.X, part.Y, part.W, part.H, x, y, alpha, additive);
}
void DrawWhole(Canvas& screen, const Canvas& picture, int x, int y, float alpha = 1.f, bool additive = false) {
  DrawCanvasPart(screen, picture, 0, 0, picture.W, picture.H, x, y, alpha, additive);
}
// Copies the middle 640 x 480 of a larger background onto the screen. A side of 800, for example,
// gives a source corner of (80, 160).
void DrawBackdrop(Canvas& screen, const Canvas& background) {
  DrawCanvasPart(screen, background, (background.W - 640) / 2, (background.H - 480) / 2, 640, 480, 0, 0, 1.f, false);
}
// Draws the decimal digits from left to right starting at x, with no padding. For 25, the third
// cell of the digit sheet goes at x and the sixth one cell width further. The value must not be
// negative, because a minus sign has no cell.
void DrawNumber(Canvas& screen, const Canvas& digits, int value, int x, int y, float alpha, bool additive) {
  std::string text = std::to_string(value);
  for (size_t i = 0; i < text.size(); ++i)
    DrawPart(screen, digits, {(text[i] - '0') * MenuDigitSize.W, 0, MenuDigitSize.W, MenuDigitSize.H},
             x + int(i) * MenuDigitSize.W, y, alpha, additive);
}

// Composes the title, the sound settings, three setup screens, two match screens and the start
// letters. The names looked up here must match the keys WriteAllPictures stores: the map's
// operator[] would add an empty picture for an unknown name, which is also why p cannot be const.
std::vector<SheetEntry> MakeReviewScreens(PictureSet& p) {
  const Canvas& sg = p["gpr/SG.gpr"];
  std::vector<SheetEntry> screens;
  {
    Canvas title = MakeCanvas(640, 480);
    DrawBackdrop(title, p["gpr/top.gpr"]);
    float a = 200 / 255.f;
    DrawPart(title, sg, SheetLogo, TitleLogoAt.X, TitleLogoAt.Y, a);
    for (int row = 0; row < TitleRows; ++row)
      DrawPart(title, sg, SheetTitleRows[row], TitleRowLabelsAt[row].X, TitleRowLabelsAt[row].Y, a);
    DrawPart(title, sg, SheetCursor, TitleCursorX, TitleCursorY, a);
    screens.push_back({"review: title", title});
  }
  {
    Canvas sound = MakeCanvas(640, 480);
    DrawBackdrop(sound, p["gpr/top.gpr"]);
    FillRect(sound, 0, 0, 640, 480, {0, 0, 0, 0.5f});
    for (int row = 0; row < 3; ++row)
      DrawPart(sound, p["gpr/bgmstring.gpr"], LabelSoundRows[row], SoundRowLabelsAt[row].X, SoundRowLabelsAt[row].Y);
    DrawNumber(sound, p["gpr/setnam.gpr"], 50, BgmVolumeAt.X, BgmVolumeAt.Y, 1.f, false);
    DrawNumber(sound, p["gpr/setnam.gpr"], 100, SeVolumeAt.X, SeVolumeAt.Y, 1.f, false);
    // One spacing below the first position puts the cursor on the second row.
    DrawPart(sound, sg, SheetCursor, SoundCursorX, SoundCursorY + SoundCursorSpacing);
    screens.push_back({"review: sound settings", sound});
  }
  // Three setup screens: an even row, an odd row and the first side row. Together they show both
  // cursor columns, and different help pictures and values.
  for (int helpRow : {0, 3, SetupSideRow[0]}) {
    Canvas setup = MakeCanvas(640, 480);
    DrawBackdrop(setup, p["gpr/bg01.gpr"]);
    FillRect(setup, 0, 0, 640, 480, {0, 0, 0, 0.5f});
    DrawPart(setup, p["gpr/extion.gpr"], HelpHeaderFrame, SetupHeaderFrameAt.X, SetupHeaderFrameAt.Y, 0.5f);
    float add = 200 / 255.f;
    const Canvas& labels = p["gpr/bgmstring.gpr"];
    DrawWhole(setup, p["gpr/settingI.gpr"], SetupPanelAt.X, SetupPanelAt.Y, add, true);
    // Row 0 shows a two-digit level and the others a one-digit level, so both widths can be
    // checked against the panel.
    DrawNumber(setup, p["gpr/setnam.gpr"], helpRow == 0 ? 25 : 5, StartLevelAt.X, StartLevelAt.Y, add, true);
    DrawNumber(setup, p["gpr/setnam.gpr"], 13, BackgroundIndexAt.X, BackgroundIndexAt.Y, add, true);
    if (helpRow == 0) DrawPart(setup, labels, LabelOff, StartRowsAt.X, StartRowsAt.Y, add, true);
    else DrawNumber(setup, p["gpr/setnam.gpr"], 7, StartRowsAt.X, StartRowsAt.Y, add, true);
    DrawPart(setup, labels, LabelTrackName(helpRow == 0 ? 0 : 3), TrackNameAt.X, TrackNameAt.Y, add, true);
    DrawPart(setup, labels, LabelOn, HideNextLabelAt.X, HideNextLabelAt.Y, add, true);
    DrawPart(setup, labels, LabelOff, AttackOffLabelAt.X, AttackOffLabelAt.Y, add, true);
    DrawPart(setup, labels, LabelOn, DoubleAttackLabelAt.X, DoubleAttackLabelAt.Y, add, true);
    // Side 1 a person, side 2 the computer at strength 3 (or 5 on the row-8 review).
    DrawPart(setup, labels, LabelSideKind(0), SideLabelAt[0].X, SideLabelAt[0].Y, add, true);
    DrawPart(setup, labels, LabelSideKind(helpRow == SetupSideRow[0] ? 5 : 3), SideLabelAt[1].X, SideLabelAt[1].Y,
             add, true);
    DrawPart(setup, p["gpr/extion.gpr"], HelpPictures[helpRow], SetupHelpAt[helpRow].X, SetupHelpAt[helpRow].Y, add, true);
    // Odd rows have their own cursor x. Row 3, for example, uses SetupCursorOddX and lies three
    // spacings below SetupCursorY.
    DrawPart(setup, sg, SheetCursor, helpRow % 2 ? SetupCursorOddX : SetupCursorEvenX,
             SetupCursorY + SetupCursorSpacing * helpRow, add, true);
    screens.push_back({"review: setup, row " + std::to_string(helpRow), setup});
  }
  // The same match is built twice, first with the countdown over it and then with the finish
  // banners.
  for (int finished = 0; finished < 2; ++finished) {
    Canvas match = MakeCanvas(640, 480);
    DrawBackdrop(match, p["gpr/bg01.gpr"]);
    DrawWhole(match, p["gpr/fields.gpr"], 0, 0, 164 / 255.f);
    const Canvas& blocks = p["gpr/block.gpr"];
    for (int player = 1; player <= 2; ++player) {
      const PlayerLayout& layout = LayoutOf(player);
      ImageRect cell = {layout.BlockCell * BlockSize.W, 0, BlockSize.W, BlockSize.H};
      // A fixed formula makes an uneven pile with holes, the same on each run. For player 1,
      // column 1, the height test allows rows 14 to 20. Row 14 gives 98 + 3 + 14 = 115, a multiple
      // of 5, and stays empty; row 15 gives 123 and is filled.
      for (int row = 12; row <= 20; ++row)
        for (int column = 1; column <= 10; ++column)
          if ((row * 7 + column * (player + 2) + row * column) % 5 != 0 && row > 12 + (column * player) % 5)
            DrawPart(match, blocks, cell, FieldCellX(layout, column), FieldCellY(row));
      // Three cells in a row and, with the next line, one more in the middle column of the second
      // row make a T-shaped preview piece.
      for (int j = 0; j < 3; ++j) DrawPart(match, blocks, cell, PreviewCellX(layout, j), PreviewCellY(1));
      DrawPart(match, blocks, cell, PreviewCellX(layout, 1), PreviewCellY(2));
      for (int i = 0; i < (player == 1 ? 4 : 9); ++i)
        DrawWhole(match, p["gpr/attack.gpr"], layout.AttackX + layout.AttackStep * i, layout.AttackY);
      DrawPart(match, sg, layout.CaptionSource, layout.CaptionX, layout.CaptionY);
    }
    DrawPart(match, p["gpr/smallnum.gpr"], SmallDigitLineLabel, LineLabelX, LineLabelY);
    // The line count is shown as four digits with a leading zero, 0127. Each digit is an 8-pixel
    // cell, so the 7 is taken from x = 56.
    const int lines[4] = {0, 1, 2, 7};
    for (int i = 0; i < 4; ++i)
      DrawPart(match, p["gpr/smallnum.gpr"], {lines[i] * 8, 0, 8, 8}, LineDigitsX + 8 * i, LineDigitsY);
    DrawPart(match, p["gpr/ragenum.gpr"], LevelDigitLevelLabel, LevelLabelX, LevelLabelY);
    // Level 25: the 2 comes from x = 32 and the 5 from x = 80, placed 16 pixels apart.
    DrawPart(match, p["gpr/ragenum.gpr"], {2 * 16, 0, 16, 16}, LevelDigitsX, LevelDigitsY);
    DrawPart(match, p["gpr/ragenum.gpr"], {5 * 16, 0, 16, 16}, LevelDigitsX + 16, LevelDigitsY);
    if (finished) {
      // The danger picture is added as light before the banners, so that they lie on top of it.
      DrawPart(match, sg, SheetDanger[0], 208, 64, 0.7f, true);
      DrawPart(match, sg, SheetFinishBanner, FinishBannerX, FinishBannerY);
      DrawPart(match, sg, SheetWinBanner, WinBannerX[1], BannerRestY);
      DrawPart(match, sg, SheetLoseBanner, LoseBannerX[0], BannerRestY);
    } else {
      // The band covers y 200 to 279 and the thin line runs through its middle at 240. The caption
      // is drawn last to stay above both.
      FillRect(match, 0, 200, 640, 80, {0, 0, 0, 164 / 255.f});
      FillRect(match, 160, 240, 320, 1, {1, 1, 1, 164 / 255.f});
      DrawPart(match, p["gpr/SG2.gpr"], CountdownCaption, CountdownCaptionX, CountdownCaptionY, 164 / 255.f);
    }
    screens.push_back({finished ? "review: match finish" : "review: match countdown", match});
  }
  {
    Canvas letters = MakeCanvas(640, 480);
    DrawBackdrop(letters, p["gpr/bg01.gpr"]);
    DrawWhole(letters, p["gpr/fields.gpr"], 0, 0, 164 / 255.f);
    // Cells are 64 pixels wide in the sheet and on the screen alike, so the letters stand edge to
    // edge.
    const Canvas& sg2 = p["gpr/SG2.gpr"];
    for (int i = 0; i < StartLetterCount; ++i)
      DrawPart(letters, sg2, {i * 64, 0, 64, 96}, StartLettersBaseX + 2 * 0 + i * 64, StartLettersY);
    FillRect(letters, 0, 200, 640, 80, {0, 0, 0, 0});
    screens.push_back({"review: start letters", letters});
  }
  return screens;
}

// Every picture on one page, on a checkerboard that shows where they are transparent.
bool WriteContactSheet(const std::string& path, const std::vector<SheetEntry>& entries) {
  const int width = 1500, gap = 16, captionH = 16;
  // Flow layout: first pass finds the height.
  auto place = [&](Canvas* page) {
    int x = gap, y = gap, rowH = 0;
    for (const SheetEntry& entry : entries) {
      // Tiny pictures are enlarged three times to be readable: an 80 x 8 strip takes 240 x 24.
      int scale = (entry.Picture.W <= 120 && entry.Picture.H <= 40) ? 3 : 1;
      int w = entry.Picture.W * scale, h = entry.Picture.H * scale;
      // An entry that would cross the right margin starts a new row, below the tallest picture of
      // the last row and its caption.
      if (x + w + gap > width) {
        x = gap;
        y += rowH + captionH + gap;
        rowH = 0;
      }
      if (page) {
        // The checkerboard of 8-pixel squares goes down first, so it shows through wherever the
        // picture is transparent.
        for (int yy = 0; yy < h; ++yy)
          for (int xx = 0; xx < w; ++xx) {
            bool dark = ((xx / 8) + (yy / 8)) % 2;
            SetPixel(*page, x + xx, y + yy, dark ? Opaque(60, 60, 70) : Opaque(96, 96, 108));
          }
        DrawCanvasScaled(*page, entry.Picture, x, y, w, h);
        TextStyle caption;
        caption.Font = Face::Sans;
        caption.Top = caption.Bottom = Opaque(230, 230, 230);
        DrawTextFitted(*page, entry.Name.c_str(), caption, x, y + h + 2, std::max(w, 120), captionH - 4, Align::Left);
      }
      // At least 120 pixels are reserved, the width the caption may take, so captions of narrow
      // pictures do not run into their neighbours.
      x += std::max(w, 120) + gap;
      rowH = std::max(rowH, h);
    }
    // The loop adds a row's height only when it wraps, so the last row is added here.
    return y + rowH + captionH + gap;
  };
  int height = place(nullptr);
  Canvas page = MakeCanvas(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel(page, x, y, Opaque(28, 28, 32));
  place(&page);
  return SavePng(page, path, false);
}

// Returns 2 for a wrong command line, apart from the 1 main returns when the work itself fails.
int Usage() {
  std::fprintf(stderr, "usage: kelvaro_assets OUTPUT_FOLDER [--contact-sheet FILE] [--font-dir DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string output = argv[1], contactSheet, fontDir = KELVARO_FONT_DIR;
  for (int i = 2; i < argc; ++i) {
    // An option given last without its value fails the i + 1 test and ends in Usage.
    if (std::strcmp(argv[i], "--contact-sheet") == 0 && i + 1 < argc) contactSheet = argv[++i];
    else if (std::strcmp(argv[i], "--font-dir") == 0 && i + 1 < argc) fontDir = argv[++i];
    else return Usage();
  }
  std::error_code error;
  // The folders must exist before the writers start. Missing parents are created as well, and
  // folders already there are no error.
  for (const char* folder : {"gpr", "sded", "bsdm", "icons"}) {
    std::filesystem::create_directories(std::filesystem::path(output) / folder, error);
    if (error) {
      std::fprintf(stderr, "kelvaro_assets: cannot create %s/%s: %s\n", output.c_str(), folder,
                   error.message().c_str());
      return 1;
    }
  }
  if (!OpenFonts(fontDir)) return 1;
  // The check needs open fonts and prints its own message, so nothing is added here.
  if (!LabelGlyphsMatchFont()) {
    CloseFonts();
    return 1;
  }
  // Sounds on their own thread while the pictures are drawn: the two halves share nothing.
  bool soundsOk = true;
  std::thread sounds([&] { soundsOk = WriteAllSounds(output); });
  std::vector<SheetEntry> sheet;
  PictureSet kept;
  bool review = !contactSheet.empty();
  bool picturesOk = WriteAllPictures(output, review ? &sheet : nullptr, review ? &kept : nullptr);
  // The screens are composed only when every picture was written.
  if (picturesOk && review) {
    std::vector<SheetEntry> screens = MakeReviewScreens(kept);
    // The composed screens come first on the page, then the single pictures.
    screens.insert(screens.end(), sheet.begin(), sheet.end());
    picturesOk = WriteContactSheet(contactSheet, screens);
  }
  // The thread writes soundsOk and reads output by reference, so it must end before the result is
  // read or main returns.
  sounds.join();
  CloseFonts();
  IMG_Quit();
  if (!picturesOk || !soundsOk) {
    std::fprintf(stderr, "kelvaro_assets: some files could not be written\n");
    return 1;
  }
  return 0;
}
