// The recording of the match being played, and its saving as a replay file when the match ends.
#include "match/recording.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "kit/random.h"
#include "rules/options.h"
#include "match/snapshot.h"
#include "rules/model.h"

ReplayRecording Recording;
int MatchRecordingActive = 0;
int MatchRecordingEnabled = 1;

namespace {
// Frames kept after a top-out: the finish banners up to the finish menu, which waits for a person.
constexpr int FramesKeptAfterTopOut = 180;

int TopOutFrame = 0;  // the frame count when a player was first seen topped out; 0 before
// The digest after the last recorded frame: the finish menu's frames, not recorded, still fade
// the flashes and warnings.
uint64_t LastFrameDigest = 0;
}  // namespace

void StartMatchRecording(int startedByRetry) {
  Recording.Setup = Setup;
  SaveRandomState(&Recording.StartGenerator);
  Recording.StartTimeSeconds = int64_t(std::time(nullptr));
  Recording.StartedByRetry = startedByRetry ? 1 : 0;
  Recording.Ending = ReplayCutShort;
  Recording.FrameCount = 0;
  Recording.ClockReadCount = 0;
  Recording.DigestCount = 0;
  TopOutFrame = 0;
  StartDealClockLog();
  LastFrameDigest = 0;
  MatchRecordingActive = 1;
}

void RecordMatchFrame() {
  if (!MatchRecordingActive || Recording.FrameCount >= ReplayMaxFrames) return;
  if (TopOutFrame > 0 && Recording.FrameCount >= TopOutFrame + FramesKeptAfterTopOut) return;
  Recording.Commands[Recording.FrameCount] =
      uint8_t((Commands.Player[0] & CommandBits) | (Commands.Player[1] & CommandBits) << 4);
  ++Recording.FrameCount;
  LastFrameDigest = MatchDigest();
  if (Recording.FrameCount % ReplayDigestEvery == 0 && Recording.DigestCount < ReplayMaxDigests - 1)
    Recording.Digests[Recording.DigestCount++] = LastFrameDigest;
  if (TopOutFrame == 0 && (Player(1).ToppedOut != 0 || Player(2).ToppedOut != 0))
    TopOutFrame = Recording.FrameCount;
}

void SaveRecordingPosition(RecordingPosition& out) {
  out.FrameCount = Recording.FrameCount;
  out.DigestCount = Recording.DigestCount;
  out.TopOutFrame = TopOutFrame;
  out.LastFrameDigest = LastFrameDigest;
}

void LoadRecordingPosition(const RecordingPosition& in) {
  Recording.FrameCount = in.FrameCount;
  Recording.DigestCount = in.DigestCount;
  TopOutFrame = in.TopOutFrame;
  LastFrameDigest = in.LastFrameDigest;
}

int FinishMatchRecording() {
  if (!MatchRecordingActive) return -1;
  MatchRecordingActive = 0;
  Recording.Ending = TopOutFrame > 0 ? ReplayFinished : ReplayCutShort;
  int32_t reads = DealClock.Count;
  if (reads > ReplayMaxClockReads) reads = ReplayMaxClockReads;
  std::memcpy(Recording.ClockReads, DealClock.Reads, sizeof(int32_t) * size_t(reads));
  Recording.ClockReadCount = reads;
  // A match left before its first frame ends where its start left it.
  Recording.Digests[Recording.DigestCount++] = Recording.FrameCount > 0 ? LastFrameDigest : MatchDigest();
  char folder[1024];
  if (ReplayFolder(folder, int(sizeof folder)) != 0) {
    std::fprintf(stderr, "kelvaro: cannot save the replay: neither XDG_DATA_HOME nor HOME names a folder\n");
    return -1;
  }
  char written[1200];
  return WriteReplayFile(Recording, folder, written, int(sizeof written));
}
