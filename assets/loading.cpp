// The asset catalogue in load order, the loading bar, and the loading of a match track.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "assets/assets.h"
#include "assets/files.h"
#include "assets/image_rects.h"
#include "kit/draw.h"
#include "kit/image.h"
#include "kit/sound.h"
#include "kit/window.h"

namespace {
// Loads the asset catalogue from a table and shows a loading bar that moves on after each row.
// LoadAllAssets first declares the least sizes of the pictures drawn in parts, then walks the
// table: LoadCatalogueEntry writes kit handles straight into Assets through the row's pointers,
// and ShowLoadProgress draws and presents one frame. LoadMatchTrack uses the same bar for a single
// music track outside the table. Both loaders set Loading.LoadProgress before they start, because
// the bar counts on from whatever value it finds.
enum class EntryKind {
  Sound,          // LoadSound into Handle
  TitleMusic,     // LoadSound into Handle, then its loop start and first volume
  Image,          // LoadImage into Handle
  ImageAndCells,  // LoadImage into Handle, then LoadImageCells of the same file into Cells
  Cells,          // LoadImageCells into Cells
};

// Kind decides which pointers are used: Handle is null in Cells rows, and Cells is null in rows
// that cut no cells, where the five grid numbers are 0. The pointers aim into Assets, so a row's
// handles are in place as soon as it has loaded.
struct CatalogueEntry {
  const char* Path;
  EntryKind Kind;
  int* Handle;
  int* Cells;
  int CellCount, Columns, Rows, CellWidth, CellHeight;
};

// Both the table's length and the bar's divisor, so the last row brings the bar to its full 640
// pixels. Raised without a new row, it would leave a zeroed entry at the end, of kind Sound with a
// null Handle, and loading that would write through null.
constexpr int CatalogueSteps = 44;
constexpr int SoundCopies = 3;

// One entry per progress step, in load order.
const CatalogueEntry Catalogue[CatalogueSteps] = {
    {EffectFiles[0], EntryKind::Sound, &Assets.SeSet, nullptr, 0, 0, 0, 0, 0},
    {EffectFiles[1], EntryKind::Sound, &Assets.SeLock, nullptr, 0, 0, 0, 0, 0},
    {EffectFiles[2], EntryKind::Sound, &Assets.SeCursor, nullptr, 0, 0, 0, 0, 0},
    {EffectFiles[3], EntryKind::Sound, &Assets.SeDecide, nullptr, 0, 0, 0, 0, 0},
    {EffectFiles[4], EntryKind::Sound, &Assets.SeBigen, nullptr, 0, 0, 0, 0, 0},
    {EffectFiles[5], EntryKind::Sound, &Assets.SeFinish, nullptr, 0, 0, 0, 0, 0},
    {EffectFiles[6], EntryKind::Sound, &Assets.SeBanish, nullptr, 0, 0, 0, 0, 0},
    {EffectFiles[7], EntryKind::Sound, &Assets.SeQuad, nullptr, 0, 0, 0, 0, 0},
    {EffectFiles[8], EntryKind::Sound, &Assets.SeVanish, nullptr, 0, 0, 0, 0, 0},
    {HelpSheetFile, EntryKind::Image, &Assets.ImgExtion, nullptr, 0, 0, 0, 0, 0},
    {TitleBackgroundFile, EntryKind::Image, &Assets.ImgTop, nullptr, 0, 0, 0, 0, 0},
    {SpriteSheetFile, EntryKind::Image, &Assets.ImgSG, nullptr, 0, 0, 0, 0, 0},
    {CountdownSheetFile, EntryKind::ImageAndCells, &Assets.ImgSG2, Assets.ImgSG2Cells, 5, 5, 1, 64, 96},
    {BlockSheetFile, EntryKind::Cells, nullptr, Assets.ImgBlock, 16, 4, 4, 16, 16},
    {SmallDigitFile, EntryKind::Cells, nullptr, Assets.ImgSmallNumCells, 10, 10, 1, 8, 8},
    {LevelDigitFile, EntryKind::Cells, nullptr, Assets.ImgRageNumCells, 10, 10, 1, 16, 16},
    {MenuDigitFile, EntryKind::Cells, nullptr, Assets.ImgSetNamCells, 10, 10, 1, 10, 20},
    {LabelSheetFile, EntryKind::Image, &Assets.ImgBgmString, nullptr, 0, 0, 0, 0, 0},
    {SettingsPanelFile, EntryKind::Image, &Assets.ImgSettingI, nullptr, 0, 0, 0, 0, 0},
    {TitleMusicFile.Path, EntryKind::TitleMusic, &Assets.BgmTitle, nullptr, 0, 0, 0, 0, 0},
    {SmallDigitFile, EntryKind::Image, &Assets.ImgSmallNum, nullptr, 0, 0, 0, 0, 0},
    {LevelDigitFile, EntryKind::Image, &Assets.ImgRageNum, nullptr, 0, 0, 0, 0, 0},
    {FieldsOverlayFile, EntryKind::Image, &Assets.ImgFields, nullptr, 0, 0, 0, 0, 0},
    {AttackMarkFile, EntryKind::Image, &Assets.ImgAttack, nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[0], EntryKind::Image, &Assets.ImgBg[0], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[1], EntryKind::Image, &Assets.ImgBg[1], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[2], EntryKind::Image, &Assets.ImgBg[2], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[3], EntryKind::Image, &Assets.ImgBg[3], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[4], EntryKind::Image, &Assets.ImgBg[4], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[5], EntryKind::Image, &Assets.ImgBg[5], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[6], EntryKind::Image, &Assets.ImgBg[6], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[7], EntryKind::Image, &Assets.ImgBg[7], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[8], EntryKind::Image, &Assets.ImgBg[8], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[9], EntryKind::Image, &Assets.ImgBg[9], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[10], EntryKind::Image, &Assets.ImgBg[10], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[11], EntryKind::Image, &Assets.ImgBg[11], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[12], EntryKind::Image, &Assets.ImgBg[12], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[13], EntryKind::Image, &Assets.ImgBg[13], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[14], EntryKind::Image, &Assets.ImgBg[14], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[15], EntryKind::Image, &Assets.ImgBg[15], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[16], EntryKind::Image, &Assets.ImgBg[16], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[17], EntryKind::Image, &Assets.ImgBg[17], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[18], EntryKind::Image, &Assets.ImgBg[18], nullptr, 0, 0, 0, 0, 0},
    {BackgroundFiles[19], EntryKind::Image, &Assets.ImgBg[19], nullptr, 0, 0, 0, 0, 0},
};

// Handles are stored as the kit returns them, without a check, so a failed load does not stop the
// walk over the table.
void LoadCatalogueEntry(const CatalogueEntry& entry) {
  switch (entry.Kind) {
    case EntryKind::Sound:
      *entry.Handle = LoadSound(entry.Path, SoundCopies, -1);
      break;
    case EntryKind::TitleMusic:
      *entry.Handle = LoadSound(entry.Path, SoundCopies, -1);
      SetLoopStart(TitleMusicFile.LoopStart, *entry.Handle);
      SetSoundVolume(Volume.BgmVolumeValue, *entry.Handle);
      break;
    case EntryKind::Image:
      *entry.Handle = LoadImage(entry.Path, 0);
      break;
    case EntryKind::ImageAndCells:
      *entry.Handle = LoadImage(entry.Path, 0);
      // The sheet is needed both whole, for its caption, and cut up, for the start letters: 5
      // columns in 1 row of 64 x 96.
      LoadImageCells(entry.Path, entry.CellCount, entry.Columns, entry.Rows, entry.CellWidth,
                     entry.CellHeight, entry.Cells, 0);
      break;
    case EntryKind::Cells:
      LoadImageCells(entry.Path, entry.CellCount, entry.Columns, entry.Rows, entry.CellWidth,
                     entry.CellHeight, entry.Cells, 0);
      break;
  }
}

// Tells the kit the least size of every picture the game draws parts of, its rectangles and its
// cells together, so that a picture too small for them is reported once with both sizes.
void DeclareNeededImageSizes() {
  // A file with two rows is declared twice with the same result: SmallDigitFile gives 112 x 8 both
  // times, as its drawn extent already covers the 80 x 8 of its cells.
  for (const CatalogueEntry& entry : Catalogue) {
    if (entry.Kind == EntryKind::Sound || entry.Kind == EntryKind::TitleMusic) continue;
    ImageSize need = {0, 0};
    // Paths are matched by their text, not by pointer. A file that is not in DrawnExtents keeps 0
    // x 0.
    for (const DrawnExtent& drawn : DrawnExtents)
      if (std::strcmp(drawn.File, entry.Path) == 0) need = drawn.Size;
    if (entry.Cells) {
      // The larger need wins in each direction: CountdownSheetFile has cells spanning 320 x 96 and
      // a caption reaching 320 x 192, so 320 x 192 is declared. BlockSheetFile has cells alone and
      // gets 64 x 64.
      need.W = std::max(need.W, entry.Columns * entry.CellWidth);
      need.H = std::max(need.H, entry.Rows * entry.CellHeight);
    }
    // Pictures with neither rectangles nor cells, such as the backgrounds, are left undeclared.
    if (need.W > 0) SetNeededImageSize(entry.Path, need.W, need.H);
  }
}
}  // namespace

