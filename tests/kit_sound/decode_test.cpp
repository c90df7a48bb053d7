// Loading real sound files through LoadSound under SDL's dummy audio driver: every format by
// content under a ".sde" name, and damaged files refused with one line on standard error.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/sdl/audio.h"
#include "kit/sdl/mixer.h"
#include "kit/sound.h"
#include "tests/kit_sound/sound_files.h"
#include "tests/support/temporary_folder.h"

// libsndfile 1.2.0 leaves the Vorbis header state of an Ogg file it fails to open unfreed (a few
// kilobytes per damaged file, inside the library); the leak checker is told to let that one pass.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

namespace {
class DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(AudioStart(), 0);
  }
  void TearDown() override { AudioEnd(); }
  TemporaryFolder Temporary;
  const std::string Folder = Temporary.Path();
};

// The root mean square of the first channel of a loaded sound, over its middle half.
double MiddleRms(int handle) {
  const MixerSound* sound = MixerFind(handle);
  double sum = 0;
  int from = sound->Frames / 4, to = 3 * sound->Frames / 4;
  for (int i = from; i < to; ++i) {
    double value = sound->Samples[size_t(sound->Channels) * size_t(i)] / 32768.0;
    sum += value * value;
  }
  return std::sqrt(sum / (to - from));
}

TEST_F(DecodeTest, EveryFormatIsToldByContentUnderASdeName) {
  struct Case {
    const char* Name;
    int Format;
    int Rate;
    int Channels;
  } cases[] = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
      {"wav-mono-22k", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},
      {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2},
      {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
  };
  for (const Case& c : cases) {
    std::string fileName = Folder + "/" + c.Name + ".sde";
    const int frames = c.Rate / 2;
    ASSERT_TRUE(WriteSoundFile(fileName, c.Format, c.Rate, c.Channels,
                               Sine(440, 0.5, c.Rate, frames, c.Channels)))
        << c.Name << ": this libsndfile cannot write the format";
    int handle = LoadSound(fileName.c_str(), 3, -1);
    ASSERT_GT(handle, 0) << c.Name;
    ASSERT_EQ(WaitForSoundDecoding(), 1);
    const MixerSound* sound = MixerFind(handle);
    EXPECT_EQ(sound->SourceRate, c.Rate) << c.Name;
    EXPECT_EQ(sound->Channels, c.Channels) << c.Name << ": mono stays mono";
    // Lossy coders pad the ends a little; the length stays within a few milliseconds.
    EXPECT_NEAR(double(sound->Frames) / Mixer.DeviceRate, 0.5, 0.06) << c.Name;
    EXPECT_NEAR(MiddleRms(handle), 0.5 / std::sqrt(2.0), 0.02) << c.Name;
    EXPECT_EQ(sound->Copies, 3);
    EXPECT_EQ(DeleteSound(handle, 0), 0);
  }
}

