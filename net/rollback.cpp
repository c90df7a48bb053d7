// Rollback: the online match runs on a guess of the peer's command and re-plays when it was wrong.
#include "net/rollback.h"

#include "kit/draw.h"
#include "kit/sound.h"
#include "match/world.h"
#include "rules/model.h"
#include "rules/start_values.h"

RollbackState Rollback;

namespace {
constexpr uint32_t RingMask = CommandRingFrames - 1;
constexpr int SavedFrames = 16;  // a power of two above RollbackFramesMost + 1
constexpr int YieldSpacingFrames = 10;

// The match world as it stood before a frame.
struct FrameSave {
  uint32_t Frame = NoWrongGuess;  // the frame this was saved before; NoWrongGuess when unused
  MatchWorld World;
};

FrameSave Saves[SavedFrames];

FrameSave& SaveSlot(uint32_t frame) { return Saves[frame & (SavedFrames - 1)]; }

void SaveFrame(uint32_t frame) {
  FrameSave& save = SaveSlot(frame);
  save.Frame = frame;
  save.World = World;
}

// The state before frame; false when it is no longer kept.
bool LoadFrame(uint32_t frame) {
  const FrameSave& save = SaveSlot(frame);
  if (save.Frame != frame) return false;
  World = save.World;
  return true;
}

// Everything a frame changes: the match and its generator (by their digest), the drawing's fades,
// the finish, the deal clock's log position, the recording position and the frame count.
bool SameWorld(const MatchWorld& a, const MatchWorld& b) {
  const PresentationState &x = a.Presentation, &y = b.Presentation;
  const bool sameDrawing = x.LevelFlash == y.LevelFlash && x.ShownLevel == y.ShownLevel &&
                           x.CaptionBlink == y.CaptionBlink && x.LetterAlpha == y.LetterAlpha &&
                           x.CountdownHalfLength == y.CountdownHalfLength;
  const bool sameFinish = a.Flow.FinishTimer == b.Flow.FinishTimer &&
                          a.Flow.BannerAlpha == b.Flow.BannerAlpha &&
                          a.Flow.BannerSlide == b.Flow.BannerSlide;
  const bool sameRecord = a.Record.FrameCount == b.Record.FrameCount &&
                          a.Record.DigestCount == b.Record.DigestCount &&
                          a.Record.TopOutFrame == b.Record.TopOutFrame &&
                          a.Record.LastFrameDigest == b.Record.LastFrameDigest;
  const bool sameClock = a.Clock.Count == b.Clock.Count && a.Clock.Next == b.Clock.Next &&
                         a.Clock.Overflowed == b.Clock.Overflowed &&
                         a.Clock.MatchFrame == b.Clock.MatchFrame;
  return WorldDigest(a) == WorldDigest(b) && sameDrawing && sameFinish && sameRecord &&
         sameClock && a.Frame == b.Frame;
}

// The peer's command for frame: known, or guessed unchanged from the last one known.
uint8_t RemoteCommandFor(uint32_t frame) {
  if (frame < Rollback.RemoteUpTo) return Rollback.Remote[frame & RingMask];
  return Rollback.RemoteUpTo > 0 ? Rollback.Remote[(Rollback.RemoteUpTo - 1) & RingMask] : 0;
}

// Steps frame with both players' commands: this side's, and the peer's known or guessed.
int RunMatchFrame(uint32_t frame) {
  const uint8_t remote = RemoteCommandFor(frame);
  Rollback.Used[frame & RingMask] = remote;
  const int local = Rollback.LocalSide - 1;
  CommandState commands;
  commands.Player[local] = Rollback.Local[frame & RingMask];
  commands.Player[1 - local] = remote;
  return StepMatch(World, commands);
}

void SetQuiet(int drawing, int sound) {
  SetDrawingQuiet(drawing);
  SetSoundQuiet(sound);
}

// Re-plays frames from first up to the present, quietly, keeping each frame's new state.
int ReplayFrom(uint32_t first) {
  if (first >= Rollback.Frame || !LoadFrame(first)) return 0;
  SetQuiet(1, 1);
  for (uint32_t frame = first; frame < Rollback.Frame; ++frame) {
    if (frame > first) SaveFrame(frame);
    RunMatchFrame(frame);
  }
  SetQuiet(0, 0);
  return int(Rollback.Frame - first);
}

// Draws the last frame again from its saved state, without sound; the state ends where it was.
void ShowLastFrameAgain() {
  if (Rollback.Frame == 0 || !LoadFrame(Rollback.Frame - 1)) return;
  SetQuiet(0, 1);
  Rollback.LastStep = RunMatchFrame(Rollback.Frame - 1);
  SetQuiet(0, 0);
}

bool ShouldYield() {
  if (Rollback.FramesSinceYield < YieldSpacingFrames) return false;
  // Each side's advantage counts the frames it runs ahead of what it has heard; their difference
  // is twice the lead of one side over the other.
  return LocalAdvantage() - Rollback.RemoteAdvantage >= 2;
}
}  // namespace

void StartRollback(int localSide, int inputDelay) {
  Rollback = RollbackState{};
  Rollback.LocalSide = localSide == 2 ? 2 : 1;
  if (inputDelay < 0) inputDelay = 0;
  if (inputDelay > InputDelayMost) inputDelay = InputDelayMost;
  Rollback.InputDelay = inputDelay;
  Rollback.WrongFrom = NoWrongGuess;
  Rollback.LocalUpTo = uint32_t(inputDelay);  // the first frames' local commands are empty
  for (FrameSave& save : Saves) save.Frame = NoWrongGuess;
}

