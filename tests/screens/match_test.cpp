// The match screen: music, first-frame blend, play opening, the finish timeline and banners, the
// finish menu with retry and the way back to the title.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <set>

#include "app/frame_loop.h"
#include "assets/assets.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "render/label.h"
#include "rules/model.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "tests/support/scenario.h"

namespace {
constexpr int PlayOpensInMatchFrame = 303;
// With the field buried (see BuryPlayer) the first piece rests from the first play frame and locks
// when its rest count passes the lock delay of 60: the next piece cannot enter.
constexpr int BuriedTopOutMatchFrame = PlayOpensInMatchFrame + 60;

// Title Z, seven Downs, Z on the start row: returns the first match frame.
int ScriptToMatch(Script& script) {
  script.Tap(KeyZ);
  script.TapRepeatedly(KeyDown, 7);
  return script.Tap(KeyZ) + 1;
}

// Fixture: fills the player's field around the falling piece so that it cannot fall and the next
// piece cannot enter: rows 4..20 full but for column 10 (so no row clears) and every cell of the
// spawn box (rows 0..3, columns 4..7) the piece leaves free. Both layers stay consistent.
void BuryPlayer(int player) {
  PlayerState& state = Player(player);
  for (int row = 0; row < 21; ++row) {
    for (int column = 1; column <= 10; ++column) {
      const bool spawnBox = row <= 3 && column >= 4 && column <= 7;
      const bool lowerRows = row >= 4 && column <= 9;
      if (!spawnBox && !lowerRows) continue;
      if (state.CompositeLayer.Cells[row][column] != CellEmpty) continue;
      state.LockedLayer.Cells[row][column] = CellBlock;
      state.CompositeLayer.Cells[row][column] = CellBlock;
    }
  }
}

bool IsBannerLine(const std::string& line) {
  return line.rfind("DrawImagePart", 0) == 0 && line.find(" 168 ") != std::string::npos &&
         line.find(" SG ") != std::string::npos;
}

std::vector<std::string> BannersOf(int frame) {
  std::vector<std::string> banners;
  for (const std::string& line : DrawsOf(frame))
    if (IsBannerLine(line)) banners.push_back(line);
  return banners;
}

std::string Win(int x, int y) {
  return "DrawImagePart " + std::to_string(x) + " " + std::to_string(y) + " 0 168 96 64 SG 1 0";
}
std::string Lose(int x, int y) {
  return "DrawImagePart " + std::to_string(x) + " " + std::to_string(y) + " 96 168 104 64 SG 1 0";
}

const std::string FinishBanner = "DrawImagePart 268 200 8 312 112 48 SG 1 0";
const std::string RetryText = "DrawText 160 230 ffffff Retry?";

// Only the frames from first on are recorded: long matches would otherwise keep a huge trace.
void RecordFrom(int frame, int first) { Fake.Record = frame >= first; }

int LoadsOf(const char* path) {
  int count = 0;
  for (const KitCall& call : CallsOf(KitOp::LoadSound))
    if (call.Text == path) ++count;
  return count;
}
}  // namespace

TEST(MatchScreen, FirstFrameDrawsTheBackgroundInTheSetupsAdditiveBlendThenOpaque) {
  Script script;
  const int first = ScriptToMatch(script);
  RunScript(script.Holds, first + 2);
  for (int frame : {first, first + 1, first + 2}) {
    const std::vector<KitCall> rotated = CallsOf(KitOp::DrawImageRotated, frame);
    ASSERT_EQ(rotated.size(), 1u);
    const bool additive = rotated[0].Blend == BlendAdd && rotated[0].BlendAmount == 200;
    EXPECT_EQ(additive, frame == first) << "match frame " << frame - first + 1;
    EXPECT_EQ(rotated[0].Real[1], App.MatchAngle - 0.0005 * (first + 2 - frame + 1))
        << "match frame " << frame - first + 1;
  }
  const std::vector<std::string> overlay = DrawsOf(first + 1);
  ASSERT_GE(overlay.size(), 4u);
  EXPECT_EQ(overlay[1], "SetBlend 1 164");
  EXPECT_EQ(overlay[2], "DrawImage 0 0 fields 1");
  EXPECT_EQ(overlay[3], "SetBlend 1 255");
}

