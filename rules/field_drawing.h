// The drawing the rules do themselves: a field is drawn as the rules change it.
#pragma once

// ---- Drawn as the rules act ----
// The one deliberate call from the rules into the drawing. A field's picture is drawn at the moment
// a rule changes it (a move, a turn, the per-frame latch upkeep, a field reset), in the blend mode
// in force at that moment, and the match frame's picture depends on that order; so the rules call
// the drawing here, declared as their own and made in render/, instead of the screens drawing the
// fields once afterwards.

// Draws the player's field blocks (CompositeLayer rows 0..20, columns 1..10) and, unless HideNext
// is set, the next-piece preview, opaque in the blend mode in force. Callers: MovePiece,
// RotatePiece, UpdateInputLatches, ResetField.
void DrawPlayfield(int player);
