// The catalogue load, the loading bar, the match track load and the volume step, over the fake kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "assets/image_rects.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "rules/rules.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "tests/support/match_start.h"
#include "tests/support/fresh_program.h"

namespace {
// The load calls and presents of the trace, one line each: "sound <path> 3 -1",
// "image <path>", "cells <path> count columns rows w h", "present".
std::vector<std::string> LoadScript() {
  std::vector<std::string> script;
  for (const KitCall& call : Fake.Trace) {
    auto arg = [&](int i) { return std::to_string(call.Args[i]); };
    switch (call.Op) {
      case KitOp::LoadSound: script.push_back("sound " + call.Text + " " + arg(0) + " " + arg(1)); break;
      case KitOp::LoadImage: script.push_back("image " + call.Text); break;
      case KitOp::LoadImageCells:
        script.push_back("cells " + call.Text + " " + arg(0) + " " + arg(1) + " " + arg(2) + " " +
                         arg(3) + " " + arg(4));
        break;
      case KitOp::PresentFrame: script.push_back("present"); break;
      default: break;
    }
  }
  return script;
}

// Widths of the white bars drawn, in order.
std::vector<long long> BarWidths() {
  std::vector<long long> widths;
  for (const KitCall& call : CallsOf(KitOp::DrawRectangle))
    if (call.Args[4] == KitWhite) widths.push_back(call.Args[2]);
  return widths;
}

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFreshProgram(); }
};

TEST_F(AssetsTest, CatalogueLoadsInItsOrderWithOnePresentPerStep) {
  LoadAllAssets();
  std::vector<std::string> expected = {
      "sound sded\\set.sde 3 -1", "sound sded\\lock.sde 3 -1", "sound sded\\Cursor.sde 3 -1",
      "sound sded\\Decide.sde 3 -1", "sound sded\\Bigen.sde 3 -1", "sound sded\\Finish.sde 3 -1",
      "sound sded\\banish.sde 3 -1", "sound sded\\quad.sde 3 -1", "sound sded\\vanish.sde 3 -1",
      "image gpr\\extion.gpr", "image gpr\\top.gpr", "image gpr\\SG.gpr",
      "image gpr\\SG2.gpr|cells gpr\\SG2.gpr 5 5 1 64 96",
      "cells gpr\\block.gpr 16 4 4 16 16", "cells gpr\\smallnum.gpr 10 10 1 8 8",
      "cells gpr\\ragenum.gpr 10 10 1 16 16", "cells gpr\\setnam.gpr 10 10 1 10 20",
      "image gpr\\bgmstring.gpr", "image gpr\\settingI.gpr", "sound bsdm\\11.sde 3 -1",
      "image gpr\\smallnum.gpr", "image gpr\\ragenum.gpr", "image gpr\\fields.gpr",
      "image gpr\\attack.gpr"};
  for (int i = 1; i <= 20; ++i) {
    char path[32];
    std::snprintf(path, sizeof path, "image gpr\\bg%02d.gpr", i);
    expected.push_back(path);
  }
  ASSERT_EQ(expected.size(), 44u);
  std::vector<std::string> script;
  for (const std::string& step : expected) {
    size_t bar = step.find('|');
    script.push_back(step.substr(0, bar));
    if (bar != std::string::npos) script.push_back(step.substr(bar + 1));
    script.push_back("present");
  }
  EXPECT_EQ(LoadScript(), script);
  EXPECT_EQ(Loading.AssetsLoaded, 1);
  EXPECT_EQ(Loading.LoadProgress, 44);

  // Handles land where the game looks for them.
  EXPECT_EQ(Assets.SeSet, 1);
  EXPECT_EQ(Assets.SeVanish, 9);
  EXPECT_EQ(Assets.BgmTitle, 10);
  EXPECT_EQ(Fake.Images[size_t(Assets.ImgSG2 - 1)].Path, "gpr\\SG2.gpr");
  EXPECT_EQ(Fake.Images[size_t(Assets.ImgSG2Cells[4] - 1)].Width, 64);
  EXPECT_EQ(Fake.Images[size_t(Assets.ImgBlock[15] - 1)].Height, 16);
  EXPECT_EQ(Fake.Images[size_t(Assets.ImgSetNamCells[9] - 1)].Path, "gpr\\setnam.gpr");
  EXPECT_EQ(Fake.Images[size_t(Assets.ImgSmallNum - 1)].Path, "gpr\\smallnum.gpr");
  EXPECT_EQ(Fake.Images[size_t(Assets.ImgBg[19] - 1)].Path, "gpr\\bg20.gpr");
  for (int track : Assets.BgmTrack) EXPECT_EQ(track, 0);
}

