// The replay theatre: the saved replays, newest first, watched, kept, deleted.
#include "screens/theatre.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "assets/assets.h"
#include "assets/image_rects.h"
#include "input/input.h"
#include "kit/draw.h"
#include "kit/files.h"
#include "kit/input.h"
#include "kit/sound.h"
#include "render/label.h"
#include "screens/layout.h"
#include "screens/screen_state.h"
#include "screens/screens.h"
#include "screens/statistics_page.h"
#include "screens/viewer.h"

// Reads the replay folder into Theatre.Rows and runs the screen that browses it. OpenTheatre
// resets the shared Theatre state and lists the files by name only; RunTheatreScreen then reads a
// few files a frame through FillTheatreRow, gives the keys to either the list or the delete
// question, and draws the result. A row acted on before its turn is filled on the spot, since
// watching, keeping and statistics first need to know whether it is damaged. Cursor, Top, Count
// and NextToFill all index the same array, so whatever removes a row has to adjust them together.
TheatreState Theatre;

namespace {
// Rows read whole here, one at a time: only what the list shows is kept of each.
ReplayRecording RowReplay;

constexpr int VeilAlpha = 150;
constexpr int RowHoldRepeatAfter = 20, RowHoldRepeatEvery = 4;  // a held Up or Down repeats
constexpr KitColor HeadingColour = 0xd4e7ff;
constexpr KitColor DimColour = 0x9aa6b8;
constexpr KitColor DamagedColour = 0xff8080;
constexpr KitColor KeptColour = 0xf0c040;
constexpr KitColor MessageColour = 0xffd080;

// True only in the first frame of a hold, so a key held down acts once.
bool Pressed(int key) { return Input.KeyHoldFrames[key] == 1; }

// A press, and a held key's repeats.
bool PressedOrRepeated(int key) {
  // With a delay of 20 and a step of 4, a held key acts at frame 1, then at 24, 28, 32 and so on;
  // frame 20 itself gives nothing.
  const int held = Input.KeyHoldFrames[key];
  return held == 1 || (held > RowHoldRepeatAfter && (held - RowHoldRepeatAfter) % RowHoldRepeatEvery == 0);
}

// The message line: one line, cut to its room.
__attribute__((format(printf, 1, 2))) void SayMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(Theatre.Message, sizeof Theatre.Message, format, arguments);
  va_end(arguments);
}

// Gives false when the path would not fit. snprintf returns the length it wanted, so a result
// equal to capacity already means a cut path, the terminator needing one place too. Callers must
// not use out after false, or they would name a different file.
bool RowPath(const TheatreRow& row, char* out, int capacity) {
  const int length = std::snprintf(out, size_t(capacity), "%s/%s", Theatre.Folder, row.Entry.Name);
  return length > 0 && length < capacity;
}

// Returns either a fixed string or out itself, so the result lasts only as long as the caller's
// buffer. Two names used in one call need two buffers. A value outside the known kinds shows as
// "?".
const char* PlayerName(uint8_t player, char* out, int capacity) {
  if (player == ReplayPlayerPerson) return "PERSON";
  if (player == ReplayPlayerOnline) return "ONLINE";
  if (player >= 1 && player <= 5) {
    std::snprintf(out, size_t(capacity), "CPU %d", int(player));
    return out;
  }
  return "?";
}

// The date and time a row shows: the file's own start time in local time, or for a damaged file
// the time its name gives (UTC).
void FormatWhen(const TheatreRow& row, char* out, int capacity) {
  // A row not read yet also takes its time from the name, so its text can change from UTC to local
  // time once it is filled. A start time that localtime cannot convert falls through to the name
  // as well.
  if (!row.Damaged && row.Filled) {
    const std::time_t seconds = std::time_t(row.StartTimeSeconds);
    if (const std::tm* local = std::localtime(&seconds)) {
      std::strftime(out, size_t(capacity), "%Y-%m-%d %H:%M", local);
      return;
    }
  }
  // The precisions cut the fields out of the undivided name: the hour starts at 9 because the
  // hyphen stands at 8, and the seconds at 13 are left out.
  const char* n = row.Entry.Name;  // YYYYMMDD-HHMMSS...
  std::snprintf(out, size_t(capacity), "%.4s-%.2s-%.2s %.2s:%.2s UTC", n, n + 4, n + 6, n + 9, n + 11);
}