TEST(MatchScreen, PlayOpensInMatchFrame303ForKeysAndPads) {
  Script script;
  const int first = ScriptToMatch(script);
  // Player 1 holds A from the first match frame on; player 2 holds its pad's right.
  script.Holds.push_back({KeyA, first, first + 400});
  int firstMoveLeft = 0, firstMoveRight = 0;
  RunScript(script.Holds, first + 310, [&](int frame) {
    Fake.Pads[2] = frame >= first ? PadRight : 0;
    if (firstMoveLeft == 0 && Player(1).PieceColumn != 3) firstMoveLeft = frame - 1;
    if (firstMoveRight == 0 && Player(2).PieceColumn != 3) firstMoveRight = frame - 1;
    Fake.Record = false;
  });
  EXPECT_EQ(firstMoveLeft - first + 1, PlayOpensInMatchFrame);
  EXPECT_EQ(firstMoveRight - first + 1, PlayOpensInMatchFrame);
}

struct FinishCase {
  const char* Name;
  bool BuryFirst, BurySecond;
  std::vector<std::string> (*Banners)(int y);
};

// Names the case in failure messages.
void PrintTo(const FinishCase& c, std::ostream* out) { *out << c.Name; }

class FinishTimeline : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishTimeline, SoundBannersSlideRestAndMenuOnTheirFrames) {
  const FinishCase& c = GetParam();
  Script script;
  const int first = ScriptToMatch(script);
  const int topOut = first + BuriedTopOutMatchFrame - 1;
  std::vector<int> frozenAt;
  Playfield fieldsAtTopOut[2]{};
  RunScript(script.Holds, topOut + 200, [&](int frame) {
    RecordFrom(frame, topOut - 1);
    if (frame == first + 1) {
      if (c.BuryFirst) BuryPlayer(1);
      if (c.BurySecond) BuryPlayer(2);
    }
    if (frame == topOut + 1) {
      fieldsAtTopOut[0] = Player(1).CompositeLayer;
      fieldsAtTopOut[1] = Player(2).CompositeLayer;
    }
  });
  EXPECT_EQ(Player(1).ToppedOut, c.BuryFirst ? 1 : 0);
  EXPECT_EQ(Player(2).ToppedOut, c.BurySecond ? 1 : 0);
  EXPECT_EQ(PlayFramesOf(Assets.SeFinish), std::vector<int>{topOut});
  EXPECT_TRUE(DrawsOf(topOut - 1, "DrawImagePart 268 200").empty());
  // The fields froze in the frame of the top-out, for both players.
  EXPECT_EQ(std::memcmp(&fieldsAtTopOut[0], &Player(1).CompositeLayer, sizeof(Playfield)), 0);
  EXPECT_EQ(std::memcmp(&fieldsAtTopOut[1], &Player(2).CompositeLayer, sizeof(Playfield)), 0);

