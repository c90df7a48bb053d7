// The recording of the match being played: its inputs (setup, generator state, clock reads, each
// frame's commands) and its digests, saved as a replay file when the match ends.
#pragma once
#include <cstdint>

#include "match/replay_file.h"

// The match being recorded; valid while MatchRecordingActive is 1.
extern ReplayRecording Recording;
extern int MatchRecordingActive;

// 1 (the default): every match started is recorded and saved when it ends. A replay being shown
// sets 0, so that it records nothing of its own.
extern int MatchRecordingEnabled;

// Starts recording a match about to be reset: keeps the setup options and the generator's state,
// starts the deal clock's log and the frame count. startedByRetry: the start frame also runs the
// match's countdown step (a retry from the finish menu). Caller: the match start, before its resets.
void StartMatchRecording(int startedByRetry);

// Adds one match frame: the players' commands of the frame, and the digest after every 60th
// frame. Frames after a top-out are counted only while the finish banners run, so a match left
// waiting in its finish menu does not fill the recording. Caller: the match screen, at the end of
// each of its frames.
void RecordMatchFrame();

// Where the recording stands after a frame: what a frame adds to it, so that a frame re-played
// (online, after a wrong guess of the peer's command) is recorded in its place, not after it.
struct RecordingPosition {
  int32_t FrameCount = 0;
  int32_t DigestCount = 0;
  int TopOutFrame = 0;
  uint64_t LastFrameDigest = 0;
};

// Saves and restores the position. Callers: the online match's saved frame states.
void SaveRecordingPosition(RecordingPosition& out);
void LoadRecordingPosition(const RecordingPosition& in);

// Ends the recording (the match finished when a player topped out, else it was cut short), adds
// the clock reads and the last digest and saves the replay under the replay folder. A failure to
// save is one line on standard error. Returns 0 when saved, -1 otherwise (also when nothing was
// being recorded). Callers: the match start (a retry ends the match before it) and the ways out of
// a match: back to the title, Escape, a closed window.
int FinishMatchRecording();