TEST_F(AssetsTest, LoadingBarGrowsInFortyFourStepsToTheFullWidth) {
  LoadAllAssets();
  std::vector<long long> widths = BarWidths();
  ASSERT_EQ(widths.size(), 44u);
  const long long anchors[][2] = {{1, 14}, {2, 29}, {3, 43}, {11, 160}, {22, 320}, {43, 625}, {44, 640}};
  for (const auto& anchor : anchors) EXPECT_EQ(widths[size_t(anchor[0] - 1)], anchor[1]) << anchor[0];
  for (size_t i = 1; i < widths.size(); ++i) EXPECT_GT(widths[i], widths[i - 1]);
  EXPECT_DOUBLE_EQ(Loading.LoadBarWidth, 640.0);

  // Each step: the black screen, then the white bar along the bottom 16 rows, then the present.
  std::vector<KitCall> boxes = CallsOf(KitOp::DrawRectangle);
  ASSERT_EQ(boxes.size(), 88u);
  for (size_t i = 0; i < boxes.size(); i += 2) {
    const KitCall& black = boxes[i];
    const KitCall& white = boxes[i + 1];
    EXPECT_EQ(std::vector<long long>(black.Args, black.Args + 6),
              (std::vector<long long>{0, 0, 640, 480, KitBlack, 1}));
    EXPECT_EQ(white.Args[0], 0);
    EXPECT_EQ(white.Args[1], 464);
    EXPECT_EQ(white.Args[3], 480);
    EXPECT_EQ(white.Args[5], 1);
    EXPECT_EQ(white.Blend, BlendNone);
  }
  EXPECT_EQ(Fake.Presents, 44);
  EXPECT_TRUE(CallsOf(KitOp::PumpMessages).empty()) << "the loading bar services no messages";
}

TEST_F(AssetsTest, TitleMusicGetsLoopStartOneAndTheStartVolumeBeforeItsStep) {
  LoadAllAssets();
  std::vector<KitOp> around;
  bool seen = false;
  for (const KitCall& call : Fake.Trace) {
    if (call.Op == KitOp::LoadSound && call.Text == "bsdm\\11.sde") seen = true;
    if (seen) around.push_back(call.Op);
    if (seen && call.Op == KitOp::PresentFrame) break;
  }
  std::vector<KitOp> expected = {KitOp::LoadSound, KitOp::SetLoopStart, KitOp::SetSoundVolume,
                                 KitOp::DrawRectangle, KitOp::DrawRectangle, KitOp::PresentFrame};
  EXPECT_EQ(around, expected);
  const FakeSound* title = FakeSoundOf(Assets.BgmTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->LoopStart, 1);
  EXPECT_EQ(title->Volume[0], 127);
  EXPECT_FALSE(title->Playing[0]);
}

TEST_F(AssetsTest, MissingFilesLeaveTheirHandlesUnusableAndLoadingGoesOn) {
  Fake.MissingFiles = {"sded\\lock.sde", "gpr\\block.gpr", "bsdm\\11.sde", "gpr\\attack.gpr"};
  LoadAllAssets();
  EXPECT_EQ(Fake.Presents, 44);
  EXPECT_EQ(BarWidths().back(), 640);
  EXPECT_EQ(PlaySound(Assets.SeLock, PlayBackground, 1), -1);
  EXPECT_EQ(PlaySound(Assets.BgmTitle, PlayBackground, 1), -1);
  EXPECT_EQ(DrawImage(0, 0, Assets.ImgAttack, 1), -1);
  for (int cell : Assets.ImgBlock) EXPECT_EQ(cell, 0);
  EXPECT_GT(Assets.SeCursor, 0);
  EXPECT_GT(Assets.ImgSmallNumCells[0], 0);
  EXPECT_GT(Assets.ImgBg[19], 0);
}

