// The recording of the match being played: its inputs (setup, generator state, clock reads, each
// frame's commands) and its digests, saved as a replay file when the match ends.
#pragma once
#include <cstdint>

#include "match/replay_file.h"
#include "rules/model.h"

// The match being recorded; valid while MatchRecordingActive is 1.
extern ReplayRecording Recording;
extern int MatchRecordingActive;

// 1 (the default): every match started is recorded and saved when it ends. A replay being shown
// sets 0, so that it records nothing of its own.
extern int MatchRecordingEnabled;

// Where the recording stands after a frame: a part of the match world, so that a frame run again
// (online, after a wrong guess of the peer's command) is recorded in its place, not after it.
struct RecordingPosition {
  int32_t FrameCount = 0;
  int32_t DigestCount = 0;
  int TopOutFrame = 0;  // the frame count when a player was first seen topped out; 0 before
  // The digest after the last recorded frame: the finish menu's frames, not recorded, still fade
  // the flashes and warnings.
  uint64_t LastFrameDigest = 0;
};

// Starts recording a match about to be reset: keeps the setup options and the generator's state and
// puts the world's recording position at its start. startedByRetry: the start frame also runs the
// match's countdown step (a retry from the finish menu). Caller: SetUpMatch, before its resets.
void StartMatchRecording(int startedByRetry);

// Adds one match frame: the players' commands of the frame, and the digest after every 60th
// frame. Frames after a top-out are counted only while the finish banners run, so a match left
// waiting in its finish menu does not fill the recording. Caller: the match step, at its end.
void RecordMatchFrame(const CommandState& commands);

// Ends the recording (the match finished when a player topped out, else it was cut short), adds
// the clock reads and the last digest and saves the replay under the replay folder. A failure to
// save is one line on standard error. Returns 0 when saved, -1 otherwise (also when nothing was
// being recorded). savedPath (may be null) receives the saved file's path, why (may be null) the
// reason in one line when it was not saved. Callers: SetUpMatch (a retry ends the match before it),
// the ways out of a match (back to the title, Escape, a closed window, the end of an online
// session) and the finish menu's statistics, which read the saved file.
int FinishMatchRecording(char* savedPath = nullptr, int pathCapacity = 0, char* why = nullptr,
                         int whyCapacity = 0);

// Puts the recording, its replay buffer and both switches back to their program-start values.
// Caller: ResetProgramState.
void ResetMatchRecording();
