// Where the menus and the finish put their pictures, labels, numbers and cursors.
// The screens draw from these tables and the picture generator lays its panels out by them.
#pragma once

struct ScreenPoint {
  int X, Y;
};

// Title menu.
inline constexpr ScreenPoint TitleLogoAt = {88, 32};
// The title's rows, top to bottom; each label stands 4 pixels above its cursor line.
inline constexpr int TitleSetupRow = 0;
inline constexpr int TitleSoundRow = 1;
inline constexpr int TitleExitRow = 2;
inline constexpr int TitleVersusComputerRow = 3;
inline constexpr int TitleOnlineRow = 4;
inline constexpr int TitleControlsRow = 5;
inline constexpr int TitleReplaysRow = 6;
inline constexpr int TitleRows = 7;
inline constexpr int TitleCursorX = 60, TitleCursorY = 232, TitleCursorSpacing = 34;
inline constexpr ScreenPoint TitleRowLabelsAt[TitleRows] = {
    {80, 228}, {80, 262}, {80, 296}, {80, 330}, {80, 364}, {80, 398}, {80, 432}};

// Controls: a row per action (player 1's four, then player 2's), then the row back to the title.
// Each row names its action at ControlsNameX and shows its key at ControlsKeyX, in text.
inline constexpr int ControlsActionRows = 8, ControlsBackRow = 8, ControlsRows = 9;
inline constexpr int ControlsRowsY = 104, ControlsRowSpacing = 32;
inline constexpr int ControlsCursorX = 80, ControlsNameX = 100, ControlsKeyX = 340;
inline constexpr ScreenPoint ControlsHeadingAt = {100, 48};
inline constexpr ScreenPoint ControlsHelpAt = {100, 412};  // two lines, 20 pixels apart

// Sound settings.
inline constexpr ScreenPoint SoundRowLabelsAt[3] = {{100, 200}, {100, 250}, {100, 300}};
inline constexpr ScreenPoint BgmVolumeAt = {220, 200};
inline constexpr ScreenPoint SeVolumeAt = {220, 250};
inline constexpr int SoundCursorX = 80, SoundCursorY = 200, SoundCursorSpacing = 50, SoundRows = 3;

// Match setup: rows 0..6 are options, row 7 starts the match, rows 8 and 9 choose who plays each
// side. Each option's value (number or label) stands on the line of its row; the panel with the
// row names is drawn at SetupPanelAt.
inline constexpr ScreenPoint SetupPanelAt = {0, 140};
inline constexpr ScreenPoint SetupHeaderFrameAt = {70, 8};
inline constexpr ScreenPoint StartLevelAt = {270, 165};
inline constexpr ScreenPoint HideNextLabelAt = {520, 195};
inline constexpr ScreenPoint BackgroundIndexAt = {230, 225};
inline constexpr ScreenPoint StartRowsAt = {490, 255};  // number, or the off label
inline constexpr ScreenPoint TrackNameAt = {260, 285};
inline constexpr ScreenPoint AttackOffLabelAt = {480, 315};
inline constexpr ScreenPoint DoubleAttackLabelAt = {270, 345};
inline constexpr ScreenPoint SideLabelAt[2] = {{200, 405}, {430, 435}};  // rows 8 and 9
inline constexpr int SetupStartRow = 7;
inline constexpr int SetupSideRow[2] = {8, 9};
inline constexpr int SetupRows = 10;
inline constexpr int SetupCursorEvenX = 40, SetupCursorOddX = 272;
inline constexpr int SetupCursorY = 164, SetupCursorSpacing = 30;
// Help picture of the row under the cursor, drawn from the matching HelpPictures rectangle.
inline constexpr ScreenPoint SetupHelpAt[10] = {{137, 24}, {87, 44},  {135, 43}, {135, 27},
                                                {156, 42}, {144, 58}, {128, 42}, {185, 57},
                                                {110, 42}, {110, 42}};

// The finish menu (the finish's banners are the match drawing's: render/layout.h).
inline constexpr ScreenPoint FinishRowLabelsAt[2] = {{260, 210}, {260, 250}};
inline constexpr int FinishCursorX = 240, FinishCursorY = 210, FinishCursorSpacing = 40, FinishRows = 2;
inline constexpr ScreenPoint RetryTextAt = {160, 230};
inline constexpr int FinishBandY1 = 200, FinishBandY2 = 280;
// Outside an online session a third row, in the label style, opens the match's statistics; the
// band reaches down to hold it.
inline constexpr int FinishStatisticsRow = 2, FinishRowsWithStatistics = 3;
inline constexpr ScreenPoint FinishStatisticsLabelAt = {260, 290};
inline constexpr int FinishBandWithStatisticsY2 = 320;
// Online: "Waiting for the other player" (28 characters of 8 pixels), centred at the bottom, and
// the link's round trip and the keys' delay at the bottom left, clear of it.
// The online session's and the watch screen's heading and the panel their lines stand on (the
// room's code at 140, the lines from 180 down to about 340).
inline constexpr ScreenPoint OnlineHeadingAt = {40, 48};
inline constexpr ScreenPoint OnlinePanelAt = {24, 124};
inline constexpr int OnlinePanelHeight = 256;
inline constexpr ScreenPoint OnlineWaitAt = {208, 456};
inline constexpr ScreenPoint ConnectionLineAt = {8, 464};

// The replay theatre: the heading, the list's first row (rows TheatreRowSpacing apart, each
// TheatreRowChars characters at the most, the cursor marker 20 pixels left of it and the kept mark
// between), the delete question's panel and the help line with the last message above it.
inline constexpr ScreenPoint TheatreHeadingAt = {40, 16};
inline constexpr ScreenPoint TheatreListAt = {48, 72};
inline constexpr int TheatreRowSpacing = 28, TheatreRowChars = 64;
inline constexpr ScreenPoint TheatreQuestionAt = {96, 200};
inline constexpr ScreenPoint TheatreHelpAt = {40, 452};

// The replay viewer: the REPLAY mark top left (the speed top right) in the strip above the fields,
// the panel of the progress bar, the time and the keys' help along the bottom, and at the end the
// panel of Back and Statistics below the finish banners.
inline constexpr ScreenPoint ViewerMarkAt = {8, 0};
inline constexpr ScreenPoint ViewerPanelAt = {4, 420};
inline constexpr ScreenPoint ViewerEndPanelAt = {232, 284};
inline constexpr ScreenPoint ViewerEndPanelSize = {176, 76};
inline constexpr ScreenPoint ViewerEndRowsAt = {276, 298};
inline constexpr int ViewerEndRowSpacing = 32;

// "N watching" (up to 11 characters) at the bottom right, clear of the waiting line and the
// connection line.
inline constexpr ScreenPoint WatchersLineAt = {544, 464};
