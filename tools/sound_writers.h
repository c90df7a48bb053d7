// The sounds of Kelvaro: nine effects and six pieces of music, synthesised in code and encoded by
// libsndfile (16-bit WAV for the effects, Ogg Vorbis for the music).
#pragma once
#include <string>
#include <vector>

// Synthesises effect `index` (the order of EffectFiles) as mono samples at AudioRate.
std::vector<float> SynthesiseEffect(int index);

// Synthesises piece `index` (the order of MusicFiles) as mono samples at AudioRate: an intro that
// ends exactly at the piece's loop start, then one loop body whose last sample leads into its
// first, so that playback from the end back to the loop start has no seam.
std::vector<float> SynthesiseMusic(int index);

// Writes 16-bit PCM WAV. Returns false after one line on standard error.
bool WriteWav(const std::string& path, const std::vector<float>& samples);

// Writes Ogg Vorbis with a fixed stream serial number, so that the same samples give the same
// bytes on every run. Returns false after one line on standard error.
bool WriteOggVorbis(const std::string& path, const std::vector<float>& samples);

// Sets the serial number of every Ogg page in the buffer and recomputes the page checksums.
// Returns false when the buffer is not a sequence of whole Ogg pages.
bool SetOggSerial(std::vector<unsigned char>& bytes, unsigned serial);