// Keeps the cursor's row on screen.
void ScrollToCursor() {
  // Moves the window by the least that shows the cursor: a cursor above it becomes the top row,
  // one below it the bottom row. With 10 visible rows, Top 0 and Cursor 10, Top becomes 1.
  if (Theatre.Cursor < Theatre.Top) Theatre.Top = Theatre.Cursor;
  if (Theatre.Cursor >= Theatre.Top + TheatreVisibleRows) Theatre.Top = Theatre.Cursor - TheatreVisibleRows + 1;
  if (Theatre.Top < 0) Theatre.Top = 0;
}

// Null when the list is empty, as Cursor 0 is then not below Count 0. The pointer goes straight
// into Theatre.Rows, so after a deletion it refers to the row that moved up.
TheatreRow* RowUnderCursor() {
  if (Theatre.Cursor < 0 || Theatre.Cursor >= Theatre.Count) return nullptr;
  return &Theatre.Rows[Theatre.Cursor];
}

void LeaveToTitle() {
  App.ScreenState = ScreenTitle;
  Menu.MenuCursor = 0;
  Menu.TitleFade = 255;
  // Marks the decide key as used, so the press that led here does not also choose the title's
  // first entry.
  Input.DecideLatch = 1;
  PlaySound(Assets.SeDecide, PlayBackground, 1);
}

void WatchRow(TheatreRow& row) {
  // The fill pass may not have reached this row yet, and Damaged means nothing until the file has
  // been read.
  FillTheatreRow(row);
  char why[256];
  if (row.Damaged) {
    SayMessage("This replay is damaged: %s", row.Reason);
    return;
  }
  char path[TheatreFolderCapacity + ReplayNameCapacity + 2];
  if (!RowPath(row, path, int(sizeof path))) return;
  PlaySound(Assets.SeDecide, PlayBackground, 1);
  if (OpenReplayViewer(path, ScreenTheatre, why, int(sizeof why)) != 0) {
    SayMessage("Cannot watch it: %s", why);
  }
}

void ToggleKept(TheatreRow& row) {
  char name[ReplayNameCapacity];
  char why[256];
  if (SetReplayKept(Theatre.Folder, row.Entry.Name, row.Entry.Kept ? 0 : 1, name, int(sizeof name),
                    why, int(sizeof why)) != 0) {
    SayMessage("Cannot change it: %s", why);
    return;
  }
  // The call hands back the file's name after the change. The row must take it over, because later
  // paths, deletions and toggles are built from Entry.Name.
  std::snprintf(row.Entry.Name, sizeof row.Entry.Name, "%s", name);
  row.Entry.Kept = uint8_t(!row.Entry.Kept);
  SayMessage(row.Entry.Kept ? "Kept: this replay is never removed to make room"
                            : "No longer kept: it goes when it is among the oldest");
  PlaySound(Assets.SeDecide, PlayBackground, 1);
}

void DeleteRow() {
  TheatreRow* row = RowUnderCursor();
  if (!row) return;
  char why[256];
  // The file goes first and the list follows only on success, so a failed deletion leaves the row
  // in place.
  if (DeleteReplay(Theatre.Folder, row->Entry.Name, why, int(sizeof why)) != 0) {
    SayMessage("Cannot delete it: %s", why);
    return;
  }
  // Closes the gap by moving the later rows up one: with 5 rows and the cursor on 2, rows 3 and 4
  // become 2 and 3. The cursor then rests on the next replay.
  for (int k = Theatre.Cursor; k + 1 < Theatre.Count; ++k) Theatre.Rows[k] = Theatre.Rows[k + 1];
  --Theatre.Count;
  --Theatre.Total;
  // The rows after the deleted one have moved down an index. Without this step the fill pass would
  // skip one row, which would keep showing "..." until a key acted on it.
  if (Theatre.NextToFill > Theatre.Cursor) --Theatre.NextToFill;
  // Deleting the last row moves the cursor to the new last one. An emptied list gives -1 here,
  // which the next line turns back to 0.
  if (Theatre.Cursor >= Theatre.Count) Theatre.Cursor = Theatre.Count - 1;
  if (Theatre.Cursor < 0) Theatre.Cursor = 0;
  ScrollToCursor();
  SayMessage("Deleted");
  PlaySound(Assets.SeDecide, PlayBackground, 1);
}

