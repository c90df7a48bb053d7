// The online match's frames: both players' commands by frame, the remote one predicted until it
// arrives, the saved states of the last frames, and the re-play from a wrong guess to the present.
#pragma once
#include <cstdint>

inline constexpr int RollbackFramesMost = 8;  // frames run on a guess before the match holds
inline constexpr int InputDelayDefault = 2;
inline constexpr int InputDelayMost = 6;
inline constexpr int InputDelayChosen = -1;  // no delay asked for: it follows the round trip
inline constexpr int CommandRingFrames = 256;     // commands kept by frame number, a power of two
inline constexpr uint32_t DigestEveryFrames = 60;  // the sides compare the state after every 60th

// What one displayed frame of the online match did.
inline constexpr int OnlineFrameRan = 0;     // the next frame ran and was drawn
inline constexpr int OnlineFrameHeld = 1;    // the peer is too far behind: the last frame was shown again
inline constexpr int OnlineFrameYielded = 2; // this side ran ahead of the peer and waited a frame

// One confirmed digest: the state after Frame frames, both players' commands known for all of them.
struct ConfirmedDigest {
  uint32_t Frame = 0;
  uint64_t Value = 0;
};

struct RollbackState {
  int LocalSide = 1;            // 1 (left, the host) or 2
  int InputDelay = InputDelayDefault;
  uint32_t Frame = 0;           // frames run so far: the next frame to run
  uint32_t LocalUpTo = 0;       // local commands are known for frames below this
  uint32_t RemoteUpTo = 0;      // remote commands are known for frames below this (confirmed)
  uint32_t WrongFrom = 0;       // the first frame run on a wrong guess; NoWrongGuess when none
  uint8_t Local[CommandRingFrames]{};
  uint8_t Remote[CommandRingFrames]{};  // known for frames below RemoteUpTo
  uint8_t Used[CommandRingFrames]{};    // the remote command each frame ran with (a guess or known)
  int RemoteAdvantage = 0;      // the peer's frame advantage, from its last commands packet
  int FramesSinceYield = 0;
  uint32_t NextDigestFrame = DigestEveryFrames;  // the next confirmed digest to take
  // What was seen, for the status line, the tests and the benchmark.
  int64_t FramesRolledBack = 0;  // frames re-played
  int64_t Rollbacks = 0;
  int64_t HeldFrames = 0;
  int64_t YieldedFrames = 0;
  int LastRollbackLength = 0;    // frames re-played by the last rollback
  int64_t FramesByRollback[RollbackFramesMost + 1]{};  // displayed frames by frames re-played first
  int SelfCheckFailures = 0;     // self-check: re-plays that did not come back to the same state
  int LastStep = 0;              // what the step of the frame last shown returned (MatchStep...)
};

inline constexpr uint32_t NoWrongGuess = 0xFFFFFFFF;

extern RollbackState Rollback;

// Starts the rollback of a match that has just been started (BeginMatch and the seeding done): frame
// 0, no remote commands, the first inputDelay local commands empty. Caller: the online session.
void StartRollback(int localSide, int inputDelay);

// The input delay that hides a one-way trip of half roundTripMs: that many frames, from
// InputDelayDefault up to InputDelayMost; InputDelayDefault when the round trip is not known (-1).
// Beyond it the rollback guesses, and the match holds only past RollbackFramesMost frames more.
// Caller: the online match's start.
int InputDelayForRoundTrip(int roundTripMs);

// Puts the rollback and its saved frames back to their program-start values. Caller:
// ResetProgramState.
void ResetRollback();

// Adds this frame's local command: it takes effect inputDelay frames from now. While the match
// holds, the frame waiting already has its command and this one is dropped. Caller: the session,
// once per displayed frame before RunRollbackFrame.
void AddLocalCommand(uint8_t command);

// Takes the peer's commands for frames first .. first + count - 1. Frames already known are
// skipped; a gap before them drops the rest (the peer sends again from what we acknowledged); a
// known command that differs from the guess a frame ran with marks the re-play from that frame.
// Caller: the session, for each commands packet that passed its checks.
void AddRemoteCommands(uint32_t first, int count, const uint8_t* commands);

// The frame advantage this side sends: frames run beyond the last remote command known.
int LocalAdvantage();

// One displayed frame: re-plays from a wrong guess, quietly (nothing drawn or heard), then steps and
// draws the next frame; or shows the last frame again without sound when the peer is more than
// RollbackFramesMost frames behind, or when this side runs ahead and yields. Returns
// OnlineFrameRan, OnlineFrameHeld or OnlineFrameYielded, and keeps the shown step's result in
// LastStep. Caller: the online match, every frame of a running match, between the two halves of
// the match frame that the screens draw around it.
int RunRollbackFrame();

// Takes the next confirmed digest when its frame has been reached and confirmed. Returns 1 and
// fills out, else 0. Caller: the session after each frame, which sends and compares it.
int TakeConfirmedDigest(ConfirmedDigest& out);

// The self-check: loads the state of a frame 1..RollbackFramesMost back (chosen by pick), re-plays
// to the present quietly and compares everything a frame changes (the match and its generator,
// the finish, the drawing's fades, the deal clock's log and the recording) with what it was; a difference counts in
// SelfCheckFailures. Returns the frames re-played (0 when there was none to go back to). Callers: the
// rollback tests, every frame of long matches.
int SelfCheckRollback(uint32_t pick);

// The frames re-played before a displayed frame that share fraction (0..1) of all displayed frames
// fall at or below: 0.5 the median, 0.99 the 99th percentile. Caller: the session's summary line.
int RollbackPercentile(double fraction);

// Loads the state of frame Frame - frames and re-plays the frames to the present quietly, as a
// wrong guess would. Returns 0, or -1 when that frame's state is not kept. Caller: the benchmark.
int ReplayLastFrames(int frames);
