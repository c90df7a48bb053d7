// Sound file decoding with libsndfile and resampling to the device rate with SDL_AudioStream.
#include "kit/sdl/decode.h"

#include <SDL.h>
#include <sndfile.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {
constexpr int ChunkFrames = 4096;
constexpr int MaxChannels = 8;
constexpr int MinRate = 1000;
constexpr int MaxRate = 384000;

bool Fail(char* reason, int reasonSize, const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vsnprintf(reason, size_t(reasonSize), format, values);
  va_end(values);
  return false;
}

// The growing output of a conversion: device frames gathered from the stream so far.
struct ConvertedOutput {
  int16_t* Samples = nullptr;
  long long Capacity = 0;  // frames
  long long Frames = 0;
};

bool Reserve(ConvertedOutput& output, long long frames) {
  if (frames <= output.Capacity) return true;
  long long capacity = output.Capacity * 2 > frames ? output.Capacity * 2 : frames;
  void* grown = std::realloc(output.Samples, size_t(capacity) * 2 * sizeof(int16_t));
  if (!grown) return false;
  output.Samples = static_cast<int16_t*>(grown);
  output.Capacity = capacity;
  return true;
}

// Moves everything the stream has ready into the output.
bool DrainStream(SDL_AudioStream* stream, ConvertedOutput& output) {
  int available = SDL_AudioStreamAvailable(stream);
  while (available > 0) {
    long long frames = available / int(2 * sizeof(int16_t));
    if (!Reserve(output, output.Frames + frames + 1)) return false;
    int got = SDL_AudioStreamGet(stream, output.Samples + 2 * output.Frames,
                                 int((output.Capacity - output.Frames) * 2 * sizeof(int16_t)));
    if (got < 0) return false;
    output.Frames += got / int(2 * sizeof(int16_t));
    available = SDL_AudioStreamAvailable(stream);
  }
  return true;
}

// libsndfile clamps a WAV data chunk that declares more than the file holds and notes it in the
// header log as "data : <declared> (should be <held>)": that is a truncated or damaged file.
bool HeaderDeclaresMissingData(SNDFILE* file) {
  static char log[4096];
  log[0] = '\0';
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  for (const char* line = log; line && *line;) {
    const char* end = std::strchr(line, '\n');
    size_t length = end ? size_t(end - line) : std::strlen(line);
    if (length > 6 && std::strncmp(line, "data :", 6) == 0) {
      for (size_t i = 0; i + 9 <= length; ++i)
        if (std::strncmp(line + i, "should be", 9) == 0) return true;
    }
    line = end ? end + 1 : nullptr;
  }
  return false;
}

// Ends a conversion: SDL_AudioStreamFlush keeps back the resampler's last frames when the input
// ended on a packet boundary, so the input is followed by silence and the output cut back to the
// length the source has at the device rate.
bool FinishStream(SDL_AudioStream* stream, ConvertedOutput& output, long long sourceFrames,
                  int channels, int sourceRate, int deviceRate) {
  static const float silence[ChunkFrames * MaxChannels] = {};
  if (sourceRate != deviceRate &&
      SDL_AudioStreamPut(stream, silence, int(ChunkFrames * channels * sizeof(float))) != 0)
    return false;
  if (SDL_AudioStreamFlush(stream) != 0 || !DrainStream(stream, output)) return false;
  long long expected = (sourceFrames * deviceRate + sourceRate / 2) / sourceRate;
  if (output.Frames > expected) output.Frames = expected;
  // Give back what the estimate reserved beyond the sound.
  if (output.Frames > 0 && output.Frames < output.Capacity) {
    void* fitted = std::realloc(output.Samples, size_t(output.Frames) * 2 * sizeof(int16_t));
    if (fitted) {
      output.Samples = static_cast<int16_t*>(fitted);
      output.Capacity = output.Frames;
    }
  }
  return true;
}
}  // namespace

