// The statistics page: a match re-played aside from its replay file, its figures and its picture.
#include "screens/statistics_page.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "assets/assets.h"
#include "assets/image_rects.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/sound.h"
#include "match/recording.h"
#include "match/replay_file.h"
#include "match/replay_run.h"
#include "match/world.h"
#include "render/label.h"
#include "render/layout.h"
#include "rules/model.h"
#include "rules/options.h"
#include "rules/start_values.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

StatisticsPageState StatisticsPage;

namespace {
// The label style's own colours, so that text and picture show each player in the same one.
constexpr KitColor HeadingColour = 0xd4e7ff;  // the finish menu's labels
constexpr KitColor TextColour = 0xf4f6ff;
constexpr KitColor DimColour = 0x9ca4bc;
constexpr KitColor PlayerColour[2] = {0xff8a24, 0x388cff};
constexpr KitColor DangerColour = 0x802028;
constexpr KitColor GridColour = 0x4d5667;

// The figures' table: a panel with the player captions over two value columns.
constexpr int HeadingY = 4, AboutY = 42;
constexpr int TableLeft = 40, TableTop = 64, TableWidth = 560, TableHeight = 246;
constexpr int CaptionsY = 68;
constexpr int FirstRowY = 94, RowPitch = 16;  // a small label's line
constexpr int LabelX = 56;
constexpr int ValueRight[2] = {416, 552};  // the value columns' right edges

// The picture: stack heights as lines, attacks sent as bars, on one time axis of play.
constexpr int ChartLeft = 24, ChartTop = 312, ChartWidth = 592, ChartHeight = 136;
constexpr int PlotLeft = 64, PlotRight = 600, PlotBottom = 420;
constexpr int PixelsPerRow = 5;  // 21 rows: the plot is 105 pixels high
constexpr int PlotTop = PlotBottom - PixelsPerRow * (FieldRows - 1);
constexpr int DangerHeight = FieldRows - 1 - LastDangerRow;  // a stack this high is in danger
constexpr int PixelsPerAttack = 3;
constexpr int MostTimeTicks = 8;
constexpr int TickSeconds[] = {5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};

constexpr ScreenPoint BackAt = {304, 454};
constexpr int BackCursorX = 284;

// What a player's figure is called on the page, in the order of PlayerFigureNames.
constexpr const char* FigureLabels[PlayerFigureCount] = {
    "Pieces",           "Pieces a minute",  "Lines",          "Single clears",
    "Double clears",    "Triple clears",    "Four-row clears", "Attacks sent",
    "Attacks received", "Largest attack",   "Seconds in danger", "Longest run without a hole",
    "Highest stack",
};

// The re-play's own world, deal clock log and setup, kept aside from the match on screen while
// the page works; a long match takes several frames.
ReplayRecording Replay;
MatchWorld ReplayWorld;
DealClockLog ReplayLog;
SetupState ReplaySetup;

// The re-play takes the place of the match on screen (World, the deals' log, the setup) with
// nothing drawn, heard or recorded, and gives it back afterwards exactly as it was.
struct KeptSwitches {
  int RecordingActive;
  int RecordingEnabled;
};

// Each of the re-play's parts changes places with the match on screen's.
void ExchangeReplayParts() {
  static DealClockLog held;  // a quarter of a megabyte: kept off the stack
  ExchangeWithWorld(ReplayWorld);
  held = ClockLog;
  ClockLog = ReplayLog;
  ReplayLog = held;
  const SetupState setup = Setup;
  Setup = ReplaySetup;
  ReplaySetup = setup;
}

KeptSwitches BringReplayIn() {
  const KeptSwitches kept = {MatchRecordingActive, MatchRecordingEnabled};
  ExchangeReplayParts();
  MatchRecordingActive = 0;
  SetDrawingQuiet(1);
  SetSoundQuiet(1);
  return kept;
}

void GiveMatchBack(const KeptSwitches& kept) {
  SetDrawingQuiet(0);
  SetSoundQuiet(0);
  ExchangeReplayParts();  // the same exchange again puts each part back where it was
  MatchRecordingActive = kept.RecordingActive;
  MatchRecordingEnabled = kept.RecordingEnabled;
}

void StartPage(int returnScreen) {
  PutBackStartValue(StatisticsPage);
  StatisticsPage.ReturnScreen = returnScreen;
  App.ScreenState = ScreenStatistics;
  // The Z that opened the page does not also press its Back.
  Input.DecideLatch = 1;
}

// One line that the page's width holds: a longer reason loses its middle (most often a folder's
// path) to "...", keeping what went wrong at its start and the system's word at its end.
void SetReason(const char* reason) {
  constexpr int MostChars = 68, KeptAtStart = 30;
  constexpr int KeptAtEnd = MostChars - KeptAtStart - 3;
  char line[sizeof StatisticsPage.Reason];
  std::snprintf(line, sizeof line, "%s", reason ? reason : "");
  for (char* at = line; *at; ++at)
    if (*at == '\n' || *at == '\r' || *at == '\t') *at = ' ';
  const int length = int(std::strlen(line));
  if (length <= MostChars) {
    std::snprintf(StatisticsPage.Reason, sizeof StatisticsPage.Reason, "%s", line);
    return;
  }
  std::snprintf(StatisticsPage.Reason, sizeof StatisticsPage.Reason, "%.*s...%s", KeptAtStart, line,
                line + length - KeptAtEnd);
}

void DescribeMatch() {
  const std::time_t seconds = std::time_t(Replay.StartTimeSeconds);
  const std::tm* utc = std::gmtime(&seconds);
  if (utc == nullptr) return;
  std::snprintf(StatisticsPage.About, sizeof StatisticsPage.About, "Played %04d-%02d-%02d %02d:%02d UTC",
                utc->tm_year + 1900, utc->tm_mon + 1, utc->tm_mday, utc->tm_hour, utc->tm_min);
}

// Re-plays up to a page frame's worth of the match; the figures are listed once it is all done.
void WorkOnReplay() {
  const KeptSwitches kept = BringReplayIn();
  StatisticsPage.NextFrame = AddReplayedFramesToStatistics(
      World, Replay, StatisticsPage.NextFrame, StatisticsPage.NextFrame + StatisticsFramesPerPageFrame,
      StatisticsPage.Statistics);
  const bool done = StatisticsPage.NextFrame >= Replay.FrameCount;
  if (done) FinishStatistics(StatisticsPage.Statistics, World);
  GiveMatchBack(kept);
  if (!done) return;
  ListStatisticsFigures(StatisticsPage.Statistics, StatisticsPage.Figures);
  StatisticsPage.Phase = StatisticsPageShown;
}

void DrawCentred(int y, int size, KitColor colour, const char* text) {
  DrawLabelText(320 - LabelTextWidth(size, text) / 2, y, size, colour, text);
}

void DrawRightAligned(int right, int y, KitColor colour, const char* text) {
  DrawLabelText(right - LabelTextWidth(LabelSmall, text), y, LabelSmall, colour, text);
}

void DrawSheetPart(int x, int y, ImageRect source) {
  DrawImagePart(x, y, source.X, source.Y, source.W, source.H, Assets.ImgSG, 1, 0);
}

// A figure's value, found by its name in the listing --stats prints.
const char* FigureNamed(const char* name) {
  for (const StatisticsFigure& listed : StatisticsPage.Figures)
    if (std::strcmp(listed.Name, name) == 0) return listed.Value;
  return "?";
}

// A figure of player 1 or 2, an index into PlayerFigureNames.
const char* FigureValue(int player, int figure) {
  char name[sizeof StatisticsPage.Figures[0].Name];
  std::snprintf(name, sizeof name, "player%d_%s", player, PlayerFigureNames[figure]);
  return FigureNamed(name);
}

void DrawFigures() {
  DrawPanel(TableLeft, TableTop, TableWidth, TableHeight);
  const int winner = StatisticsPage.Statistics.Winner;
  DrawLabelTextFormatted(LabelX, CaptionsY + 4, LabelSmall, DimColour, "%s seconds of play, %s",
                         FigureNamed("play_seconds"),
                         winner == 1 ? "player 1 wins" : winner == 2 ? "player 2 wins" : "no winner");
  for (int side = 0; side < 2; ++side) {
    const ImageRect caption = SheetPlayerCaption[side];
    DrawSheetPart(ValueRight[side] - caption.W, CaptionsY, caption);
  }
  for (int figure = 0; figure < PlayerFigureCount; ++figure) {
    const int y = FirstRowY + figure * RowPitch;
    DrawLabelText(LabelX, y, LabelSmall, TextColour, FigureLabels[figure]);
    for (int player = 1; player <= 2; ++player)
      DrawRightAligned(ValueRight[player - 1], y, PlayerColour[player - 1], FigureValue(player, figure));
  }
}

int PlotX(int64_t playFrame, int playFrames) {
  if (playFrames <= 0) return PlotLeft;
  return PlotLeft + int(playFrame * (PlotRight - PlotLeft) / playFrames);
}

int PlotY(int height) { return PlotBottom - height * PixelsPerRow; }

// Seconds marked along the time axis: the finest step that keeps the marks few.
int TimeTickSeconds(int playSeconds) {
  for (int step : TickSeconds)
    if (playSeconds / step <= MostTimeTicks) return step;
  return TickSeconds[sizeof TickSeconds / sizeof TickSeconds[0] - 1];
}

void DrawTimeAxis(int playFrames) {
  DrawLineSegment(PlotLeft, PlotBottom, PlotRight + 1, PlotBottom, GridColour, 1);
  const int playSeconds = playFrames / 60;
  const int step = TimeTickSeconds(playSeconds);
  for (int second = 0; second <= playSeconds; second += step) {
    const int x = PlotX(int64_t(second) * 60, playFrames);
    DrawLineSegment(x, PlotTop, x, PlotBottom + 4, GridColour, 1);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", second / 60, second % 60);
    const int width = LabelTextWidth(LabelSmall, text);
    int left = x - width / 2;
    if (left + width > PlotRight + 12) left = PlotRight + 12 - width;
    DrawLabelText(left, PlotBottom + 5, LabelSmall, DimColour, text);
  }
}

void DrawPicture() {
  DrawPanel(ChartLeft, ChartTop, ChartWidth, ChartHeight);
  const MatchStatistics& statistics = StatisticsPage.Statistics;
  const StatisticsSeries& series = statistics.Series;
  const int playFrames = statistics.PlayFrames;
  // The danger rows, behind everything: a stack reaching them is in danger.
  SetBlend(BlendAlpha, 110);
  DrawRectangle(PlotLeft, PlotTop, PlotRight, PlotY(DangerHeight), DangerColour, 1);
  SetBlend(BlendAlpha, 255);
  DrawLabelText(PlotRight - LabelTextWidth(LabelSmall, "danger"), PlotTop, LabelSmall, DimColour, "danger");
  DrawLabelTextFormatted(ChartLeft + 8, PlotTop - 2, LabelSmall, DimColour, "%d", FieldRows - 1);
  DrawLabelText(ChartLeft + 8, PlotBottom - 14, LabelSmall, DimColour, "0");
  DrawTimeAxis(playFrames);
  if (series.Count == 0) {
    DrawCentred(PlotTop + 40, LabelSmall, DimColour, "no play to show");
    return;
  }
  // Attacks sent: a bar a sample, one attack piece three pixels, side by side for both players.
  SetBlend(BlendAlpha, 220);
  for (int sample = 0; sample < series.Count; ++sample) {
    const int x = PlotX(int64_t(sample) * series.FramesPerSample + series.FramesPerSample / 2, playFrames);
    for (int side = 0; side < 2; ++side) {
      const int sent = series.Sent[sample][side];
      if (sent <= 0) continue;
      const int top = PlotBottom - (sent > 30 ? 30 : sent) * PixelsPerAttack;
      const int left = x - 3 + 3 * side;
      DrawRectangle(left, top, left + 3, PlotBottom, PlayerColour[side], 1);
      DrawImage(left - 2, top - AttackMarkSize.H - 1, Assets.ImgAttack, 1);
    }
  }
  SetBlend(BlendAlpha, 255);
  // Stack heights: a line through the samples' highest stacks, each at its sample's end, level
  // from the start of play to the first.
  for (int side = 0; side < 2; ++side) {
    int lastX = PlotLeft, lastY = PlotY(series.Height[0][side]);
    for (int sample = 0; sample < series.Count; ++sample) {
      const int64_t end = sample == series.Count - 1 ? playFrames : int64_t(sample + 1) * series.FramesPerSample;
      const int x = PlotX(end, playFrames);
      const int y = PlotY(series.Height[sample][side]);
      DrawLineSegment(lastX, lastY, x, y, PlayerColour[side], 2);
      lastX = x;
      lastY = y;
    }
  }
  // The key: each player's colour, and what the bars are.
  const int keyY = ChartTop + 4;
  DrawLabelText(PlotLeft, keyY, LabelSmall, TextColour, "Rows high");
  int x = PlotLeft + LabelTextWidth(LabelSmall, "Rows high ");
  for (int side = 0; side < 2; ++side) {
    DrawRectangle(x, keyY + 7, x + 12, keyY + 9, PlayerColour[side], 1);
    x += 16;
    x += DrawLabelTextFormatted(x, keyY, LabelSmall, PlayerColour[side], "player %d", side + 1) + 12;
  }
  DrawImage(x, keyY, Assets.ImgAttack, 1);
  DrawLabelText(x + AttackMarkSize.W + 4, keyY, LabelSmall, TextColour, "attacks sent");
}

void DrawBack() {
  DrawLabelText(BackAt.X, BackAt.Y, LabelSmall, HeadingColour, "Back");
  DrawSheetPart(BackCursorX, BackAt.Y, SheetCursor);
}
}  // namespace