// Before its first load the catalogue tells the kit the least size of each picture it draws parts
// of (its rectangles and cells together), so that a picture too small for them is reported; the
// pictures drawn whole are not asked about.
TEST_F(AssetsTest, CatalogueAsksForTheSizeOfEverythingItDrawsFromEachPicture) {
  LoadAllAssets();
  size_t firstLoad = 0;
  while (firstLoad < Fake.Trace.size() && Fake.Trace[firstLoad].Op != KitOp::LoadSound) ++firstLoad;
  std::map<std::string, std::pair<long long, long long>> asked;
  for (size_t i = 0; i < Fake.Trace.size(); ++i) {
    const KitCall& call = Fake.Trace[i];
    if (call.Op != KitOp::SetNeededImageSize) continue;
    EXPECT_LT(i, firstLoad) << call.Text << " asked for after the loading began";
    EXPECT_EQ(call.Result, 0) << call.Text;
    auto& size = asked[call.Text];
    size = {std::max(size.first, call.Args[0]), std::max(size.second, call.Args[1])};
  }
  const std::map<std::string, std::pair<long long, long long>> expected = {
      {"gpr\\SG.gpr", {523, 388}},       // title rows reach x 523, the finish menu's rows y 388
      {"gpr\\bgmstring.gpr", {1023, 824}},  // the label glyphs' shelves reach x 1023 and y 824
      {"gpr\\extion.gpr", {590, 762}},    // the eighth help picture reaches x 590, the tenth y 762
      {"gpr\\SG2.gpr", {320, 192}},       // five 64 x 96 letters above the 320 x 96 caption
      {"gpr\\block.gpr", {64, 64}},       // 4 x 4 cells of 16 x 16
      {"gpr\\smallnum.gpr", {112, 8}},    // ten 8 x 8 digits and the 32 x 8 label
      {"gpr\\ragenum.gpr", {200, 16}},    // ten 16 x 16 digits and the 40 x 16 label
      {"gpr\\setnam.gpr", {100, 20}},     // ten 10 x 20 digits
  };
  EXPECT_EQ(asked, expected);
}

// Once loaded, the paused window is given the label sheet's paused label; without the sheet the
// kit refuses the handle and keeps its own text.
TEST_F(AssetsTest, ThePausedWindowIsGivenTheLabelSheetsPausedLabel) {
  LoadAllAssets();
  ASSERT_GT(Assets.ImgBgmString, 0);
  EXPECT_EQ(Fake.PausedLabelImage, Assets.ImgBgmString);
  const int expected[4] = {LabelPaused.X, LabelPaused.Y, LabelPaused.W, LabelPaused.H};
  EXPECT_TRUE(std::equal(expected, expected + 4, Fake.PausedLabelArea));
  EXPECT_EQ(Fake.PausedLabelAt[0], LabelPausedX);
  EXPECT_EQ(Fake.PausedLabelAt[1], LabelPausedY);

  StartFreshProgram();
  Fake.MissingFiles = {"gpr\\bgmstring.gpr"};
  LoadAllAssets();
  EXPECT_EQ(Fake.PausedLabelImage, 0);
}

TEST_F(AssetsTest, MatchTrackLoadShowsAnEmptyBarThenAThird) {
  struct Case {
    int BgmIndex;
    const char* Path;
    int LoopStart;
  } cases[] = {{0, "bsdm\\04.sde", 1802214}, {1, "bsdm\\18.sde", 907137},
               {2, "bsdm\\12.sde", 352800},  {3, "bsdm\\16.sde", 1209222},
               {4, "bsdm\\22.sde", 1323000}};
  for (const Case& c : cases) {
    StartFreshProgram();
    SetBlend(BlendAdd, 200);  // as the setup screen leaves it
    LoadMatchTrack(c.BgmIndex);
    EXPECT_EQ(LoadScript(),
              (std::vector<std::string>{"present", std::string("sound ") + c.Path + " 3 -1", "present"}));
    EXPECT_EQ(BarWidths(), (std::vector<long long>{0, 213}));
    for (const KitCall& box : CallsOf(KitOp::DrawRectangle)) {
      EXPECT_EQ(box.Blend, BlendAdd);
      EXPECT_EQ(box.BlendAmount, 200);
    }
    EXPECT_GT(Assets.BgmTrack[c.BgmIndex], 0);
    EXPECT_EQ(Loading.TrackLoopStart[c.BgmIndex], c.LoopStart);
    EXPECT_EQ(Loading.LoadProgress, 1);
    for (int other = 0; other < 5; ++other) {
      if (other == c.BgmIndex) continue;
      EXPECT_EQ(Assets.BgmTrack[other], 0);
      EXPECT_EQ(Loading.TrackLoopStart[other], 0);
    }
  }
}

