// Sound file decoding with libsndfile, and resampling to the device rate with SDL_AudioStream where
// the file's rate is another.
#include "kit/sdl/decode.h"

#include <SDL.h>
#include <sndfile.h>

#include <cmath>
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

// The growing output of a conversion: device frames gathered so far, Channels samples each.
struct ConvertedOutput {
  int16_t* Samples = nullptr;
  int Channels = 2;
  long long Capacity = 0;  // frames
  long long Frames = 0;
};

bool Reserve(ConvertedOutput& output, long long frames) {
  if (frames <= output.Capacity) return true;
  long long capacity = output.Capacity * 2 > frames ? output.Capacity * 2 : frames;
  void* grown = std::realloc(output.Samples, size_t(capacity) * size_t(output.Channels) * sizeof(int16_t));
  if (!grown) return false;
  output.Samples = static_cast<int16_t*>(grown);
  output.Capacity = capacity;
  return true;
}

// A float sample as 16 bits: full scale is 32768, so that 16-bit files come back bit for bit;
// peaks past full scale (lossy coders overshoot) are clipped, never wrapped.
int16_t SampleOf(float value) {
  float scaled = value * 32768.0f;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  if (scaled != scaled) return 0;  // a damaged stream's NaN
  return int16_t(std::lrint(scaled));
}

// Appends frames of the output's own channel layout, given as floats.
bool AppendFloats(ConvertedOutput& output, const float* samples, long long frames) {
  if (!Reserve(output, output.Frames + frames)) return false;
  int16_t* to = output.Samples + output.Frames * output.Channels;
  const long long count = frames * output.Channels;
  for (long long i = 0; i < count; ++i) to[i] = SampleOf(samples[i]);
  output.Frames += frames;
  return true;
}

// Moves everything the stream has ready into the output.
bool DrainStream(SDL_AudioStream* stream, ConvertedOutput& output) {
  // Per thread: the kit's decoder thread and a caller of ConvertToDeviceFormat may convert at once.
  thread_local float drained[ChunkFrames * 2];
  const int frameBytes = int(sizeof(float)) * output.Channels;
  for (;;) {
    int got = SDL_AudioStreamGet(stream, drained, ChunkFrames * frameBytes);
    if (got < 0) return false;
    if (got == 0) return true;
    if (!AppendFloats(output, drained, got / frameBytes)) return false;
  }
}

// libsndfile clamps a WAV data chunk that declares more than the file holds and notes it in the
// header log as "data : <declared> (should be <held>)": that is a truncated or damaged file.
bool HeaderDeclaresMissingData(SNDFILE* file) {
  thread_local char log[4096];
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

// One sound on its way to the mixer's format: mono stays mono, anything else becomes stereo.
// When the rate is already the device's and no channels are mixed down, samples go straight into
// the output in one pass; otherwise through an SDL_AudioStream.
struct Conversion {
  SDL_AudioStream* Stream = nullptr;
  int SourceChannels = 0;
  int SourceRate = 0;
  int DeviceRate = 0;
  ConvertedOutput Output;
};

// Sets up a conversion and reserves the output for the frames the source declares.
bool StartConversion(Conversion& conversion, int channels, int sourceRate, int deviceRate,
                     long long declaredFrames) {
  conversion.SourceChannels = channels;
  conversion.SourceRate = sourceRate;
  conversion.DeviceRate = deviceRate;
  conversion.Output.Channels = channels == 1 ? 1 : 2;
  if (sourceRate == deviceRate && channels == conversion.Output.Channels)
    return Reserve(conversion.Output, declaredFrames);
  conversion.Stream = SDL_NewAudioStream(AUDIO_F32SYS, Uint8(channels), sourceRate, AUDIO_F32SYS,
                                         Uint8(conversion.Output.Channels), deviceRate);
  return conversion.Stream != nullptr &&
         Reserve(conversion.Output, (declaredFrames + ChunkFrames) * deviceRate / sourceRate + 64);
}

// Converts frames of interleaved source samples.
bool ConvertChunk(Conversion& conversion, const float* samples, long long frames) {
  if (!conversion.Stream) return AppendFloats(conversion.Output, samples, frames);
  return SDL_AudioStreamPut(conversion.Stream, samples,
                            int(frames * conversion.SourceChannels * long(sizeof(float)))) == 0 &&
         DrainStream(conversion.Stream, conversion.Output);
}

// Ends a conversion of sourceFrames frames. SDL_AudioStreamFlush keeps back the resampler's last
// frames when the input ended on a packet boundary, so the input is followed by silence and the
// output cut back to the length the source has at the device rate. The output is then fitted to
// its length, so no reserve is left unused for the life of the sound.
bool FinishConversion(Conversion& conversion, long long sourceFrames) {
  static const float silence[ChunkFrames * MaxChannels] = {};
  ConvertedOutput& output = conversion.Output;
  if (conversion.Stream) {
    if (conversion.SourceRate != conversion.DeviceRate &&
        SDL_AudioStreamPut(conversion.Stream, silence,
                           int(ChunkFrames * conversion.SourceChannels * sizeof(float))) != 0)
      return false;
    if (SDL_AudioStreamFlush(conversion.Stream) != 0 || !DrainStream(conversion.Stream, output))
      return false;
    long long expected = (sourceFrames * conversion.DeviceRate + conversion.SourceRate / 2) /
                         conversion.SourceRate;
    if (output.Frames > expected) output.Frames = expected;
  }
  if (output.Frames > 0 && output.Frames < output.Capacity) {
    void* fitted = std::realloc(output.Samples,
                                size_t(output.Frames) * size_t(output.Channels) * sizeof(int16_t));
    if (fitted) {
      output.Samples = static_cast<int16_t*>(fitted);
      output.Capacity = output.Frames;
    }
  }
  return true;
}

// Frees what a conversion holds apart from its output.
void EndConversion(Conversion& conversion) {
  if (conversion.Stream) SDL_FreeAudioStream(conversion.Stream);
  conversion.Stream = nullptr;
}
}  // namespace

