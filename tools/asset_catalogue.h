// The files the asset generator writes beside the game, under the names the game loads them by.
#pragma once
#include <cstdint>

// The twelve named pictures; the twenty match backgrounds follow as "gpr/bg01.gpr" .. "gpr/bg20.gpr".
inline constexpr const char* NamedPictureFiles[12] = {
    "gpr/extion.gpr", "gpr/top.gpr",      "gpr/SG.gpr",      "gpr/SG2.gpr",
    "gpr/block.gpr",  "gpr/smallnum.gpr", "gpr/ragenum.gpr", "gpr/setnam.gpr",
    "gpr/bgmstring.gpr", "gpr/settingI.gpr", "gpr/fields.gpr", "gpr/attack.gpr",
};

// The nine effects, 16-bit WAV at 44 100 Hz, in the order the game loads them.
inline constexpr const char* EffectFiles[9] = {
    "sded/set.sde",   "sded/lock.sde",   "sded/Cursor.sde", "sded/Decide.sde", "sded/Bigen.sde",
    "sded/Finish.sde", "sded/banish.sde", "sded/quad.sde",   "sded/vanish.sde",
};

// The title music and the five match tracks, Ogg Vorbis at 44 100 Hz. Each file runs past its loop
// start; the part from the loop start to the end repeats without a seam.
struct MusicFile {
  const char* Path;
  int64_t LoopStart;  // sample frames
};
inline constexpr MusicFile MusicFiles[6] = {
    {"bsdm/11.sde", 1},       {"bsdm/04.sde", 1802214}, {"bsdm/18.sde", 907137},
    {"bsdm/12.sde", 352800},  {"bsdm/16.sde", 1209222}, {"bsdm/22.sde", 1323000},
};

inline constexpr int AudioRate = 44100;
