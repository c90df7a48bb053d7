// The SDL backend's sound: the audio device, its callback over the mixer, the decoder thread and
// the sound operations.
#include "kit/sound.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  // Held with the device's lock for every access to the mixer: the decoder thread hands its
  // samples over under it even when no device (and so no device lock) exists.
  SDL_mutex* MixerGuard = nullptr;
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

// The mixer's locks held for one operation on it: ours, then the device's (which the audio
// callback takes alone).
struct MixerLock {
  MixerLock() {
    if (Audio.MixerGuard) SDL_LockMutex(Audio.MixerGuard);
    SDL_LockAudioDevice(Audio.Device);
  }
  ~MixerLock() {
    SDL_UnlockAudioDevice(Audio.Device);
    if (Audio.MixerGuard) SDL_UnlockMutex(Audio.MixerGuard);
  }
  MixerLock(const MixerLock&) = delete;
  MixerLock& operator=(const MixerLock&) = delete;
};

// Sounds are decoded on a thread of the kit's own, so that loading a long track costs the frame
// that asks for it only the opening of its file. The thread reads the files it is given and hands
// the samples to the mixer under its lock; it touches nothing of the program's. Its failures are
// named on standard error by the main thread (PumpMessages), which owns the once-per-file reports.
enum class JobState { Free, Queued, Decoding, Failed };
struct DecodeJob {
  JobState State = JobState::Free;
  int Handle = 0;
  long long Order = 0;  // jobs are decoded in the order they were given
  SoundSource Source;
  char Path[1024] = {};   // as the game named it, for a report
  char Reason[200] = {};  // why decoding failed
};
constexpr int DecodeJobCount = 2 * MixerSlotCount;

struct DecoderState {
  SDL_Thread* Thread = nullptr;
  SDL_mutex* Lock = nullptr;
  SDL_cond* Changed = nullptr;  // a job was given, finished or dropped, or the thread must end
  bool Stopping = false;
  int DeviceRate = 0;
  long long NextOrder = 0;
  DecodeJob Jobs[DecodeJobCount];
};
DecoderState Decoder;

// Decodes a source and hands the samples to the sound; a sound deleted meanwhile gets nothing and
// the samples are freed. Returns false with a reason when the file's samples are damaged.
bool DecodeIntoMixer(int handle, SoundSource* source, int deviceRate, char* reason,
                     int reasonSize) {
  DecodedSound decoded;
  const bool decodedWell = DecodeOpenedSound(source, deviceRate, &decoded, reason, reasonSize);
  bool kept = false;
  {
    MixerLock lock;
    if (decodedWell) {
      kept = MixerAttachSamples(handle, decoded.Samples, decoded.Channels, decoded.Frames);
    } else {
      MixerMarkDecodeFailed(handle);
    }
  }
  if (decodedWell && !kept) std::free(decoded.Samples);
  return decodedWell;
}

DecodeJob* OldestQueuedJob() {
  DecodeJob* oldest = nullptr;
  for (DecodeJob& job : Decoder.Jobs)
    if (job.State == JobState::Queued && (!oldest || job.Order < oldest->Order)) oldest = &job;
  return oldest;
}

int DecodeSounds(void*) {
  SDL_LockMutex(Decoder.Lock);
  for (;;) {
    DecodeJob* job = OldestQueuedJob();
    if (!job) {
      if (Decoder.Stopping) break;
      SDL_CondWait(Decoder.Changed, Decoder.Lock);
      continue;
    }
    job->State = JobState::Decoding;
    SoundSource source = job->Source;
    job->Source = SoundSource{};
    const int handle = job->Handle, rate = Decoder.DeviceRate;
    SDL_UnlockMutex(Decoder.Lock);
    char reason[sizeof job->Reason];
    const bool decodedWell = DecodeIntoMixer(handle, &source, rate, reason, int(sizeof reason));
    SDL_LockMutex(Decoder.Lock);
    if (decodedWell) {
      job->State = JobState::Free;
    } else {
      job->State = JobState::Failed;
      std::snprintf(job->Reason, sizeof job->Reason, "%s", reason);
    }
    SDL_CondBroadcast(Decoder.Changed);
  }
  SDL_UnlockMutex(Decoder.Lock);
  return 0;
}

// Starts the decoder thread. Without it (no thread could be made) sounds are decoded as they load.
void DecoderStart(int deviceRate) {
  Decoder.Stopping = false;
  Decoder.DeviceRate = deviceRate;
  Decoder.Lock = SDL_CreateMutex();
  Decoder.Changed = SDL_CreateCond();
  if (Decoder.Lock && Decoder.Changed)
    Decoder.Thread = SDL_CreateThread(DecodeSounds, "kelvaro-decode", nullptr);
  if (!Decoder.Thread) SDL_Log("kelvaro: sounds are decoded as they load: %s", SDL_GetError());
}

// Gives a job to the decoder thread. Returns false when there is no thread or no free job.
bool QueueDecode(int handle, const SoundSource& source, const char* path) {
  if (!Decoder.Thread) return false;
  SDL_LockMutex(Decoder.Lock);
  DecodeJob* free = nullptr;
  for (DecodeJob& job : Decoder.Jobs)
    if (job.State == JobState::Free) {
      free = &job;
      break;
    }
  if (free) {
    free->State = JobState::Queued;
    free->Handle = handle;
    free->Order = Decoder.NextOrder++;
    free->Source = source;
    std::snprintf(free->Path, sizeof free->Path, "%s", path);
    SDL_CondBroadcast(Decoder.Changed);
  }
  SDL_UnlockMutex(Decoder.Lock);
  return free != nullptr;
}

