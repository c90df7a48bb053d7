// Reading back the label text a frame drew: the glyph draws from the label sheet, joined into runs.
#pragma once
#include <string>
#include <vector>

// One run of label text: where its first glyph's cell stands, its size (LabelSmall, LabelLarge),
// its colour (LabelInkWhite..) and the text, with the blanks the gaps between its glyphs hold.
struct LabelRun {
  int X, Y, Size, Ink;
  std::string Text;
};

// The label text drawn in one frame, in drawing order. A glyph drawn on its run's line, in its
// size and colour, at the pen the run left (or whole blanks past it) continues the run; any other
// glyph starts a new one.
std::vector<LabelRun> LabelTextsOf(int frame);

// The first run of the frame whose text is text, or null.
const LabelRun* FindLabelText(const std::vector<LabelRun>& runs, const std::string& text);
