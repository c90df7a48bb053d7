// The mixer driven directly, without an audio device: copies, volumes, loops, stop and delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/sdl/decode.h"
#include "kit/sdl/mixer.h"

namespace {
constexpr int Rate = 44100;

// A stereo sound at the device rate whose sample at frame i is value(i) on both channels.
template <typename ValueOf>
int AddSound(int frames, int copies, ValueOf value) {
  auto* samples = static_cast<int16_t*>(std::malloc(size_t(frames) * 2 * sizeof(int16_t)));
  for (int i = 0; i < frames; ++i) samples[2 * i] = samples[2 * i + 1] = int16_t(value(i));
  return MixerAddSound(samples, 2, frames, Rate, frames, copies);
}

// A mono sound at the device rate whose sample at frame i is value(i).
template <typename ValueOf>
int AddMonoSound(int frames, int copies, ValueOf value) {
  auto* samples = static_cast<int16_t*>(std::malloc(size_t(frames) * sizeof(int16_t)));
  for (int i = 0; i < frames; ++i) samples[i] = int16_t(value(i));
  return MixerAddSound(samples, 1, frames, Rate, frames, copies);
}

std::vector<float> Mix(int frames) {
  std::vector<float> out(size_t(frames) * 2);
  MixInto(out.data(), frames);
  return out;
}

float Level(int16_t sample) { return float(sample) * (1.0f / 32768.0f); }

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { MixerClearAll(Rate); }
  void TearDown() override { MixerClearAll(Rate); }
};

TEST_F(MixerTest, ThreeCopiesOverlapAndAFourthPlayRestartsTheOldest) {
  // A ramp shows each copy's position: the mixed value is the sum of the three positions.
  int sound = AddSound(1000, 3, [](int i) { return i; });
  ASSERT_GT(sound, 0);
  MixerPlay(sound, 1);
  Mix(100);
  MixerPlay(sound, 1);
  Mix(50);
  MixerPlay(sound, 1);
  Mix(10);
  // Copies at 160, 60 and 10 frames.
  EXPECT_EQ(Mix(1)[0], Level(160 + 60 + 10));
  MixerPlay(sound, 1);  // the first copy starts over; the others go on
  EXPECT_EQ(Mix(1)[0], Level(0 + 61 + 11));
  EXPECT_EQ(MixerFind(sound)->LastStarted, 0);
  EXPECT_EQ(MixerIsPlaying(sound), 1);
}

TEST_F(MixerTest, VolumeLawFollowsTenLogTenOfTheVolume) {
  struct Case {
    int Volume;
    double Decibels;  // expected gain; -inf: silent
  } cases[] = {
      {255, 0.0}, {128, -2.9935}, {1, -24.065}, {300, 0.0}, {0, -INFINITY}, {-7, -INFINITY},
  };
  for (const Case& c : cases) {
    MixerClearAll(Rate);
    int sound = AddSound(256, 3, [](int) { return 16384; });
    MixerPlay(sound, 1);
    ASSERT_EQ(MixerSetVolume(c.Volume, sound), 0);
    float out = Mix(1)[0];
    if (std::isinf(c.Decibels)) {
      EXPECT_EQ(out, 0.0f) << "volume " << c.Volume;
      EXPECT_EQ(MixerIsPlaying(sound), 1) << "a silent copy still plays";
    } else {
      EXPECT_NEAR(20.0 * std::log10(out / 0.5), c.Decibels, 0.001) << "volume " << c.Volume;
    }
  }
}

TEST_F(MixerTest, VolumeGoesToTheCopyStartedLast) {
  int sound = AddSound(1000, 3, [](int) { return 8192; });
  MixerSetVolume(0, sound);  // before any play: the first copy
  MixerPlay(sound, 1);
  EXPECT_EQ(Mix(1)[0], 0.0f);
  MixerPlay(sound, 1);  // copy 2 starts at the volume last given, then gets its own
  MixerSetVolume(255, sound);
  EXPECT_EQ(Mix(1)[0], Level(8192));
  EXPECT_EQ(MixerFind(sound)->Copy[0].Gain, 0.0f);
}