  for (int k = 1; k <= 200; ++k) {  // k: frame of the finish, 1 in the top-out frame
    const int frame = topOut + k - 1;
    const std::vector<std::string> drawn = DrawsOf(frame);
    ASSERT_EQ(DrawsOf(frame, FinishBanner).size(), 1u) << "finish frame " << k;
    std::vector<std::string> expected;
    if (k >= 62 && k <= 120) expected = c.Banners(428 - 4 * (k - 62));
    if (k >= 121) expected = c.Banners(192);
    EXPECT_EQ(BannersOf(frame), expected) << "finish frame " << k;
    if (k >= 62 && k <= 120) {
      // Faded in at 0, 4, 8, ... while they rise, then the alpha goes back to full.
      std::vector<std::string> blends = DrawsOf(frame, "SetBlend 1 ");
      const std::string fade = "SetBlend 1 " + std::to_string(4 * (k - 62));
      EXPECT_NE(std::find(blends.begin(), blends.end(), fade), blends.end()) << "finish frame " << k;
    }
    EXPECT_EQ(DrawsOf(frame, "DrawText 160 230").size(), k >= 180 ? 1u : 0u) << "finish frame " << k;
    // The background takes the blend the previous frame left: opaque either way, alpha 255 after
    // a frame of sliding banners, blending off after any other.
    const std::vector<KitCall> background = CallsOf(KitOp::DrawImageRotated, frame);
    ASSERT_EQ(background.size(), 1u) << "finish frame " << k;
    const bool afterSlide = k - 1 >= 62 && k - 1 <= 120;
    EXPECT_EQ(background[0].Blend, afterSlide ? BlendAlpha : BlendNone) << "finish frame " << k;
    EXPECT_EQ(background[0].BlendAmount, 255) << "finish frame " << k;
  }
  EXPECT_EQ(Flow.FinishTimer, -120);
  EXPECT_EQ(Flow.BannerAlpha, 236);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinishTimeline,
    ::testing::Values(
        FinishCase{"FirstPlayerTopsOut", true, false,
                   [](int y) { return std::vector<std::string>{Win(462, y), Lose(68, y)}; }},
        FinishCase{"SecondPlayerTopsOut", false, true,
                   [](int y) { return std::vector<std::string>{Win(64, y), Lose(470, y)}; }},
        FinishCase{"BothTopOutInOneFrame", true, true,
                   [](int y) { return std::vector<std::string>{Lose(462, y), Lose(68, y)}; }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FinishMenu, DrawsBandTextLabelsAndCursorOverTheBanners) {
  Script script;
  const int first = ScriptToMatch(script);
  const int menu = first + BuriedTopOutMatchFrame - 1 + 179;
  RunScript(script.Holds, menu, [&](int frame) {
    RecordFrom(frame, menu);
    if (frame == first + 1) BuryPlayer(1);
  });
  std::vector<std::string> drawn = DrawsOf(menu);
  // The third row, Statistics, is drawn in the label style below the two pictures of the rows.
  const size_t before = Fake.Trace.size();
  Fake.Frame = menu;
  DrawLabelText(260, 290, LabelSmall, 0xd4e7ff, "Statistics");
  std::vector<std::string> statisticsRow = DrawsOf(menu);
  statisticsRow.erase(statisticsRow.begin(), statisticsRow.begin() + long(drawn.size()));
  Fake.Trace.resize(before);
  ASSERT_FALSE(statisticsRow.empty());
  std::vector<std::string> expected = {
      "DrawRectangle 0 200 640 320 000000 1",
      RetryText,
      "DrawImagePart 260 210 4 368 56 20 SG 1 0",
      "DrawImagePart 260 250 68 368 40 20 SG 1 0",
  };
  expected.insert(expected.end(), statisticsRow.begin(), statisticsRow.end());
  expected.push_back("DrawImagePart 240 210 0 256 16 16 SG 1 0");
  ASSERT_GE(drawn.size(), expected.size());
  const std::vector<std::string> tail(drawn.end() - long(expected.size()), drawn.end());
  EXPECT_EQ(tail, expected);
}

TEST(FinishMenu, IgnoresTheZStillHeldFromTheStartAndRetriesOnANewPress) {
  Script script;
  const int first = ScriptToMatch(script);
  const int menu = first + BuriedTopOutMatchFrame - 1 + 179;
  script.Holds.back().LastFrame = menu + 20;  // the starting Z is never let go until then
  const int retry = menu + 22;
  script.Holds.push_back({KeyZ, retry, retry});
  script.Holds.push_back({KeyA, retry, retry + 400});
  int firstMove = 0;
  RunScript(script.Holds, retry + 305, [&](int frame) {
    RecordFrom(frame, menu);
    if (frame == first + 1) BuryPlayer(1);
    if (frame > retry && firstMove == 0 && Player(1).PieceColumn != 3) firstMove = frame - 1;
  });
  EXPECT_EQ(DrawsOf(menu + 20, RetryText).size(), 1u);  // still the menu while Z is held
  EXPECT_EQ(Player(1).ToppedOut, 0);
  EXPECT_EQ(App.ScreenState, ScreenMatch);
  // No decide sound in the finish menu; the retry frame already draws the first countdown.
  EXPECT_EQ(PlaysIn(retry, Assets.SeDecide), 0);
  EXPECT_FALSE(DrawsOf(retry, RetryText).empty());
  EXPECT_EQ(firstMove - retry, 302);
}

TEST(FinishMenu, BackToTheTitleReleasesTheTrackAndOpensTheTitleOnItsSecondRow) {
  Script script;
  const int first = ScriptToMatch(script);
  const int menu = first + BuriedTopOutMatchFrame - 1 + 179;
  script.Next = menu + 1;
  script.Tap(KeyDown);
  const int back = script.Tap(KeyZ);
  RunScript(script.Holds, back + 1, [&](int frame) {
    RecordFrom(frame, back);
    if (frame == first + 1) BuryPlayer(1);
  });
  const std::vector<KitCall> deletes = CallsOf(KitOp::DeleteSound, back);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].Args[0], Assets.BgmTrack[0]);
  EXPECT_EQ(deletes[0].Args[1], 0);
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_EQ(Menu.MenuCursor, 1);
  EXPECT_EQ(DrawsOf(back + 1, "SetBlend 2 "), std::vector<std::string>{"SetBlend 2 255"});
  EXPECT_EQ(DrawsOf(back + 1).back(), "DrawImagePart 60 300 0 256 16 16 SG 1 0");
  EXPECT_EQ(PlaysIn(back + 1, Assets.BgmTitle), 1);
}

