// The replay viewer: a saved match on screen with pause, a frame at a time, seeks and speeds.
#include "screens/viewer.h"

#include <cstdio>

#include "assets/assets.h"
#include "cpu/computer_player.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/files.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "kit/window.h"
#include "match/recording.h"
#include "match/replay_keyframes.h"
#include "match/replay_run.h"
#include "match/world.h"
#include "render/label.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "screens/statistics_page.h"

ViewerState Viewer;
ReplayRecording ViewerReplay;

namespace {
// Saved worlds along the replay on screen (fixed storage: replay_keyframes.h states its size).
ReplayKeyframes Keyframes;
// The world just before the frame on screen was stepped: the frame is drawn again from it.
MatchWorld BeforeShown;

constexpr KitColor BarBack = 0x303848;
constexpr KitColor BarDone = 0xf0c040;
constexpr KitColor MarkColour = 0xff6060;

bool Pressed(int key) { return Input.KeyHoldFrames[key] == 1; }

void SetQuiet(int drawing, int sound) {
  SetDrawingQuiet(drawing);
  SetSoundQuiet(sound);
}

// Draws frame Position again from the world before it, heard no more: the same picture, the same
// world after it.
void DrawShownFrameAgain() {
  if (Viewer.Position <= 0) return;
  World = BeforeShown;
  SetSoundQuiet(1);
  StepMatch(World, RecordedCommands(ViewerReplay, Viewer.Position - 1));
  SetSoundQuiet(0);
}

// Steps count match frames on from Position: all but the last unseen and unheard, the last drawn
// and heard.
void PlayFrames(int count) {
  const int left = ViewerReplay.FrameCount - Viewer.Position;
  if (count > left) count = left;
  if (count <= 0) {
    DrawShownFrameAgain();
    return;
  }
  SetQuiet(1, 1);
  for (int k = 0; k < count - 1; ++k)
    StepMatch(World, RecordedCommands(ViewerReplay, Viewer.Position++));
  SetQuiet(0, 0);
  BeforeShown = World;
  StepMatch(World, RecordedCommands(ViewerReplay, Viewer.Position++));
  Viewer.HeldAngle = App.MatchAngle;
}

// Shows frame target (clamped to 1..FrameCount): the world after target - 1 frames from the
// nearest keyframe, re-played unseen, then the frame drawn; a seek is not heard.
void SeekTo(int target) {
  if (target < 1) target = 1;
  if (target > ViewerReplay.FrameCount) target = ViewerReplay.FrameCount;
  if (target < 1) return;  // a replay of no frames has nothing to show
  SetQuiet(1, 1);
  SeekReplay(World, ViewerReplay, Keyframes, target - 1);
  SetQuiet(0, 0);
  BeforeShown = World;
  Viewer.Position = target - 1;
  SetSoundQuiet(1);
  StepMatch(World, RecordedCommands(ViewerReplay, Viewer.Position++));
  SetSoundQuiet(0);
  Viewer.ShownSinceStep = 0;
  Viewer.AtEnd = 0;
  Viewer.HeldAngle = App.MatchAngle;
}

constexpr int NoSeek = -1000000000;  // below any frame a seek back can ask for

// The seek a key asks for, or NoSeek: ten seconds back or on (either may ask for a frame beyond
// the match, which the seek clamps), or a tenth of the match (0 its start).
int SeekTarget() {
  if (Pressed(KeyLeft)) return Viewer.Position - ViewerSeekFrames;
  if (Pressed(KeyRight)) return Viewer.Position + ViewerSeekFrames;
  for (int digit = 0; digit < 10; ++digit)
    if (Pressed(KeyCodeDigit[digit]))
      return int(int64_t(ViewerReplay.FrameCount) * digit / 10);
  return NoSeek;
}

// Gives back what the viewer borrowed: the setup options, the recording switch, the match track.
void CloseViewer() {
  DeleteSound(Assets.BgmTrack[Setup.BgmIndex], 0);
  MatchScreen.TrackLoaded = 0;
  Setup = Viewer.KeptSetup;
  MatchRecordingEnabled = Viewer.KeptRecording;
  Input.DecideLatch = 1;
  Input.CursorLatch = 0;
}

void GoBack() {
  CloseViewer();
  if (Viewer.ReturnScreen == ViewerEndsProgram) {
    // As the title's exit row: the kit is closed here and the frame loop ends after this screen.
    KitEnd();
    App.KitShutDown = 1;
    return;
  }
  App.ScreenState = Viewer.ReturnScreen;
}

void FormatTime(char* out, int capacity, int frames) {
  const int seconds = frames / 60;
  std::snprintf(out, size_t(capacity), "%d:%02d", seconds / 60, seconds % 60);
}

// The REPLAY mark, the progress bar with the time and speed, and the keys' help line.
void DrawViewerOverlay() {
  SetBlend(BlendAlpha, 255);
  DrawLabelText(ViewerMarkAt.X, ViewerMarkAt.Y, LabelLarge, MarkColour, "REPLAY");
  const char* state = Viewer.AtEnd ? "END" : Viewer.Paused ? "PAUSED" : ViewerSpeeds[Viewer.SpeedIndex].Name;
  const int stateWidth = LabelTextWidth(LabelLarge, state);
  DrawLabelText(640 - ViewerMarkAt.X - stateWidth, ViewerMarkAt.Y, LabelLarge, KitWhite, state);

  DrawPanel(ViewerPanelAt.X, ViewerPanelAt.Y, 640 - 2 * ViewerPanelAt.X, 480 - ViewerPanelAt.Y);
  const int barLeft = ViewerPanelAt.X + 8, barRight = 640 - ViewerPanelAt.X - 8;
  const int barTop = ViewerPanelAt.Y + 8, barBottom = barTop + 6;
  DrawRectangle(barLeft, barTop, barRight, barBottom, BarBack, 1);
  const int total = ViewerReplay.FrameCount > 0 ? ViewerReplay.FrameCount : 1;
  const int done = barLeft + int(int64_t(barRight - barLeft) * Viewer.Position / total);
  DrawRectangle(barLeft, barTop, done, barBottom, BarDone, 1);
  for (int tenth = 1; tenth < 10; ++tenth) {
    const int x = barLeft + (barRight - barLeft) * tenth / 10;
    DrawRectangle(x, barBottom, x + 1, barBottom + 3, KitWhite, 1);
  }
  char now[16], length[16];
  FormatTime(now, int(sizeof now), Viewer.Position);
  FormatTime(length, int(sizeof length), ViewerReplay.FrameCount);
  DrawLabelTextFormatted(barLeft + 4, barBottom + 6, LabelSmall, KitWhite, "%s / %s", now, length);
  DrawLabelText(barLeft + 4, barBottom + 24, LabelSmall, KitWhite,
                "Space pause  . frame  Left/Right 10 s  0-9 jump  Up/Down speed  Bksp back");
}

// At the end: Back and Statistics on a panel over the finish picture.
void RunEndMenu() {
  SetBlend(BlendAlpha, 255);
  DrawPanel(ViewerEndPanelAt.X, ViewerEndPanelAt.Y, ViewerEndPanelSize.X, ViewerEndPanelSize.Y);
  const char* rows[ViewerEndRows] = {"Back", "Statistics"};
  for (int row = 0; row < ViewerEndRows; ++row)
    DrawLabelText(ViewerEndRowsAt.X, ViewerEndRowsAt.Y + row * ViewerEndRowSpacing, LabelSmall,
                  KitWhite, rows[row]);
  Menu.MenuCursor = Viewer.EndCursor;
  UpdateMenuCursor(ViewerEndRowsAt.X - 20, ViewerEndRowsAt.Y, ViewerEndRowSpacing, ViewerEndRows);
  Viewer.EndCursor = Menu.MenuCursor;
  if (!DecidePressed()) return;
  PlaySound(Assets.SeDecide, PlayBackground, 1);
  Input.DecideLatch = 1;
  if (Viewer.EndCursor == 0)
    GoBack();
  else
    OpenStatisticsPage(Viewer.Path, ScreenViewer);
}
}  // namespace

