// A match's first frame through the real SDL backend, headless: SDL's disk driver writes every
// buffer the mixer gave the device, and the test reads back the level of each sample of the track.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "assets/files.h"
#include "kit/sdl/audio.h"
#include "kit/sdl/mixer.h"
#include "kit/sound.h"
#include "kit/window.h"
#include "rules/rules.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "tests/support/match_start.h"
#include "tests/kit_sound/sound_files.h"
#include "tests/support/temporary_folder.h"

namespace {
constexpr int Rate = 44100;
constexpr long long BytesPerSecond = 2LL * Rate * sizeof(float);  // the device's stereo floats

// Runs the match in a folder of the test's own: the track files where the game looks for them,
// the disk driver's output and the kit's one-copy lock file. Everything is put back, and the
// folder removed, also when a test fails.
class MatchMusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous = std::filesystem::current_path();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) PreviousRuntime = runtime;
    std::filesystem::create_directory(Folder + "/bsdm");
    std::filesystem::current_path(Folder);
    setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1);
  }
  void TearDown() override {
    KitEnd();
    LeaveDiskAudio();
    if (PreviousRuntime.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", PreviousRuntime.c_str(), 1);
    }
    std::filesystem::current_path(Previous);
  }

  // A loud mono square wave, every sample at its peak, half a second longer than the track's
  // loop start, so that it loops as the game's tracks do: however far the disk driver runs ahead of
  // a test held up on a busy machine, the track is still sounding when the test looks.
  void WriteTrack(int index) {
    std::string path = MatchTrackFiles[index].Path;
    path[path.find('\\')] = '/';
    std::vector<float> square(size_t(MatchTrackFiles[index].LoopStart) + Rate / 2);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 100) % 2 ? 0.5f : -0.5f;
    ASSERT_TRUE(WriteSoundFile(Folder + "/" + path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Rate, 1, square));
  }

  TemporaryFolder Temporary;
  const std::string Folder = Temporary.Path();
  std::filesystem::path Previous;
  std::string PreviousRuntime;
};

// The match screen loads the chosen track and starts it in its first frame, before that frame's
// volume step; the device can mix a buffer in between. The test holds the frame open at that
// point for a quarter second of sound, then plays on: no sample is ever above the level of the
// music setting, and a setting of 0 writes only silence.
TEST_F(MatchMusicTest, ANewTrackNeverSoundsAboveItsMusicSetting) {
  struct Case {
    int BgmVolume, BgmIndex, Value;
  } cases[] = {{0, 0, 0}, {30, 3, 67}, {100, 4, 225}};
  for (const Case& c : cases) {
    SCOPED_TRACE("music setting " + std::to_string(c.BgmVolume));
    WriteTrack(c.BgmIndex);
    const std::string output = Folder + "/device-" + std::to_string(c.BgmVolume) + ".raw";
    UseDiskAudio(output);
    ResetProgramState();
    SetWindowCaption("KelvaroMatchMusicTest");
    ASSERT_EQ(KitStart(), 0);
    ASSERT_EQ(UseBackBuffer(BackBuffer), 0);
    ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
    ASSERT_EQ(Mixer.DeviceRate, Rate);

    // The setup screen's last frame: its volume step, then the start row chosen.
    Volume.BgmVolume = c.BgmVolume;
    ApplyVolumes();
    StartMatchAsTheSetupDoes(c.BgmIndex);

    // The first match frame, held open after the screen's work.
    ASSERT_EQ(ClearFrame(), 0);
    RunMatchScreen(CommandState{});
    const int track = Assets.BgmTrack[c.BgmIndex];
    ASSERT_GT(track, 0);
    ASSERT_EQ(IsSoundPlaying(track), 1);
    ASSERT_TRUE(WaitForOutput(output, FileSize(output) + BytesPerSecond / 4));
    ApplyVolumes();
    PresentFrame();
    for (int frame = 0; frame < 5; ++frame) {
      ASSERT_EQ(ClearFrame(), 0);
      RunMatchScreen(CommandState{});
      ApplyVolumes();
      PresentFrame();
    }
    ASSERT_TRUE(WaitForOutput(output, FileSize(output) + BytesPerSecond / 4));
    EXPECT_EQ(IsSoundPlaying(track), 1);

    ASSERT_EQ(WaitForSoundDecoding(), 1);
    const MixerSound* sound = MixerFind(track);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->Channels, 1);
    int peak = 0;
    for (int i = 0; i < sound->Frames; ++i) peak = std::max(peak, std::abs(int(sound->Samples[i])));
    const float level = float(peak) * (MixerGainOfVolume(c.Value) * (1.0f / 32768.0f));
    KitEnd();  // the device has written all it mixed

    const std::vector<float> heard = ReadFloats(output);
    ASSERT_GE(heard.size(), size_t(BytesPerSecond / 2 / sizeof(float)));
    float loudest = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i) {
      ASSERT_LE(std::fabs(heard[i]), level) << "sample " << i << " of " << heard.size();
      loudest = std::max(loudest, std::fabs(heard[i]));
    }
    EXPECT_EQ(loudest, level) << "the track is heard at its setting's level";
    std::printf("music setting %d: loudest sample %.4f, the setting's level %.4f\n", c.BgmVolume,
                loudest, level);
  }
}
}  // namespace