// The game's sounds are mono files at the device rate: they load as they are stored, sample for
// sample, and stay mono.
TEST_F(DecodeTest, AMonoFileAtTheDeviceRateLoadsSampleForSample) {
  ASSERT_EQ(Mixer.DeviceRate, 44100);
  std::vector<float> noise(30000);
  uint32_t state = 4242;
  for (float& value : noise) {
    state = state * 1664525u + 1013904223u;
    value = float(int16_t(state >> 16)) / 32768.0f;
  }
  noise[100] = -32768.0f / 32767.0f;  // written as the most negative 16-bit value
  std::string fileName = Folder + "/mono.sde";
  ASSERT_TRUE(WriteSoundFile(fileName, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, noise));
  int handle = LoadSound(fileName.c_str(), 3, -1);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(WaitForSoundDecoding(), 1);
  const MixerSound* sound = MixerFind(handle);
  ASSERT_EQ(sound->Channels, 1);
  ASSERT_EQ(sound->Frames, int(noise.size()));
  // The file's own 16-bit samples, read as they are stored.
  SF_INFO info{};
  SNDFILE* file = sf_open(fileName.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  std::vector<short> stored(noise.size());
  ASSERT_EQ(sf_readf_short(file, stored.data(), sf_count_t(stored.size())), sf_count_t(stored.size()));
  sf_close(file);
  EXPECT_EQ(stored[100], -32768);
  for (int i = 0; i < sound->Frames; ++i) ASSERT_EQ(sound->Samples[i], stored[size_t(i)]) << "frame " << i;

  // It plays and ends like any sound (its level on both sides is the mixer tests' part).
  EXPECT_EQ(PlaySound(handle, PlayBackground, 1), 0);
  for (int waited = 0; waited < 5000 && IsSoundPlaying(handle) == 1; waited += 10) SDL_Delay(10);
  EXPECT_EQ(IsSoundPlaying(handle), 0);
  EXPECT_EQ(DeleteSound(handle, 0), 0);
}

TEST_F(DecodeTest, DamagedFilesAreRefusedWithOneLineAndLoadingGoesOn) {
  std::string good;
  ASSERT_TRUE(WriteSoundFile(Folder + "/good.sde", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                             Sine(440, 0.5, 44100, 4410, 2)));
  good = ReadBytes(Folder + "/good.sde");
  ASSERT_TRUE(WriteSoundFile(Folder + "/good.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2,
                             Sine(440, 0.5, 44100, 44100, 2)));
  ASSERT_TRUE(WriteSoundFile(Folder + "/good.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
                             Sine(440, 0.5, 44100, 44100, 2)));
  std::string ogg = ReadBytes(Folder + "/good.ogg");
  std::string flac = ReadBytes(Folder + "/good.flac");
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage.push_back(char((i * 7919) % 251));

  // Damage the header shows is refused by LoadSound itself; damage only the samples show (a FLAC
  // stream cut short) is found by the decoder thread: the handle it gave stays silent, and the
  // file is named once, by the kit's next frame (here: the wait for the decoder).
  struct Case {
    const char* Name;
    std::string Bytes;  // not written for the missing file
    bool FoundWhileDecoding;
  } cases[] = {
      {"missing", "", false},
      {"empty", "", false},
      {"truncated-wav", good.substr(0, good.size() / 2), false},
      {"truncated-ogg", ogg.substr(0, ogg.size() / 2), false},
      {"truncated-flac", flac.substr(0, flac.size() / 2), true},
      {"header-only", WavHeader(44100, 2, 0), false},
      {"garbage", garbage, false},
      // Three hours declared by the header, a few bytes held.
      {"huge-declared", WavHeader(44100, 2, 0x7ffffff0u) + std::string(4000, '\1'), false},
  };
  for (const Case& c : cases) {
    std::string fileName = Folder + "/" + c.Name + ".sde";
    if (std::string(c.Name) != "missing") WriteBytes(fileName, c.Bytes);
    testing::internal::CaptureStderr();
    int handle = LoadSound(fileName.c_str(), 3, -1);
    const int playedAtOnce = PlaySound(handle, PlayBackground, 1);
    ASSERT_EQ(WaitForSoundDecoding(), 1);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.Name << ": " << errors;
    EXPECT_NE(errors.find(fileName), std::string::npos) << c.Name << ": " << errors;
    if (c.FoundWhileDecoding) {
      EXPECT_GT(handle, 0) << c.Name;
      EXPECT_EQ(playedAtOnce, 0) << c.Name;
      EXPECT_EQ(IsSoundPlaying(handle), 0) << c.Name << ": a sound whose samples are damaged never sounds";
      EXPECT_EQ(PlaySound(handle, PlayBackground, 1), 0) << c.Name;
      EXPECT_EQ(IsSoundPlaying(handle), 0) << c.Name;
      EXPECT_EQ(DeleteSound(handle, 0), 0) << c.Name;
    } else {
      EXPECT_EQ(handle, -1) << c.Name;
      EXPECT_EQ(playedAtOnce, -1) << c.Name;
    }
    // The next sound loads as usual.
    EXPECT_GT(LoadSound((Folder + "/good.sde").c_str(), 3, -1), 0) << "after " << c.Name;
  }
}

// Deleting a sound, or ending the sound system, while the decoder thread still has it queued or
// in hand loses nothing and frees everything (the sanitizer build checks the frees); the handle
// is dead at once, and sounds loaded afterwards decode as usual.
TEST_F(DecodeTest, DeletingOrEndingWhileDecodingIsSafe) {
  std::string fileName = Folder + "/long.sde";
  ASSERT_TRUE(WriteSoundFile(fileName, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2,
                             Sine(440, 0.5, 44100, 44100 * 4, 2)));
  for (int round = 0; round < 3; ++round) {
    int handles[4];
    for (int& handle : handles) {
      handle = LoadSound(fileName.c_str(), 3, -1);
      ASSERT_GT(handle, 0);
      ASSERT_EQ(PlaySound(handle, PlayBackground, 1), 0);
    }
    for (int handle : handles) {
      EXPECT_EQ(DeleteSound(handle, 0), 0);
      EXPECT_EQ(IsSoundPlaying(handle), -1);
      EXPECT_EQ(PlaySound(handle, PlayBackground, 1), -1);
    }
    ASSERT_EQ(WaitForSoundDecoding(), 1);
    for (const MixerSound& sound : Mixer.Sounds) EXPECT_EQ(sound.Handle, 0);
  }
  int kept = LoadSound(fileName.c_str(), 3, -1);
  ASSERT_EQ(WaitForSoundDecoding(), 1);
  ASSERT_NE(MixerFind(kept), nullptr);
  EXPECT_NE(MixerFind(kept)->Samples, nullptr);
  // Ended with two long decodes in hand and queued: AudioEnd waits for the one being decoded.
  LoadSound(fileName.c_str(), 3, -1);
  LoadSound(fileName.c_str(), 3, -1);
  AudioEnd();
  EXPECT_EQ(IsSoundPlaying(kept), -1);
  ASSERT_EQ(AudioStart(), 0);
  int again = LoadSound(fileName.c_str(), 3, -1);
  ASSERT_EQ(WaitForSoundDecoding(), 1);
  EXPECT_NE(MixerFind(again)->Samples, nullptr);
}

TEST_F(DecodeTest, FlacDeclaringOverThirtyMinutesIsRefused) {
  // A FLAC stream header whose total sample count says 31 minutes; the rest is cut away.
  std::vector<float> second = Sine(440, 0.5, 8000, 8000, 1);
  std::string fileName = Folder + "/long.sde";
  ASSERT_TRUE(WriteSoundFile(fileName, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, second));
  std::string bytes = ReadBytes(fileName);
  // STREAMINFO starts at byte 8; its total samples are the low 36 bits ending at byte 8 + 18.
  unsigned long long total = 31ull * 60 * 8000;
  bytes[21] = char((bytes[21] & 0xf0) | ((total >> 32) & 0x0f));
  for (int i = 0; i < 4; ++i) bytes[size_t(22 + i)] = char((total >> (24 - 8 * i)) & 0xff);
  WriteBytes(fileName, bytes);
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadSound(fileName.c_str(), 3, -1), -1);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("30-minute"), std::string::npos) << errors;
}