// A volume given to a sound right after loading, before its first play, holds from the very first
// mixed sample on, across buffers and loop seams: nothing is ever mixed above its gain.
TEST_F(MixerTest, AVolumeGivenBeforeTheFirstPlayHoldsFromTheFirstSample) {
  constexpr int Peak = 20000;
  for (int volume : {0, 1, 67, 128, 225, 255}) {
    MixerClearAll(Rate);
    // A square wave: every sample at the peak, so any sample above the gain shows.
    int sound = AddMonoSound(3000, 3, [](int i) { return (i / 50) % 2 ? Peak : -Peak; });
    ASSERT_EQ(MixerSetLoopStart(1000, sound), 0);
    ASSERT_EQ(MixerSetVolume(volume, sound), 0);
    ASSERT_EQ(MixerPlay(sound, 1), 0);
    const float level = float(Peak) * (MixerGainOfVolume(volume) * (1.0f / 32768.0f));
    float loudest = 0.0f;
    for (int round = 0; round < 40; ++round) {
      std::vector<float> out = Mix(97 + round * 31);
      for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_LE(std::fabs(out[i]), level)
            << "volume " << volume << ", round " << round << ", sample " << i;
        loudest = std::max(loudest, std::fabs(out[i]));
      }
    }
    EXPECT_EQ(loudest, level) << "volume " << volume << ": heard at its own level";
    EXPECT_EQ(MixerIsPlaying(sound), 1);
  }
}

// A copy never given a volume of its own starts at the volume last given to its sound; a sound
// never given any volume starts at full volume. Each copy is heard from its very first sample,
// before any later volume call could reach it.
TEST_F(MixerTest, AFreshCopyStartsAtTheVolumeLastGivenToTheSound) {
  constexpr int Value = 10000;
  int fresh = AddSound(1000, 3, [](int) { return Value; });
  MixerPlay(fresh, 1);
  EXPECT_EQ(Mix(1)[0], Level(Value)) << "the first play of a sound never given a volume";
  MixerStop(fresh);

  // Copy 1 is given 128 and then 64 while it sounds; copies 2 and 3 start at 64.
  int sound = AddSound(1000, 3, [](int) { return Value; });
  MixerPlay(sound, 1);
  MixerSetVolume(128, sound);
  MixerSetVolume(64, sound);
  const float each = float(Value) * (MixerGainOfVolume(64) * (1.0f / 32768.0f));
  EXPECT_EQ(Mix(1)[0], each) << "copy 1";
  MixerPlay(sound, 1);
  EXPECT_EQ(Mix(1)[0], each + each) << "copy 2 on top of copy 1";
  MixerPlay(sound, 1);
  EXPECT_EQ(Mix(1)[0], each + each + each) << "copy 3 on top of copies 1 and 2";
  for (int c = 0; c < 3; ++c) EXPECT_EQ(MixerFind(sound)->Copy[c].Gain, MixerGainOfVolume(64)) << c;

  // The first play of a new sound given a volume before it plays: the first copy holds it.
  int quiet = AddSound(1000, 3, [](int) { return Value; });
  MixerSetVolume(0, quiet);
  MixerStop(sound);
  MixerPlay(quiet, 1);
  EXPECT_EQ(Mix(1)[0], 0.0f) << "the first play of a sound given 0 before it";
  // Its second copy, never given a volume, starts at that 0 too.
  MixerPlay(quiet, 1);
  EXPECT_EQ(Mix(1)[0], 0.0f) << "copy 2 of the sound given 0";
  EXPECT_EQ(MixerIsPlaying(quiet), 1);
}

TEST_F(MixerTest, ACopyStartedAgainTakesTheVolumeLastGivenToTheSound) {
  // Each frame's volume reaches only the copy started last, so the others keep older values: a
  // copy taken again after the setting was lowered must not sound at its old, louder volume.
  constexpr int Value = 10000;
  int sound = AddSound(1000, 3, [](int) { return Value; });
  for (int copy = 0; copy < 3; ++copy) {
    MixerPlay(sound, 1);
    MixerSetVolume(255, sound);
  }
  MixerStop(sound);
  MixerSetVolume(64, sound);  // the setting is lowered: it reaches copy 3 alone
  MixerPlay(sound, 1);        // copy 1 again, before the next volume call
  const float lowered = float(Value) * (MixerGainOfVolume(64) * (1.0f / 32768.0f));
  EXPECT_EQ(Mix(1)[0], lowered) << "copy 1 restarted at its old volume";
  MixerSetVolume(200, sound);  // raised again: it reaches copy 1, now the copy started last
  MixerPlay(sound, 1);         // copy 2 starts at 200 as well
  EXPECT_EQ(MixerFind(sound)->Copy[1].Gain, MixerGainOfVolume(200));
}