TEST(FinishMenu, AZHeldSeveralFramesLeavesForTheTitleAndIsNotTakenAgainThere) {
  Script script;
  const int first = ScriptToMatch(script);
  const int menu = first + BuriedTopOutMatchFrame - 1 + 179;
  script.Next = menu + 1;
  script.PressFrames = 6;  // as a person presses: the key stays down for a tenth of a second
  script.Tap(KeyDown);
  const int back = script.Tap(KeyZ);
  RunScript(script.Holds, back + 10, [&](int frame) {
    RecordFrom(frame, back);
    if (frame == first + 1) BuryPlayer(1);
  });
  // The title opens on its second row and leaves the held Z alone: no sound screen, no decide.
  EXPECT_EQ(App.ScreenState, ScreenTitle);
  EXPECT_EQ(Menu.MenuCursor, 1);
  EXPECT_EQ(PlaysOf(Assets.SeDecide), 0);
  EXPECT_EQ(Input.DecideLatch, 0);  // opened again once Z was let go
}

TEST(MatchScreen, OneTrackLoadPerSeriesKeptAcrossRetriesReleasedOnTheWayBack) {
  // A visit to the sound settings; series 1 on track 0: start, finish, retry, finish, back to the
  // title. Series 2 on track 2.
  Script script;
  script.Tap(KeyDown);
  script.Tap(KeyZ);
  script.TapRepeatedly(KeyDown, 2);
  script.Tap(KeyZ);
  const int first = ScriptToMatch(script);
  const int menu = first + BuriedTopOutMatchFrame - 1 + 179;
  script.Next = menu + 1;
  const int retry = script.Tap(KeyZ);
  const int menu2 = retry + BuriedTopOutMatchFrame - 1 + 179;
  script.Next = menu2 + 1;
  script.Tap(KeyDown);
  const int back = script.Tap(KeyZ);
  script.Tap(KeyUp);  // the title opens on row 1
  script.Tap(KeyZ);
  script.TapRepeatedly(KeyDown, 4);
  script.TapRepeatedly(KeyRight, 2);
  script.TapRepeatedly(KeyDown, 3);
  const int second = script.Tap(KeyZ) + 1;
  int trackOne = 0;
  RunScript(script.Holds, second + 5, [&](int frame) {
    if (frame == first + 1 || frame == retry + 1) BuryPlayer(1);
    if (frame == first + 1) trackOne = Assets.BgmTrack[0];
  });

  EXPECT_EQ(LoadsOf("bsdm\\04.sde"), 1);
  EXPECT_EQ(LoadsOf("bsdm\\12.sde"), 1);
  for (const KitCall& call : CallsOf(KitOp::LoadSound)) {
    if (call.Text.rfind("bsdm\\", 0) == 0 && call.Text != "bsdm\\11.sde") {
      EXPECT_TRUE(call.Frame == first || call.Frame == second) << call.Text << " " << call.Frame;
    }
  }

  // Track 0: loop start then play in the first match frame; never restarted by the retry.
  std::vector<std::string> trackCalls;
  for (const KitCall& call : Fake.Trace) {
    if (call.Op == KitOp::SetLoopStart && call.Args[1] == trackOne)
      trackCalls.push_back("loop " + std::to_string(call.Args[0]) + " @" + std::to_string(call.Frame));
    if (call.Op == KitOp::PlaySound && call.Args[0] == trackOne)
      trackCalls.push_back("play @" + std::to_string(call.Frame));
    if (call.Op == KitOp::DeleteSound && call.Args[0] == trackOne)
      trackCalls.push_back("delete @" + std::to_string(call.Frame));
  }
  const std::string at = "@" + std::to_string(first);
  EXPECT_EQ(trackCalls, (std::vector<std::string>{"loop 1802214 " + at, "play " + at,
                                                  "delete @" + std::to_string(back)}));

  // The title music: started at the first title frame and again on the return, stopped in every
  // match frame.
  EXPECT_EQ(PlayFramesOf(Assets.BgmTitle), (std::vector<int>{FirstTitleFrame, back + 1}));
  for (int frame : {first, first + 100, retry + 1, second}) {
    bool stopped = false;
    for (const KitCall& call : CallsOf(KitOp::StopSound, frame))
      stopped = stopped || call.Args[0] == Assets.BgmTitle;
    EXPECT_TRUE(stopped) << frame;
  }

  // Series 2 plays track 2 with its own loop start; the options were kept.
  EXPECT_EQ(::Setup.BgmIndex, 2);
  EXPECT_NE(Assets.BgmTrack[2], trackOne);
  ASSERT_GT(Assets.BgmTrack[2], 0);
  EXPECT_EQ(Fake.Sounds[Assets.BgmTrack[2] - 1].LoopStart, 352800);
  EXPECT_EQ(PlaysIn(second, Assets.BgmTrack[2]), 1);

  // Every start of the run, music, menu sound or effect, plays in the background from the start.
  std::set<int> started;
  for (const KitCall& call : CallsOf(KitOp::PlaySound)) {
    started.insert(int(call.Args[0]));
    EXPECT_EQ(call.Args[1], PlayBackground) << "sound " << call.Args[0] << " @" << call.Frame;
    EXPECT_EQ(call.Args[2], 1) << "sound " << call.Args[0] << " @" << call.Frame;
  }
  for (int sound : {Assets.BgmTitle, trackOne, Assets.BgmTrack[2], Assets.SeCursor, Assets.SeDecide,
                    Assets.SeBigen, Assets.SeFinish, Assets.SeSet, Assets.SeLock})
    EXPECT_EQ(started.count(sound), 1u) << "sound " << sound << " was never started";
}

