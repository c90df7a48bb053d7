// The start countdown: the dark band with its shrinking line, the blinking caption, the letters.
#include "assets/assets.h"
#include "kit/draw.h"
#include "kit/sound.h"
#include "render/layout.h"
#include "render/render.h"
#include "rules/model.h"

namespace {
constexpr int LetterAlphaStep = 5;
}  // namespace

// Each call advances the blink flag and the letters' fade, so a second call in one frame would
// upset the blink and speed the fade. While the count is above 0 the band and caption show; from 0
// down, the letters do.
void DrawCountdown() {
  const double frames = Match.CountdownFrames;
  if (frames > 0) {
    DrawCountdownBand();
    if (frames < CountdownBlinkBelow) {
      // Blinking phase: the caption shows every other frame.
      if (Presentation.CaptionBlink == 0) {
        Presentation.CaptionBlink = 1;
        DrawCountdownCaption();
      } else {
        Presentation.CaptionBlink = 0;
      }
    } else if (Presentation.CaptionBlink != 0) {
      // Before the blinking phase the caption depends on the flag's starting value: nonzero holds
      // it steady, 0 keeps it hidden.
      DrawCountdownCaption();
    }
  } else {
    DrawStartLetters();
  }
  // Exact equality ties the sound to the single count of 0; the letters go on below it without
  // replaying it.
  if (frames == 0) PlaySound(Assets.SeBigen, PlayBackground, 1);
}

void DrawCountdownBand() {
  SetBlend(BlendAlpha, CountdownBandAlpha);
  DrawRectangle(CountdownBandX1, CountdownBandY1, CountdownBandX2, CountdownBandY2, KitBlack,
                1);
  Presentation.CountdownHalfLength =
      Match.CountdownFrames / CountdownStartFrames * CountdownLineFullHalf;
  const double half = Presentation.CountdownHalfLength;
  const int rightEnd = static_cast<int>(CountdownLineCentreX + half);
  const int leftEnd = static_cast<int>(CountdownLineCentreX - half);
  // Two segments drawn outwards from the centre make the line shrink evenly from both ends.
  DrawLineSegment(CountdownLineCentreX, CountdownLineY, rightEnd, CountdownLineY, KitWhite, 1);
  DrawLineSegment(CountdownLineCentreX, CountdownLineY, leftEnd, CountdownLineY, KitWhite, 1);
  SetBlend(BlendNone, 255);
}

void DrawCountdownCaption() {
  SetBlend(BlendAlpha, CountdownBandAlpha);
  const ImageRect& src = CountdownCaption;
  DrawImagePart(CountdownCaptionX, CountdownCaptionY, src.X, src.Y, src.W, src.H, Assets.ImgSG2, 1,
                0);
  SetBlend(BlendNone, 255);
}

void DrawStartLetters() {
  SetBlend(BlendAlpha, Presentation.LetterAlpha);
  // The middle letter stays put; the gaps widen by a pixel each frame as the previous count falls.
  const double previous = Match.CountdownPrevious;
  for (int i = 0; i < StartLetterCount; ++i) {
    // The index-2 letter is the fixed one, since 2 * previous cancels out. With previous at 10,
    // letter 0 sits at base + 20 and letter 1 at base + W + 10.
    const int x = static_cast<int>(StartLettersBaseX + 2 * previous +
                                   i * (StartLetterSize.W - previous));
    DrawImage(x, StartLettersY, Assets.ImgSG2Cells[i], 1);
  }
  // Lowered after drawing, so the first frame shows at full starting strength; from 255 it reaches
  // 0 after 51 draws.
  Presentation.LetterAlpha -= LetterAlphaStep;
  if (Presentation.LetterAlpha < 0) Presentation.LetterAlpha = 0;
  SetBlend(BlendNone, 255);
}