TEST_F(DecodeTest, SoundsStartPlayAndEndOnTheDummyDriver) {
  std::string fileName = Folder + "/short.sde";
  ASSERT_TRUE(WriteSoundFile(fileName, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                             Sine(440, 0.5, 44100, 4410, 2)));
  int handle = LoadSound(fileName.c_str(), 3, -1);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(IsSoundPlaying(handle), 0);
  EXPECT_EQ(PlaySound(handle, PlayBackground, 1), 0);
  EXPECT_EQ(IsSoundPlaying(handle), 1);
  // A tenth of a second of sound: it ends on its own, well within five seconds.
  for (int waited = 0; waited < 5000 && IsSoundPlaying(handle) == 1; waited += 10) SDL_Delay(10);
  EXPECT_EQ(IsSoundPlaying(handle), 0);
  EXPECT_EQ(DeleteSound(handle, 0), 0);
  EXPECT_EQ(IsSoundPlaying(handle), -1);
  EXPECT_EQ(DeleteSound(handle, 0), -1);
}

TEST(SoundWithoutAudio, EveryOperationRefusesBeforeStartAndAfterEnd) {
  EXPECT_EQ(LoadSound("sded\\set.sde", 3, -1), -1);
  EXPECT_EQ(PlaySound(1, PlayBackground, 1), -1);
  EXPECT_EQ(IsSoundPlaying(1), -1);
  AudioEnd();  // safe without a start
  EXPECT_EQ(StopSound(1), -1);
}
}  // namespace

namespace {
// A machine whose audio driver cannot start (here: one that does not exist) still gets sounds
// that start and end, on the dummy driver.
class SoundWithoutDevice : public ::testing::Test {
 protected:
  void TearDown() override {
    AudioEnd();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  TemporaryFolder Temporary;
};

TEST_F(SoundWithoutDevice, FallsBackToTheDummyDriver) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ASSERT_EQ(AudioStart(), 0);
  ASSERT_NE(SDL_GetCurrentAudioDriver(), nullptr);
  EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
  std::string fileName = Temporary.Path() + "/short.sde";
  ASSERT_TRUE(WriteSoundFile(fileName, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                             Sine(440, 0.5, 44100, 2205, 2)));
  int handle = LoadSound(fileName.c_str(), 3, -1);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(PlaySound(handle, PlayBackground, 1), 0);
  for (int waited = 0; waited < 5000 && IsSoundPlaying(handle) == 1; waited += 10) SDL_Delay(10);
  EXPECT_EQ(IsSoundPlaying(handle), 0);
}
}  // namespace
