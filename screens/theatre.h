// The replay theatre: the saved replays listed newest first, to watch, keep or delete.
#pragma once
#include <cstdint>

#include "match/replay_file.h"

inline constexpr int TheatreVisibleRows = 11;   // rows on screen at once; the list scrolls
inline constexpr int TheatreFilledPerFrame = 4;  // files read a frame while the list fills in
inline constexpr int TheatreFolderCapacity = 1024;
inline constexpr int TheatreMessageChars = 160;

// One row of the list: the file, and once it has been read, what it says or why it cannot be used.
struct TheatreRow {
  ReplayListEntry Entry{};
  uint8_t Filled = 0;   // the file has been read
  uint8_t Damaged = 0;  // it cannot be used (the reason in Reason)
  int64_t StartTimeSeconds = 0;
  int32_t FrameCount = 0;
  uint8_t Ending = ReplayCutShort;
  uint8_t HasSummary = 0;
  uint8_t Players[2] = {ReplayPlayerUnknown, ReplayPlayerUnknown};
  uint8_t Winner = 0;
  int32_t Lines = 0;
  char Reason[96] = {};
};

// The theatre's state: the list (rows filled a few files a frame), the cursor and the question.
struct TheatreState {
  TheatreRow Rows[ReplayListMost];
  int Count = 0;       // rows listed
  int Total = 0;       // our replays in the folder, of which the newest Count are listed
  int NextToFill = 0;  // the first row not yet read
  int Cursor = 0;
  int Top = 0;         // the first row on screen
  uint8_t Asking = 0;  // the delete question is shown for the row under the cursor
  uint8_t AnswerYes = 0;  // the answer the question's cursor is on (No at first)
  char Folder[TheatreFolderCapacity] = {};
  char Message[TheatreMessageChars] = {};  // the last refusal or failure, in one line
};

extern TheatreState Theatre;

// Lists the replay folder again and shows the theatre (ScreenTheatre) with the cursor on the row
// of keepName when it is still listed (null or gone: the newest row). The rows are read a few
// files a frame from then on. Callers: the title's Replays row, tests (the viewer's and the
// statistics page's Back come back to the theatre as it stood).
void OpenTheatre(const char* keepName);

// One frame of the theatre: a few more rows read, the keys (Up and Down, Z watches, K keeps or
// lets go, Delete asks and deletes, Backspace back to the title), the list and its help line.
// Caller: the frame loop's screen table while ScreenTheatre runs.
void RunTheatreScreen();

// Reads the file of row (its summary, or why it cannot be used), unless done already. Callers: the
// theatre, a few rows a frame; tests.
void FillTheatreRow(TheatreRow& row);

// The row as the list shows it: the start's date and time, who played, the length, the winner
// and the lines, or the damage. Callers: the theatre, tests.
void FormatTheatreRow(const TheatreRow& row, char* out, int capacity);
