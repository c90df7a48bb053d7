// The match rules: dealing, movement, gravity and locking, clears and attacks, reset.
#pragma once
#include <cstdint>

#include "rules/model.h"

// Deals the player's NextPiece from NormalShapes, or AttackShapes while PendingAttack is above 0,
// reseeding the generator first. Callers: SpawnPiece, ResetField.
void GenerateNextPiece(int player);

// Brings NextPiece into play at the spawn place and deals a new one. Returns 1 and sets ToppedOut
// when the new piece overlaps a locked cell (it is then written only up to that cell), else 0.
// Callers: StepGravityAndLock, ResetField.
int32_t SpawnPiece(int player);

// 1 when any set cell of the piece, placed at (row, column), meets a non-empty cell of the field or
// leaves the grid (empty box cells are never tested, so the box may hang over walls and floor).
// The one collision test of the game: PieceBlocked, RotatePiece and the computer player's
// placement search all use it, so the search can never find a move the rules would refuse.
int32_t MatrixBlockedOn(const Playfield& field, const PieceMatrix& piece, int row, int column);

// The piece turned a quarter clockwise inside its 4 x 4 box: the new cell (r, c) takes the old
// cell (3 - c, r). Callers: RotatePiece and the computer player's placement search.
PieceMatrix TurnedClockwise(const PieceMatrix& piece);

// 1 when the current piece placed at (row, column) would cover an occupied LockedLayer cell.
int32_t PieceBlocked(int player, int row, int column);

// Moves the piece to (row, column) without a test, keeping the CompositeLayer in step, and draws
// the field. Callers test with PieceBlocked first.
void MovePiece(int player, int row, int column);

// Turns the piece a quarter clockwise in its box; returns 1 when blocked (nothing changes), else 0.
int32_t RotatePiece(int player);

// One frame of one player's shift, soft drop and turn, as the player's command (four bits) asks.
// Caller: the match step's play step.
void HandlePlayerInput(int player, uint8_t command);

// Per-frame upkeep of both players' shift counters and turn latches (a turn latch opens once the
// player's command no longer asks for a turn); draws both fields.
// Caller: the match step, every match frame.
void UpdateInputLatches(const CommandState& commands);

// One frame of gravity, landing and locking for player 1 then player 2, then UpdateSpeed.
// Caller: the match screen during play.
void StepGravityAndLock();

// Sets both players' fall and lock timing from MatchLevel (held at 99).
void UpdateSpeed();

// Moves the falling piece into the LockedLayer and clears full rows. Caller: StepGravityAndLock.
void LockPiece(int player);

// Removes every full row, counts them into MatchLines, flashes them and sends the attack.
// Caller: LockPiece.
void ClearFullRows(int player);

// The attack pieces one clear of rows sends the opponent under the setup: none for a single row
// or with attacks off, rows - 1, or 2 * rows - 2 with double attacks. Callers: ClearFullRows, and
// the statistics of a replay.
int32_t AttackForRows(int rows);

// Puts the rules' match variables (Match: the counters, the countdown, each player's counters) back
// to their start values, MatchLines from the start level; keeps the layers, pieces and row flashes,
// which ResetField rebuilds. Callers: the match start (BeginMatch), then ResetField(1),
// ResetField(2); tests and the benchmark.
void ResetMatch();

// Rebuilds the player's field (walls, floor, start rows) and deals the first two pieces.
// Callers: program start-up, match start and retry.
void ResetField(int player);
