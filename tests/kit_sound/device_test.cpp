// The whole sound path through a real SDL audio device: SDL's disk driver writes what the mixer
// gave it to a file, which the test reads back to hear the level of an effect and a loop's seam.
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

namespace {
constexpr int Rate = 44100;

// A stereo sine with a phase offset, so its very first sample is not silent.
std::vector<float> PhasedSine(double hertz, int frames) {
  std::vector<float> samples(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i)
    samples[size_t(2 * i)] = samples[size_t(2 * i + 1)] =
        float(0.5 * std::sin(2 * 3.14159265358979 * hertz * i / Rate + 0.5));
  return samples;
}

// The disk driver writing into a folder of the test's own; the device is closed and the driver
// choice put back before the folder goes, also when the test fails.
class SoundDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDiskAudio(output);
    ASSERT_EQ(AudioStart(), 0);
    ASSERT_EQ(Mixer.DeviceRate, Rate);
  }
  void TearDown() override {
    AudioEnd();
    LeaveDiskAudio();
  }
  TemporaryFolder Temporary;
  const std::string folder = Temporary.Path();
  const std::string output = folder + "/device.raw";
};

TEST_F(SoundDevice, DiskDriverHearsTheVolumeAndASeamlessLoop) {
  // An effect of 0.3 s at volume 128, given before its first play (it reaches the first copy).
  const int effectFrames = Rate * 3 / 10;
  ASSERT_TRUE(WriteSoundFile(folder + "/effect.sde", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Rate, 2,
                             PhasedSine(1000, effectFrames)));
  int effect = LoadSound((folder + "/effect.sde").c_str(), 3, -1);
  ASSERT_GT(effect, 0);
  ASSERT_EQ(WaitForSoundDecoding(), 1);
  std::vector<int16_t> effectSamples(MixerFind(effect)->Samples,
                                     MixerFind(effect)->Samples + 2 * effectFrames);
  ASSERT_EQ(SetSoundVolume(128, effect), 0);
  ASSERT_EQ(PlaySound(effect, PlayBackground, 1), 0);
  for (int waited = 0; waited < 10000 && IsSoundPlaying(effect) == 1; waited += 5) SDL_Delay(5);
  ASSERT_EQ(IsSoundPlaying(effect), 0);

  // A track of 0.5 s looping from 0.2 s; the loop holds a whole number of periods (300 Hz over
  // 0.3 s), so a seam placed exactly is inaudible.
  const int trackFrames = Rate / 2, loopStart = Rate / 5;
  ASSERT_TRUE(WriteSoundFile(folder + "/track.sde", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Rate, 2,
                             PhasedSine(300, trackFrames)));
  // The track is started at once, as the match screen does, while the kit may still be decoding
  // it: it is heard from its first frame once decoded, its loop start given meanwhile in place.
  int track = LoadSound((folder + "/track.sde").c_str(), 3, -1);
  ASSERT_GT(track, 0);
  ASSERT_EQ(SetLoopStart(loopStart, track), 0);
  long long before = FileSize(output);
  ASSERT_EQ(PlaySound(track, PlayBackground, 1), 0);
  ASSERT_EQ(WaitForSoundDecoding(), 1);
  ASSERT_NE(MixerFind(track)->Samples, nullptr);
  std::vector<int16_t> trackSamples(MixerFind(track)->Samples,
                                    MixerFind(track)->Samples + 2 * trackFrames);
  ASSERT_TRUE(WaitForOutput(output, before + 2LL * Rate * 2 * sizeof(float)));  // six seams
  EXPECT_EQ(IsSoundPlaying(track), 1);
  StopSound(track);
  AudioEnd();  // the device has written all it mixed

  std::vector<float> heard = ReadFloats(output);
  size_t at = 0;
  while (at < heard.size() && heard[at] == 0.0f) ++at;
  ASSERT_LT(at + 2 * size_t(effectFrames), heard.size());
  // The effect's level against the file's own: 10 * log10(128 / 255) = -2.99 dB.
  double heardPower = 0, sourcePower = 0;
  for (size_t i = 0; i < 2 * size_t(effectFrames); ++i) {
    heardPower += double(heard[at + i]) * heard[at + i];
    double source = effectSamples[i] / 32768.0;
    sourcePower += source * source;
  }
  double decibels = 10.0 * std::log10(heardPower / sourcePower);
  EXPECT_NEAR(decibels, -2.99, 0.01);
  std::printf("effect at volume 128 heard at %.3f dB\n", decibels);
  at += 2 * size_t(effectFrames);
  while (at < heard.size() && heard[at] == 0.0f) ++at;  // silence up to the track

  // The device may mix a silent buffer or two between the stop and its close: they are no part of
  // the track.
  while (heard.size() >= at + 2 && heard[heard.size() - 1] == 0.0f && heard[heard.size() - 2] == 0.0f)
    heard.resize(heard.size() - 2);
  // Every frame of the track, across every seam, is the file's frame at the loop's position.
  long long frames = (long long)(heard.size() - at) / 2;
  ASSERT_GT(frames, 2LL * trackFrames);
  double largestStepInside = 0, largestStepAtSeam = 0;
  int seams = 0;
  for (long long n = 0; n < frames; ++n) {
    long long frame = n < trackFrames ? n : loopStart + (n - trackFrames) % (trackFrames - loopStart);
    ASSERT_EQ(heard[at + 2 * n], trackSamples[size_t(2 * frame)] * (1.0f / 32768.0f))
        << "output frame " << n;
    if (n == 0) continue;
    double step = std::fabs(heard[at + 2 * n] - heard[at + 2 * (n - 1)]);
    if (frame == loopStart) {
      ++seams;
      largestStepAtSeam = std::max(largestStepAtSeam, step);
    } else {
      largestStepInside = std::max(largestStepInside, step);
    }
  }
  EXPECT_GE(seams, 5);
  EXPECT_LE(largestStepAtSeam, largestStepInside);
  std::printf("%d seams; largest step at a seam %.5f, inside the sound %.5f\n", seams,
              largestStepAtSeam, largestStepInside);
}
}  // namespace
