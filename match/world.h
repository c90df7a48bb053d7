// The match as one value: everything a match frame reads or changes, how a match is set up, and
// the one step that runs a frame of it.
#pragma once
#include <cstdint>

#include "kit/common/mersenne.h"
#include "match/recording.h"  // RecordingPosition
#include "render/render.h"    // PresentationState
#include "rules/model.h"
#include "rules/options.h"

// The finish timer in the top-out frame, and once the finish menu shows.
inline constexpr int FinishTimerStart = 60;
inline constexpr int FinishTimerMenu = -120;

// The finish: the banners' timer and slide, from a top-out to the finish menu.
struct MatchFlowState {
  int FinishTimer = FinishTimerStart;  // counts down per finish frame to FinishTimerMenu
  int BannerAlpha = 0;      // alpha of the sliding win and lose banners
  int BannerSlide = 240;    // extra downward offset of the sliding banners
};

// Everything a match frame reads or changes, with its start values. Plain scalars and fixed arrays:
// a copy is a saved match, an assignment back loads it.
struct MatchWorld {
  MatchState Rules{};               // both players and the shared counters
  MersenneState Generator{};        // the shared generator: the kit draws from this very state
  DealClockState Clock{};           // where the deals' clock stands in its log
  PresentationState Presentation{}; // the match drawing's fades and flashes
  MatchFlowState Flow{};            // the finish
  RecordingPosition Record{};       // how far the match's recording has come
  uint32_t Frame = 0;               // frames stepped since the match was set up
};

// The match on screen, for the whole program. The rules, the drawing and the recording act on it
// through their own names for its parts (Match, DealClock, Presentation, Flow); its Generator is
// the kit's generator once BindWorldGenerator has run.
extern MatchWorld World;
extern MatchFlowState& Flow;

// Makes World.Generator the kit's generator, carrying on from the state the kit's generator has
// now, so that saving World saves the generator too. Callers: the program's start (through
// ResetProgramState), and tests that reset the kit's generator underneath.
void BindWorldGenerator();

// Exchanges a world kept aside with the match on screen, generator included (the kit draws from
// World's): once to bring it in for the rules, which act on World, and once more to give both back.
// Callers: SetUpMatch and StepMatch, for a world other than World.
void ExchangeWithWorld(MatchWorld& world);

// How a match starts: its setup, where its deals' clock values come from and where its generator
// starts, and whether it is recorded.
struct MatchStart {
  SetupState Setup{};
  int ClockMode = DealClockLive;         // DealClockLive, DealClockGiven or DealClockMatch
  const int32_t* ClockValues = nullptr;  // DealClockGiven: the values, in the order deals read them
  int32_t ClockValueCount = 0;
  uint32_t MatchClockStart = 0;          // DealClockMatch: the clock both sides agreed on
  int32_t LiveClock = 0;                 // DealClockLive: the kit's clock as the match starts
  const MersenneState* Generator = nullptr;  // the generator's start; null: it goes on as it stands
  uint8_t ByRetry = 0;   // started from the finish menu inside a match frame, whose rest is the
                         // new match's countdown step (the caller's, after its own part of the
                         // start): the recording says so, for its replay to do the same
  uint8_t Recorded = 0;  // saved as a replay when it ends
};

// Sets a match up in world: ends (and saves) the recording of the match before it, takes the setup
// and the generator's start, points the deals at their clock, starts the recording when asked,
// then the rules' resets (ResetMatch, both fields) and the drawing's and the finish's start values.
// Nothing of the screens (menus, music, who plays) is touched. A retry's caller runs the countdown
// step (RunCountdownStep) once its own part of the start is done: the computer players seed from
// the match as it stands before that step.
// Callers: the screens' BeginMatch, replays, the command line's computer matches, the online
// match, the benchmark and tests.
void SetUpMatch(MatchWorld& world, const MatchStart& start);

// What a step leaves for the screens to do.
inline constexpr int MatchStepPlayed = 0;
inline constexpr int MatchStepFinishMenu = 1;  // the finish has run its course: its menu is due

// One match frame of world with both players' commands, rules and draws in their order: the level
// from the lines, play (while the countdown has run out and nobody has topped out), the latches,
// gauges, counters, flashes and warnings, the finish's banners, the countdown, the recording. The
// background, the music and the finish menu's keys are the screens'. The commands reach the rules
// only through this call. Returns MatchStepPlayed or MatchStepFinishMenu. A world other than World
// is brought in for the step and given back after it. Callers: the match screen, the online match
// (rollback), replays, the command line's computer matches, the benchmark and tests.
int StepMatch(MatchWorld& world, const CommandState& commands);

// The countdown's step on World: while the countdown runs (down to -60), draws it and counts it
// down. Callers: StepMatch, and the start of a match by retry (the finish menu, a replay of one).
void RunCountdownStep();

// One frame of play for both players on World: pending attacks above 19 cut to 19, player 1's
// command, then player 2's, then gravity and locking. Callers: StepMatch while play is open, and
// the benchmark of the rules.
void RunMatchPlayStep(const CommandState& commands);

// XXH3-64 of a world's match (the rules' state and the generator) over a fixed field-by-field
// little-endian serialisation, the same on every machine and build: the digest replays store.
uint64_t WorldDigest(const MatchWorld& world);

// The digest of World. Callers: the recording, every 60 frames and at its end; replay checks.
uint64_t MatchDigest();