int InputDelayForRoundTrip(int roundTripMs) {
  if (roundTripMs < 0) return InputDelayDefault;
  // Half the round trip in whole frames of 1000/60 ms, rounded up: 60 * ms / 2000.
  const int frames = (roundTripMs * 60 + 1999) / 2000;
  if (frames < InputDelayDefault) return InputDelayDefault;
  return frames > InputDelayMost ? InputDelayMost : frames;
}

void ResetRollback() {
  PutBackStartValue(Rollback);
  PutBackStartValue(Saves);
}

void AddLocalCommand(uint8_t command) {
  // A held or yielded frame already has its command: the delay stays what it was chosen to be.
  if (Rollback.LocalUpTo > Rollback.Frame + uint32_t(Rollback.InputDelay)) return;
  Rollback.Local[Rollback.LocalUpTo & RingMask] = uint8_t(command & CommandBits);
  ++Rollback.LocalUpTo;
}

void AddRemoteCommands(uint32_t first, int count, const uint8_t* commands) {
  for (int i = 0; i < count; ++i) {
    const uint32_t frame = first + uint32_t(i);
    if (frame < Rollback.RemoteUpTo) continue;
    if (frame > Rollback.RemoteUpTo) return;  // a gap: wait for the frames before it
    // Frames run on a guess stay inside the ring: the match holds before it could wrap.
    if (frame >= Rollback.Frame + CommandRingFrames / 2) return;
    const uint8_t command = uint8_t(commands[i] & CommandBits);
    Rollback.Remote[frame & RingMask] = command;
    if (frame < Rollback.Frame && Rollback.Used[frame & RingMask] != command &&
        frame < Rollback.WrongFrom)
      Rollback.WrongFrom = frame;
    ++Rollback.RemoteUpTo;
  }
}

int LocalAdvantage() { return int(int64_t(Rollback.Frame) - int64_t(Rollback.RemoteUpTo)); }

int RunRollbackFrame() {
  int length = 0;
  if (Rollback.WrongFrom != NoWrongGuess) {
    length = ReplayFrom(Rollback.WrongFrom);
    Rollback.WrongFrom = NoWrongGuess;
    if (length > 0) {
      ++Rollback.Rollbacks;
      Rollback.FramesRolledBack += length;
      Rollback.LastRollbackLength = length;
    }
  }
  ++Rollback.FramesByRollback[length <= RollbackFramesMost ? length : RollbackFramesMost];
  ++Rollback.FramesSinceYield;
  const bool tooFarAhead = Rollback.Frame >= Rollback.RemoteUpTo + RollbackFramesMost;
  if (tooFarAhead || Rollback.LocalUpTo <= Rollback.Frame) {
    ++Rollback.HeldFrames;
    ShowLastFrameAgain();
    return OnlineFrameHeld;
  }
  if (ShouldYield()) {
    Rollback.FramesSinceYield = 0;
    ++Rollback.YieldedFrames;
    ShowLastFrameAgain();
    return OnlineFrameYielded;
  }
  SaveFrame(Rollback.Frame);
  Rollback.LastStep = RunMatchFrame(Rollback.Frame);
  ++Rollback.Frame;
  return OnlineFrameRan;
}

int TakeConfirmedDigest(ConfirmedDigest& out) {
  const uint32_t frame = Rollback.NextDigestFrame;
  if (frame > Rollback.RemoteUpTo || frame > Rollback.Frame || Rollback.WrongFrom != NoWrongGuess)
    return 0;
  Rollback.NextDigestFrame += DigestEveryFrames;
  if (frame == Rollback.Frame) {
    out = ConfirmedDigest{frame, MatchDigest()};
    return 1;
  }
  const FrameSave& save = SaveSlot(frame);
  if (save.Frame != frame) return 0;  // not kept: that digest is skipped
  out = ConfirmedDigest{frame, WorldDigest(save.World)};
  return 1;
}

int SelfCheckRollback(uint32_t pick) {
  uint32_t frames = 1 + pick % RollbackFramesMost;
  if (frames > Rollback.Frame) frames = Rollback.Frame;
  if (frames == 0) return 0;
  static MatchWorld before;  // 10 KB: kept off the stack
  before = World;
  const int replayed = ReplayFrom(Rollback.Frame - frames);
  if (!SameWorld(before, World)) ++Rollback.SelfCheckFailures;
  return replayed;
}

int RollbackPercentile(double fraction) {
  int64_t total = 0;
  for (int64_t count : Rollback.FramesByRollback) total += count;
  int64_t seen = 0;
  for (int length = 0; length <= RollbackFramesMost; ++length) {
    seen += Rollback.FramesByRollback[length];
    if (total > 0 && double(seen) >= fraction * double(total)) return length;
  }
  return 0;
}

int ReplayLastFrames(int frames) {
  if (frames <= 0 || uint32_t(frames) > Rollback.Frame) return -1;
  const uint32_t first = Rollback.Frame - uint32_t(frames);
  if (SaveSlot(first).Frame != first) return -1;
  ReplayFrom(first);
  return 0;
}