TEST_F(MixerTest, LoopSeamIsSampleExactAcrossManyRepeats) {
  // A noise-like sound: any misplaced frame at the seam shows.
  constexpr int Frames = 1000, LoopStart = 300;
  std::vector<int16_t> source(Frames);
  uint32_t state = 12345;
  for (int16_t& s : source) {
    state = state * 1664525u + 1013904223u;
    s = int16_t(state >> 16);
  }
  int sound = AddSound(Frames, 3, [&](int i) { return source[size_t(i)]; });
  ASSERT_EQ(MixerSetLoopStart(LoopStart, sound), 0);
  MixerPlay(sound, 1);
  // Odd buffer sizes put the seam anywhere inside a buffer, and at its very edge.
  long long played = 0;
  for (int round = 0; round < 400; ++round) {
    int frames = 37 + (round * 53) % 700;
    std::vector<float> out = Mix(frames);
    for (int i = 0; i < frames; ++i, ++played) {
      long long frame = played < Frames ? played : LoopStart + (played - Frames) % (Frames - LoopStart);
      ASSERT_EQ(out[size_t(2 * i)], Level(source[size_t(frame)])) << "output frame " << played;
      ASSERT_EQ(out[size_t(2 * i + 1)], Level(source[size_t(frame)]));
    }
  }
  EXPECT_GT(played, 100 * Frames);
  EXPECT_EQ(MixerIsPlaying(sound), 1);
}

// Samples as the decoder thread hands them over: frames of noise, stereo.
int16_t* NoiseSamples(int frames, std::vector<int16_t>& kept) {
  kept.resize(size_t(frames));
  uint32_t state = 777;
  for (int16_t& s : kept) {
    state = state * 1664525u + 1013904223u;
    s = int16_t(state >> 16);
  }
  auto* samples = static_cast<int16_t*>(std::malloc(size_t(frames) * 2 * sizeof(int16_t)));
  for (int i = 0; i < frames; ++i) samples[2 * i] = samples[2 * i + 1] = kept[size_t(i)];
  return samples;
}

// A track started, given its volume and its loop start while still decoding is silent until its
// samples arrive, however long that takes, then plays from its first frame at that volume, and
// its seam is sample-exact: what any buffer size around the arrival gives.
TEST_F(MixerTest, ATrackStartedWhileDecodingPlaysFromItsStartOnceReady) {
  constexpr int Frames = 900, LoopStart = 250, Volume = 128;
  for (int silentBuffers : {0, 1, 7}) {
    SCOPED_TRACE("buffers mixed before the samples arrive: " + std::to_string(silentBuffers));
    MixerClearAll(Rate);
    const int sound = MixerReserveSound(Rate, Frames, 3);
    ASSERT_GT(sound, 0);
    ASSERT_EQ(MixerSetVolume(Volume, sound), 0);
    ASSERT_EQ(MixerSetLoopStart(LoopStart, sound), 0);
    EXPECT_EQ(MixerSetLoopStart(Frames, sound), -1) << "the file's declared length bounds it";
    ASSERT_EQ(MixerPlay(sound, 1), 0);
    EXPECT_EQ(MixerIsPlaying(sound), 1) << "a started track counts as sounding while it waits";
    for (int buffer = 0; buffer < silentBuffers; ++buffer) {
      for (float value : Mix(333)) ASSERT_EQ(value, 0.0f) << "heard before its samples";
    }
    std::vector<int16_t> source;
    ASSERT_TRUE(MixerAttachSamples(sound, NoiseSamples(Frames, source), 2, Frames));
    const float gain = MixerGainOfVolume(Volume) * (1.0f / 32768.0f);
    long long played = 0;
    for (int round = 0; round < 60; ++round) {
      const int frames = 41 + (round * 97) % 500;
      std::vector<float> out = Mix(frames);
      for (int i = 0; i < frames; ++i, ++played) {
        long long frame =
            played < Frames ? played : LoopStart + (played - Frames) % (Frames - LoopStart);
        ASSERT_EQ(out[size_t(2 * i)], float(source[size_t(frame)]) * gain) << "frame " << played;
      }
    }
    EXPECT_GT(played, 10 * Frames);
  }
}