// The delete question: Left and Right choose, Z answers; Y and N answer at once.
void RunQuestion() {
  if (Pressed(KeyLeft) || Pressed(KeyRight)) {
    Theatre.AnswerYes = uint8_t(!Theatre.AnswerYes);
    PlaySound(Assets.SeCursor, PlayBackground, 1);
  }
  // -1 means no answer yet and keeps the question open. The order settles keys pressed in one
  // frame: N or Backspace overrides Y, and either beats the decide key, which takes the choice as
  // Left or Right has just left it.
  int answer = -1;
  if (Pressed(KeyCodeY)) answer = 1;
  if (Pressed(KeyCodeN) || Pressed(KeyCodeBackspace)) answer = 0;
  if (answer < 0 && DecidePressed()) {
    answer = Theatre.AnswerYes;
    Input.DecideLatch = 1;
  }
  if (answer < 0) return;
  // Cleared before acting, so the question closes even when the deletion fails and only its
  // message remains. The cursor cannot have moved meanwhile, since the list's keys do not run
  // while Asking is set.
  Theatre.Asking = 0;
  if (answer == 1)
    DeleteRow();
  else
    SayMessage("Not deleted");
}

void RunListKeys() {
  if (Pressed(KeyCodeBackspace)) {
    LeaveToTitle();
    return;
  }
  const int before = Theatre.Cursor;
  if (PressedOrRepeated(KeyUp) && Theatre.Cursor > 0) --Theatre.Cursor;
  if (PressedOrRepeated(KeyDown) && Theatre.Cursor < Theatre.Count - 1) ++Theatre.Cursor;
  if (Theatre.Cursor != before) {
    PlaySound(Assets.SeCursor, PlayBackground, 1);
    // The message spoke of the row just left, so it goes when the cursor really moves; a press
    // against either end of the list keeps it.
    Theatre.Message[0] = 0;
    ScrollToCursor();
  }
  TheatreRow* row = RowUnderCursor();
  if (!row) {
    // With no row to act on, the press is still used up, and the keys below are not looked at.
    if (DecidePressed()) Input.DecideLatch = 1;
    return;
  }
  if (DecidePressed()) {
    Input.DecideLatch = 1;
    WatchRow(*row);
    return;
  }
  if (Pressed(KeyCodeK)) {
    FillTheatreRow(*row);
    if (row->Damaged)
      SayMessage("A damaged replay cannot be kept: delete it instead");
    else
      ToggleKept(*row);
  }
  if (Pressed(KeyS)) {
    FillTheatreRow(*row);
    char path[TheatreFolderCapacity + ReplayNameCapacity + 2];
    if (!row->Damaged && RowPath(*row, path, int(sizeof path))) {
      PlaySound(Assets.SeDecide, PlayBackground, 1);
      OpenStatisticsPage(path, ScreenTheatre);
      return;
    }
  }
  if (Pressed(KeyCodeDelete)) {
    Theatre.Asking = 1;
    // The question opens on No, so pressing the decide key straight away deletes nothing.
    Theatre.AnswerYes = 0;
    PlaySound(Assets.SeCursor, PlayBackground, 1);
  }
}

