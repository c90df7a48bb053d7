// The sound mixer: decoded sounds, their copies and the mixing of every sounding copy into the
// device's buffer. Plain state and functions, so tests drive it without an audio device.
#pragma once
#include <cstdint>

inline constexpr int MixerSlotCount = 64;   // sounds loaded at the same time
inline constexpr int MixerMaxCopies = 10;   // copies of one sound that can sound at once
inline constexpr int MixerFullVolume = 255;

struct MixerCopy {
  int Position = 0;        // next device frame to play
  bool Playing = false;
  float Gain = 1.0f;       // amplitude factor of this copy's volume
};

// One loaded sound: 16-bit samples at the device rate, mono or interleaved stereo. A mono sound
// is stored once and mixed equally into both channels, at half the memory of a stereo copy.
// A sound still being decoded has no samples yet: its copies may be started, and wait silently at
// their first frame until the samples arrive.
struct MixerSound {
  int Handle = 0;          // 0: the slot is free
  int16_t* Samples = nullptr;  // null while decoding (or when decoding failed)
  bool DecodeFailed = false;   // the samples never arrive: the sound stays silent
  int Channels = 2;        // 1 or 2 samples per frame
  int Frames = 0;          // device frames
  int SourceRate = 0;      // sample rate of the file as stored
  int SourceFrames = 0;    // length of the file as stored, in its own frames
  int LoopStart = -1;      // device frame the sound goes on from at its end; -1: it stops
  int LoopSourceFrame = -1;  // the loop start as given, in the file's frames; -1: none given
  int Copies = 1;
  int NextCopy = 0;        // copy the next play takes
  int LastStarted = 0;     // copy a volume applies to
  float LastGain = 1.0f;   // gain of the volume last given: every copy starts with it
  MixerCopy Copy[MixerMaxCopies];
};

struct MixerState {
  int DeviceRate = 44100;
  int NextHandle = 1;      // handles grow for the whole run and are never given twice
  MixerSound Sounds[MixerSlotCount];
};

// The one mixer of the program. While an audio device runs, every access from the main thread
// holds the audio lock; the audio callback reads it inside that lock.
extern MixerState Mixer;

// The amplitude factor of a volume: clamped to 255, 10 * log10(volume / 255) dB, 0 or less silent.
// Callers: MixerSetVolume and the tests of the volume law.
float MixerGainOfVolume(int volume);

// Takes a decoded sound (frames of channels interleaved samples, 1 or 2, allocated with malloc,
// now owned by the mixer) and gives it the next handle. copies is clamped to 1..10. Returns the
// handle, or -1 when every slot is in use or the layout is bad (the samples are then left to the
// caller). Caller: LoadSound.
int MixerAddSound(int16_t* samples, int channels, int frames, int sourceRate, int sourceFrames,
                  int copies);

// Gives the next handle to a sound whose samples are still being decoded, with what its file's
// header declares. Returns the handle, or -1 when every slot is in use. Caller: LoadSound.
int MixerReserveSound(int sourceRate, int sourceFrames, int copies);

// Hands a reserved sound its decoded samples (now owned by the mixer); its loop start, given
// meanwhile, is scaled to them. Returns false when the handle was deleted meanwhile or the layout
// is bad: the samples are then left to the caller. Caller: the kit's decoder thread.
bool MixerAttachSamples(int handle, int16_t* samples, int channels, int frames);

// Marks a reserved sound whose decoding failed: its copies stop and it never sounds. Caller: the
// kit's decoder thread.
void MixerMarkDecodeFailed(int handle);

// The sound behind a handle, or null for a bad handle (-1, 0, unknown, deleted).
MixerSound* MixerFind(int handle);

// Starts the next copy in turn, at the volume last given to the sound; fromStart 1 plays it from
// its first frame even when it sounds. Returns 0, or -1 for a bad handle.
int MixerPlay(int handle, int fromStart);

// Stops every copy. Returns 0, or -1 for a bad handle.
int MixerStop(int handle);

// 1 while any copy sounds, 0 when none does, -1 for a bad handle.
int MixerIsPlaying(int handle);

// Sets the volume of the copy started last (the first copy before any play). Returns 0 or -1.
int MixerSetVolume(int volume, int handle);

// Sets the loop start from a frame of the sound as stored, scaled to the device rate (once the
// samples are there, for a sound still decoding). Returns 0, or -1 for a bad handle or a frame
// outside the sound.
int MixerSetLoopStart(int sourceFrame, int handle);

// Frees the slot of a handle and hands back its samples (null while still decoding) for the
// caller to free outside the audio lock. Returns false for a bad handle.
bool MixerRemove(int handle, int16_t** samples);

// Frees every sound (handles stay used) and sets the device rate for sounds loaded from now on.
// Callers: AudioStart, AudioEnd and tests.
void MixerClearAll(int deviceRate);

// Writes frames of interleaved stereo float output: every sounding copy added at its gain (a mono
// copy the same on both sides), clipped to -1..1. Copies that reach their end stop, or go on from the loop start. Caller: the
// audio callback, and tests without a device.
void MixInto(float* out, int frames);
