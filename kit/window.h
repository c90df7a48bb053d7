// Kit: the window, the frame and its presentation. Only kit backends implement this header.
#pragma once

// Sets the window's caption; called before KitStart. Returns 0.
int SetWindowCaption(const char* caption);

// Asks for a window (1) rather than full screen; called before KitStart. Returns 0.
int SetWindowed(int windowed);

// Switches the kit's own log file on (1) or off (0); Kelvaro keeps none. Returns 0.
int SetKitLog(int enabled);

// Opens the centred 640 x 480 window, starts drawing, sound and input, seeds the random generator
// from NowMilliseconds. Returns 0, or -1 when the kit cannot start (no display to show the window
// on, with a line on standard error saying so) or another copy of the game runs. Called once by the
// entry point; a second call while the kit runs is not another copy: the running kit stays as it
// is (same window, pictures, sounds and random sequence), the call returns 0, and one KitEnd still
// ends it.
int KitStart();

// Releases every image and sound and closes the window. Afterwards every operation does nothing
// and PumpMessages returns -1. Calling it again does nothing.
int KitEnd();

// Kit value of UseBackBuffer's argument: draw into the back buffer.
inline constexpr int BackBuffer = -2;

// Makes the back buffer the target of all drawing (the argument must be BackBuffer).
// Returns 0, or -1 when the kit is not started or the target is unknown.
int UseBackBuffer(int target);

// Fills the whole back buffer with black; the blend mode is left as it is. Returns 0, -1 when the
// kit is not running.
int ClearFrame();

// Shows the back buffer and waits for the next frame deadline: one call per 1/60 s, whatever the
// display's refresh. Returns 0, -1 when the kit is not running.
int PresentFrame();

// Services the window's events: keys, pads, focus, close. Returns 0, or -1 once the window has been
// closed or the kit has ended. While the window is inactive it waits here until it is active again
// (or closed): the game pauses, and the window keeps showing the last frame, dimmed, with "Paused"
// on it; the back buffer itself stays as the game left it.
int PumpMessages();

// Shows the w x h rectangle at (sx, sy) of a loaded image with its top-left corner at (dx, dy) of
// the picture, drawn by its alpha, as the paused window's label over the dimmed last frame. Until
// it is given, and once its image is gone, the kit writes "Paused" in its own text in the middle
// instead. Callers: LoadAllAssets, once the pictures are loaded. Returns 0, or -1 for a bad handle,
// a rectangle not wholly inside the image or a place not wholly inside the picture (the label then
// stays as it was).
int SetPausedLabel(int image, int sx, int sy, int w, int h, int dx, int dy);

// 1 (the start value): PumpMessages pauses the game while the window is inactive; 0: it never
// does (an online match cannot wait for one side). Callers: the online session. Returns 0.
int SetPauseWhenInactive(int pause);

// Gives the window the icon set whose files are listed (paths as for LoadImage); missing files are
// skipped. Returns 0 when at least one icon was set, else -1.
int SetWindowIcons(const char* const* paths, int count);

// Asks for desktop fullscreen (1) or a window (0): the mode the window opens in at KitStart (the
// same setting as SetWindowed, inverted), and while the kit runs, a switch now. Either way the
// 640 x 480 picture keeps its aspect with black borders, scaled sharp at whole multiples and
// smoothly otherwise. F11 and Alt+Enter switch too, inside PumpMessages, and never reach the game's
// keys. Called by the entry point (the player's remembered choice). Returns 0, or -1 when the
// switch fails (the window stays as it was).
int SetFullscreen(int on);

// 1 while the kit runs with its window fullscreen, else 0. For the entry point, to remember the
// player's choice before KitEnd.
int IsFullscreen();