// A sound deleted while decoding takes no samples afterwards (the decoder frees them), its handle
// is dead, and a decode that failed leaves a sound that never sounds.
TEST_F(MixerTest, DeletedOrFailedWhileDecodingNeverSounds) {
  std::vector<int16_t> source;
  const int deleted = MixerReserveSound(Rate, 500, 3);
  ASSERT_EQ(MixerPlay(deleted, 1), 0);
  int16_t* none = reinterpret_cast<int16_t*>(&source);
  ASSERT_TRUE(MixerRemove(deleted, &none));
  EXPECT_EQ(none, nullptr) << "nothing to free yet";
  int16_t* late = NoiseSamples(500, source);
  EXPECT_FALSE(MixerAttachSamples(deleted, late, 2, 500));
  std::free(late);
  EXPECT_EQ(MixerIsPlaying(deleted), -1);

  const int failed = MixerReserveSound(Rate, 500, 3);
  ASSERT_EQ(MixerPlay(failed, 1), 0);
  MixerMarkDecodeFailed(failed);
  EXPECT_EQ(MixerIsPlaying(failed), 0);
  EXPECT_EQ(MixerPlay(failed, 1), 0);
  EXPECT_EQ(MixerIsPlaying(failed), 0);
  for (float value : Mix(64)) ASSERT_EQ(value, 0.0f);
  int16_t* unused = NoiseSamples(500, source);
  EXPECT_FALSE(MixerAttachSamples(failed, unused, 2, 500)) << "a failed sound takes no samples";
  std::free(unused);
}

TEST_F(MixerTest, ASoundWithoutLoopEndsAndFallsSilent) {
  int sound = AddSound(100, 3, [](int) { return 1000; });
  MixerPlay(sound, 1);
  std::vector<float> out = Mix(150);
  EXPECT_EQ(out[2 * 99], Level(1000));
  EXPECT_EQ(out[2 * 100], 0.0f);
  EXPECT_EQ(MixerIsPlaying(sound), 0);
}

TEST_F(MixerTest, LoopStartMustLieInsideTheSound) {
  int sound = AddSound(100, 3, [](int) { return 0; });
  EXPECT_EQ(MixerSetLoopStart(-1, sound), -1);
  EXPECT_EQ(MixerSetLoopStart(100, sound), -1);
  EXPECT_EQ(MixerSetLoopStart(99, sound), 0);
  EXPECT_EQ(MixerSetLoopStart(0, sound), 0);
}

TEST_F(MixerTest, StopSilencesEveryCopy) {
  int sound = AddSound(1000, 3, [](int) { return 1000; });
  MixerPlay(sound, 1);
  MixerPlay(sound, 1);
  EXPECT_EQ(MixerIsPlaying(sound), 1);
  EXPECT_EQ(MixerStop(sound), 0);
  EXPECT_EQ(MixerIsPlaying(sound), 0);
  EXPECT_EQ(Mix(10)[0], 0.0f);
}

TEST_F(MixerTest, LoudCopiesAreClipped) {
  int sound = AddSound(100, 3, [](int) { return 30000; });
  MixerPlay(sound, 1);
  MixerPlay(sound, 1);
  std::vector<float> out = Mix(1);
  EXPECT_EQ(out[0], 1.0f);
}

TEST_F(MixerTest, BadAndDeletedHandlesDoNothing) {
  int sound = AddSound(1000, 3, [](int) { return 1000; });
  MixerPlay(sound, 1);
  int16_t* samples = nullptr;
  ASSERT_TRUE(MixerRemove(sound, &samples));
  ASSERT_NE(samples, nullptr);
  std::free(samples);
  EXPECT_EQ(Mix(1)[0], 0.0f);
  for (int bad : {-1, 0, 9999, sound}) {
    EXPECT_EQ(MixerPlay(bad, 1), -1) << bad;
    EXPECT_EQ(MixerStop(bad), -1) << bad;
    EXPECT_EQ(MixerIsPlaying(bad), -1) << bad;
    EXPECT_EQ(MixerSetVolume(128, bad), -1) << bad;
    EXPECT_EQ(MixerSetLoopStart(0, bad), -1) << bad;
    int16_t* none = nullptr;
    EXPECT_FALSE(MixerRemove(bad, &none)) << bad;
  }
  // The freed slot is used again, never the handle.
  int next = AddSound(10, 3, [](int) { return 0; });
  EXPECT_GT(next, sound);
  EXPECT_EQ(MixerIsPlaying(sound), -1);
}