TEST(MatchScreen, ATrackThatStoppedIsStartedAgainInTheNextMatchFrame) {
  Script script;
  const int first = ScriptToMatch(script);
  RunScript(script.Holds, first + 10, [&](int frame) {
    // The track falls silent (as one without a working loop start would at its end).
    if (frame == first + 5)
      for (bool& playing : FakeSoundOf(Assets.BgmTrack[0])->Playing) playing = false;
  });
  EXPECT_EQ(PlayFramesOf(Assets.BgmTrack[0]), (std::vector<int>{first, first + 5}));
}

namespace {
// The part of the match frame a recorded draw belongs to, told by the picture or shape it draws;
// "" for calls that are not draws (blends, sounds, key reads).
std::string PartOf(const KitCall& call) {
  const long long* a = call.Args;
  switch (call.Op) {
    case KitOp::DrawImageRotated:
      return "background";
    case KitOp::DrawImage: {
      const long long image = a[2];
      if (image == Assets.ImgFields) return "overlay";
      if (image == Assets.ImgBlock[0]) return "field 1";
      if (image == Assets.ImgBlock[1]) return "field 2";
      if (image == Assets.ImgAttack) return "gauges";
      for (int digit = 0; digit < 10; ++digit)
        if (image == Assets.ImgSmallNumCells[digit] || image == Assets.ImgRageNumCells[digit])
          return "counters";
      for (int cell = 0; cell < 5; ++cell)
        if (image == Assets.ImgSG2Cells[cell]) return "countdown";
      return "other image";
    }
    case KitOp::DrawImagePart: {
      const long long image = a[6], sx = a[2], sy = a[3];
      if (image == Assets.ImgSmallNum || image == Assets.ImgRageNum) return "counters";
      if (image == Assets.ImgSG2) return "countdown";
      if (image == Assets.ImgSG && sy == 232) return "counters";  // the player captions
      if (image == Assets.ImgSG && sy == 272) return "danger";
      if (image == Assets.ImgSG && sx == 0 && sy == 256) return "cursor";
      if (image == Assets.ImgSG && (sy == 312 || sy == 168 || sy == 368)) return "finish";
      // The finish menu's Statistics row, in label text: whatever its glyphs are drawn from, they
      // stand on the row's line.
      if (a[0] >= FinishStatisticsLabelAt.X && a[1] >= FinishStatisticsLabelAt.Y - 2 &&
          a[1] < FinishStatisticsLabelAt.Y + LabelTextHeight(LabelSmall))
        return "finish";
      return "other part";
    }
    case KitOp::DrawRectangle: {
      const long long y1 = a[1], color = a[4];
      if (y1 == 80 && a[3] == 96 && (color == 0xff0000 || color == 0x0000ff)) return "danger";
      if (color == 0xffffff && (a[0] == 32 || a[0] == 448 || a[0] == 304)) return "flashes";
      // The countdown's band and the finish menu's lie on the same rows; the countdown's is
      // translucent.
      if (y1 == 200 && a[3] == 280) return call.BlendAmount == 164 ? "countdown" : "finish";
      if (y1 == 200 && a[3] == 320) return "finish";  // the band with the statistics row
      return "veil";
    }
    case KitOp::DrawLineSegment:
      return "countdown";
    case KitOp::DrawTextFormatted:
      return "finish";
    default:
      return "";
  }
}

// The parts of one frame in the order they were drawn, each run of draws of one part named once.
std::vector<std::string> PartsOf(int frame) {
  std::vector<std::string> parts;
  for (const KitCall& call : Fake.Trace) {
    if (call.Frame != frame) continue;
    const std::string part = PartOf(call);
    if (!part.empty() && (parts.empty() || parts.back() != part)) parts.push_back(part);
  }
  return parts;
}

// Gives every HUD drawer something to draw in the coming frame: attack marks, a flashing row, a
// danger cell (in column 1 of row 9, away from the falling pieces) in both fields.
void GiveEveryDrawerWork() {
  for (int player = 1; player <= 2; ++player) {
    PlayerState& state = Player(player);
    state.PendingAttack = 2;
    state.RowFlash[20] = 255;
    state.LockedLayer.Cells[9][1] = CellBlock;
    state.CompositeLayer.Cells[9][1] = CellBlock;
  }
}
}  // namespace

