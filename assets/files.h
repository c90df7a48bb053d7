// The game's data files as the game names them (folder, backslash, file), with the music's loop
// starts. The asset catalogue loads them; the generator in tools/ writes them.
#pragma once
#include <cstdint>

inline constexpr const char* HelpSheetFile = "gpr\\extion.gpr";
inline constexpr const char* TitleBackgroundFile = "gpr\\top.gpr";
inline constexpr const char* SpriteSheetFile = "gpr\\SG.gpr";
inline constexpr const char* CountdownSheetFile = "gpr\\SG2.gpr";
inline constexpr const char* BlockSheetFile = "gpr\\block.gpr";
inline constexpr const char* SmallDigitFile = "gpr\\smallnum.gpr";
inline constexpr const char* LevelDigitFile = "gpr\\ragenum.gpr";
inline constexpr const char* MenuDigitFile = "gpr\\setnam.gpr";
inline constexpr const char* LabelSheetFile = "gpr\\bgmstring.gpr";
inline constexpr const char* SettingsPanelFile = "gpr\\settingI.gpr";
inline constexpr const char* FieldsOverlayFile = "gpr\\fields.gpr";
inline constexpr const char* AttackMarkFile = "gpr\\attack.gpr";

inline constexpr const char* BackgroundFiles[20] = {
    "gpr\\bg01.gpr", "gpr\\bg02.gpr", "gpr\\bg03.gpr", "gpr\\bg04.gpr", "gpr\\bg05.gpr",
    "gpr\\bg06.gpr", "gpr\\bg07.gpr", "gpr\\bg08.gpr", "gpr\\bg09.gpr", "gpr\\bg10.gpr",
    "gpr\\bg11.gpr", "gpr\\bg12.gpr", "gpr\\bg13.gpr", "gpr\\bg14.gpr", "gpr\\bg15.gpr",
    "gpr\\bg16.gpr", "gpr\\bg17.gpr", "gpr\\bg18.gpr", "gpr\\bg19.gpr", "gpr\\bg20.gpr",
};

// The effects in load order: set, lock, cursor, decide, start, finish, banish, quad, vanish.
inline constexpr const char* EffectFiles[9] = {
    "sded\\set.sde",    "sded\\lock.sde",   "sded\\Cursor.sde", "sded\\Decide.sde", "sded\\Bigen.sde",
    "sded\\Finish.sde", "sded\\banish.sde", "sded\\quad.sde",   "sded\\vanish.sde",
};

struct MusicFile {
  const char* Path;
  int32_t LoopStart;  // sample frames of the file as stored
};

inline constexpr MusicFile TitleMusicFile = {"bsdm\\11.sde", 1};

// The match tracks by BgmIndex.
inline constexpr MusicFile MatchTrackFiles[5] = {
    {"bsdm\\04.sde", 1802214}, {"bsdm\\18.sde", 907137},  {"bsdm\\12.sde", 352800},
    {"bsdm\\16.sde", 1209222}, {"bsdm\\22.sde", 1323000},
};
