// The statistics page: one match's figures for both players and the picture of its course,
// worked out by re-playing the match's replay file.
#pragma once

// Re-plays the match of the replay file at path with nothing drawn or heard, keeps its figures
// and shows the statistics page (ScreenStatistics) until Back, which returns to returnScreen (the
// finish menu's match screen, the theatre or the viewer). A file that cannot be used shows the
// page with the reason in one line. Callers: the finish menu's Statistics row, the theatre and the
// viewer's end. Relies on the assets being loaded.
void OpenStatisticsPage(const char* replayPath, int returnScreen);

// One frame of the statistics page. Caller: the screens' dispatch while ScreenStatistics runs.
void RunStatisticsScreen();