TEST(MatchFrameOrder, EveryPartIsDrawnInItsPlaceInCountdownPlayAndFinish) {
  Script script;
  const int first = ScriptToMatch(script);
  const int countdown = first + 99;
  const int play = first + PlayOpensInMatchFrame - 1;
  const int topOut = first + BuriedTopOutMatchFrame - 1;
  const int finishMenu = topOut + 185;
  const std::vector<int> checked = {countdown, play, topOut, finishMenu};
  RunScript(script.Holds, finishMenu, [&](int frame) {
    Fake.Record = frame == first - 1 || std::find(checked.begin(), checked.end(), frame) != checked.end();
    if (frame == first + 1) BuryPlayer(1);
    if (Fake.Record && frame != first - 1) GiveEveryDrawerWork();
  });
  const std::vector<std::string> hud = {"background", "overlay", "field 1", "field 2",
                                        "gauges",     "counters", "flashes", "danger"};
  auto with = [&hud](std::initializer_list<const char*> tail) {
    std::vector<std::string> parts = hud;
    parts.insert(parts.end(), tail.begin(), tail.end());
    return parts;
  };
  EXPECT_EQ(PartsOf(countdown), with({"countdown"})) << "a countdown frame";
  EXPECT_EQ(PartsOf(play), with({"countdown"})) << "the first frame of play, letters still flying";
  EXPECT_EQ(PartsOf(topOut), with({"finish"})) << "the frame of the top-out";
  EXPECT_EQ(PartsOf(finishMenu), with({"finish", "cursor"})) << "a frame of the finish menu";
  // The setup's start resets both fields, and each reset draws its field at once, in the frame of
  // the start, after the setup's own drawing.
  std::vector<std::string> startParts = PartsOf(first - 1);
  startParts.erase(std::remove(startParts.begin(), startParts.end(), "other part"), startParts.end());
  startParts.erase(std::remove(startParts.begin(), startParts.end(), "other image"), startParts.end());
  EXPECT_EQ(startParts, (std::vector<std::string>{"background", "veil", "field 1", "field 2", "cursor"}))
      << "the frame that starts the match";
}
