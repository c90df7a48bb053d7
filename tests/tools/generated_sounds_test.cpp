// The generated sounds decode with libsndfile in the formats the game expects, and each piece of
// music runs past its loop start and joins its end to its loop start without a jump.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/asset_catalogue.h"
#include "tools/sound_writers.h"

namespace {

struct Decoded {
  int Format = 0, Rate = 0, Channels = 0;
  std::vector<float> Samples;  // first channel
};

Decoded Decode(const std::string& name) {
  Decoded decoded;
  std::string path = std::string(KELVARO_ASSET_DIR) + "/" + name;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    ADD_FAILURE() << "cannot decode " << name << ": " << sf_strerror(nullptr);
    return decoded;
  }
  decoded.Format = info.format;
  decoded.Rate = info.samplerate;
  decoded.Channels = info.channels;
  std::vector<float> frames(size_t(info.frames) * info.channels);
  sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  decoded.Samples.resize(size_t(got));
  for (sf_count_t i = 0; i < got; ++i) decoded.Samples[size_t(i)] = frames[size_t(i) * info.channels];
  return decoded;
}

float Peak(const std::vector<float>& samples) {
  float peak = 0;
  for (float v : samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

TEST(GeneratedSounds, EffectsAreShortAudible16BitWaves) {
  for (const char* name : EffectFiles) {
    SCOPED_TRACE(name);
    Decoded effect = Decode(OnDisk(name));
    EXPECT_EQ(effect.Format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(effect.Rate, AudioRate);
    ASSERT_GT(effect.Samples.size(), size_t(AudioRate / 50));
    EXPECT_LT(effect.Samples.size(), size_t(AudioRate * 3));
    EXPECT_GT(Peak(effect.Samples), 0.3f);
    EXPECT_LT(std::fabs(effect.Samples.back()), 0.01f) << "ends in a click";
  }
}

// The loop plays the last sample and then the one at the loop start: that step must be no bigger
// than the steps the music takes anyway.
TEST(GeneratedSounds, MusicRunsPastItsLoopStartAndJoinsWithoutAJump) {
  for (const MusicFile& music : MusicFiles) {
    SCOPED_TRACE(music.Path);
    Decoded piece = Decode(OnDisk(music.Path));
    EXPECT_EQ(piece.Format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    EXPECT_EQ(piece.Rate, AudioRate);
    ASSERT_GT(int64_t(piece.Samples.size()), music.LoopStart + 4 * AudioRate) << "too little after the loop start";
    const std::vector<float>& x = piece.Samples;
    double stepSquares = 0;
    for (size_t k = 1; k < x.size(); ++k) stepSquares += double(x[k] - x[k - 1]) * (x[k] - x[k - 1]);
    double typicalStep = std::sqrt(stepSquares / double(x.size() - 1));
    double seamStep = std::fabs(double(x[size_t(music.LoopStart)]) - double(x.back()));
    EXPECT_LT(seamStep, 4 * typicalStep + 0.005);
    EXPECT_GT(Peak(x), 0.3f);
  }
}

TEST(OggSerial, RejectsWhatIsNotAWholeOggPage) {
  std::vector<unsigned char> empty;
  EXPECT_FALSE(SetOggSerial(empty, 7));
  std::vector<unsigned char> text(64, 'x');
  EXPECT_FALSE(SetOggSerial(text, 7));
  // A page header that promises more segment bytes than the buffer holds.
  std::vector<unsigned char> cut = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4,
                                    0, 0, 0, 0, 0, 0, 0, 0, 1, 30, 1, 2, 3};
  EXPECT_FALSE(SetOggSerial(cut, 7));
}

}  // namespace