TEST_F(AssetsTest, ATrackNumberOutsideTheFiveLoadsNothingBehindTheSameBar) {
  for (int index : {-1, 5}) {
    StartFreshProgram();
    LoadMatchTrack(index);
    EXPECT_EQ(LoadScript(), (std::vector<std::string>{"present", "present"})) << index;
    EXPECT_EQ(BarWidths(), (std::vector<long long>{0, 213}));
    for (int track : Assets.BgmTrack) EXPECT_EQ(track, 0);
  }
}

TEST_F(AssetsTest, ApplyVolumesGivesEveryHandleItsValueInCatalogueOrder) {
  LoadAllAssets();
  LoadMatchTrack(2);
  const int settings[] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  const int musicValues[] = {0, 22, 45, 67, 90, 112, 135, 157, 180, 202, 225};
  const int effectValues[] = {0, 18, 36, 54, 72, 90, 108, 126, 144, 162, 180};
  for (int i = 0; i < 11; ++i) {
    Volume.BgmVolume = settings[i];
    Volume.SeVolume = settings[10 - i];
    Fake.Trace.clear();
    ApplyVolumes();
    EXPECT_EQ(Volume.BgmVolumeValue, musicValues[i]);
    EXPECT_EQ(Volume.SeVolumeValue, effectValues[10 - i]);
    std::vector<std::vector<long long>> expected = {{musicValues[i], Assets.BgmTitle}};
    for (int track : Assets.BgmTrack) expected.push_back({musicValues[i], track});
    for (int effect : {Assets.SeSet, Assets.SeLock, Assets.SeCursor, Assets.SeDecide, Assets.SeBigen,
                       Assets.SeFinish, Assets.SeBanish, Assets.SeQuad, Assets.SeVanish})
      expected.push_back({effectValues[10 - i], effect});
    std::vector<std::vector<long long>> given;
    for (const KitCall& call : CallsOf(KitOp::SetSoundVolume)) given.push_back({call.Args[0], call.Args[1]});
    EXPECT_EQ(given, expected) << "setting " << settings[i];
  }
}

TEST_F(AssetsTest, DefaultsGiveMusicOneHundredTwelveAndEffectsOneHundredFortyFour) {
  LoadAllAssets();
  EXPECT_EQ(FakeSoundOf(Assets.BgmTitle)->Volume[0], 127);
  ApplyVolumes();
  EXPECT_EQ(FakeSoundOf(Assets.BgmTitle)->Volume[0], 112);
  EXPECT_EQ(FakeSoundOf(Assets.SeSet)->Volume[0], 144);
  EXPECT_EQ(FakeSoundOf(Assets.SeVanish)->Volume[0], 144);
  // Unloaded tracks (handle 0) are passed all the same and rejected by the kit.
  for (const KitCall& call : CallsOf(KitOp::SetSoundVolume))
    if (call.Args[1] == 0) {
      EXPECT_EQ(call.Result, -1);
    }
}