TEST_F(MixerTest, LoadingStopsWhenEverySlotIsTaken) {
  for (int i = 0; i < MixerSlotCount; ++i) ASSERT_GT(AddSound(4, 1, [](int) { return 0; }), 0);
  auto* samples = static_cast<int16_t*>(std::malloc(8 * sizeof(int16_t)));
  EXPECT_EQ(MixerAddSound(samples, 2, 4, Rate, 4, 3), -1);
  std::free(samples);
}

// A sine resampled to the device rate: after the seam the output continues at the moment of the
// loop start in the file's own time, not at the same frame number.
TEST_F(MixerTest, ResamplingKeepsTheLoopStartAtTheSameMoment) {
  struct Case {
    int SourceRate, DeviceRate;
  } cases[] = {{22050, 44100}, {44100, 48000}, {48000, 44100}};
  for (const Case& c : cases) {
    MixerClearAll(c.DeviceRate);
    constexpr double Pi = 3.14159265358979;
    constexpr double Hertz = 300.0;
    const int frames = c.SourceRate / 4;
    const int loopStart = c.SourceRate / 10 + 7;  // 0.1 s and a little
    std::vector<float> source(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
      source[size_t(2 * i)] = source[size_t(2 * i + 1)] =
          float(0.5 * std::sin(2 * Pi * Hertz * i / c.SourceRate));
    DecodedSound decoded;
    char reason[200];
    ASSERT_TRUE(ConvertToDeviceFormat(source.data(), frames, 2, c.SourceRate, c.DeviceRate,
                                      &decoded, reason, int(sizeof reason)))
        << reason;
    EXPECT_NEAR(decoded.Frames, (long long)frames * c.DeviceRate / c.SourceRate, 1);
    int sound = MixerAddSound(decoded.Samples, decoded.Channels, decoded.Frames,
                              decoded.SourceRate, decoded.SourceFrames, 3);
    ASSERT_EQ(MixerSetLoopStart(loopStart, sound), 0);
    MixerPlay(sound, 1);
    Mix(decoded.Frames);  // up to the seam
    std::vector<float> after = Mix(400);
    double loopSeconds = double(loopStart) / c.SourceRate;
    double worst = 0.0;
    for (int k = 0; k < 400; ++k) {
      double expected = 0.5 * std::sin(2 * Pi * Hertz * (loopSeconds + double(k) / c.DeviceRate));
      worst = std::max(worst, std::fabs(after[size_t(2 * k)] - expected));
    }
    EXPECT_LT(worst, 0.01) << c.SourceRate << " -> " << c.DeviceRate;
  }
}
TEST_F(MixerTest, AMonoSoundPlaysOnBothSidesAtItsOwnLevel) {
  // The same ramp stored mono and stored stereo sounds the same, at full volume and at 128.
  int mono = AddMonoSound(500, 3, [](int i) { return 40 * i - 9000; });
  int stereo = AddSound(500, 3, [](int i) { return 40 * i - 9000; });
  ASSERT_GT(mono, 0);
  ASSERT_GT(stereo, 0);
  EXPECT_EQ(MixerFind(mono)->Channels, 1);
  for (int volume : {255, 128}) {
    MixerPlay(mono, 1);
    MixerSetVolume(volume, mono);
    std::vector<float> heardMono = Mix(500);
    MixerPlay(stereo, 1);
    MixerSetVolume(volume, stereo);
    std::vector<float> heardStereo = Mix(500);
    const float gain = MixerGainOfVolume(volume);
    for (int i = 0; i < 500; ++i) {
      ASSERT_EQ(heardMono[size_t(2 * i)], heardMono[size_t(2 * i + 1)]) << "frame " << i;
      ASSERT_EQ(heardMono[size_t(2 * i)], heardStereo[size_t(2 * i)]) << "frame " << i;
      ASSERT_EQ(heardMono[size_t(2 * i)], float(40 * i - 9000) * (gain * (1.0f / 32768.0f)))
          << "frame " << i << " at volume " << volume;
    }
    EXPECT_EQ(MixerIsPlaying(mono), 0);
  }
  // A mono copy and a stereo copy together add up on each side.
  MixerPlay(mono, 1);
  MixerSetVolume(255, mono);
  MixerPlay(stereo, 1);
  MixerSetVolume(255, stereo);
  std::vector<float> both = Mix(1);
  EXPECT_EQ(both[0], Level(-9000) * 2.0f);
  EXPECT_EQ(both[1], Level(-9000) * 2.0f);
}

TEST_F(MixerTest, AMonoLoopSeamIsSampleExactOnBothSides) {
  constexpr int Frames = 700, LoopStart = 123;
  std::vector<int16_t> source(Frames);
  uint32_t state = 987;
  for (int16_t& s : source) {
    state = state * 1664525u + 1013904223u;
    s = int16_t(state >> 16);
  }
  int sound = AddMonoSound(Frames, 3, [&](int i) { return source[size_t(i)]; });
  ASSERT_EQ(MixerSetLoopStart(LoopStart, sound), 0);
  MixerPlay(sound, 1);
  long long played = 0;
  for (int round = 0; round < 200; ++round) {
    int frames = 29 + (round * 61) % 640;
    std::vector<float> out = Mix(frames);
    for (int i = 0; i < frames; ++i, ++played) {
      long long frame = played < Frames ? played : LoopStart + (played - Frames) % (Frames - LoopStart);
      ASSERT_EQ(out[size_t(2 * i)], Level(source[size_t(frame)])) << "output frame " << played;
      ASSERT_EQ(out[size_t(2 * i + 1)], Level(source[size_t(frame)])) << "output frame " << played;
    }
  }
  EXPECT_GT(played, 50 * Frames);
}

TEST_F(MixerTest, OnlyMonoAndStereoLayoutsAreTaken) {
  auto* samples = static_cast<int16_t*>(std::malloc(12 * sizeof(int16_t)));
  for (int channels : {0, 3, -1}) EXPECT_EQ(MixerAddSound(samples, channels, 4, Rate, 4, 3), -1) << channels;
  int sound = MixerAddSound(samples, 1, 12, Rate, 12, 3);  // now the mixer's
  EXPECT_GT(sound, 0);
}

// Conversion keeps a mono sound mono; at the device rate a 16-bit signal comes through bit for bit,
// and at another rate it is resampled like a stereo one.
TEST_F(MixerTest, ConversionKeepsMonoMonoAndSixteenBitValuesExact) {
  std::vector<float> ramp(2000);  // -32768 up to 31200 in steps of 32
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(int(i * 32) - 32768) / 32768.0f;
  ramp[5] = 1.5f;    // overshoot is clipped, not wrapped
  ramp[6] = -1.5f;
  DecodedSound decoded;
  char reason[200];
  ASSERT_TRUE(ConvertToDeviceFormat(ramp.data(), int(ramp.size()), 1, Rate, Rate, &decoded, reason,
                                    int(sizeof reason)))
      << reason;
  EXPECT_EQ(decoded.Channels, 1);
  ASSERT_EQ(decoded.Frames, int(ramp.size()));
  for (int i = 0; i < decoded.Frames; ++i) {
    int expected = i == 5 ? 32767 : i == 6 ? -32768 : i * 32 - 32768;
    ASSERT_EQ(decoded.Samples[i], expected) << "frame " << i;
  }
  std::free(decoded.Samples);

  std::vector<float> sine(22050 / 4);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = float(0.5 * std::sin(2 * 3.14159265358979 * 300.0 * double(i) / 22050));
  ASSERT_TRUE(ConvertToDeviceFormat(sine.data(), int(sine.size()), 1, 22050, Rate, &decoded, reason,
                                    int(sizeof reason)))
      << reason;
  EXPECT_EQ(decoded.Channels, 1);
  EXPECT_NEAR(decoded.Frames, 2 * int(sine.size()), 1);
  double worst = 0;
  for (int i = decoded.Frames / 4; i < 3 * decoded.Frames / 4; ++i)
    worst = std::max(worst, std::fabs(decoded.Samples[i] / 32768.0 -
                                      0.5 * std::sin(2 * 3.14159265358979 * 300.0 * i / Rate)));
  EXPECT_LT(worst, 0.01);
  std::free(decoded.Samples);

  // Stereo stays stereo; more channels are mixed down to stereo.
  std::vector<float> four(4 * 100, 0.25f);
  for (int channels : {2, 4}) {
    ASSERT_TRUE(ConvertToDeviceFormat(four.data(), 100, channels, Rate, Rate, &decoded, reason,
                                      int(sizeof reason)))
        << reason;
    EXPECT_EQ(decoded.Channels, 2) << channels;
    std::free(decoded.Samples);
  }
}
}  // namespace
