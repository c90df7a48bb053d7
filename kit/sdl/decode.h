// Decoding sound files into the mixer's format: 16-bit samples at the device rate, mono or stereo.
#pragma once
#include <cstdint>

// The longest sound a file may declare; longer ones are refused before anything is allocated.
inline constexpr int MaxSoundSeconds = 30 * 60;

struct DecodedSound {
  int16_t* Samples = nullptr;  // malloc'ed, Frames of Channels interleaved samples
  int Channels = 2;            // 1 for a mono file, else 2 (more channels are mixed down)
  int Frames = 0;              // at the device rate
  int SourceRate = 0;
  int SourceFrames = 0;        // frames of the file as stored
};

// Decodes a file by its content (WAV, Ogg Vorbis, FLAC, MP3, whatever the extension) and resamples
// it to deviceRate; a mono file stays mono. Returns true with out filled, or false with a short
// reason in reason (missing, empty, not a sound, truncated, too long) and nothing allocated.
// Caller: LoadSound.
bool DecodeSoundFile(const char* fileName, int deviceRate, DecodedSound* out, char* reason,
                     int reasonSize);

// Converts interleaved float samples of channels at sourceRate into the mixer's format at
// deviceRate (mono stays mono), with SDL_AudioStream when the rates differ or channels are mixed
// down. Returns true, or false with a reason. Callers: the resampling and conversion tests.
bool ConvertToDeviceFormat(const float* samples, int frames, int channels, int sourceRate,
                           int deviceRate, DecodedSound* out, char* reason, int reasonSize);
