// The files the asset generator writes beside the game, taken from the game's own list of its data
// files, and where each lands on disk.
#pragma once
#include <string>

#include "assets/files.h"

// The twelve named pictures, in the order the generator draws them; the twenty match backgrounds
// are BackgroundFiles.
inline constexpr const char* NamedPictureFiles[12] = {
    HelpSheetFile,  TitleBackgroundFile, SpriteSheetFile, CountdownSheetFile,
    BlockSheetFile, SmallDigitFile,      LevelDigitFile,  MenuDigitFile,
    LabelSheetFile, SettingsPanelFile,   FieldsOverlayFile, AttackMarkFile,
};

// The title music and then the five match tracks by BgmIndex, Ogg Vorbis at AudioRate. Each file
// runs past its loop start; the part from the loop start to the end repeats without a seam.
inline constexpr MusicFile MusicFiles[6] = {
    TitleMusicFile,     MatchTrackFiles[0], MatchTrackFiles[1],
    MatchTrackFiles[2], MatchTrackFiles[3], MatchTrackFiles[4],
};

inline constexpr int AudioRate = 44100;

// Where a game path ("gpr\SG.gpr") lies below the output folder ("gpr/SG.gpr").
inline std::string OnDisk(const char* gamePath) {
  std::string path = gamePath;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}