// Drops a deleted sound's job that has not started; one being decoded finds its sound gone.
void DropQueuedDecode(int handle) {
  if (!Decoder.Thread) return;
  SDL_LockMutex(Decoder.Lock);
  for (DecodeJob& job : Decoder.Jobs)
    if (job.State == JobState::Queued && job.Handle == handle) {
      CloseSoundSource(&job.Source);
      job.State = JobState::Free;
    }
  SDL_CondBroadcast(Decoder.Changed);
  SDL_UnlockMutex(Decoder.Lock);
}

// Ends the decoder thread after the sound it is decoding; sounds still queued are dropped.
void DecoderEnd() {
  if (Decoder.Thread) {
    SDL_LockMutex(Decoder.Lock);
    Decoder.Stopping = true;
    for (DecodeJob& job : Decoder.Jobs)
      if (job.State == JobState::Queued) {
        CloseSoundSource(&job.Source);
        job.State = JobState::Free;
      }
    SDL_CondBroadcast(Decoder.Changed);
    SDL_UnlockMutex(Decoder.Lock);
    SDL_WaitThread(Decoder.Thread, nullptr);
    Decoder.Thread = nullptr;
  }
  ReportSoundDecodeFailures();
  if (Decoder.Changed) SDL_DestroyCond(Decoder.Changed);
  if (Decoder.Lock) SDL_DestroyMutex(Decoder.Lock);
  Decoder.Changed = nullptr;
  Decoder.Lock = nullptr;
}
}  // namespace

void ReportSoundDecodeFailures() {
  if (!Decoder.Lock) return;
  for (;;) {
    char path[sizeof Decoder.Jobs[0].Path];
    char reason[sizeof Decoder.Jobs[0].Reason];
    bool found = false;
    SDL_LockMutex(Decoder.Lock);
    for (DecodeJob& job : Decoder.Jobs)
      if (job.State == JobState::Failed) {
        std::memcpy(path, job.Path, sizeof path);
        std::memcpy(reason, job.Reason, sizeof reason);
        job.State = JobState::Free;
        found = true;
        break;
      }
    SDL_UnlockMutex(Decoder.Lock);
    if (!found) return;
    ReportLoadFailure(path, reason);
  }
}

int WaitForSoundDecoding() {
  if (!Decoder.Thread) return 1;
  constexpr Uint32 PatienceMs = 60000;  // a whole track takes a tenth of that on a busy machine
  const Uint64 giveUp = SDL_GetTicks64() + PatienceMs;
  bool busy = true;
  SDL_LockMutex(Decoder.Lock);
  while (SDL_GetTicks64() < giveUp) {
    busy = false;
    for (const DecodeJob& job : Decoder.Jobs)
      if (job.State == JobState::Queued || job.State == JobState::Decoding) busy = true;
    if (!busy) break;
    SDL_CondWaitTimeout(Decoder.Changed, Decoder.Lock, 100);
  }
  SDL_UnlockMutex(Decoder.Lock);
  ReportSoundDecodeFailures();
  return busy ? 0 : 1;
}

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
  Audio.MixerGuard = SDL_CreateMutex();
  MixerClearAll(rate);
  DecoderStart(rate);
  Audio.Running = true;
  if (device != 0) SDL_PauseAudioDevice(device, 0);
  return 0;
}

void AudioEnd() {
  if (!Audio.Running) return;
  Audio.Running = false;
  DecoderEnd();
  if (Audio.Device != 0) SDL_CloseAudioDevice(Audio.Device);
  Audio.Device = 0;
  MixerClearAll(Mixer.DeviceRate);
  if (Audio.MixerGuard) SDL_DestroyMutex(Audio.MixerGuard);
  Audio.MixerGuard = nullptr;
  if (Audio.SubsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  Audio.SubsystemStarted = false;
}

int LoadSound(const char* path, int copies, int) {
  if (!Audio.Running || path == nullptr) return -1;
  std::string fileName = ResolveDataPath(path);
  SoundSource source;
  char reason[200];
  if (!OpenSoundFile(fileName.c_str(), &source, reason, int(sizeof reason))) {
    ReportLoadFailure(path, reason);
    return -1;
  }
  int handle;
  {
    MixerLock lock;
    handle = MixerReserveSound(source.Rate, int(source.Frames), copies);
  }
  if (handle < 0) {
    CloseSoundSource(&source);
    ReportLoadFailure(path, "too many sounds loaded at once");
    return -1;
  }
  if (!QueueDecode(handle, source, path) &&
      !DecodeIntoMixer(handle, &source, Mixer.DeviceRate, reason, int(sizeof reason)))
    ReportLoadFailure(path, reason);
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
  int16_t* samples = nullptr;
  bool found;
  {
    MixerLock lock;
    found = MixerRemove(sound, &samples);
  }
  if (!found) return -1;
  std::free(samples);
  DropQueuedDecode(sound);
  return 0;
}