void ResetStatisticsPage() {
  PutBackStartValue(StatisticsPage);
  PutBackStartValue(ReplayWorld);
}

void OpenStatisticsPageWithout(const char* reason, int returnScreen) {
  StartPage(returnScreen);
  SetReason(reason);
  StatisticsPage.Phase = StatisticsPageUnusable;
}

void OpenStatisticsPage(const char* replayPath, int returnScreen) {
  if (replayPath == nullptr || replayPath[0] == '\0') {
    OpenStatisticsPageWithout("no replay file was given", returnScreen);
    return;
  }
  char why[512];
  if (ReadReplayFile(replayPath, Replay, why, int(sizeof why)) != 0) {
    OpenStatisticsPageWithout(why, returnScreen);
    return;
  }
  StartPage(returnScreen);
  DescribeMatch();
  StatisticsPage.Phase = StatisticsPageWorking;
  const KeptSwitches kept = BringReplayIn();
  SetUpReplayedMatch(World, Replay);
  GiveMatchBack(kept);
}

void RunStatisticsScreen() {
  DrawVeiledMenuBackdrop();
  DrawCentred(HeadingY, LabelLarge, HeadingColour, "Statistics");
  if (StatisticsPage.About[0] != '\0') DrawCentred(AboutY, LabelSmall, DimColour, StatisticsPage.About);

  if (StatisticsPage.Phase == StatisticsPageWorking) {
    WorkOnReplay();
    if (StatisticsPage.Phase == StatisticsPageWorking) {
      const int frames = Replay.FrameCount > 0 ? Replay.FrameCount : 1;
      DrawLabelTextFormatted(232, 232, LabelSmall, TextColour, "Working out the figures %d%%",
                             int(int64_t(StatisticsPage.NextFrame) * 100 / frames));
    }
  }
  if (StatisticsPage.Phase == StatisticsPageShown) {
    DrawFigures();
    DrawPicture();
  } else if (StatisticsPage.Phase == StatisticsPageUnusable) {
    DrawPanel(TableLeft, 200, TableWidth, 64);
    DrawCentred(212, LabelSmall, TextColour, "No statistics for this match:");
    DrawCentred(236, LabelSmall, DimColour, StatisticsPage.Reason);
  }
  DrawBack();

  if (DecidePressed()) {
    PlaySound(Assets.SeDecide, PlayBackground, 1);
    Input.DecideLatch = 1;
    App.ScreenState = StatisticsPage.ReturnScreen;
    StatisticsPage.Phase = StatisticsPageClosed;
  }
  ReleaseDecideLatch();
}
