// The computer player: reads the match as it stands and gives its side's command each frame, the
// same four bits a person's keys give, so it plays by the rules a person plays by.
#pragma once
#include <cstdint>

#include "cpu/field_score.h"
#include "rules/model.h"  // CommandState

// Who plays each side of the next match: 0 a person, 1..5 the computer at that strength.
// Callers: the match start (StartComputerPlayers), the tests and the command line's matches.
//
// Starts the computer on each side whose strength is 1..5 and stops it on the others. Each
// computer player seeds its own generator from the match as it starts (the state after the match
// reset, which holds the shared generator's state) and its side, and never draws from the shared
// one. Caller: the match start, after the rules have reset the match.
void StartComputerPlayers(int strength1, int strength2);

// Puts both computer players, their weights and the count of placements scored back to their
// program-start values. Caller: ResetProgramState.
void ResetComputerPlayers();

// Stops both computer players (a replay, or leaving for the title). Their sides give nothing more.
void StopComputerPlayers();

// 1 when the computer plays the side (player 1 or 2).
int ComputerPlays(int player);

// Sets each computer-played side's command in commands for this frame from the match as it stands:
// during the countdown and after a top-out it is no key at all; the other sides are left as they
// are. Called once per match frame before the frame is stepped, by the frame function, the online
// match and the command line's matches.
void GiveComputerCommands(CommandState& commands);

// The weights the computer on the side (player 1 or 2) scores with: the tuned table unless a
// caller gives others; they hold until changed, across matches. Caller: the tuner, to pit
// candidate weights against the table; the game never changes them.
void UseComputerWeights(int player, const FieldWeights& weights);

// Placements scored so far in this run (each a placement tried on a field in the player's head):
// the benchmark's measure of thinking speed.
int64_t ComputerPlacementsScored();