bool ConvertToDeviceFormat(const float* samples, int frames, int channels, int sourceRate,
                           int deviceRate, DecodedSound* out, char* reason, int reasonSize) {
  if (channels < 1 || channels > MaxChannels || sourceRate < MinRate || sourceRate > MaxRate ||
      deviceRate < MinRate || deviceRate > MaxRate || frames <= 0)
    return Fail(reason, reasonSize, "unsupported layout (%d channels at %d Hz)", channels, sourceRate);
  Conversion conversion;
  bool ok = StartConversion(conversion, channels, sourceRate, deviceRate, frames) &&
            ConvertChunk(conversion, samples, frames) && FinishConversion(conversion, frames);
  EndConversion(conversion);
  if (!ok || conversion.Output.Frames <= 0) {
    std::free(conversion.Output.Samples);
    return Fail(reason, reasonSize, "cannot convert to the device format");
  }
  out->Samples = conversion.Output.Samples;
  out->Channels = conversion.Output.Channels;
  out->Frames = int(conversion.Output.Frames);
  out->SourceRate = sourceRate;
  out->SourceFrames = frames;
  return true;
}

bool OpenSoundFile(const char* fileName, SoundSource* source, char* reason, int reasonSize) {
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
  source->File = file;
  source->Channels = format.channels;
  source->Rate = format.samplerate;
  source->Frames = format.frames;
  return true;
}

void CloseSoundSource(SoundSource* source) {
  if (source->File) sf_close(source->File);
  source->File = nullptr;
}

bool DecodeOpenedSound(SoundSource* source, int deviceRate, DecodedSound* out, char* reason,
                       int reasonSize) {
  // Decode and convert chunk by chunk, so only the converted sound is held in full.
  thread_local float chunk[ChunkFrames * MaxChannels];
  SNDFILE* file = source->File;
  Conversion conversion;
  const long long limit = (long long)MaxSoundSeconds * source->Rate;
  long long read = 0;
  bool ok = StartConversion(conversion, source->Channels, source->Rate, deviceRate, source->Frames);
  const char* failure = ok ? nullptr : "cannot convert to the device format";
  while (ok) {
    sf_count_t got = sf_readf_float(file, chunk, ChunkFrames);
    if (got <= 0) break;
    read += got;
    if (read > limit) {
      ok = false;
      failure = "holds more than the 30-minute limit";
    } else if (!ConvertChunk(conversion, chunk, got)) {
      ok = false;
      failure = "cannot convert to the device format";
    }
  }
  if (ok && sf_error(file) != SF_ERR_NO_ERROR) {
    ok = false;
    failure = "decoding failed";
  }
  if (ok && read < source->Frames) {
    ok = false;
    failure = "truncated: fewer frames than the file declares";
  }
  if (ok && !FinishConversion(conversion, read)) {
    ok = false;
    failure = "cannot convert to the device format";
  }
  if (ok && conversion.Output.Frames <= 0) {
    ok = false;
    failure = "no audio in the file";
  }
  EndConversion(conversion);
  CloseSoundSource(source);
  if (!ok) {
    std::free(conversion.Output.Samples);
    if (read < source->Frames && std::strncmp(failure, "truncated", 9) == 0)
      return Fail(reason, reasonSize, "truncated: %lld of %lld frames", read, source->Frames);
    return Fail(reason, reasonSize, "%s", failure);
  }
  out->Samples = conversion.Output.Samples;
  out->Channels = conversion.Output.Channels;
  out->Frames = int(conversion.Output.Frames);
  out->SourceRate = source->Rate;
  out->SourceFrames = int(read);
  return true;
}

bool DecodeSoundFile(const char* fileName, int deviceRate, DecodedSound* out, char* reason,
                     int reasonSize) {
  SoundSource source;
  return OpenSoundFile(fileName, &source, reason, reasonSize) &&
         DecodeOpenedSound(&source, deviceRate, out, reason, reasonSize);
}
