// The game's own look for text and panels on the screens added beside the match setup (the
// replay theatre, statistics, online, controls, the demo caption): glyphs drawn from the game's
// label sheet and framed panels, never the kit's plain text.
#pragma once
#include "kit/draw.h"

inline constexpr int LabelSmall = 0;  // a row of a list or a line of a panel
inline constexpr int LabelLarge = 1;  // a screen's heading, "Paused", "REPLAY"

// Draws text (printable ASCII; anything else shows as a blank) with its top-left corner at x, y
// in the label style of size, tinted colour, in the blend in force. Callers: the screens, every
// frame they show the text. Relies on the assets being loaded. Returns the width drawn, in pixels.
int DrawLabelText(int x, int y, int size, KitColor colour, const char* text);

// The same for printf-style text, cut to 127 characters.
int DrawLabelTextFormatted(int x, int y, int size, KitColor colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The width and the height text takes in the label style of size, for centring and for panels.
int LabelTextWidth(int size, const char* text);
int LabelTextHeight(int size);

// A framed panel over x..x+width, y..y+height, as the setup screen frames its options; leaves the
// blend at BlendAlpha 255. Callers:
// the screens, before the text they put on it.
void DrawPanel(int x, int y, int width, int height);
