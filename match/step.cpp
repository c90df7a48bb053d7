// The match step: one frame of the match on screen, rules and draws in their order.
#include "assets/assets.h"
#include "assets/image_rects.h"
#include "kit/draw.h"
#include "kit/sound.h"
#include "match/recording.h"
#include "match/world.h"
#include "render/layout.h"
#include "render/render.h"
#include "rules/rules.h"

namespace {
constexpr int SlideFirstTimer = -1;   // the banners slide while the timer is -1 ...
constexpr int SlideLastTimer = -59;   // ... down to -59
constexpr int BannerAlphaStep = 4;
constexpr int BannerRisePerFrame = 4;
constexpr double CountdownEndPrevious = -60.0;

void DrawSheetPart(int x, int y, ImageRect source) {
  DrawImagePart(x, y, source.X, source.Y, source.W, source.H, Assets.ImgSG, 1, 0);
}

// The win and lose banners at height y: the player who topped out loses; both may have.
void DrawResultBanners(int y) {
  const bool firstOut = Player(1).ToppedOut == 1;
  const bool secondOut = Player(2).ToppedOut == 1;
  if (firstOut && secondOut) {
    DrawSheetPart(BothLoseRightX, y, SheetLoseBanner);
    DrawSheetPart(LoseBannerX[0], y, SheetLoseBanner);
  } else if (firstOut) {
    DrawSheetPart(WinBannerX[1], y, SheetWinBanner);
    DrawSheetPart(LoseBannerX[0], y, SheetLoseBanner);
  } else {
    DrawSheetPart(WinBannerX[0], y, SheetWinBanner);
    DrawSheetPart(LoseBannerX[1], y, SheetLoseBanner);
  }
}

// The finish's banners: the finish banner, its sound, the win and lose banners sliding in, then
// resting. Returns 1 once the finish menu is due.
int RunFinishBanners() {
  DrawSheetPart(FinishBannerX, FinishBannerY, SheetFinishBanner);
  if (Flow.FinishTimer == FinishTimerStart) PlaySound(Assets.SeFinish, PlayBackground, 1);
  if (Flow.FinishTimer <= SlideFirstTimer && Flow.FinishTimer >= SlideLastTimer) {
    SetBlend(BlendAlpha, Flow.BannerAlpha);
    DrawResultBanners(BannerRestY + Flow.BannerSlide + BannerRisePerFrame * Flow.FinishTimer);
    Flow.BannerAlpha += BannerAlphaStep;
    if (Flow.BannerAlpha > 255) Flow.BannerAlpha = 255;
    SetBlend(BlendAlpha, 255);
  }
  if (Flow.FinishTimer < SlideLastTimer) DrawResultBanners(BannerRestY);
  if (Flow.FinishTimer > FinishTimerMenu) Flow.FinishTimer -= 1;
  return Flow.FinishTimer == FinishTimerMenu ? 1 : 0;
}

int StepWorldMatch(const CommandState& commands) {
  DealClock.MatchFrame = World.Frame;
  Match.MatchLevel = Match.MatchLines / 5;

  const bool nobodyOut = Player(1).ToppedOut == 0 && Player(2).ToppedOut == 0;
  if (nobodyOut && Match.CountdownPrevious < 0.0) RunMatchPlayStep(commands);

  UpdateInputLatches(commands);
  DrawAttackGauges();
  DrawCounters();
  DrawFlashes();
  DrawDangerWarnings();

  int result = MatchStepPlayed;
  if (Player(1).ToppedOut == 1 || Player(2).ToppedOut == 1)
    result = RunFinishBanners() ? MatchStepFinishMenu : MatchStepPlayed;

  RunCountdownStep();
  RecordMatchFrame(commands);
  ++World.Frame;
  return result;
}
}  // namespace

void RunMatchPlayStep(const CommandState& commands) {
  if (Player(2).PendingAttack > MostAttackMarks) Player(2).PendingAttack = MostAttackMarks;
  if (Player(1).PendingAttack > MostAttackMarks) Player(1).PendingAttack = MostAttackMarks;
  HandlePlayerInput(1, commands.Player[0]);
  HandlePlayerInput(2, commands.Player[1]);
  StepGravityAndLock();
}

void RunCountdownStep() {
  if (Match.CountdownPrevious > CountdownEndPrevious) {
    DrawCountdown();
    Match.CountdownPrevious = Match.CountdownFrames;
    Match.CountdownFrames -= 1.0;
  }
}

int StepMatch(MatchWorld& world, const CommandState& commands) {
  const bool aside = &world != &World;
  if (aside) ExchangeWithWorld(world);
  const int result = StepWorldMatch(commands);
  if (aside) ExchangeWithWorld(world);
  return result;
}