// The match screen starts a freshly loaded track in the same frame, before that frame's
// ApplyVolumes: the track must already hold the volume of the music setting when it starts.
TEST_F(AssetsTest, MatchTrackHoldsTheMusicSettingsVolumeWhenTheMatchStartsIt) {
  struct Case {
    int BgmVolume, BgmIndex, Value;
  } cases[] = {{0, 0, 0}, {30, 3, 67}, {50, 2, 112}, {100, 4, 225}, {10, 1, 22}};
  for (const Case& c : cases) {
    StartFreshProgram();
    LoadAllAssets();
    Volume.BgmVolume = c.BgmVolume;
    ApplyVolumes();  // the end of the setup screen's last frame
    // The setup screen's start row: a fresh match whose track is still to be loaded.
    StartMatchAsTheSetupDoes(c.BgmIndex);
    Fake.Trace.clear();
    const int presentsBefore = Fake.Presents;
    RunMatchScreen(CommandState{});

    const int track = Assets.BgmTrack[c.BgmIndex];
    ASSERT_GT(track, 0) << "setting " << c.BgmVolume;
    std::vector<std::string> onTrack;
    for (const KitCall& call : Fake.Trace) {
      if (call.Op == KitOp::SetSoundVolume && call.Args[1] == track)
        onTrack.push_back("volume " + std::to_string(call.Args[0]));
      if (call.Op == KitOp::PlaySound && call.Args[0] == track) onTrack.push_back("play");
    }
    EXPECT_EQ(onTrack, (std::vector<std::string>{"volume " + std::to_string(c.Value), "play"}))
        << "setting " << c.BgmVolume;
    const FakeSound* sound = FakeSoundOf(track);
    EXPECT_TRUE(sound->Playing[0]);
    EXPECT_EQ(sound->Volume[0], c.Value) << "setting " << c.BgmVolume;
    // Local play is otherwise unchanged: two loading frames, then the match frame's own work.
    EXPECT_EQ(Fake.Presents - presentsBefore, 2);
  }
}

// Through the whole program, from the boot to the countdown's end: every sound the game starts
// (title music, menu effects, the match track, the start effect) has already been given the
// volume of its setting, so no first buffer sounds at the kit's full volume.
TEST_F(AssetsTest, EverySoundStartsWithTheVolumeOfItsSetting) {
  struct Case {
    int BgmVolume, SeVolume, MusicValue, EffectValue;
  } cases[] = {{0, 0, 0, 0}, {30, 70, 67, 126}, {50, 80, 112, 144}, {100, 10, 225, 18}};
  // Title Z, seven Downs to the setup's start row, Z: the match begins in frame 20; its countdown
  // reaches 0 (the start effect) 300 frames later.
  const int taps[][2] = {{KeyZ, 3},     {KeyDown, 5},  {KeyDown, 7},  {KeyDown, 9}, {KeyDown, 11},
                         {KeyDown, 13}, {KeyDown, 15}, {KeyDown, 17}, {KeyZ, 19}};
  constexpr int FirstMatchFrame = 20, Frames = FirstMatchFrame + 310;
  for (const Case& c : cases) {
    ResetEverything();
    Volume.BgmVolume = c.BgmVolume;
    Volume.SeVolume = c.SeVolume;
    Fake.EndAfterFrames = Frames;
    Fake.BeforeFrame = [&](int frame) {
      Fake.Keys[KeyZ] = Fake.Keys[KeyDown] = 0;
      for (const auto& tap : taps)
        if (tap[1] == frame) Fake.Keys[tap[0]] = 1;
    };
    ASSERT_EQ(RunKelvaro(), 0);
    ASSERT_EQ(App.ScreenState, ScreenMatch) << "setting " << c.BgmVolume;

    auto isMusic = [](long long handle) {
      if (handle == Assets.BgmTitle) return true;
      for (int track : Assets.BgmTrack)
        if (handle == track) return true;
      return false;
    };
    std::map<long long, long long> lastVolume;  // handle -> last volume the kit took
    std::set<long long> started;
    for (const KitCall& call : Fake.Trace) {
      if (call.Op == KitOp::SetSoundVolume && call.Result == 0) lastVolume[call.Args[1]] = call.Args[0];
      if (call.Op != KitOp::PlaySound || call.Result != 0) continue;
      const long long handle = call.Args[0];
      started.insert(handle);
      ASSERT_TRUE(lastVolume.count(handle)) << "sound " << handle << " started in frame "
                                            << call.Frame << " before any volume";
      EXPECT_EQ(lastVolume[handle], isMusic(handle) ? c.MusicValue : c.EffectValue)
          << "sound " << handle << " started in frame " << call.Frame;
    }
    const int track = Assets.BgmTrack[::Setup.BgmIndex];
    for (int sound : {Assets.BgmTitle, Assets.SeDecide, Assets.SeCursor, track, Assets.SeBigen})
      EXPECT_TRUE(started.count(sound)) << "sound " << sound << " never started";
  }
}
}  // namespace
