// The asset catalogue in load order, the loading bar, and the loading of a match track.
#include <cstdint>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "kit/draw.h"
#include "kit/image.h"
#include "kit/sound.h"
#include "kit/window.h"
#include "screens/screen_state.h"

namespace {
enum class EntryKind {
  Sound,          // LoadSound into Handle
  TitleMusic,     // LoadSound into Handle, then its loop start and first volume
  Image,          // LoadImage into Handle
  ImageAndCells,  // LoadImage into Handle, then LoadImageCells of the same file into Cells
  Cells,          // LoadImageCells into Cells
};

struct CatalogueEntry {
  const char* Path;
  EntryKind Kind;
  int* Handle;
  int* Cells;
  int CellCount, Columns, Rows, CellWidth, CellHeight;
};

constexpr int CatalogueSteps = 44;
constexpr int TitleMusicLoopStart = 1;
constexpr int SoundCopies = 3;

// One entry per progress step, in load order.
const CatalogueEntry Catalogue[CatalogueSteps] = {
    {"sded\\set.sde", EntryKind::Sound, &Assets.SeSet, nullptr, 0, 0, 0, 0, 0},
    {"sded\\lock.sde", EntryKind::Sound, &Assets.SeLock, nullptr, 0, 0, 0, 0, 0},
    {"sded\\Cursor.sde", EntryKind::Sound, &Assets.SeCursor, nullptr, 0, 0, 0, 0, 0},
    {"sded\\Decide.sde", EntryKind::Sound, &Assets.SeDecide, nullptr, 0, 0, 0, 0, 0},
    {"sded\\Bigen.sde", EntryKind::Sound, &Assets.SeBigen, nullptr, 0, 0, 0, 0, 0},
    {"sded\\Finish.sde", EntryKind::Sound, &Assets.SeFinish, nullptr, 0, 0, 0, 0, 0},
    {"sded\\banish.sde", EntryKind::Sound, &Assets.SeBanish, nullptr, 0, 0, 0, 0, 0},
    {"sded\\quad.sde", EntryKind::Sound, &Assets.SeQuad, nullptr, 0, 0, 0, 0, 0},
    {"sded\\vanish.sde", EntryKind::Sound, &Assets.SeVanish, nullptr, 0, 0, 0, 0, 0},
    {"gpr\\extion.gpr", EntryKind::Image, &Assets.ImgExtion, nullptr, 0, 0, 0, 0, 0},
    {"gpr\\top.gpr", EntryKind::Image, &Assets.ImgTop, nullptr, 0, 0, 0, 0, 0},
    {"gpr\\SG.gpr", EntryKind::Image, &Assets.ImgSG, nullptr, 0, 0, 0, 0, 0},
    {"gpr\\SG2.gpr", EntryKind::ImageAndCells, &Assets.ImgSG2, Assets.ImgSG2Cells, 5, 5, 1, 64, 96},
    {"gpr\\block.gpr", EntryKind::Cells, nullptr, Assets.ImgBlock, 16, 4, 4, 16, 16},
    {"gpr\\smallnum.gpr", EntryKind::Cells, nullptr, Assets.ImgSmallNumCells, 10, 10, 1, 8, 8},
    {"gpr\\ragenum.gpr", EntryKind::Cells, nullptr, Assets.ImgRageNumCells, 10, 10, 1, 16, 16},
    {"gpr\\setnam.gpr", EntryKind::Cells, nullptr, Assets.ImgSetNamCells, 10, 10, 1, 10, 20},
    {"gpr\\bgmstring.gpr", EntryKind::Image, &Assets.ImgBgmString, nullptr, 0, 0, 0, 0, 0},
    {"gpr\\settingI.gpr", EntryKind::Image, &Assets.ImgSettingI, nullptr, 0, 0, 0, 0, 0},
    {"bsdm\\11.sde", EntryKind::TitleMusic, &Assets.BgmTitle, nullptr, 0, 0, 0, 0, 0},
    {"gpr\\smallnum.gpr", EntryKind::Image, &Assets.ImgSmallNum, nullptr, 0, 0, 0, 0, 0},
    {"gpr\\ragenum.gpr", EntryKind::Image, &Assets.ImgRageNum, nullptr, 0, 0, 0, 0, 0},
    {"gpr\\fields.gpr", EntryKind::Image, &Assets.ImgFields, nullptr, 0, 0, 0, 0, 0},
    {"gpr\\attack.gpr", EntryKind::Image, &Assets.ImgAttack, nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg01.gpr", EntryKind::Image, &Assets.ImgBg[0], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg02.gpr", EntryKind::Image, &Assets.ImgBg[1], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg03.gpr", EntryKind::Image, &Assets.ImgBg[2], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg04.gpr", EntryKind::Image, &Assets.ImgBg[3], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg05.gpr", EntryKind::Image, &Assets.ImgBg[4], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg06.gpr", EntryKind::Image, &Assets.ImgBg[5], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg07.gpr", EntryKind::Image, &Assets.ImgBg[6], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg08.gpr", EntryKind::Image, &Assets.ImgBg[7], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg09.gpr", EntryKind::Image, &Assets.ImgBg[8], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg10.gpr", EntryKind::Image, &Assets.ImgBg[9], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg11.gpr", EntryKind::Image, &Assets.ImgBg[10], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg12.gpr", EntryKind::Image, &Assets.ImgBg[11], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg13.gpr", EntryKind::Image, &Assets.ImgBg[12], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg14.gpr", EntryKind::Image, &Assets.ImgBg[13], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg15.gpr", EntryKind::Image, &Assets.ImgBg[14], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg16.gpr", EntryKind::Image, &Assets.ImgBg[15], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg17.gpr", EntryKind::Image, &Assets.ImgBg[16], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg18.gpr", EntryKind::Image, &Assets.ImgBg[17], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg19.gpr", EntryKind::Image, &Assets.ImgBg[18], nullptr, 0, 0, 0, 0, 0},
    {"gpr\\bg20.gpr", EntryKind::Image, &Assets.ImgBg[19], nullptr, 0, 0, 0, 0, 0},
};

struct MatchTrack {
  const char* Path;
  int32_t LoopStart;  // sample frames of the file as stored
};

const MatchTrack MatchTracks[5] = {
    {"bsdm\\04.sde", 1802214}, {"bsdm\\18.sde", 907137},  {"bsdm\\12.sde", 352800},
    {"bsdm\\16.sde", 1209222}, {"bsdm\\22.sde", 1323000},
};

void LoadCatalogueEntry(const CatalogueEntry& entry) {
  switch (entry.Kind) {
    case EntryKind::Sound:
      *entry.Handle = LoadSound(entry.Path, SoundCopies, -1);
      break;
    case EntryKind::TitleMusic:
      *entry.Handle = LoadSound(entry.Path, SoundCopies, -1);
      SetLoopStart(TitleMusicLoopStart, *entry.Handle);
      SetSoundVolume(Volume.BgmVolumeValue, *entry.Handle);
      break;
    case EntryKind::Image:
      *entry.Handle = LoadImage(entry.Path, 0);
      break;
    case EntryKind::ImageAndCells:
      *entry.Handle = LoadImage(entry.Path, 0);
      LoadImageCells(entry.Path, entry.CellCount, entry.Columns, entry.Rows, entry.CellWidth,
                     entry.CellHeight, entry.Cells, 0);
      break;
    case EntryKind::Cells:
      LoadImageCells(entry.Path, entry.CellCount, entry.Columns, entry.Rows, entry.CellWidth,
                     entry.CellHeight, entry.Cells, 0);
      break;
  }
}
}  // namespace

void ShowLoadProgress(int32_t divisor) {
  ++Loading.LoadProgress;
  Loading.LoadBarWidth = Loading.LoadProgress * 640.0 / divisor;
  DrawRectangle(0, 0, 640, 480, App.ColorBlack, 1);
  DrawRectangle(0, 464, int(Loading.LoadBarWidth), 480, App.ColorWhite, 1);
  PresentFrame();
}

void LoadAllAssets() {
  Loading.LoadProgress = 0;
  Loading.AssetsLoaded = 1;
  for (const CatalogueEntry& entry : Catalogue) {
    LoadCatalogueEntry(entry);
    ShowLoadProgress(CatalogueSteps);
  }
}

void LoadMatchTrack() {
  Loading.LoadProgress = -1;
  ShowLoadProgress(1);
  int index = Setup.BgmIndex;
  if (index >= 0 && index < 5) {
    Assets.BgmTrack[index] = LoadSound(MatchTracks[index].Path, SoundCopies, -1);
    Loading.TrackLoopStart[index] = MatchTracks[index].LoopStart;
  }
  ShowLoadProgress(3);
}
