// Kelvaro's figures: each screen's frame cost over the real SDL backend (headless, software
// rendering), the rules' cost, allocations per frame, start-to-title and track load times, memory.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/frame_loop.h"
#include "app/replay.h"
#include "assets/assets.h"
#include "bench/allocation_count.h"
#include "cpu/computer_player.h"
#include "cpu/strength.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/input.h"
#include "kit/sdl/audio.h"
#include "kit/sdl/backend.h"
#include "kit/sound.h"
#include "kit/window.h"
#include "match/recording.h"
#include "match/replay_file.h"
#include "match/replay_keyframes.h"
#include "match/replay_run.h"
#include "net/rollback.h"
#include "net/spectate.h"
#include "render/layout.h"
#include "render/render.h"
#include "rules/model.h"
#include "rules/rules.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "screens/statistics_page.h"

#ifdef KELVARO_COUNT_NEW_ONLY
#define KELVARO_MALLOC_COUNTED 0
#else
#define KELVARO_MALLOC_COUNTED 1
#endif

namespace {
using Clock = std::chrono::steady_clock;

constexpr int LoadingSteps = 44;
constexpr double FrameSeconds = 1.0 / 60.0;
constexpr int TrackCount = 5;
constexpr int TrackLoadRepeats = 3;

// The figures design.md holds us to.
constexpr double FrameBudgetMs = 2.0;
constexpr double RollbackBudgetMs = 0.5;
constexpr double TrackStartBudgetMs = 2.0;     // the frame that starts a track
constexpr double TrackDecodeBudgetMs = 100.0;  // the decoder thread's work, beside the frames
constexpr double MemoryBudgetMb = 100.0;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

int64_t PacerNow() {
  PacerClock clock = SystemPacerClock();
  return clock.NowNanos(clock.Context);
}

// Puts the frame deadline two frames and a half behind now (within the pacer's catching up), so
// the next two presents catch up at once instead of waiting: what follows is timed without the
// pacer's wait.
void SkipNextPresentWaits() {
  PacerResync(Kit.Pacer, PacerNow() - PacerNanosPerSecond * 5 / 120);
}

// Every figure the summary prints, filled in as it is measured.
struct Figures {
  double KitStartMs = 0;
  double LoadingWallMs = 0;      // LoadAllAssets with its 44 paced presents
  double LoadingBeyondMs = 0;    // the part of it beyond the 44 frames themselves
  double LoadingCpuMs = 0;       // the main thread's CPU time meanwhile (the pacer's spins included)
  double TrackLoadMs[TrackCount] = {};    // LoadMatchTrack in its frame, the presents' waits skipped
  double TrackDecodeMs[TrackCount] = {};  // from the load until the decoder thread has it all
  int LongestTrack = 0;
  // Figures of benchmarks left out by a filter stay below 0 and print as not run.
  double ScreenFrameMs[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // main thread CPU time
  double ScreenWallMs[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  double ScreenAllocsPerFrame[8] = {};
  double RulesFrameUs = -1;
  double RulesAllocsPerFrame = 0;
  double PresentUploadMs = -1;
  double ResidentMb = 0;
  double PeakResidentMb = 0;
  double HeapInUseMb = 0;      // what the program's allocations hold, of the resident memory
  double PicturesMb = 0;       // the decoded pictures' pixels alone
  double ReplayFramesPerSecond = -1;  // --check-replay's re-play of the golden match
  double ReplayAllocsPerFrame = 0;
  double ReplayKbPerMinute = -1;      // the golden match's file, per minute of its frames
  double ComputerFrameMeanMs = -1;    // whole match frames with two computer players
  double ComputerFrameMostMs = -1;    // the heaviest of them
  double ComputerThinkMostMs = -1;    // the heaviest frame's share of the two players' thinking
  double ComputerPlacementsPerMs = -1;
  double RollbackEightMeanMs = -1;
  double RollbackEightMostMs = -1;
  double RollbackFrameMostMs = -1;
  double RollbackFrameMeanMs = -1;
  double RollbackAllocsPerFrame = -1;
  double ComputerAllocsPerFrame = 0;
  double KeyframesTakeMs = -1;   // a ten-minute replay re-played once, its keyframes kept
  double SeekMostMs = -1;        // the slowest of many seeks anywhere in it
  double SeekMeanMs = -1;
  double KeyframesMb = 0;        // the keyframes' fixed storage, enough for the longest replay
  double PageFramesPerSecond = -1;   // the statistics page's re-play aside of the golden match
  double PageWorkingMostMs = -1;     // its heaviest frame while it re-plays
  double PageShownMs = -1;           // a frame of the page showing the figures and the picture
  double PageAllocsPerFrame = -1;
  double WatchCatchUpMs = -1;       // a five-minute match re-played quietly by a joining watcher
  double WatchBytesPerSecond = -1;  // what a watcher receives: payloads, topics, MQTT headers
};
Figures Measured;

// The program state that a frame may change, saved once a screen is set up and put back before
// each timed frame so that every frame draws the same (heaviest) picture.
struct StateSnapshot {
  AppState SavedApp;
  InputState SavedInput;
  MatchState SavedMatch;
  MenuState SavedMenu;
  SetupState SavedSetup;
  MatchFlowState SavedFlow;
  PresentationState SavedPresentation;
  VolumeState SavedVolume;
};

StateSnapshot TakeSnapshot() {
  return StateSnapshot{App, Input, Match, Menu, Setup, Flow, Presentation, Volume};
}

// Restores the snapshot, keeping the backgrounds turning as they do from frame to frame.
void RestoreSnapshot(const StateSnapshot& snapshot) {
  const double menuAngle = App.MenuAngle, matchAngle = App.MatchAngle;
  App = snapshot.SavedApp;
  App.MenuAngle = menuAngle;
  App.MatchAngle = matchAngle;
  Input = snapshot.SavedInput;
  Match = snapshot.SavedMatch;
  Menu = snapshot.SavedMenu;
  Setup = snapshot.SavedSetup;
  Flow = snapshot.SavedFlow;
  Presentation = snapshot.SavedPresentation;
  Volume = snapshot.SavedVolume;
}

void ReleaseAllKeys() {
  std::memset(Kit.KeysHeld, 0, sizeof Kit.KeysHeld);
  std::memset(Kit.KeysPressed, 0, sizeof Kit.KeysPressed);
}

// Both fields full: the top ten rows solid (every cell raises a danger warning), the rows below
// full but for one hole each so that nothing clears. The falling pieces lie within the stack.
void FillBothFields() {
  for (int player = 1; player <= 2; ++player) {
    PlayerState& state = Player(player);
    for (int row = 0; row < FieldRows - 1; ++row) {
      for (int column = 1; column < FieldColumns; ++column) {
        const bool hole = row > LastDangerRow && column == 1 + (row * 3 + player) % 10;
        state.LockedLayer.Cells[row][column] = hole ? CellEmpty : CellBlock;
      }
    }
    state.CompositeLayer = state.LockedLayer;
    state.DangerFade = 255;
    state.LockCounter = 0;
    state.Landed = 1;
  }
}

// A match in play after its countdown, the chosen track already loaded.
void EnterMatchInPlay() {
  const int recording = MatchRecordingEnabled;
  MatchRecordingEnabled = 0;  // the benchmark's matches are not saved as replays
  BeginMatch(0);
  MatchRecordingEnabled = recording;
  App.ScreenState = ScreenMatch;
  MatchScreen.TrackLoaded = 1;
  Setup.BgmIndex = Measured.LongestTrack;
  Match.CountdownFrames = Match.CountdownPrevious = -61.0;
}

enum ScreenCase { CaseTitle, CaseSound, CaseSetup, CaseMatch, CaseFinishMenu, CaseCount };
const char* const ScreenCaseNames[CaseCount] = {"title", "sound", "setup",
                                                "match, fields full, danger stacked",
                                                "finish menu over full fields"};

void PrepareScreen(int which) {
  ReleaseAllKeys();
  // Backgrounds turned well off square (the menus reach 0.7 rad after about 12 s), so that each
  // turned row crosses many rows of its image.
  App.MenuAngle = App.MatchAngle = 0.7;
  Menu = MenuState{};
  Input = InputState{};
  switch (which) {
    case CaseTitle:
      // The opening frames: the white flash still fades over the logo.
      App.ScreenState = ScreenTitle;
      Menu.TitleFade = 255;
      SetBlend(BlendAlpha, 255);
      return;
    case CaseSound:
      App.ScreenState = ScreenSound;
      return;
    case CaseSetup:
      // Start rows on, so that every value of the panel is drawn.
      App.ScreenState = ScreenSetup;
      Setup.StartRowsOn = 1;
      Setup.StartRows = 13;
      Setup.StartLevel = 95;
      Setup.BackgroundIndex = 19;
      return;
    case CaseMatch:
      EnterMatchInPlay();
      FillBothFields();
      Player(1).PendingAttack = 19;
      Player(2).PendingAttack = 19;
      return;
    case CaseFinishMenu:
      EnterMatchInPlay();
      FillBothFields();
      Player(1).ToppedOut = 1;
      Flow.FinishTimer = -120;
      return;
    default:
      return;
  }
}

void BM_ScreenFrame(benchmark::State& state) {
  const int which = int(state.range(0));
  PrepareScreen(which);
  // One frame first: the screen settles its music and first-frame work outside the timing.
  const StateSnapshot snapshot = TakeSnapshot();
  RunFrameWork();
  RestoreSnapshot(snapshot);
  const AllocationCounts before = CountedAllocations();
  double total = 0.0, totalWall = 0.0;
  for (auto _ : state) {
    RestoreSnapshot(snapshot);
    CountAllocations(true);
    const double cpuStart = ThreadCpuSeconds();
    const Clock::time_point start = Clock::now();
    RunFrameWork();
    const Clock::time_point end = Clock::now();
    const double seconds = ThreadCpuSeconds() - cpuStart;
    CountAllocations(false);
    total += seconds;
    totalWall += SecondsBetween(start, end);
    state.SetIterationTime(seconds);
    // The end of the frame the loop does besides: events (the upload has its own figure).
    PumpMessages();
  }
  const AllocationCounts after = CountedAllocations();
  const double frames = double(state.iterations());
  const double allocations =
      double((after.NewCalls - before.NewCalls) + (after.MallocCalls - before.MallocCalls));
  state.counters["allocs_per_frame"] = allocations / frames;
  state.counters["wall_ms"] = totalWall / frames * 1e3;
  Measured.ScreenFrameMs[which] = total / frames * 1e3;
  Measured.ScreenWallMs[which] = totalWall / frames * 1e3;
  Measured.ScreenAllocsPerFrame[which] = allocations / frames;
  state.SetLabel(ScreenCaseNames[which]);
}
BENCHMARK(BM_ScreenFrame)
    ->DenseRange(0, CaseCount - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// The rules alone, with the real kit: both players' input and gravity in a busy match. Keys go down
// and up at random through the kit's own key state; a topped-out match starts again (untimed).
void StartBusyMatch() {
  EnterMatchInPlay();
  Setup.StartRowsOn = 1;
  Setup.StartRows = 10;
  ResetMatch();
  ResetField(1);
  ResetField(2);
  Match.CountdownFrames = Match.CountdownPrevious = -61.0;
  Match.MatchLines = 250;  // level 50: quick falls and locks keep the fields busy
  UpdateSpeed();
}

void BM_RulesFrame(benchmark::State& state) {
  StartBusyMatch();
  const int keys[8] = {KeyA, KeyD, KeyS, KeyW, KeyLeft, KeyRight, KeyDown, KeyUp};
  uint32_t seed = 12345;
  const AllocationCounts before = CountedAllocations();
  double total = 0.0;
  for (auto _ : state) {
    if (Player(1).ToppedOut != 0 || Player(2).ToppedOut != 0) StartBusyMatch();
    for (int key : keys) {
      seed = seed * 1664525u + 1013904223u;
      Kit.KeysHeld[key] = (seed >> 29) < 3 ? 1 : 0;
    }
    CountAllocations(true);
    const Clock::time_point start = Clock::now();
    RefreshKeyHold(Input.KeyHoldFrames);
    CommandState commands;
    TakePlayerCommands(commands);
    RunMatchPlayStep(commands);
    const Clock::time_point end = Clock::now();
    CountAllocations(false);
    const double seconds = SecondsBetween(start, end);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  ReleaseAllKeys();
  const AllocationCounts after = CountedAllocations();
  const double frames = double(state.iterations());
  const double allocations =
      double((after.NewCalls - before.NewCalls) + (after.MallocCalls - before.MallocCalls));
  state.counters["allocs_per_frame"] = allocations / frames;
  Measured.RulesFrameUs = total / frames * 1e6;
  Measured.RulesAllocsPerFrame = allocations / frames;
  state.SetLabel("both players' input and gravity, busy fields, real kit (fields drawn on moves)");
}
BENCHMARK(BM_RulesFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// PresentFrame's own work without its wait: the back buffer's upload and the window's present.
// What a run of whole frames cost: the main thread's CPU time per frame and the allocations.
struct FrameCosts {
  double MeanMs = 0.0;
  double MostMs = 0.0;
  double AllocsPerFrame = 0.0;
};

// Times work once per benchmark iteration as a whole frame (allocations counted, then the window's
// messages pumped untimed); prepare runs untimed before each. Callers: the match-frame benchmarks.
template <typename Prepare, typename Work>
FrameCosts TimeWholeFrames(benchmark::State& state, Prepare prepare, Work work) {
  const AllocationCounts before = CountedAllocations();
  double total = 0.0, most = 0.0;
  for (auto _ : state) {
    prepare();
    CountAllocations(true);
    const double cpuStart = ThreadCpuSeconds();
    work();
    const double seconds = ThreadCpuSeconds() - cpuStart;
    CountAllocations(false);
    total += seconds;
    most = std::max(most, seconds);
    state.SetIterationTime(seconds);
    PumpMessages();
  }
  const AllocationCounts after = CountedAllocations();
  const double frames = double(state.iterations());
  state.counters["heaviest_ms"] = most * 1e3;
  return FrameCosts{total / frames * 1e3, most * 1e3,
                    double((after.NewCalls - before.NewCalls) +
                           (after.MallocCalls - before.MallocCalls)) / frames};
}

// A match in play with two computer players at the top strength, from level 0 with attacks.
void StartComputerMatch() {
  Setup = SetupState{};
  EnterMatchInPlay();
  StartComputerPlayers(StrengthMost, StrengthMost);
  Input.CommandSource[0] = Input.CommandSource[1] = CommandGivenBefore;
}

// Whole frames of the frame function in such a match, played on frame after frame (the thinking
// is spread over frames, so no frame is repeated); the heaviest single frame is kept. A decided
// match starts again (untimed).
void BM_ComputerMatchFrame(benchmark::State& state) {
  StartComputerMatch();
  const FrameCosts costs = TimeWholeFrames(
      state,
      [] {
        if (Player(1).ToppedOut != 0 || Player(2).ToppedOut != 0) StartComputerMatch();
      },
      [] { RunFrameWork(); });
  Measured.ComputerFrameMeanMs = costs.MeanMs;
  Measured.ComputerFrameMostMs = costs.MostMs;
  Measured.ComputerAllocsPerFrame = costs.AllocsPerFrame;
  state.SetLabel("match frames, two computer players at the top strength");
}
BENCHMARK(BM_ComputerMatchFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The two computer players' own work per match frame (what the frame function calls before the
// commands are taken), the match screen run untimed between: placements scored a millisecond and
// the heaviest frame's share.
void BM_ComputerThinking(benchmark::State& state) {
  StartComputerMatch();
  double thinking = 0.0, most = 0.0;
  const int64_t scoredBefore = ComputerPlacementsScored();
  for (auto _ : state) {
    if (Player(1).ToppedOut != 0 || Player(2).ToppedOut != 0) StartComputerMatch();
    const double cpuStart = ThreadCpuSeconds();
    CommandState commands;
    GiveComputerCommands(commands);
    const double seconds = ThreadCpuSeconds() - cpuStart;
    thinking += seconds;
    most = std::max(most, seconds);
    state.SetIterationTime(seconds);
    RunMatchScreen(commands);
  }
  Measured.ComputerThinkMostMs = most * 1e3;
  Measured.ComputerPlacementsPerMs =
      double(ComputerPlacementsScored() - scoredBefore) / (thinking * 1e3);
  state.counters["placements_per_ms"] = Measured.ComputerPlacementsPerMs;
  state.SetLabel("both computer players' thinking and keys per frame");
}
// A fixed count: each iteration also runs an untimed match frame.
BENCHMARK(BM_ComputerThinking)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

// An online match in play: the two computer players' commands go through the rollback (player 1
// as the local side, player 2's commands known at once), so that every frame keeps its saved state.
void StartRollbackMatch() {
  StartComputerMatch();
  StartMatchDealClock(1000);
  StartRollback(1, 0);
}

void RunRollbackMatchFrame() {
  if (Player(1).ToppedOut != 0 || Player(2).ToppedOut != 0 || Rollback.Frame > 20000)
    StartRollbackMatch();
  CommandState commands;
  GiveComputerCommands(commands);
  AddLocalCommand(commands.Player[0]);
  AddRemoteCommands(Rollback.Frame, 1, &commands.Player[1]);
  RunRollbackFrame();
}

// An 8-frame rollback on its own: the state of 8 frames back loaded, the 8 frames re-played
// without drawing or sound, each frame's state saved again. A match frame runs untimed between.
void BM_RollbackEightFrames(benchmark::State& state) {
  StartRollbackMatch();
  for (int frame = 0; frame < 16; ++frame) RunRollbackMatchFrame();
  double total = 0.0, most = 0.0;
  for (auto _ : state) {
    const double cpuStart = ThreadCpuSeconds();
    ReplayLastFrames(RollbackFramesMost);
    const double seconds = ThreadCpuSeconds() - cpuStart;
    total += seconds;
    most = std::max(most, seconds);
    state.SetIterationTime(seconds);
    RunRollbackMatchFrame();
    if (Rollback.Frame < uint32_t(RollbackFramesMost) + 1)
      for (int frame = 0; frame < 16; ++frame) RunRollbackMatchFrame();
  }
  Measured.RollbackEightMeanMs = total / double(state.iterations()) * 1e3;
  Measured.RollbackEightMostMs = most * 1e3;
  state.counters["heaviest_ms"] = most * 1e3;
  state.SetLabel("load, 8 silent frames, save: two computer players' match");
}
BENCHMARK(BM_RollbackEightFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The worst an online frame can be: an 8-frame rollback, then the frame drawn, every frame.
void BM_RollbackMatchFrame(benchmark::State& state) {
  StartRollbackMatch();
  for (int frame = 0; frame < 16; ++frame) RunRollbackMatchFrame();
  const FrameCosts costs = TimeWholeFrames(state, [] {}, [] {
    ClearFrame();
    ReplayLastFrames(RollbackFramesMost);
    RunRollbackMatchFrame();
  });
  Measured.RollbackFrameMostMs = costs.MostMs;
  Measured.RollbackFrameMeanMs = costs.MeanMs;
  Measured.RollbackAllocsPerFrame = costs.AllocsPerFrame;
  state.SetLabel("an 8-frame rollback and the frame drawn, every frame");
}
BENCHMARK(BM_RollbackMatchFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A five-minute online match as its host streams it: two computer players on the match clock,
// each frame's commands and every 60th frame's digest cut into signed batches, which a watcher
// takes as the broker would give them on subscribing. Returns the frames streamed.
constexpr int WatchBenchFrames = 5 * 60 * 60;
constexpr uint32_t WatchBenchCode = 123456;
uint8_t WatchBenchCommands[WatchBenchFrames];
uint64_t WatchBenchDigests[WatchBenchFrames / WatchBatchFrames + 1];
WatchState WatchBenchWatcher;

uint8_t WatchBenchCommandOf(uint32_t frame) { return WatchBenchCommands[frame]; }
int WatchBenchDigestOf(uint32_t frame, uint64_t& value) {
  value = WatchBenchDigests[frame / WatchBatchFrames];
  return 1;
}

int64_t StreamBenchMatch(const SignKeys& keys, WatchState& watcher) {
  StartComputerMatch();
  MatchStart start;
  start.Setup = Setup;
  start.ClockMode = DealClockMatch;
  start.MatchClockStart = 4242;
  MersenneState generator{};
  MersenneSeed(generator, 77);
  start.Generator = &generator;
  SetUpMatch(World, start);
  // A decided match runs its finish and then goes on: frames cost the same to re-play or less.
  int frames = 0;
  for (; frames < WatchBenchFrames; ++frames) {
    CommandState commands;
    GiveComputerCommands(commands);
    WatchBenchCommands[frames] = uint8_t(commands.Player[0] | commands.Player[1] << 4);
    StepMatch(World, commands);
    if ((frames + 1) % WatchBatchFrames == 0) WatchBenchDigests[(frames + 1) / WatchBatchFrames] = MatchDigest();
  }
  StopComputerPlayers();
  WatchStreamState stream;
  StartWatchStream(stream, keys, WatchBenchCode);
  StartWatching(watcher, stream.Name, WatchBenchCode);
  static WatchPublish out;
  int64_t received = 0;
  auto give = [&](const WatchPublish& publish) {
    // A PUBLISH at QoS 0: its fixed header (2 to 3 bytes here), the topic's length and text.
    received += 3 + 2 + int64_t(std::strlen(publish.Topic)) + publish.Size;
    TakeWatchMessage(watcher, publish.Payload, publish.Size);
  };
  if (StreamMatchHead(stream, 1, Setup, 77, 4242, out)) give(out);
  while (StreamNextBatch(stream, uint32_t(frames), WatchBenchCommandOf, WatchBenchDigestOf, 1, out))
    give(out);
  return received;
}

// A watcher joining a five-minute match: every frame of it re-played without drawing or sound,
// every digest checked on the way.
void BM_WatchCatchUp(benchmark::State& state) {
  SignKeys keys;
  if (MakeSignKeys(keys) != 0) {
    state.SkipWithError("no keys");
    return;
  }
  const int64_t received = StreamBenchMatch(keys, WatchBenchWatcher);
  Measured.WatchBytesPerSecond = double(received) / (double(WatchBenchFrames) / 60.0);
  double most = 0.0;
  for (auto _ : state) {
    WatchBenchWatcher.SetUp = 0;
    WatchBenchWatcher.DigestsChecked = 0;
    const Clock::time_point begin = Clock::now();
    CatchUpWatchedMatch(World, WatchBenchWatcher);
    const double seconds = SecondsBetween(begin, Clock::now());
    state.SetIterationTime(seconds);
    most = std::max(most, seconds);
    if (WatchBenchWatcher.OutOfSync || World.Frame != uint32_t(WatchBenchFrames)) {
      state.SkipWithError("the watcher did not come to the streamed match");
      return;
    }
  }
  Measured.WatchCatchUpMs = most * 1e3;
  state.counters["digests_checked"] = WatchBenchWatcher.DigestsChecked;
  state.SetLabel("a watcher catching up a five-minute match, quietly, digests checked");
}
BENCHMARK(BM_WatchCatchUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PresentUpload(benchmark::State& state) {
  double total = 0.0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ShowBackBuffer();
    const Clock::time_point end = Clock::now();
    const double seconds = SecondsBetween(start, end);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  Measured.PresentUploadMs = total / double(state.iterations()) * 1e3;
  state.SetLabel("texture upload and present, dummy video, software renderer");
}
BENCHMARK(BM_PresentUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The counter must see an allocation made while counting, or a zero it reports means nothing.
bool AllocationCountingWorks() {
  const AllocationCounts before = CountedAllocations();
  CountAllocations(true);
  int* block = new int(7);
  void* raw = std::malloc(64);
  benchmark::DoNotOptimize(block);
  benchmark::DoNotOptimize(raw);
  CountAllocations(false);
  delete block;
  std::free(raw);
  const AllocationCounts after = CountedAllocations();
  return after.NewCalls > before.NewCalls &&
         (after.MallocCalls > before.MallocCalls || KELVARO_MALLOC_COUNTED == 0);
}

// Start-up as the frame loop does it, up to the title: KitStart, then the boot screen's 44 paced
// loading steps, timed against a fresh frame schedule.
bool StartAndLoad() {
  ResetProgramState();
  const std::string caption = "KelvaroBench" + std::to_string(getpid());
  SetWindowCaption(caption.c_str());
  SetWindowed(1);
  const Clock::time_point beforeStart = Clock::now();
  if (KitStart() != 0) return false;
  Measured.KitStartMs = SecondsBetween(beforeStart, Clock::now()) * 1e3;
  if (UseBackBuffer(BackBuffer) != 0) return false;
  ResetField(1);
  ResetField(2);
  PumpMessages();
  ClearFrame();
  RefreshKeyHold(Input.KeyHoldFrames);
  PacerResync(Kit.Pacer, PacerNow());
  const double cpuBefore = ThreadCpuSeconds();
  const Clock::time_point loadStart = Clock::now();
  RunBootScreen();
  const double wall = SecondsBetween(loadStart, Clock::now());
  Measured.LoadingCpuMs = (ThreadCpuSeconds() - cpuBefore) * 1e3;
  Measured.LoadingWallMs = wall * 1e3;
  Measured.LoadingBeyondMs = std::max(0.0, wall - LoadingSteps * FrameSeconds) * 1e3;
  return App.ScreenState == ScreenTitle;
}

// Each match track's load (LoadMatchTrack with its two loading presents, whose waits are skipped)
// and the decoding the kit's thread then does beside the frames, the best of a few; the track
// slowest to decode stays loaded for the rest of the run.
void MeasureTrackLoads() {
  for (int track = 0; track < TrackCount; ++track) {
    double best = 1e9, bestDecode = 1e9;
    for (int repeat = 0; repeat < TrackLoadRepeats; ++repeat) {
      SkipNextPresentWaits();
      const Clock::time_point start = Clock::now();
      LoadMatchTrack(track);
      best = std::min(best, SecondsBetween(start, Clock::now()));
      if (WaitForSoundDecoding() != 1) std::fprintf(stderr, "kelvaro_bench: a track never decoded\n");
      bestDecode = std::min(bestDecode, SecondsBetween(start, Clock::now()));
      DeleteSound(Assets.BgmTrack[track], 0);
    }
    Measured.TrackLoadMs[track] = best * 1e3;
    Measured.TrackDecodeMs[track] = bestDecode * 1e3;
    if (Measured.TrackDecodeMs[track] > Measured.TrackDecodeMs[Measured.LongestTrack])
      Measured.LongestTrack = track;
  }
  Setup.BgmIndex = Measured.LongestTrack;
  SkipNextPresentWaits();
  LoadMatchTrack(Setup.BgmIndex);
  const int handle = Assets.BgmTrack[Measured.LongestTrack];
  SetLoopStart(Loading.TrackLoopStart[Measured.LongestTrack], handle);
  PlaySound(handle, PlayBackground, 1);
  WaitForSoundDecoding();
}

// VmRSS and VmHWM of this process, in megabytes.
void MeasureMemory() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    long kilobytes = 0;
    if (std::sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1) Measured.ResidentMb = kilobytes / 1024.0;
    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1)
      Measured.PeakResidentMb = kilobytes / 1024.0;
  }
  std::fclose(status);
  struct mallinfo2 heap = mallinfo2();
  Measured.HeapInUseMb = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
  size_t pictureBytes = 0;
  for (const SdlPicture& picture : Kit.Pictures) pictureBytes += PictureBytes(picture);
  Measured.PicturesMb = double(pictureBytes) / (1024.0 * 1024.0);
}

void PrintRow(const char* figure, double value, const char* unit, const char* target, bool met) {
  if (value < 0.0) {
    std::printf("  %-62s %14s  %-12s\n", figure, "not run", target);
    return;
  }
  std::printf("  %-62s %10.3f %-3s  %-12s %s\n", figure, value, unit, target, met ? "ok" : "MISSED");
}

// The replay check as --check-replay runs it, before the kit is started (so nothing is drawn or
// heard), over the golden match kept with the tests; its printed line goes nowhere.
void MeasureReplayCheck() {
  const char* golden = KELVARO_GOLDEN_REPLAY;
  static ReplayRecording recording;
  char why[256];
  if (ReadReplayFile(golden, recording, why, int(sizeof why)) != 0 || recording.FrameCount <= 0) {
    std::fprintf(stderr, "kelvaro_bench: no golden replay: %s\n", why);
    return;
  }
  std::fflush(stdout);
  const int kept = dup(1);
  std::FILE* nowhere = std::fopen("/dev/null", "w");
  if (kept < 0 || !nowhere) return;
  dup2(fileno(nowhere), 1);
  constexpr int Runs = 20;
  const AllocationCounts before = CountedAllocations();
  CountAllocations(true);
  const Clock::time_point start = Clock::now();
  int failures = 0;
  for (int run = 0; run < Runs; ++run) failures += CheckReplay(golden) != 0 ? 1 : 0;
  const double seconds = SecondsBetween(start, Clock::now());
  CountAllocations(false);
  const AllocationCounts after = CountedAllocations();
  std::fflush(stdout);
  dup2(kept, 1);
  close(kept);
  std::fclose(nowhere);
  if (failures > 0) std::fprintf(stderr, "kelvaro_bench: the golden replay did not check\n");
  const double frames = double(recording.FrameCount) * Runs;
  Measured.ReplayFramesPerSecond = frames / seconds;
  Measured.ReplayAllocsPerFrame =
      double((after.NewCalls - before.NewCalls) + (after.MallocCalls - before.MallocCalls)) / frames;
  const double minutes = recording.FrameCount / 3600.0;
  Measured.ReplayKbPerMinute = double(std::filesystem::file_size(golden)) / 1024.0 / minutes;
}

// A ten-minute match of two computer players at the top strength with attacks off (so neither
// tops out), its commands and deal clock values kept as a replay in memory; then its keyframes
// taken as the viewer takes them, and seeks to many frames anywhere in it, each timed.
void MeasureReplaySeek() {
  constexpr int TenMinutes = 10 * 60 * 60;
  static ReplayRecording replay;
  replay = ReplayRecording{};
  replay.Setup = SetupState{};
  replay.Setup.AttackOff = 1;
  MersenneSeed(replay.StartGenerator, 20261219u);
  MatchStart start;
  start.Setup = replay.Setup;
  start.Generator = &replay.StartGenerator;
  start.ClockMode = DealClockMatch;  // frame-based clock values, logged as a live match's are
  start.MatchClockStart = 1000;
  SetUpMatch(World, start);
  StartComputerPlayers(StrengthMost, StrengthMost);
  SetDrawingQuiet(1);
  SetSoundQuiet(1);
  for (int frame = 0; frame < TenMinutes; ++frame) {
    CommandState commands;
    GiveComputerCommands(commands);
    replay.Commands[frame] = uint8_t((commands.Player[0] & CommandBits) | (commands.Player[1] & CommandBits) << 4);
    StepMatch(World, commands);
    if ((frame + 1) % ReplayDigestEvery == 0) replay.Digests[replay.DigestCount++] = WorldDigest(World);
  }
  StopComputerPlayers();
  const bool decided = Player(1).ToppedOut != 0 || Player(2).ToppedOut != 0;
  replay.FrameCount = TenMinutes;
  replay.ClockReadCount = DealClock.Count < ReplayMaxClockReads ? DealClock.Count : ReplayMaxClockReads;
  std::memcpy(replay.ClockReads, ClockLog.Reads, sizeof(int32_t) * size_t(replay.ClockReadCount));
  replay.Digests[replay.DigestCount++] = WorldDigest(World);

  static ReplayKeyframes keyframes;
  const Clock::time_point taking = Clock::now();
  TakeReplayKeyframes(World, replay, keyframes);
  Measured.KeyframesTakeMs = SecondsBetween(taking, Clock::now()) * 1e3;
  if (WorldDigest(World) != replay.Digests[replay.DigestCount - 1] || decided)
    std::fprintf(stderr, "kelvaro_bench: the ten-minute replay did not re-play as it was played\n");
  // Targets spread over the whole match, the worst (just before a keyframe) among them, back and
  // on in turn.
  constexpr int Seeks = 400;
  uint32_t next = 12345u;
  double total = 0, most = 0;
  for (int seek = 0; seek < Seeks; ++seek) {
    next = next * 1664525u + 1013904223u;
    int target = int(next % uint32_t(TenMinutes + 1));
    if (seek % 4 == 0) target = (target / KeyframeEvery) * KeyframeEvery + KeyframeEvery - 1;
    const Clock::time_point from = Clock::now();
    SeekReplay(World, replay, keyframes, target);
    const double ms = SecondsBetween(from, Clock::now()) * 1e3;
    total += ms;
    most = std::max(most, ms);
  }
  SetDrawingQuiet(0);
  SetSoundQuiet(0);
  Measured.SeekMostMs = most;
  Measured.SeekMeanMs = total / Seeks;
  Measured.KeyframesMb = double(sizeof(ReplayKeyframes)) / (1024.0 * 1024.0);
  Setup = SetupState{};
}

// The statistics page opened on the golden match, as the finish menu opens it, with the real
// drawing: the frames that re-play it aside (StatisticsFramesPerPageFrame match frames at most
// each), then frames showing the figures and the picture. Wall clock: the page's frames are the
// game's whole work in them.
void MeasureStatisticsPage() {
  constexpr int Runs = 20;
  constexpr int ShownFrames = 120;
  ReleaseAllKeys();
  double working = 0.0, shown = 0.0, most = 0.0;
  long long pageFrames = 0;
  const AllocationCounts before = CountedAllocations();
  for (int run = 0; run < Runs; ++run) {
    App.ScreenState = ScreenTitle;
    OpenStatisticsPage(KELVARO_GOLDEN_REPLAY, ScreenTitle);
    if (StatisticsPage.Phase != StatisticsPageWorking) {
      std::fprintf(stderr, "kelvaro_bench: the statistics page cannot use the golden replay: %s\n",
                   StatisticsPage.Reason);
      return;
    }
    for (int frame = 0; frame < 1000 && StatisticsPage.Phase == StatisticsPageWorking; ++frame) {
      CountAllocations(true);
      const Clock::time_point start = Clock::now();
      RunFrameWork();
      const double seconds = SecondsBetween(start, Clock::now());
      CountAllocations(false);
      working += seconds;
      most = std::max(most, seconds);
      ++pageFrames;
      PumpMessages();
    }
  }
  for (int frame = 0; frame < ShownFrames; ++frame) {
    CountAllocations(true);
    const Clock::time_point start = Clock::now();
    RunFrameWork();
    shown += SecondsBetween(start, Clock::now());
    CountAllocations(false);
    ++pageFrames;
    PumpMessages();
  }
  const AllocationCounts after = CountedAllocations();
  Measured.PageFramesPerSecond = double(StatisticsPage.Statistics.Frames) * Runs / working;
  Measured.PageWorkingMostMs = most * 1e3;
  Measured.PageShownMs = shown / ShownFrames * 1e3;
  Measured.PageAllocsPerFrame =
      double((after.NewCalls - before.NewCalls) + (after.MallocCalls - before.MallocCalls)) /
      double(pageFrames);
  App.ScreenState = ScreenTitle;
}

void PrintSummary() {
  std::printf("\nKelvaro figures (SDL dummy video, software renderer; frame costs are the main\n"
              "thread's CPU time, so that other processes on the machine do not count; on an idle\n"
              "machine the wall clock agrees)\n");
  std::printf("  %-62s %14s  %-12s %s\n", "figure", "measured", "target", "");
  double heaviest = -1.0;
  for (int which = 0; which < CaseCount; ++which) {
    std::string name = std::string("frame: ") + ScreenCaseNames[which];
    PrintRow(name.c_str(), Measured.ScreenFrameMs[which], "ms", "< 2 ms",
             Measured.ScreenFrameMs[which] < FrameBudgetMs);
    heaviest = std::max(heaviest, Measured.ScreenFrameMs[which]);
  }
  for (int which = 0; which < CaseCount; ++which) {
    std::string name = std::string("  the same, wall clock: ") + ScreenCaseNames[which];
    PrintRow(name.c_str(), Measured.ScreenWallMs[which], "ms", "-", true);
  }
  PrintRow("heaviest frame", heaviest, "ms", "< 2 ms", heaviest < FrameBudgetMs);
  PrintRow("present: upload and present, without the wait", Measured.PresentUploadMs, "ms", "-",
           true);
  PrintRow("rules: both players per frame", Measured.RulesFrameUs, "us", "-", true);
  double mostAllocations = Measured.RulesAllocsPerFrame;
  for (int which = 0; which < CaseCount; ++which)
    mostAllocations = std::max(mostAllocations, Measured.ScreenAllocsPerFrame[which]);
  PrintRow("allocations per frame (most of any screen)", mostAllocations, "", "0",
           mostAllocations == 0.0);
  PrintRow("KitStart", Measured.KitStartMs, "ms", "-", true);
  PrintRow("loading: 44 paced steps, wall time", Measured.LoadingWallMs, "ms", "733.333 ms", true);
  PrintRow("start to title beyond the 44 loading frames", Measured.LoadingBeyondMs, "ms", "0 ms",
           Measured.LoadingBeyondMs < 1.0);
  PrintRow("loading: main thread CPU (with pacer spins)", Measured.LoadingCpuMs, "ms", "-", true);
  for (int track = 0; track < TrackCount; ++track) {
    std::string name = "track start: match track " + std::to_string(track) + " in its frame";
    PrintRow(name.c_str(), Measured.TrackLoadMs[track], "ms", "< 2 ms",
             Measured.TrackLoadMs[track] < TrackStartBudgetMs);
  }
  for (int track = 0; track < TrackCount; ++track) {
    std::string name = "  decoded beside the frames: match track " + std::to_string(track);
    PrintRow(name.c_str(), Measured.TrackDecodeMs[track], "ms", "< 100 ms",
             Measured.TrackDecodeMs[track] < TrackDecodeBudgetMs);
  }
  PrintRow("resident memory, all loaded + a track", Measured.ResidentMb, "MB", "< 100 MB",
           Measured.ResidentMb < MemoryBudgetMb);
  PrintRow("peak resident memory", Measured.PeakResidentMb, "MB", "< 100 MB",
           Measured.PeakResidentMb < MemoryBudgetMb);
  PrintRow("  of it: heap in use", Measured.HeapInUseMb, "MB", "-", true);
  PrintRow("  of that: decoded pictures", Measured.PicturesMb, "MB", "-", true);
  PrintRow("replay check: match frames a second", Measured.ReplayFramesPerSecond, "", ">= 10000",
           Measured.ReplayFramesPerSecond >= 10000);
  PrintRow("replay check: allocations per frame (file reading included)",
           Measured.ReplayAllocsPerFrame, "", "~0", Measured.ReplayAllocsPerFrame < 0.01);
  PrintRow("replay file: KB per minute of play", Measured.ReplayKbPerMinute, "KB", "< 10 KB",
           Measured.ReplayKbPerMinute < 10);
  PrintRow("statistics page: re-play aside, match frames a second", Measured.PageFramesPerSecond, "",
           ">= 10000", Measured.PageFramesPerSecond >= 10000);
  PrintRow("  a five-minute match (18000 frames) re-played, in all",
           Measured.PageFramesPerSecond > 0 ? 18000.0 / Measured.PageFramesPerSecond * 1e3 : -1.0,
           "ms", "< 100 ms",
           Measured.PageFramesPerSecond > 0 && 18000.0 / Measured.PageFramesPerSecond < 0.1);
  PrintRow("  heaviest frame while re-playing (a bounded share of it)", Measured.PageWorkingMostMs,
           "ms", "< 16.7 ms", Measured.PageWorkingMostMs < 1e3 / 60.0);
  PrintRow("frame: statistics page, figures and picture", Measured.PageShownMs, "ms", "< 2 ms",
           Measured.PageShownMs < FrameBudgetMs);
  PrintRow("  allocations per frame", Measured.PageAllocsPerFrame, "", "0",
           Measured.PageAllocsPerFrame == 0.0);
  PrintRow("frame: match, two computer players, heaviest", Measured.ComputerFrameMostMs, "ms",
           "< 2 ms", Measured.ComputerFrameMostMs < FrameBudgetMs);
  PrintRow("  the same, mean", Measured.ComputerFrameMeanMs, "ms", "-", true);
  PrintRow("  allocations per frame", Measured.ComputerAllocsPerFrame, "", "0",
           Measured.ComputerAllocsPerFrame == 0.0);
  PrintRow("computer thinking: heaviest frame, both players", Measured.ComputerThinkMostMs, "ms",
           "-", true);
  PrintRow("computer thinking: placements scored per ms", Measured.ComputerPlacementsPerMs, "", "-",
           true);
  PrintRow("online: 8-frame rollback (load, 8 silent frames, save), mean", Measured.RollbackEightMeanMs,
           "ms", "< 0.5 ms", Measured.RollbackEightMeanMs < RollbackBudgetMs);
  PrintRow("  the same, heaviest", Measured.RollbackEightMostMs, "ms", "-", true);
  PrintRow("online: frame with an 8-frame rollback, heaviest", Measured.RollbackFrameMostMs, "ms",
           "< 2 ms", Measured.RollbackFrameMostMs < FrameBudgetMs);
  PrintRow("  the same, mean", Measured.RollbackFrameMeanMs, "ms", "-", true);
  PrintRow("  allocations per frame", Measured.RollbackAllocsPerFrame, "", "0",
           Measured.RollbackAllocsPerFrame == 0.0);
  PrintRow("replay viewer: seek anywhere in a ten-minute replay, slowest", Measured.SeekMostMs, "ms",
           "< 50 ms", Measured.SeekMostMs >= 0 && Measured.SeekMostMs < 50.0);
  PrintRow("  the same, mean", Measured.SeekMeanMs, "ms", "-", true);
  PrintRow("  its keyframes taken on opening (the match re-played once)", Measured.KeyframesTakeMs,
           "ms", "-", true);
  PrintRow("  keyframes' fixed storage, enough for an hour's replay", Measured.KeyframesMb, "MB", "-",
           true);
  PrintRow("watching: a five-minute match caught up, slowest", Measured.WatchCatchUpMs, "ms",
           "< 1000 ms", Measured.WatchCatchUpMs < 1000.0);
  PrintRow("watching: a watcher's traffic from the broker", Measured.WatchBytesPerSecond, "B/s",
           "< 1024 B/s", Measured.WatchBytesPerSecond < 1024.0);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  // Headless: the kit draws into its own buffer; SDL only uploads it to a window nobody sees.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (chdir(KELVARO_ASSET_DIR) != 0) {
    std::fprintf(stderr, "kelvaro_bench: cannot enter %s\n", KELVARO_ASSET_DIR);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!AllocationCountingWorks()) {
    std::fprintf(stderr, "kelvaro_bench: the allocation counter does not count\n");
    return 1;
  }
  MeasureReplayCheck();
  if (!StartAndLoad()) {
    std::fprintf(stderr, "kelvaro_bench: the kit did not start or the assets did not load\n");
    return 1;
  }
  MeasureTrackLoads();
  MeasureStatisticsPage();
  benchmark::RunSpecifiedBenchmarks();
  MeasureMemory();
  MeasureReplaySeek();
  PrintSummary();
  benchmark::Shutdown();
  KitEnd();
  return 0;
}
