// Test support: sound files written with libsndfile into a temporary folder; the disk audio driver.
#include "tests/kit_sound/sound_files.h"

#include <SDL.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

// Makes input files for sound tests and turns SDL's output into a file they can inspect. Sine
// yields interleaved samples that WriteSoundFile can encode, while WavHeader returns header bytes
// alone, with no sample data. For output, UseDiskAudio has to come before SDL picks its audio
// driver; WaitForOutput then polls the growing file and ReadFloats loads it. The driver choice
// sits in process-wide environment variables, so it outlasts a test until LeaveDiskAudio.
bool WriteSoundFile(const std::string& fileName, int format, int rate, int channels,
                    const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  if (!sf_format_check(&info)) return false;
  SNDFILE* file = sf_open(fileName.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  sf_count_t frames = sf_count_t(samples.size()) / channels;
  bool ok = sf_writef_float(file, samples.data(), frames) == frames;
  // The close comes first in the condition, so a short write still releases the handle.
  return sf_close(file) == 0 && ok;
}

void WriteBytes(const std::string& fileName, const std::string& bytes) {
  std::ofstream(fileName, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<float> Sine(double hertz, double amplitude, int rate, int frames, int channels) {
  std::vector<float> samples(size_t(frames) * size_t(channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[size_t(i * channels + c)] =
          float(amplitude * std::sin(2 * 3.14159265358979 * hertz * i / rate));
  return samples;
}

void UseDiskAudio(const std::string& fileName) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", fileName.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
}

void LeaveDiskAudio() {
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

long long FileSize(const std::string& fileName) {
  struct stat info {};
  return stat(fileName.c_str(), &info) == 0 ? (long long)info.st_size : 0;
}

bool WaitForOutput(const std::string& fileName, long long bytes) {
  // Only the sleeps count towards the limit: 12000 polls of 5 ms. A missing file has size 0 and is
  // simply waited for.
  for (int waited = 0; waited < 60000 && FileSize(fileName) < bytes; waited += 5) SDL_Delay(5);
  return FileSize(fileName) >= bytes;
}

std::vector<float> ReadFloats(const std::string& fileName) {
  std::string bytes = ReadBytes(fileName);
  // The division rounds down, so a file of 10 bytes gives 2 floats and its last 2 bytes are
  // ignored.
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

namespace {
void Put32(std::string& out, uint32_t value) {
  // Shifting keeps the order little-endian on any host: 36 becomes 24 00 00 00 in hex.
  for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}
void Put16(std::string& out, uint16_t value) {
  out.push_back(char(value & 0xff));
  out.push_back(char(value >> 8));
}
}  // namespace

std::string WavHeader(int rate, int channels, unsigned dataBytes) {
  std::string out = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data chunk's header make 36.
  Put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, uint16_t(channels));
  Put32(out, uint32_t(rate));
  Put32(out, uint32_t(rate * channels * 2));
  Put16(out, uint16_t(channels * 2));
  Put16(out, 16);
  out += "data";
  Put32(out, dataBytes);
  return out;
}
