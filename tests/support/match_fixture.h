// Test support for every test of a match (rules, screens, soak): a started match, play frames
// through the real frame function, field fixtures drawn as text, and the invariants every frame
// of a match must keep.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "rules/rules.h"

// A fresh program with the fake kit started and the whole asset catalogue loaded through the
// game's own loading (so each PlaySound and draw names a distinct handle), then ResetMatch,
// ResetField(1), ResetField(2), the countdown skipped and a cleared trace.
void StartMatch();

// Puts the countdown where it rests once it has run out, so the next match frame plays; marks the
// match track as loaded so no frame loads it. Called by StartMatch and after a test's own reset.
void SkipCountdown();

// Commands a person might give, one a frame for frames frames: a key held for a while, then
// another, with pauses between; the same for the same seed.
std::vector<uint8_t> HeldCommands(uint32_t seed, int frames);

// One frame of the program's real frame function on the match screen: the fake kit counts the
// frame and its clock moves on.
void PlayFrame();

// Runs PlayFrame count times.
void PlayFrames(int count);

// Runs whole frames of the program (RunFrame) until the match on screen shows its finish menu;
// false if it has not after 30,000 frames.
bool PlayToTheFinishMenu();

// Starts a match of two computer players (strengths 5 and 1) as the game starts its matches and
// plays it to its finish menu (a fatal failure when it does not get there).
void PlayAComputerMatchToItsFinishMenu();

// Holds the key down for one whole frame of the program, then lets it go for another.
void PressAndRelease(int key);

// The sound handles played in the given fake-kit frame, in order.
std::vector<int> SoundsInFrame(int frame);

// Every sound handle played since the trace was last cleared, in order.
std::vector<int> SoundsPlayed();

// Sets rows of the player's playing area in both layers, from the bottom row upwards: rows[0] is
// row 20, rows[1] row 19 and so on; each is ten characters, '.' empty, 'X' a block (1), 'S' a
// start block (2). Every other playing cell becomes empty; walls and floor become 9.
void SetStack(int player, std::initializer_list<const char*> rowsFromBottom);

// Puts the shape into play at (row, column) on the current LockedLayer: CompositeLayer becomes the
// locked cells plus the piece.
void PlacePiece(int player, const PieceMatrix& shape, int row, int column);

// Holds or releases a key / sets a pad's bits for the coming frames; the players' commands follow
// at once, for rules called directly.
void HoldKey(int key, bool down);
void SetPad(int pad, int bits);

// The composite layer equals the locked layer plus the piece, no piece cell lies in the wall, the
// floor or outside the grid, walls and floor are intact, and every counter is in its bounds. For a
// player who has topped out, the spawn box shows the partial write of the failed spawn instead.
testing::AssertionResult MatchInvariantsHold();

// The player's locked cells that hold a block, walls and floor left out.
int LockedBlocks(int player);

// 1 when the matrix is one of the table's shapes.
bool IsShapeOf(const PieceMatrix& piece, const PieceMatrix (&table)[7]);
