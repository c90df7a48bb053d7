// The asset generator: writes every picture and sound of the catalogue, and the window icons,
// into one output folder, and optionally a contact sheet of all pictures for review.
#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "assets/image_rects.h"
#include "tools/art_pictures.h"
#include "tools/asset_catalogue.h"
#include "tools/sound_writers.h"

#ifndef KELVARO_FONT_DIR
#define KELVARO_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace {

// A picture as the contact sheet shows it (backgrounds shrunk to thumbnails).
struct SheetEntry {
  std::string Name;
  Canvas Picture;
};

constexpr int ThumbnailSide = 200;

bool WritePicture(const std::string& folder, const std::string& name, const Canvas& picture, bool withAlpha,
                  std::vector<SheetEntry>* sheet) {
  if (!SavePng(picture, folder + "/" + name, withAlpha)) return false;
  if (sheet) {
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

bool WriteAllPictures(const std::string& folder, std::vector<SheetEntry>* sheet) {
  struct Named {
    const char* Path;
    Canvas (*Make)();
    bool WithAlpha;
  };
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
    ok = WritePicture(folder, entry.Path, picture, entry.WithAlpha, sheet) && ok;
  }
  for (int i = 0; i < BackgroundCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "gpr/bg%02d.gpr", i + 1);
    ok = WritePicture(folder, name, MakeBackground(i), false, sheet) && ok;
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
  for (int i = 0; i < 9; ++i) ok = WriteWav(folder + "/" + EffectFiles[i], SynthesiseEffect(i)) && ok;
  bool okHalf[2] = {true, true};
  auto writeMusic = [&](int half) {
    for (int i = half; i < 6; i += 2)
      okHalf[half] = WriteOggVorbis(folder + "/" + MusicFiles[i].Path, SynthesiseMusic(i)) && okHalf[half];
  };
  std::thread other(writeMusic, 1);
  writeMusic(0);
  other.join();
  return ok && okHalf[0] && okHalf[1];
}

// Every picture on one page, on a checkerboard that shows where they are transparent.
bool WriteContactSheet(const std::string& path, const std::vector<SheetEntry>& entries) {
  const int width = 1500, gap = 16, captionH = 16;
  // Flow layout: first pass finds the height.
  auto place = [&](Canvas* page) {
    int x = gap, y = gap, rowH = 0;
    for (const SheetEntry& entry : entries) {
      int scale = (entry.Picture.W <= 120 && entry.Picture.H <= 40) ? 3 : 1;
      int w = entry.Picture.W * scale, h = entry.Picture.H * scale;
      if (x + w + gap > width) {
        x = gap;
        y += rowH + captionH + gap;
        rowH = 0;
      }
      if (page) {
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
      x += std::max(w, 120) + gap;
      rowH = std::max(rowH, h);
    }
    return y + rowH + captionH + gap;
  };
  int height = place(nullptr);
  Canvas page = MakeCanvas(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel(page, x, y, Opaque(28, 28, 32));
  place(&page);
  return SavePng(page, path, false);
}

int Usage() {
  std::fprintf(stderr, "usage: kelvaro_assets OUTPUT_FOLDER [--contact-sheet FILE] [--font-dir DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string output = argv[1], contactSheet, fontDir = KELVARO_FONT_DIR;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--contact-sheet") == 0 && i + 1 < argc) contactSheet = argv[++i];
    else if (std::strcmp(argv[i], "--font-dir") == 0 && i + 1 < argc) fontDir = argv[++i];
    else return Usage();
  }
  std::error_code error;
  for (const char* folder : {"gpr", "sded", "bsdm", "icons"}) {
    std::filesystem::create_directories(std::filesystem::path(output) / folder, error);
    if (error) {
      std::fprintf(stderr, "kelvaro_assets: cannot create %s/%s: %s\n", output.c_str(), folder,
                   error.message().c_str());
      return 1;
    }
  }
  if (!OpenFonts(fontDir)) return 1;
  // Sounds on their own thread while the pictures are drawn: the two halves share nothing.
  bool soundsOk = true;
  std::thread sounds([&] { soundsOk = WriteAllSounds(output); });
  std::vector<SheetEntry> sheet;
  bool picturesOk = WriteAllPictures(output, contactSheet.empty() ? nullptr : &sheet);
  if (picturesOk && !contactSheet.empty()) picturesOk = WriteContactSheet(contactSheet, sheet);
  sounds.join();
  CloseFonts();
  IMG_Quit();
  if (!picturesOk || !soundsOk) {
    std::fprintf(stderr, "kelvaro_assets: some files could not be written\n");
    return 1;
  }
  return 0;
}