void DrawTheatre() {
  DrawImageRotated(320, 240, 1.0, App.MenuAngle, Assets.ImgTop, 0, 0);
  SetBlend(BlendAlpha, VeilAlpha);
  DrawRectangle(0, 0, 640, 480, KitBlack, 1);
  SetBlend(BlendAlpha, 255);
  DrawLabelText(TheatreHeadingAt.X, TheatreHeadingAt.Y, LabelLarge, HeadingColour, "Replays");
  // Shown only when the folder holds more replays than the list took in.
  if (Theatre.Total > Theatre.Count)
    DrawLabelTextFormatted(TheatreHeadingAt.X + 160, TheatreHeadingAt.Y + 12, LabelSmall, DimColour,
                           "the newest %d of %d", Theatre.Count, Theatre.Total);
  DrawPanel(TheatreListAt.X - 8, TheatreListAt.Y - 6, 640 - 2 * (TheatreListAt.X - 8),
            TheatreVisibleRows * TheatreRowSpacing + 8);
  if (Theatre.Count == 0)
    DrawLabelText(TheatreListAt.X + 20, TheatreListAt.Y, LabelSmall, DimColour,
                  "No replays yet: every match played is saved here.");
  for (int k = 0; k < TheatreVisibleRows && Theatre.Top + k < Theatre.Count; ++k) {
    const TheatreRow& row = Theatre.Rows[Theatre.Top + k];
    char text[128];
    FormatTheatreRow(row, text, int(sizeof text));
    // A long reason is cut to the panel's width.
    if (std::strlen(text) > size_t(TheatreRowChars)) std::snprintf(text + TheatreRowChars - 3, 4, "...");
    const int y = TheatreListAt.Y + k * TheatreRowSpacing;
    // Red for damaged, white once read, dim while still waiting to be read.
    const KitColor colour = row.Damaged ? DamagedColour : row.Filled ? KitWhite : DimColour;
    DrawLabelText(TheatreListAt.X + 20, y, LabelSmall, colour, text);
    if (row.Entry.Kept) DrawLabelText(TheatreListAt.X, y, LabelSmall, KeptColour, "K");
  }
  if (Theatre.Count > 0) {
    // The cursor is an index into the whole list, so Top is taken off to get its line on screen.
    const int y = TheatreListAt.Y + (Theatre.Cursor - Theatre.Top) * TheatreRowSpacing;
    DrawImagePart(TheatreListAt.X - 20, y, SheetCursor.X, SheetCursor.Y, SheetCursor.W, SheetCursor.H,
                  Assets.ImgSG, 1, 0);
  }
  if (Theatre.Asking) {
    const TheatreRow* row = RowUnderCursor();
    char when[40] = "";
    if (row) FormatWhen(*row, when, int(sizeof when));
    DrawPanel(TheatreQuestionAt.X, TheatreQuestionAt.Y, 640 - 2 * TheatreQuestionAt.X, 56);
    DrawLabelTextFormatted(TheatreQuestionAt.X + 16, TheatreQuestionAt.Y + 8, LabelSmall, KitWhite,
                           "Delete the replay of %s?", when);
    DrawLabelText(TheatreQuestionAt.X + 16, TheatreQuestionAt.Y + 30, LabelSmall,
                  Theatre.AnswerYes ? KeptColour : DimColour, Theatre.AnswerYes ? "> Yes" : "  Yes");
    DrawLabelText(TheatreQuestionAt.X + 96, TheatreQuestionAt.Y + 30, LabelSmall,
                  Theatre.AnswerYes ? DimColour : KeptColour, Theatre.AnswerYes ? "  No" : "> No");
  }
  if (Theatre.Message[0])
    DrawLabelText(TheatreHelpAt.X, TheatreHelpAt.Y - 20, LabelSmall, MessageColour, Theatre.Message);
  DrawLabelText(TheatreHelpAt.X, TheatreHelpAt.Y, LabelSmall, DimColour,
                Theatre.Asking ? "Left/Right choose  Z answer  Y yes  N no"
                               : "Z watch  K keep  Delete delete  S statistics  Backspace back");
}
}  // namespace

void FillTheatreRow(TheatreRow& row) {
  if (row.Filled) return;
  // Set before reading, so a file that fails is marked damaged once and not read again every time
  // the row is used.
  row.Filled = 1;
  char path[TheatreFolderCapacity + ReplayNameCapacity + 2];
  char why[512] = "";
  if (!RowPath(row, path, int(sizeof path))) {
    row.Damaged = 1;
    std::snprintf(row.Reason, sizeof row.Reason, "its path is too long");
    return;
  }
  if (ReadReplayFile(path, RowReplay, why, int(sizeof why)) != 0) {
    row.Damaged = 1;
    // The reason without the folder's path, which the list does not show.
    const char* shown = why;
    // Only a path at the very start is dropped, along with the colon and spaces after it:
    // "folder/name: too short" becomes "too short". A path found further in stays, as cutting
    // there would lose the words before it.
    if (const char* inPath = std::strstr(why, path)) {
      if (inPath == why) shown = why + std::strlen(path);
      while (*shown == ':' || *shown == ' ') ++shown;
    }
    std::snprintf(row.Reason, sizeof row.Reason, "%.*s", int(sizeof row.Reason) - 1, shown);
    return;
  }
  row.Damaged = 0;
  // RowReplay is overwritten by the next row read, so whatever the list shows has to be copied
  // into the row here.
  row.StartTimeSeconds = RowReplay.StartTimeSeconds;
  row.FrameCount = RowReplay.FrameCount;
  row.Ending = RowReplay.Ending;
  row.HasSummary = RowReplay.HasSummary;
  row.Players[0] = RowReplay.Players[0];
  row.Players[1] = RowReplay.Players[1];
  row.Winner = RowReplay.Winner;
  row.Lines = RowReplay.Lines;
}