void ShowLoadProgress(int32_t divisor) {
  ++Loading.LoadProgress;
  // 640.0 keeps the division in floating point. With divisor 44, step 1 gives 14.55, drawn as 14
  // pixels, and step 44 gives 640.
  Loading.LoadBarWidth = Loading.LoadProgress * 640.0 / divisor;
  // The black fill covers the whole picture, so it has to come before the bar.
  DrawRectangle(0, 0, 640, 480, KitBlack, 1);
  DrawRectangle(0, 464, int(Loading.LoadBarWidth), 480, KitWhite, 1);
  PresentFrame();
}

void LoadAllAssets() {
  Loading.LoadProgress = 0;
  Loading.AssetsLoaded = 1;
  // Done before the walk, so that the sizes are known to the kit when the first picture loads.
  DeclareNeededImageSizes();
  for (const CatalogueEntry& entry : Catalogue) {
    LoadCatalogueEntry(entry);
    ShowLoadProgress(CatalogueSteps);
  }
  // The paused window shows the game's own label; without the label sheet the kit writes its own.
  SetPausedLabel(Assets.ImgBgmString, LabelPaused.X, LabelPaused.Y, LabelPaused.W, LabelPaused.H,
                 LabelPausedX, LabelPausedY);
}

void LoadMatchTrack(int index) {
  // ShowLoadProgress increments before it draws, so -1 makes the first call show step 0, an empty
  // bar whatever the divisor. The second call shows step 1 of 3, which is 213 pixels.
  Loading.LoadProgress = -1;
  ShowLoadProgress(1);
  if (index >= 0 && index < 5) {
    Assets.BgmTrack[index] = LoadSound(MatchTrackFiles[index].Path, SoundCopies, -1);
    // The match screen starts the track in this frame, before the frame's ApplyVolumes: without
    // its volume now, its first audio buffer would sound at the kit's full volume.
    SetSoundVolume(MusicVolumeValueOf(Volume.BgmVolume), Assets.BgmTrack[index]);
    // Kept for the code that starts the track: unlike the title music, the handle is not given its
    // loop start here.
    Loading.TrackLoopStart[index] = MatchTrackFiles[index].LoopStart;
  }
  ShowLoadProgress(3);
}
