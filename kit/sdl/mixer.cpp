// The sound mixer over decoded samples: copies in turn, per-copy volume, sample-exact loops.
#include "kit/sdl/mixer.h"

#include <cmath>
#include <cstdlib>

MixerState Mixer;

float MixerGainOfVolume(int volume) {
  if (volume <= 0) return 0.0f;
  if (volume > MixerFullVolume) volume = MixerFullVolume;
  double decibels = 10.0 * std::log10(double(volume) / MixerFullVolume);
  return float(std::pow(10.0, decibels / 20.0));
}

namespace {
bool LayoutIsGood(const int16_t* samples, int channels, int frames) {
  return samples != nullptr && frames > 0 && (channels == 1 || channels == 2);
}

// The device frame of a loop start given in the file's frames.
int DeviceLoopStart(const MixerSound& sound) {
  long long deviceFrame = sound.LoopSourceFrame;
  if (sound.SourceRate != Mixer.DeviceRate && sound.SourceRate > 0)
    deviceFrame = std::llround(double(sound.LoopSourceFrame) * Mixer.DeviceRate / sound.SourceRate);
  // Resampling can shorten the tail by a frame or so; the loop must still start inside the sound.
  if (deviceFrame >= sound.Frames) deviceFrame = sound.Frames - 1;
  return int(deviceFrame);
}
}  // namespace

int MixerReserveSound(int sourceRate, int sourceFrames, int copies) {
  for (MixerSound& sound : Mixer.Sounds) {
    if (sound.Handle != 0) continue;
    sound = MixerSound{};
    sound.Handle = Mixer.NextHandle++;
    sound.SourceRate = sourceRate;
    sound.SourceFrames = sourceFrames;
    sound.Copies = copies < 1 ? 1 : copies > MixerMaxCopies ? MixerMaxCopies : copies;
    return sound.Handle;
  }
  return -1;
}

bool MixerAttachSamples(int handle, int16_t* samples, int channels, int frames) {
  MixerSound* sound = MixerFind(handle);
  if (!sound || sound->Samples != nullptr || sound->DecodeFailed ||
      !LayoutIsGood(samples, channels, frames))
    return false;
  sound->Samples = samples;
  sound->Channels = channels;
  sound->Frames = frames;
  if (sound->LoopSourceFrame >= 0) sound->LoopStart = DeviceLoopStart(*sound);
  return true;
}

void MixerMarkDecodeFailed(int handle) {
  MixerSound* sound = MixerFind(handle);
  if (!sound || sound->Samples != nullptr) return;
  sound->DecodeFailed = true;
  for (MixerCopy& copy : sound->Copy) copy.Playing = false;
}

int MixerAddSound(int16_t* samples, int channels, int frames, int sourceRate, int sourceFrames,
                  int copies) {
  if (!LayoutIsGood(samples, channels, frames)) return -1;
  const int handle = MixerReserveSound(sourceRate, sourceFrames, copies);
  if (handle > 0) MixerAttachSamples(handle, samples, channels, frames);
  return handle;
}

MixerSound* MixerFind(int handle) {
  if (handle <= 0) return nullptr;
  for (MixerSound& sound : Mixer.Sounds)
    if (sound.Handle == handle) return &sound;
  return nullptr;
}

int MixerPlay(int handle, int fromStart) {
  MixerSound* sound = MixerFind(handle);
  if (!sound) return -1;
  int taken = sound->NextCopy;
  MixerCopy& copy = sound->Copy[taken];
  if (sound->DecodeFailed) return 0;
  if (fromStart != 0 || copy.Position >= sound->Frames) copy.Position = 0;
  // A copy starts at the volume last given to the sound: a volume reaches only the copy started
  // last, so a fresh copy would otherwise blare at full volume, and a copy taken again at an older,
  // louder one, until the next volume call reaches it.
  copy.Gain = sound->LastGain;
  copy.Playing = true;
  sound->LastStarted = taken;
  sound->NextCopy = (taken + 1) % sound->Copies;
  return 0;
}

int MixerStop(int handle) {
  MixerSound* sound = MixerFind(handle);
  if (!sound) return -1;
  for (MixerCopy& copy : sound->Copy) copy.Playing = false;
  return 0;
}

int MixerIsPlaying(int handle) {
  MixerSound* sound = MixerFind(handle);
  if (!sound) return -1;
  for (int i = 0; i < sound->Copies; ++i)
    if (sound->Copy[i].Playing) return 1;
  return 0;
}

int MixerSetVolume(int volume, int handle) {
  MixerSound* sound = MixerFind(handle);
  if (!sound) return -1;
  MixerCopy& copy = sound->Copy[sound->LastStarted];
  copy.Gain = MixerGainOfVolume(volume);
  sound->LastGain = copy.Gain;
  return 0;
}

int MixerSetLoopStart(int sourceFrame, int handle) {
  MixerSound* sound = MixerFind(handle);
  if (!sound || sourceFrame < 0 || sourceFrame >= sound->SourceFrames) return -1;
  sound->LoopSourceFrame = sourceFrame;
  if (sound->Samples != nullptr) sound->LoopStart = DeviceLoopStart(*sound);
  return 0;
}

bool MixerRemove(int handle, int16_t** samples) {
  MixerSound* sound = MixerFind(handle);
  if (!sound) return false;
  *samples = sound->Samples;
  *sound = MixerSound{};
  return true;
}

void MixerClearAll(int deviceRate) {
  for (MixerSound& sound : Mixer.Sounds) {
    std::free(sound.Samples);
    sound = MixerSound{};
  }
  Mixer.DeviceRate = deviceRate;
}

namespace {
// Adds frames of one copy from its position on, following the loop; returns once out is filled
// or the copy has stopped.
void MixCopy(const MixerSound& sound, MixerCopy& copy, float* out, int frames) {
  constexpr float SampleScale = 1.0f / 32768.0f;
  float gain = copy.Gain * SampleScale;
  int written = 0;
  while (written < frames) {
    if (copy.Position >= sound.Frames) {
      if (sound.LoopStart < 0) {
        copy.Playing = false;
        return;
      }
      copy.Position = sound.LoopStart;
    }
    int run = sound.Frames - copy.Position;
    if (run > frames - written) run = frames - written;
    float* to = out + 2 * written;
    if (sound.Channels == 1) {
      const int16_t* from = sound.Samples + copy.Position;
      for (int i = 0; i < run; ++i) {
        float value = float(from[i]) * gain;
        to[2 * i] += value;
        to[2 * i + 1] += value;
      }
    } else {
      const int16_t* from = sound.Samples + 2 * copy.Position;
      for (int i = 0; i < 2 * run; ++i) to[i] += float(from[i]) * gain;
    }
    copy.Position += run;
    written += run;
  }
  if (copy.Position >= sound.Frames && sound.LoopStart < 0) copy.Playing = false;
}
}  // namespace

void MixInto(float* out, int frames) {
  for (int i = 0; i < 2 * frames; ++i) out[i] = 0.0f;
  for (MixerSound& sound : Mixer.Sounds) {
    // A sound still decoding keeps its started copies waiting at their first frame.
    if (sound.Handle == 0 || sound.Samples == nullptr) continue;
    for (int c = 0; c < sound.Copies; ++c)
      if (sound.Copy[c].Playing) MixCopy(sound, sound.Copy[c], out, frames);
  }
  for (int i = 0; i < 2 * frames; ++i) {
    if (out[i] > 1.0f) out[i] = 1.0f;
    if (out[i] < -1.0f) out[i] = -1.0f;
  }
}
