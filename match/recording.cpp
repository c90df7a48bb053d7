// The recording of the match being played, and its saving as a replay file when the match ends.
#include "match/recording.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "kit/random.h"
#include "rules/options.h"
#include "match/world.h"
#include "rules/model.h"
#include "rules/start_values.h"

// Collects a match's inputs while it is played and turns them into a replay file when it ends.
// Commands and periodic digests go straight into Recording, but the counts of what is filled stay
// in World.Record until FinishMatchRecording copies them over, so Recording's own counts are stale
// during play. StartMatchRecording opens the recording, RecordMatchFrame appends to it, and
// FinishMatchRecording closes and saves it; the last two do nothing useful unless
// MatchRecordingActive is 1.
ReplayRecording Recording;
int MatchRecordingActive = 0;
int MatchRecordingEnabled = 1;

namespace {
// Frames kept after a top-out: the finish banners up to the finish menu, which waits for a person.
constexpr int FramesKeptAfterTopOut = 180;
}  // namespace

void ResetMatchRecording() {
  PutBackStartValue(Recording);
  MatchRecordingActive = 0;
  MatchRecordingEnabled = 1;
}

void StartMatchRecording(int startedByRetry) {
  Recording.Setup = Setup;
  SaveRandomState(&Recording.StartGenerator);
  Recording.StartTimeSeconds = int64_t(std::time(nullptr));
  Recording.StartedByRetry = startedByRetry ? 1 : 0;
  Recording.Ending = ReplayCutShort;
  Recording.ClockReadCount = 0;
  World.Record = RecordingPosition{};
  MatchRecordingActive = 1;
}

void RecordMatchFrame(const CommandState& commands) {
  RecordingPosition& at = World.Record;
  if (!MatchRecordingActive || at.FrameCount >= ReplayMaxFrames) return;
  // With a top-out at frame count 500, frames are still added until the count is 680.
  if (at.TopOutFrame > 0 && at.FrameCount >= at.TopOutFrame + FramesKeptAfterTopOut) return;
  // Player 1 right (1) and player 2 turn (8) pack to 0x81.
  Recording.Commands[at.FrameCount] =
      uint8_t((commands.Player[0] & CommandBits) | (commands.Player[1] & CommandBits) << 4);
  ++at.FrameCount;
  at.LastFrameDigest = MatchDigest();
  // The last slot stays free for the closing digest added at the finish.
  if (at.FrameCount % ReplayDigestEvery == 0 && at.DigestCount < ReplayMaxDigests - 1)
    Recording.Digests[at.DigestCount++] = at.LastFrameDigest;
  // The count is already incremented here, so a top-out in the very first frame stores 1 and 0 can
  // keep meaning "none yet".
  if (at.TopOutFrame == 0 && (Player(1).ToppedOut != 0 || Player(2).ToppedOut != 0))
    at.TopOutFrame = at.FrameCount;
}

int FinishMatchRecording(char* savedPath, int pathCapacity, char* why, int whyCapacity) {
  auto say = [why, whyCapacity](const char* reason) {
    if (why && whyCapacity > 0) std::snprintf(why, size_t(whyCapacity), "%s", reason);
  };
  if (!MatchRecordingActive) {
    say("the match was not recorded");
    return -1;
  }
  // Cleared before anything can fail, so a second call cannot append another digest, whether or
  // not the save worked.
  MatchRecordingActive = 0;
  const RecordingPosition& at = World.Record;
  Recording.FrameCount = at.FrameCount;
  Recording.DigestCount = at.DigestCount;
  Recording.Ending = at.TopOutFrame > 0 ? ReplayFinished : ReplayCutShort;
  int32_t reads = DealClock.Count;
  if (reads > ReplayMaxClockReads) reads = ReplayMaxClockReads;
  std::memcpy(Recording.ClockReads, ClockLog.Reads, sizeof(int32_t) * size_t(reads));
  Recording.ClockReadCount = reads;
  // A match left before its first frame ends where its start left it.
  Recording.Digests[Recording.DigestCount++] = at.FrameCount > 0 ? at.LastFrameDigest : MatchDigest();
  char folder[1024];
  if (ReplayFolder(folder, int(sizeof folder)) != 0) {
    std::fprintf(stderr, "kelvaro: cannot save the replay: neither XDG_DATA_HOME nor HOME names a folder\n");
    say("neither XDG_DATA_HOME nor HOME names a folder");
    return -1;
  }
  char written[1200];
  if (WriteReplayFile(Recording, folder, written, int(sizeof written)) != 0) {
    say(LastReplaySaveFailure());
    return -1;
  }
  if (savedPath && pathCapacity > 0) std::snprintf(savedPath, size_t(pathCapacity), "%s", written);
  return 0;
}
