// Frame pacing: one game frame per 1/60 s, by the display's vsync where it truly runs at 60 Hz,
// else by a precise timer against absolute deadlines. The clock is injected so the logic is tested
// without SDL or real time.
#pragma once
#include <cstdint>

inline constexpr int64_t PacerNanosPerSecond = 1000000000;
inline constexpr int PacerFramesPerSecond = 60;

// Pacing modes.
inline constexpr int PacingTimer = 0;      // wait for each deadline with sleep and a final spin
inline constexpr int PacingMeasuring = 1;  // vsync is on; its intervals are being checked
inline constexpr int PacingVsync = 2;      // vsync was found to give 60 Hz: presenting paces

// A clock in nanoseconds and a way to sleep; Context is passed back to both.
struct PacerClock {
  int64_t (*NowNanos)(void* context);
  void (*SleepNanos)(void* context, int64_t nanos);
  void* Context;
};

// The final part of each wait that is spun rather than slept, to absorb the sleep's wake-up delay
// (tens of microseconds once PacerTightenSleeps has run): as long as the sleeps have lately woken
// late, plus PacerSpinMarginNanos, and at most PacerSpinNanosMost. Every microsecond of it is a
// core kept busy sixty times a second, and the rare longer delay it could not absorb anyway only
// moves one frame, never the deadlines after it.
inline constexpr int64_t PacerSpinNanosMost = 100000;
inline constexpr int64_t PacerSpinMarginNanos = 15000;

struct FramePacer {
  int Mode = PacingTimer;
  int64_t OriginNanos = 0;   // timer deadlines are Origin + k / 60 s, so rounding never drifts
  int64_t FramesSinceOrigin = 0;
  int64_t LastPresentNanos = -1;  // vsync checks: when the previous vsynced present returned
  int GoodVsyncFrames = 0;
  int SlowVsyncFrames = 0;
  int FastVsyncStreak = 0;
  // Trusted vsync: bit k is set when the interval k presents ago was not one 60 Hz refresh.
  uint64_t OffVsyncHistory = 0;
  // How late the timer's sleeps have woken lately: the latest lateness, or an earlier larger one
  // fading by a 64th a frame. The spin at the end of each wait lasts that long and a margin more.
  int64_t WakeLateness = PacerSpinNanosMost;
};

// How far behind (in frames) the timer may fall before it gives up catching up and starts a new
// schedule from now instead of running frames back to back.
inline constexpr int PacerMaxLagFrames = 3;
// Vsync counts as 60 Hz when this many presents in a row land within the tolerated interval.
inline constexpr int PacerVsyncFramesToTrust = 60;
// Trusted vsync is left when, of the last PacerVsyncWindow intervals, at least PacerVsyncOffToLeave
// were not one 60 Hz refresh (a display at another rate, or vsync waiting two refreshes a present),
// while heavy frames that now and then miss a refresh keep it.
inline constexpr int PacerVsyncWindow = 60;
inline constexpr int PacerVsyncOffToLeave = 30;

// Starts pacing at nowNanos: with the vsync check when tryVsync (vsync has been switched on for a
// 60 Hz display), else with the timer. Called by KitStart.
void PacerStart(FramePacer& pacer, int64_t nowNanos, bool tryVsync);

// Timer mode: waits until the next frame deadline and advances it by exactly 1/60 s. When the
// deadline has passed, returns at once (catching up); when more than PacerMaxLagFrames behind,
// starts a new schedule from now. Returns the nanoseconds slept or spun. Called by PresentFrame.

// The part of the next wait that will be spun. Callers: PacerWaitForDeadline and tests.
int64_t PacerSpinNanos(const FramePacer& pacer);
int64_t PacerWaitForDeadline(FramePacer& pacer, const PacerClock& clock);

// Vsync modes: notes that a vsynced present returned at nowNanos. Returns true when vsync has
// proved not to give 60 Hz (intervals too short, too long or too irregular, also long after it was
// trusted); the pacer has then switched to the timer and the caller must switch vsync off. Called
// by PresentFrame.
bool PacerNoteVsyncPresent(FramePacer& pacer, int64_t nowNanos);

// Starts a new timer schedule from nowNanos (after a pause); vsync modes just forget the last
// present. Called by PumpMessages when the window becomes active again.
void PacerResync(FramePacer& pacer, int64_t nowNanos);

// The deadline of the next timer frame. Callers: PacerWaitForDeadline and tests.
int64_t PacerNextDeadline(const FramePacer& pacer);

// The monotonic system clock with a real sleep. Called by the SDL backend.
PacerClock SystemPacerClock();

// Asks the system to end the calling thread's sleeps within a microsecond of their time, not the
// usual fifty microseconds, so that the spin after each sleep stays short. Called by KitStart on
// the thread that runs the frames.
void PacerTightenSleeps();
