// The SDL backend's sound: the audio device, its callback over the mixer, and the sound operations.
#include "kit/sound.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "kit/sdl/audio.h"
#include "kit/sdl/decode.h"
#include "kit/sdl/mixer.h"
#include "kit/sdl/paths.h"

namespace {
constexpr int WantedRate = 44100;
constexpr int BufferFrames = 512;  // about 12 ms at 44.1 kHz

struct AudioState {
  bool Running = false;
  SDL_AudioDeviceID Device = 0;
  bool SubsystemStarted = false;  // we started SDL's audio subsystem and must quit it
};
AudioState Audio;
bool SoundQuiet = false;  // frames re-played online never sound again

void MixCallback(void*, Uint8* stream, int length) {
  MixInto(reinterpret_cast<float*>(stream), length / int(2 * sizeof(float)));
}

SDL_AudioDeviceID OpenOutput(int* rate) {
  SDL_AudioSpec wanted{};
  wanted.freq = WantedRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 2;
  wanted.samples = BufferFrames;
  wanted.callback = MixCallback;
  SDL_AudioSpec obtained{};
  // Format and channels stay ours (SDL converts for the device); the rate may follow the device.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(
      nullptr, 0, &wanted, &obtained,
      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device != 0) *rate = obtained.freq;
  return device;
}

// The audio lock held for one operation on the mixer.
struct MixerLock {
  MixerLock() { SDL_LockAudioDevice(Audio.Device); }
  ~MixerLock() { SDL_UnlockAudioDevice(Audio.Device); }
  MixerLock(const MixerLock&) = delete;
  MixerLock& operator=(const MixerLock&) = delete;
};
}  // namespace

int AudioStart() {
  if (Audio.Running) return 0;
  int rate = WantedRate;
  SDL_AudioDeviceID device = 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    Audio.SubsystemStarted = true;
    device = OpenOutput(&rate);
  }
  if (device == 0) {
    // No sound card (or no sound server): run the dummy driver so that sounds still start, play
    // and end in real time, silently. The driver is chosen when the subsystem starts.
    if (Audio.SubsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    Audio.SubsystemStarted = false;
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      Audio.SubsystemStarted = true;
      device = OpenOutput(&rate);
    }
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (device == 0) SDL_Log("kelvaro: no audio output: %s", SDL_GetError());
  }
  Audio.Device = device;
  MixerClearAll(rate);
  Audio.Running = true;
  if (device != 0) SDL_PauseAudioDevice(device, 0);
  return 0;
}

void AudioEnd() {
  if (!Audio.Running) return;
  Audio.Running = false;
  if (Audio.Device != 0) SDL_CloseAudioDevice(Audio.Device);
  Audio.Device = 0;
  MixerClearAll(Mixer.DeviceRate);
  if (Audio.SubsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  Audio.SubsystemStarted = false;
}

int LoadSound(const char* path, int copies, int) {
  if (!Audio.Running || path == nullptr) return -1;
  std::string fileName = ResolveDataPath(path);
  DecodedSound decoded;
  char reason[200];
  if (!DecodeSoundFile(fileName.c_str(), Mixer.DeviceRate, &decoded, reason, int(sizeof reason))) {
    ReportLoadFailure(path, reason);
    return -1;
  }
  int handle;
  {
    MixerLock lock;
    handle = MixerAddSound(decoded.Samples, decoded.Channels, decoded.Frames, decoded.SourceRate,
                           decoded.SourceFrames, copies);
  }
  if (handle < 0) {
    std::free(decoded.Samples);
    ReportLoadFailure(path, "too many sounds loaded at once");
  }
  return handle;
}

int SetSoundQuiet(int quiet) {
  SoundQuiet = quiet != 0;
  return 0;
}

int PlaySound(int sound, int, int fromStart) {
  if (SoundQuiet) return 0;
  if (!Audio.Running) return -1;
  MixerLock lock;
  return MixerPlay(sound, fromStart);
}

int StopSound(int sound) {
  if (SoundQuiet) return 0;
  if (!Audio.Running) return -1;
  MixerLock lock;
  return MixerStop(sound);
}

int IsSoundPlaying(int sound) {
  if (!Audio.Running) return -1;
  MixerLock lock;
  return MixerIsPlaying(sound);
}

int SetSoundVolume(int volume, int sound) {
  if (SoundQuiet) return 0;
  if (!Audio.Running) return -1;
  MixerLock lock;
  return MixerSetVolume(volume, sound);
}

int SetLoopStart(int frame, int sound) {
  if (SoundQuiet) return 0;
  if (!Audio.Running) return -1;
  MixerLock lock;
  return MixerSetLoopStart(frame, sound);
}

int DeleteSound(int sound, int) {
  if (!Audio.Running) return -1;
  int16_t* samples;
  {
    MixerLock lock;
    samples = MixerRemove(sound);
  }
  if (!samples) return -1;
  std::free(samples);
  return 0;
}
