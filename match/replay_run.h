// A recorded match re-played: set up where it started and fed its recorded commands, whoever
// re-plays it (the command line's checks, the viewer, the theatre's list, the statistics).
#pragma once
#include "match/replay_file.h"
#include "match/statistics.h"
#include "match/world.h"

// Sets world up where the recorded match started: its setup, the generator's state, the clock
// values its deals read, and, for a match started by a retry, the countdown step that ran in the
// same frame; nothing is recorded of it (MatchRecordingEnabled is switched off and left so). Who
// plays is the caller's to stop: the recorded commands are the players. Callers: the command
// line's replay checks and viewer, the statistics, tests. Relies on replay having been read whole.
void SetUpReplayedMatch(MatchWorld& world, const ReplayRecording& replay);

// The players' recorded commands of one match frame, 0 <= frame < replay.FrameCount.
CommandState RecordedCommands(const ReplayRecording& replay, int frame);

// Re-plays the whole of replay in world with nothing drawn or heard (the caller has made drawing
// quiet, or has no kit started), frame by frame, into out. Callers: the command line's --stats,
// the statistics page, tests.
void ComputeReplayStatistics(MatchWorld& world, const ReplayRecording& replay, MatchStatistics& out);

// Re-plays the recorded frames first .. last - 1 (last cut to the replay's frame count) in world,
// which stands where frame first begins, adding each to out; returns where it stopped. The
// statistics page spreads a long replay over several frames this way; ComputeReplayStatistics is
// one call of it over every frame, after the set-up, then FinishStatistics.
int AddReplayedFramesToStatistics(MatchWorld& world, const ReplayRecording& replay, int first,
                                  int last, MatchStatistics& out);
