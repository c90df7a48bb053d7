// Rollback: the online match runs on a guess of the peer's command and re-plays when it was wrong.
#include "net/rollback.h"

#include "kit/draw.h"
#include "kit/sound.h"
#include "match/recording.h"
#include "match/snapshot.h"
#include "render/render.h"
#include "rules/model.h"
#include "screens/screen_state.h"
#include "screens/screens.h"

RollbackState Rollback;

namespace {
constexpr uint32_t RingMask = CommandRingFrames - 1;
constexpr int SavedFrames = 16;  // a power of two above RollbackFramesMost + 1
constexpr int YieldSpacingFrames = 10;

// Everything a match frame changes, as it stood before that frame.
struct FrameSave {
  uint32_t Frame = NoWrongGuess;  // the frame this was saved before; NoWrongGuess when unused
  MatchSnapshot Match;
  PresentationState Drawing;
  MatchFlowState Finish;
  int32_t ClockReads = 0;
  uint8_t ClockOverflowed = 0;
  RecordingPosition Record;
};

FrameSave Saves[SavedFrames];

FrameSave& SaveSlot(uint32_t frame) { return Saves[frame & (SavedFrames - 1)]; }

void SaveFrameInto(FrameSave& save, uint32_t frame) {
  save.Frame = frame;
  SaveMatchSnapshot(save.Match);
  save.Drawing = Presentation;
  save.Finish = Flow;
  save.ClockReads = DealClock.Count;
  save.ClockOverflowed = DealClock.Overflowed;
  SaveRecordingPosition(save.Record);
}

void SaveFrame(uint32_t frame) { SaveFrameInto(SaveSlot(frame), frame); }

// The state before frame; false when it is no longer kept.
bool LoadFrame(uint32_t frame) {
  const FrameSave& save = SaveSlot(frame);
  if (save.Frame != frame) return false;
  LoadMatchSnapshot(save.Match);
  Presentation = save.Drawing;
  const uint8_t trackLoaded = Flow.TrackLoaded;  // a loaded track stays loaded
  Flow = save.Finish;
  Flow.TrackLoaded = trackLoaded;
  DealClock.Count = save.ClockReads;
  DealClock.Overflowed = save.ClockOverflowed;
  LoadRecordingPosition(save.Record);
  return true;
}

bool SameFrameState(const FrameSave& a, const FrameSave& b) {
  const PresentationState &x = a.Drawing, &y = b.Drawing;
  const bool sameDrawing = x.LevelFlash == y.LevelFlash && x.ShownLevel == y.ShownLevel &&
                           x.CaptionBlink == y.CaptionBlink && x.LetterAlpha == y.LetterAlpha &&
                           x.CountdownHalfLength == y.CountdownHalfLength;
  const bool sameFinish = a.Finish.FinishTimer == b.Finish.FinishTimer &&
                          a.Finish.BannerAlpha == b.Finish.BannerAlpha &&
                          a.Finish.BannerSlide == b.Finish.BannerSlide;
  const bool sameRecord = a.Record.FrameCount == b.Record.FrameCount &&
                          a.Record.DigestCount == b.Record.DigestCount &&
                          a.Record.TopOutFrame == b.Record.TopOutFrame &&
                          a.Record.LastFrameDigest == b.Record.LastFrameDigest;
  return SnapshotDigest(a.Match) == SnapshotDigest(b.Match) && sameDrawing && sameFinish &&
         sameRecord && a.ClockReads == b.ClockReads && a.ClockOverflowed == b.ClockOverflowed;
}

// The peer's command for frame: known, or guessed unchanged from the last one known.
uint8_t RemoteCommandFor(uint32_t frame) {
  if (frame < Rollback.RemoteUpTo) return Rollback.Remote[frame & RingMask];
  return Rollback.RemoteUpTo > 0 ? Rollback.Remote[(Rollback.RemoteUpTo - 1) & RingMask] : 0;
}

// Runs frame through the match screen with both players' commands and the match clock.
void RunMatchFrame(uint32_t frame) {
  const uint8_t remote = RemoteCommandFor(frame);
  Rollback.Used[frame & RingMask] = remote;
  const int local = Rollback.LocalSide - 1;
  Commands.Player[local] = Rollback.Local[frame & RingMask];
  Commands.Player[1 - local] = remote;
  DealClock.MatchFrame = frame;
  RunMatchScreen();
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
  RunMatchFrame(Rollback.Frame - 1);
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
  RunMatchFrame(Rollback.Frame);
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
  out = ConfirmedDigest{frame, SnapshotDigest(save.Match)};
  return 1;
}

int SelfCheckRollback(uint32_t pick) {
  uint32_t frames = 1 + pick % RollbackFramesMost;
  if (frames > Rollback.Frame) frames = Rollback.Frame;
  if (frames == 0) return 0;
  static FrameSave before, after;  // 13 KB: kept off the stack
  SaveFrameInto(before, Rollback.Frame);
  const int replayed = ReplayFrom(Rollback.Frame - frames);
  SaveFrameInto(after, Rollback.Frame);
  if (!SameFrameState(before, after)) ++Rollback.SelfCheckFailures;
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
