// Decoding sound files into the mixer's format: 16-bit samples at the device rate, mono or stereo.
#pragma once
#include <sndfile.h>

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

// A sound file opened and its header checked, not yet decoded.
struct SoundSource {
  SNDFILE* File = nullptr;
  int Channels = 0;
  int Rate = 0;
  long long Frames = 0;  // as the file declares them
};

// Opens a file by its content and checks what its header declares (missing, empty, not a sound,
// unsupported layout, too long, a WAV declaring more than it holds): quick, no samples read.
// Returns true with source open, or false with a reason and nothing open. Caller: LoadSound.
bool OpenSoundFile(const char* fileName, SoundSource* source, char* reason, int reasonSize);

// Decodes an opened source to the end and converts it as DecodeSoundFile does; the source is
// closed either way. Damage found only in the samples (a FLAC stream cut short) fails here.
// Callers: the kit's decoder thread (one source at a time) and DecodeSoundFile.
bool DecodeOpenedSound(SoundSource* source, int deviceRate, DecodedSound* out, char* reason,
                       int reasonSize);

// Closes a source that will not be decoded. Safe on a closed one.
void CloseSoundSource(SoundSource* source);

// Decodes a file by its content (WAV, Ogg Vorbis, FLAC, MP3, whatever the extension) and resamples
// it to deviceRate; a mono file stays mono. Returns true with out filled, or false with a short
// reason in reason (missing, empty, not a sound, truncated, too long) and nothing allocated.
// Callers: the decoding tests and the fuzz target.
bool DecodeSoundFile(const char* fileName, int deviceRate, DecodedSound* out, char* reason,
                     int reasonSize);

// Converts interleaved float samples of channels at sourceRate into the mixer's format at
// deviceRate (mono stays mono), with SDL_AudioStream when the rates differ or channels are mixed
// down. Returns true, or false with a reason. Callers: the resampling and conversion tests.
bool ConvertToDeviceFormat(const float* samples, int frames, int channels, int sourceRate,
                           int deviceRate, DecodedSound* out, char* reason, int reasonSize);
