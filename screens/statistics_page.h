// The statistics page: one match's figures for both players and the picture of its course,
// worked out by re-playing the match's replay file.
#pragma once
#include "match/statistics.h"

// Re-plays the match of the replay file at path with nothing drawn or heard, keeps its figures
// and shows the statistics page (ScreenStatistics) until Back, which returns to returnScreen (the
// finish menu's match screen, the theatre or the viewer). A file that cannot be used shows the
// page with the reason in one line. Callers: the finish menu's Statistics row, the theatre and the
// viewer's end. Relies on the assets being loaded.
void OpenStatisticsPage(const char* replayPath, int returnScreen);

// The page with no figures, only why there are none (reason, one line), until Back to
// returnScreen. Caller: the finish menu's Statistics row, for a match whose replay was not saved.
void OpenStatisticsPageWithout(const char* reason, int returnScreen);

// One frame of the statistics page. Caller: the screens' dispatch while ScreenStatistics runs.
void RunStatisticsScreen();

// Where the page stands: working out the figures (a long match is re-played over several frames,
// a bounded number of match frames each), showing them, or showing why there are none.
inline constexpr int StatisticsPageClosed = 0;
inline constexpr int StatisticsPageWorking = 1;
inline constexpr int StatisticsPageShown = 2;
inline constexpr int StatisticsPageUnusable = 3;

// Match frames re-played in one frame of the page while it works: about 6 ms of the frame's 16.7
// on this machine, so a five-minute match (18,000 frames, some 60 ms) takes nine frames showing
// the work's progress instead of one long stall (the benchmark's rows).
inline constexpr int StatisticsFramesPerPageFrame = 2000;

struct StatisticsPageState {
  int Phase = StatisticsPageClosed;
  int ReturnScreen = 0;  // the screen Back gives
  int NextFrame = 0;     // the next replay frame to re-play while working
  char Reason[256] = {};  // Unusable: why, in one line
  char About[96] = {};    // the line under the heading: when the match was played
  MatchStatistics Statistics{};
  StatisticsFigure Figures[StatisticsFiguresMost]{};  // the figures as --stats prints them
};

// The page, for the screens and the tests that watch it.
extern StatisticsPageState StatisticsPage;

// Puts the page and its re-play back to their program-start values. Caller: ResetProgramState.
void ResetStatisticsPage();
