// The match data: both players' playfields and pieces, the shape tables and the shared counters.
#pragma once
#include <cstdint>

inline constexpr int FieldRows = 22;     // rows 0..20 play, row 21 is the floor
inline constexpr int FieldColumns = 11;  // column 0 is the wall, columns 1..10 play
inline constexpr int PieceSize = 4;

inline constexpr int CellEmpty = 0;
inline constexpr int CellBlock = 1;
inline constexpr int CellStartBlock = 2;
inline constexpr int CellWall = 9;

// One layer of a playfield, row by row. The right-hand wall is column 0 of the next row (and the
// floor for row 21), so a piece can never pass column 10.
struct Playfield {
  int32_t Cells[FieldRows][FieldColumns];
};

// A 4 x 4 piece box, row by row; every cell 0 or 1.
struct PieceMatrix {
  int32_t Cells[PieceSize][PieceSize];
};

// One player's whole match state.
struct PlayerState {
  Playfield LockedLayer{};      // walls, floor, start rows and locked pieces
  Playfield CompositeLayer{};   // LockedLayer plus the falling piece: what is drawn
  int32_t RowFlash[FieldRows]{};
  PieceMatrix CurrentPiece{};
  PieceMatrix NextPiece{};
  int32_t PieceRow = 0;
  int32_t PieceColumn = 3;      // matrix column j lies in field column PieceColumn + 1 + j
  int32_t ToppedOut = 0;
  int32_t PendingAttack = 0;    // pieces still to be dealt from AttackShapes
  int32_t FallCounter = 0;
  int32_t FallInterval = 50;
  int32_t LockCounter = 0;
  int32_t LockDelay = 60;
  uint8_t Landed = 0;
  int32_t ShiftCounter = 0;
  int32_t ShiftDelay = 10;
  int32_t RotateLatch = 0;
  int32_t DangerFade = 0;
};

// Everything the match rules own, with its program-start values.
struct MatchState {
  PlayerState Players[2]{};
  int32_t MatchLines = 0;
  int32_t MatchLevel = 0;
  double CountdownFrames = 300.0;
  double CountdownPrevious = 300.0;
};

// The match on screen's rules state: a part of the program's match world (match/world.h).
extern MatchState& Match;

// A player's command for one frame: what the player asks of the falling piece, as four bits. The
// rules read only these, never a key or a pad, and take them as parameters; whatever fills them
// (the local keys and pads, a replay, a program, a peer) plays by the same rules.
inline constexpr uint8_t CommandRight = 1;
inline constexpr uint8_t CommandLeft = 2;
inline constexpr uint8_t CommandDown = 4;
inline constexpr uint8_t CommandTurn = 8;
inline constexpr uint8_t CommandBits = 15;

// Both players' commands for one frame (index 0 player 1, index 1 player 2).
struct CommandState {
  uint8_t Player[2]{};
};

// The clock values the deals read (each deal reseeds the generator from one). In local play every
// read takes the kit's millisecond clock and logs the value; a replay gives the logged values back
// in the same order, so that its deals come out the same.
inline constexpr int DealClockLive = 0;
inline constexpr int DealClockGiven = 1;
inline constexpr int DealClockMatch = 2;  // an online match: the match clock both sides agree on
inline constexpr int DealClockMostReads = 65536;  // a match of hours; past it nothing more is logged

// Where the deals' clock stands: part of the match world, so that a saved match knows how far its
// log had come.
struct DealClockState {
  int Mode = DealClockLive;
  int32_t Count = 0;      // values logged so far (live), or given (replay)
  int32_t Next = 0;       // the next given value a deal reads
  uint8_t Overflowed = 0; // live: a read found the log full; given: a deal found no value left
  uint32_t MatchStart = 0;  // match clock: the agreed value at frame 0
  uint32_t MatchFrame = 0;  // match clock: the frame being run, set by the step before each frame
  int32_t LiveNow = 0;      // live: the kit's clock as the frame (or the match's start) began,
                            // given by the screens, so that the rules read no clock themselves
};

// The values themselves: a quarter of a megabyte, kept once beside the world. A value logged by a
// frame that is run again is the same value, written again in its place.
struct DealClockLog {
  int32_t Reads[DealClockMostReads]{};
};

extern DealClockState& DealClock;  // the match on screen's (match/world.h)
extern DealClockLog ClockLog;

// Empties the log of clock values. Caller: ResetProgramState.
void ResetDealClockLog();

// The clock value for one deal: live, LiveNow (logged while there is room); given, the next
// logged value (0 once they run out, noted in Overflowed); match clock, MatchStart plus the frame's
// 1000/60 ms in whole milliseconds (logged like a live read). Caller: GenerateNextPiece.
int32_t ReadDealClock();

// Starts a new log of reads: the match start calls it, so the log holds one match's reads. The
// reads stay on the match clock when one was started, else they are live.
void StartDealClockLog();

// Starts a new log whose reads come from the match clock: start at frame 0, 1000/60 ms a frame,
// whatever the kit's clock says, so that two computers playing one match online deal alike. The
// caller sets MatchFrame before each frame. Caller: the online session, after the match start.
void StartMatchDealClock(uint32_t start);

// Puts the deals back on the kit's clock. Callers: the end of an online session, and tests.
void StopMatchDealClock();

// Gives the deals the logged values of a recorded match, in order, instead of the clock. The
// values are copied (count is cut to the log's size). Caller: a replay, before the match start.
void GiveDealClockValues(const int32_t* values, int32_t count);

// The state of player 1 or 2; any other number is a caller's fault and gives player 1's state
// under a failed assertion in debug builds. Callers: every rule and drawing operation.
PlayerState& Player(int player);

// The opponent's number: 2 for 1, 1 for 2.
inline int Opponent(int player) { return player == 1 ? 2 : 1; }

// Cell of a layer, or CellWall for any position outside the grid (outside counts as occupied).
// Callers: collision, rotation and spawn tests.
int32_t CellAt(const Playfield& field, int row, int column);

// The shape tables, index 0..6: normal four-cell shapes and the attack shapes dealt while a player
// has PendingAttack above 0.
extern const PieceMatrix NormalShapes[7];
extern const PieceMatrix AttackShapes[7];
