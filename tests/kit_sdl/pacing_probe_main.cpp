// Runs bare frames through the real kit and prints the intervals between frame starts: mean,
// standard deviation, smallest and largest, in milliseconds. Usage: kit_sdl_pacing_probe [frames]
// [bare]; "bare" times the pacer's own waits alone, without a window or presenting.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/draw.h"
#include "kit/sdl/backend.h"
#include "kit/window.h"

// Both modes fill the same list of intervals in milliseconds, and one block of statistics at the
// end serves either; only the windowed mode starts and ends the kit.
int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  // A missing number gives 600, but text that atoi cannot read gives 0 and is raised to 2 here, as
  // is a negative count.
  if (frames < 2) frames = 2;
  bool bare = argc > 2 && std::string(argv[2]) == "bare";
  PacerClock clock = SystemPacerClock();
  std::vector<double> intervals;
  if (bare) {
    FramePacer pacer;
    // The same reading starts the schedule and the first interval, so that interval spans one
    // whole wait.
    int64_t previous = clock.NowNanos(clock.Context);
    PacerStart(pacer, previous, false);
    for (int frame = 0; frame < frames; ++frame) {
      PacerWaitForDeadline(pacer, clock);
      int64_t now = clock.NowNanos(clock.Context);
      intervals.push_back(double(now - previous) / 1e6);
      previous = now;
    }
    std::printf("bare pacer\n");
  }
  SetWindowCaption("KelvaroPacingProbe");
  // With "bare" the test stops at its first operand, so no window is opened.
  if (!bare && (KitStart() != 0 || UseBackBuffer(BackBuffer) != 0)) return 1;
  // Read again after the kit has started, so that opening the window is not counted in the first
  // interval.
  int64_t previous = clock.NowNanos(clock.Context);
  for (int frame = 0; !bare && frame < frames; ++frame) {
    ClearFrame();
    // The square moves one pixel a frame and wraps at 600, so its right edge reaches 639 at most.
    DrawRectangle(frame % 600, 100, frame % 600 + 40, 140, MakeColor(255, 255, 255), 1);
    PresentFrame();
    if (PumpMessages() != 0) break;
    int64_t now = clock.NowNanos(clock.Context);
    intervals.push_back(double(now - previous) / 1e6);
    previous = now;
  }
  const char* mode = "timer";
  if (!bare) {
    SDL_RendererInfo info{};
    const char* present = "window surface";
    if (Kit.Renderer && SDL_GetRendererInfo(Kit.Renderer, &info) == 0 && info.name) present = info.name;
    SDL_DisplayMode display{};
    SDL_GetCurrentDisplayMode(0, &display);
    std::printf("present %s, display %d Hz\n", present, display.refresh_rate);
    // Read before KitEnd, this is the pacing in use after the last frame, not necessarily
    // throughout the run.
    mode = Kit.Pacer.Mode == PacingTimer ? "timer" : Kit.Pacer.Mode == PacingVsync ? "vsync" : "measuring";
    KitEnd();
  }
  // The first intervals include start-up and the vsync check; the steady state follows.
  size_t skip = intervals.size() > 120 ? 60 : 0;
  double sum = 0, smallest = 1e9, largest = 0;
  // A run of 600 intervals is measured over its last 540; one of 120 or fewer is measured whole.
  for (size_t i = skip; i < intervals.size(); ++i) {
    sum += intervals[i];
    smallest = std::fmin(smallest, intervals[i]);
    largest = std::fmax(largest, intervals[i]);
  }
  double count = double(intervals.size() - skip);
  double mean = sum / count, squares = 0;
  for (size_t i = skip; i < intervals.size(); ++i) squares += (intervals[i] - mean) * (intervals[i] - mean);
  std::vector<double> sorted(intervals.begin() + long(skip), intervals.end());
  std::sort(sorted.begin(), sorted.end());
  // The position is rounded down, without interpolation: of 540 sorted intervals, p99 takes index
  // 533 (0.99 * 539 = 533.61).
  auto percentile = [&](double p) { return sorted[size_t(p * double(sorted.size() - 1))]; };
  std::printf("pacing %s: %.0f frames, mean %.4f ms, stddev %.4f ms, min %.4f ms, max %.4f ms, "
              "p1 %.4f ms, median %.4f ms, p99 %.4f ms\n",
              mode, count, mean, std::sqrt(squares / count), smallest, largest, percentile(0.01),
              percentile(0.5), percentile(0.99));
  return 0;
}
