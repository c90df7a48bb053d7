// The asset catalogue, its loading screen, the music tracks and the volume settings.
#pragma once
#include <cstdint>

// Every kit handle of the catalogue. 0 until loaded: the kit rejects it, so an asset that is not
// (or could not be) loaded makes its draws and plays do nothing.
struct AssetHandles {
  int SeSet, SeLock, SeCursor, SeDecide, SeBigen, SeFinish, SeBanish, SeQuad, SeVanish;
  int BgmTitle;
  int BgmTrack[5];
  int ImgExtion, ImgTop, ImgSG, ImgSG2;
  int ImgSG2Cells[5];
  int ImgBlock[16];
  int ImgSmallNumCells[10];
  int ImgRageNumCells[10];
  int ImgSetNamCells[10];
  int ImgBgmString, ImgSettingI, ImgSmallNum, ImgRageNum, ImgFields, ImgAttack;
  int ImgBg[20];
};

struct LoadState {
  uint8_t AssetsLoaded = 0;  // set as the catalogue load begins; never cleared
  int32_t LoadProgress = 0;  // progress steps shown so far
  double LoadBarWidth = 0.0; // width of the bar last drawn, in pixels
  int32_t TrackLoopStart[5]{};
};

struct VolumeState {
  int32_t BgmVolume = 50;        // percent, 0..100 in steps of 10
  int32_t SeVolume = 80;         // percent, 0..100 in steps of 10
  int32_t BgmVolumeValue = 127;  // kit volume given to every music handle
  int32_t SeVolumeValue = 204;   // kit volume given to every effect handle
};

extern AssetHandles Assets;
extern LoadState Loading;
extern VolumeState Volume;

// Loads the whole catalogue in its fixed order behind the loading bar, 44 progress steps, and
// gives the title music its loop start and first volume. Caller: the boot screen, once.
void LoadAllAssets();

// Advances LoadProgress, draws the black screen with the white bar LoadProgress / divisor wide
// across the bottom edge in the blend mode in force, and presents it. Callers: the loaders.
void ShowLoadProgress(int32_t divisor);

// Loads match track index (0..4; any other loads nothing) behind a two-step loading bar and
// stores its loop start. Caller: the match screen in its first frame after a start from the setup
// screen, with the setup's track.
void LoadMatchTrack(int index);

// Gives every music and effect handle the volume worked out from BgmVolume and SeVolume.
// Caller: the frame loop at the end of every frame.
void ApplyVolumes();

// The kit volume of a music setting (percent): setting x 225 / 100, truncated. Callers:
// ApplyVolumes, and LoadMatchTrack for a track that may start before the frame's ApplyVolumes.
int32_t MusicVolumeValueOf(int32_t bgmVolume);