bool ConvertToDeviceFormat(const float* samples, int frames, int channels, int sourceRate,
                           int deviceRate, DecodedSound* out, char* reason, int reasonSize) {
  SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, Uint8(channels), sourceRate,
                                               AUDIO_S16SYS, 2, deviceRate);
  if (!stream) return Fail(reason, reasonSize, "cannot convert: %s", SDL_GetError());
  ConvertedOutput output;
  bool ok = Reserve(output, (long long)(frames + ChunkFrames) * deviceRate / sourceRate + 64) &&
            SDL_AudioStreamPut(stream, samples, int(size_t(frames) * channels * sizeof(float))) == 0 &&
            FinishStream(stream, output, frames, channels, sourceRate, deviceRate);
  SDL_FreeAudioStream(stream);
  if (!ok || output.Frames <= 0) {
    std::free(output.Samples);
    return Fail(reason, reasonSize, "cannot convert to the device format");
  }
  out->Samples = output.Samples;
  out->Frames = int(output.Frames);
  out->SourceRate = sourceRate;
  out->SourceFrames = frames;
  return true;
}

bool DecodeSoundFile(const char* fileName, int deviceRate, DecodedSound* out, char* reason,
                     int reasonSize) {
  struct stat info {};
  if (stat(fileName, &info) != 0) return Fail(reason, reasonSize, "no such file");
  if (!S_ISREG(info.st_mode)) return Fail(reason, reasonSize, "not a file");
  if (info.st_size == 0) return Fail(reason, reasonSize, "empty file");

  SF_INFO format{};
  SNDFILE* file = sf_open(fileName, SFM_READ, &format);
  if (!file) return Fail(reason, reasonSize, "not a sound file (%s)", sf_strerror(nullptr));
  if (format.channels < 1 || format.channels > MaxChannels || format.samplerate < MinRate ||
      format.samplerate > MaxRate) {
    sf_close(file);
    return Fail(reason, reasonSize, "unsupported layout (%d channels at %d Hz)", format.channels,
                format.samplerate);
  }
  if (format.frames <= 0) {
    sf_close(file);
    return Fail(reason, reasonSize, "no audio in the file");
  }
  if (format.frames > (sf_count_t)MaxSoundSeconds * format.samplerate) {
    sf_close(file);
    return Fail(reason, reasonSize, "declares %lld s of audio, over the %d-minute limit",
                (long long)(format.frames / format.samplerate), MaxSoundSeconds / 60);
  }
  if (HeaderDeclaresMissingData(file)) {
    sf_close(file);
    return Fail(reason, reasonSize, "truncated: the header declares more data than the file holds");
  }

  // Decode and resample chunk by chunk, so only the converted sound is held in full.
  SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, Uint8(format.channels),
                                               format.samplerate, AUDIO_S16SYS, 2, deviceRate);
  if (!stream) {
    sf_close(file);
    return Fail(reason, reasonSize, "cannot convert: %s", SDL_GetError());
  }
  static float chunk[ChunkFrames * MaxChannels];
  ConvertedOutput output;
  const long long limit = (long long)MaxSoundSeconds * format.samplerate;
  long long read = 0;
  bool ok = Reserve(output, (long long)(format.frames + ChunkFrames) * deviceRate / format.samplerate + 64);
  const char* failure = ok ? nullptr : "out of memory";
  while (ok) {
    sf_count_t got = sf_readf_float(file, chunk, ChunkFrames);
    if (got <= 0) break;
    read += got;
    if (read > limit) {
      ok = false;
      failure = "holds more than the 30-minute limit";
    } else if (SDL_AudioStreamPut(stream, chunk, int(got * format.channels * sizeof(float))) != 0 ||
               !DrainStream(stream, output)) {
      ok = false;
      failure = "cannot convert to the device format";
    }
  }
  if (ok && sf_error(file) != SF_ERR_NO_ERROR) {
    ok = false;
    failure = "decoding failed";
  }
  if (ok && read < format.frames) {
    ok = false;
    failure = "truncated: fewer frames than the file declares";
  }
  if (ok && !FinishStream(stream, output, read, format.channels, format.samplerate, deviceRate)) {
    ok = false;
    failure = "cannot convert to the device format";
  }
  if (ok && output.Frames <= 0) {
    ok = false;
    failure = "no audio in the file";
  }
  SDL_FreeAudioStream(stream);
  sf_close(file);
  if (!ok) {
    std::free(output.Samples);
    if (read < format.frames && std::strncmp(failure, "truncated", 9) == 0)
      return Fail(reason, reasonSize, "truncated: %lld of %lld frames", read,
                  (long long)format.frames);
    return Fail(reason, reasonSize, "%s", failure);
  }
  out->Samples = output.Samples;
  out->Frames = int(output.Frames);
  out->SourceRate = format.samplerate;
  out->SourceFrames = int(read);
  return true;
}
