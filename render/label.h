// The game's own look for text and panels on the screens added beside the match setup (the
// replay theatre, statistics, online, controls, the demo caption): glyphs drawn from the game's
// label sheet and framed panels, never the kit's plain text.
#pragma once
#include "kit/draw.h"

inline constexpr int LabelSmall = 0;  // a row of a list or a line of a panel
inline constexpr int LabelLarge = 1;  // a screen's heading, "Paused", "REPLAY"

// The label sheet holds its glyphs in these colours; a colour given to DrawLabelText is shown in
// the nearest of them (KitWhite as LabelWhite).
inline constexpr KitColor LabelWhite = 0xf4f6ff;
inline constexpr KitColor LabelGold = 0xffd454;
inline constexpr KitColor LabelGrey = 0x9ca4bc;
inline constexpr KitColor LabelPlayerOne = 0xff8a24;
inline constexpr KitColor LabelPlayerTwo = 0x388cff;
inline constexpr KitColor LabelRed = 0xf06464;

// Draws text (printable ASCII; anything else shows as a blank) with its top-left corner at x, y
// in the label style of size, in the sheet's colour nearest to colour, in the blend in force: one
// image draw from the label sheet per glyph (the kit cannot tint). Callers: the screens, every
// frame they show the text. Relies on the assets being loaded. Returns the width drawn, in pixels.
int DrawLabelText(int x, int y, int size, KitColor colour, const char* text);

// The same for printf-style text, cut to 127 characters.
int DrawLabelTextFormatted(int x, int y, int size, KitColor colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The width and the height text takes in the label style of size, for centring and for panels:
// the box every glyph's ink and outline lie in (a small line 20 pixels, a large one 36).
int LabelTextWidth(int size, const char* text);
int LabelTextHeight(int size);

// The label sheet's colour (LabelInkWhite..) a colour is shown in: the nearest by its channels.
// Callers: DrawLabelText and the tests.
int LabelInkOf(KitColor colour);

// A framed panel over x..x+width, y..y+height, as the setup screen frames its options: a cyan rim
// with rounded corners over a translucent night fill, from the label sheet's panel pieces (a panel
// under 32 pixels a side has a plain rim). Leaves the blend at BlendAlpha 255. Callers: the
// screens, before the text they put on it.
void DrawPanel(int x, int y, int width, int height);