int OpenReplayViewer(const char* path, int returnScreen, char* why, int whyCapacity) {
  if (ReadReplayFile(path, ViewerReplay, why, whyCapacity) != 0) return -1;
  if (ViewerReplay.FrameCount < 1) {
    SetWhy(why, whyCapacity, "the replay %s holds no frame to show", path);
    return -1;
  }
  Viewer = ViewerState{};
  Viewer.ReturnScreen = returnScreen;
  Viewer.KeptSetup = Setup;
  Viewer.KeptRecording = MatchRecordingEnabled;
  std::snprintf(Viewer.Path, sizeof Viewer.Path, "%s", path);
  // The recorded commands are the players, whoever they were.
  StopComputerPlayers();
  SetQuiet(1, 1);
  TakeReplayKeyframes(World, ViewerReplay, Keyframes);
  // The match stands at its start: the viewer's first frame steps and shows its first frame.
  SeekReplay(World, ViewerReplay, Keyframes, 0);
  SetQuiet(0, 0);
  BeforeShown = World;
  MatchScreen.TrackLoaded = 0;
  Input.DecideLatch = 1;
  App.ScreenState = ScreenViewer;
  return 0;
}

void RunViewerScreen() {
  if (Pressed(KeyCodeBackspace)) {
    GoBack();
    return;
  }
  if (Pressed(KeyCodeSpace) && !Viewer.AtEnd) Viewer.Paused = uint8_t(!Viewer.Paused);
  if (!Viewer.AtEnd) {
    if (Pressed(KeyUp) && Viewer.SpeedIndex < ViewerSpeedCount - 1) ++Viewer.SpeedIndex;
    if (Pressed(KeyDown) && Viewer.SpeedIndex > 0) --Viewer.SpeedIndex;
  }
  // What this frame shows: a seek, the frames the speed gives, or the frame on screen again.
  const ViewerSpeed& speed = ViewerSpeeds[Viewer.SpeedIndex];
  const int target = SeekTarget();
  int advance = 0;
  if (target == NoSeek && !Viewer.AtEnd) {
    if (Viewer.Paused) {
      advance = Pressed(KeyCodePeriod) ? 1 : 0;
    } else if (speed.ShownFrames > 1) {
      if (++Viewer.ShownSinceStep >= speed.ShownFrames) {
        Viewer.ShownSinceStep = 0;
        advance = 1;
      }
    } else {
      advance = speed.MatchFrames;
    }
  }
  // A frame held (paused, slow, at the end) keeps its background where it stood.
  const bool moves = target != NoSeek || advance > 0;
  if (!moves) App.MatchAngle = Viewer.HeldAngle;
  BeginMatchFrame();
  if (target != NoSeek)
    SeekTo(target);
  else if (advance > 0)
    PlayFrames(advance);
  else
    DrawShownFrameAgain();
  if (Viewer.Position >= ViewerReplay.FrameCount && !Viewer.AtEnd) {
    Viewer.AtEnd = 1;
    Viewer.EndCursor = 0;
  }
  DrawViewerOverlay();
  if (Viewer.AtEnd) RunEndMenu();
  ReleaseDecideLatch();
}
