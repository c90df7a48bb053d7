// The pictures of Kelvaro, one function per file; the generator's main writes them out.
#pragma once
#include "tools/art_canvas.h"

// Each builds one picture file at the size the game's tables give it; every rectangle the game
// draws from it is filled. Callers: the generator's main, once fonts are open.
Canvas MakeSpriteSheet();      // gpr/SG.gpr: logo, menu rows, cursor, banners, captions, danger
Canvas MakeCountdownSheet();   // gpr/SG2.gpr: five start letters and the countdown caption
Canvas MakeBlockSheet();       // gpr/block.gpr: 16 block cells, players' colours first
Canvas MakeSmallDigitSheet();  // gpr/smallnum.gpr: 8 x 8 digits and the line label
Canvas MakeLevelDigitSheet();  // gpr/ragenum.gpr: 16 x 16 digits and the level label
Canvas MakeMenuDigitSheet();   // gpr/setnam.gpr: 10 x 20 digits
Canvas MakeLabelSheet();       // gpr/bgmstring.gpr: on/off, track names, sound rows, side kinds,
                               // the paused label, the panel's pieces, the label glyphs
// Whether the font steps every label glyph as LabelGlyphAdvance says; false after one line naming
// the first that differs. Caller: the generator's main, once fonts are open, before any picture.
bool LabelGlyphsMatchFont();
Canvas MakeHelpSheet();        // gpr/extion.gpr: one help picture per setup row, the header frame
Canvas MakeSettingsPanel();    // gpr/settingI.gpr: the setup rows' names on their values' lines
Canvas MakeFieldsOverlay();    // gpr/fields.gpr: the match frame with open windows
Canvas MakeAttackMark();       // gpr/attack.gpr
Canvas MakeIcon(int size);     // icons/kelvaro-<size>.png

// The turning backgrounds, square and at least TurningBackgroundMinSide a side: the title's
// (index -1) and the twenty match backgrounds (0..19), each a different pattern.
Canvas MakeBackground(int index);