void FormatTheatreRow(const TheatreRow& row, char* out, int capacity) {
  char when[40];
  FormatWhen(row, when, int(sizeof when));
  if (!row.Filled) {
    std::snprintf(out, size_t(capacity), "%s  ...", when);
    return;
  }
  if (row.Damaged) {
    std::snprintf(out, size_t(capacity), "%s  DAMAGED: %s", when, row.Reason);
    return;
  }
  char first[8], second[8];
  char who[24];
  std::snprintf(who, sizeof who, "%s v %s", PlayerName(row.Players[0], first, int(sizeof first)),
                PlayerName(row.Players[1], second, int(sizeof second)));
  // Replays run at 60 frames a second: 5,430 frames give 90 whole seconds, shown as 1:30.
  const int seconds = row.FrameCount / 60;
  char result[24];
  // Without a summary the winner and lines are not consulted, and only the ending tells a finished
  // match from one cut short. With one, a winner takes precedence over the ending.
  if (!row.HasSummary)
    std::snprintf(result, sizeof result, "%s", row.Ending == ReplayFinished ? "finished" : "cut short");
  else if (row.Winner != 0)
    std::snprintf(result, sizeof result, "P%d won", int(row.Winner));
  else
    std::snprintf(result, sizeof result, "%s", row.Ending == ReplayFinished ? "no winner" : "cut short");
  char lines[16] = "";
  if (row.HasSummary) std::snprintf(lines, sizeof lines, "%d lines", int(row.Lines));
  std::snprintf(out, size_t(capacity), "%s  %-17s %3d:%02d  %-9s  %s", when, who, seconds / 60,
                seconds % 60, result, lines);
}

void OpenTheatre(const char* keepName) {
  // Copied before the rows are rewritten below, so a name that points into Theatre.Rows still
  // works. Null leaves this empty, and the cursor then stays on the first row.
  char kept[ReplayNameCapacity] = "";
  if (keepName) std::snprintf(kept, sizeof kept, "%s", keepName);
  Theatre.Count = Theatre.Total = Theatre.NextToFill = 0;
  Theatre.Cursor = Theatre.Top = 0;
  Theatre.Asking = 0;
  Theatre.Message[0] = 0;
  // The screen changes before anything can fail, so a missing folder or a failed listing still
  // opens the theatre, empty and with its message.
  App.ScreenState = ScreenTheatre;
  Input.DecideLatch = 1;
  if (ReplayFolder(Theatre.Folder, int(sizeof Theatre.Folder)) != 0) {
    Theatre.Folder[0] = 0;
    SayMessage("No replay folder: neither XDG_DATA_HOME nor HOME names one");
    return;
  }
  static ReplayListEntry listed[ReplayListMost];
  char why[TheatreMessageChars];
  const int count = ListReplays(Theatre.Folder, listed, ReplayListMost, &Theatre.Total, why,
                                int(sizeof why));
  if (count < 0) {
    SayMessage("%s", why);
    return;
  }
  for (int k = 0; k < count; ++k) {
    // Starts from a blank row, so Filled and Damaged from an earlier visit do not carry over to a
    // different file.
    Theatre.Rows[k] = TheatreRow{};
    Theatre.Rows[k].Entry = listed[k];
    if (kept[0] && (std::strcmp(listed[k].Name, kept) == 0)) Theatre.Cursor = k;
  }
  // Set only once the rows are ready; the early returns above leave it at 0, so an old row cannot
  // be shown or chosen.
  Theatre.Count = count;
  ScrollToCursor();
}

void RunTheatreScreen() {
  // The rows fill in from the top, a few files a frame, so the list shows at once however long.
  for (int k = 0; k < TheatreFilledPerFrame && Theatre.NextToFill < Theatre.Count; ++k)
    FillTheatreRow(Theatre.Rows[Theatre.NextToFill++]);
  if (Theatre.Asking)
    RunQuestion();
  else
    RunListKeys();
  // A key may have opened another screen or gone back to the title. Drawing stops here, and the
  // latch just set is left for that screen to release.
  if (App.ScreenState != ScreenTheatre) return;
  DrawTheatre();
  ReleaseDecideLatch();
}
