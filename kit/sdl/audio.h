// The SDL backend's sound system, started and ended with the kit.
#pragma once

// Opens the audio device (falling back to SDL's dummy driver when none can be opened) and starts
// the mixer. Called by KitStart after SDL is up. Returns 0; no audio device is not an error.
int AudioStart();

// Stops the mixer, frees every sound and closes the device; every sound handle becomes invalid.
// Called by KitEnd before SDL shuts down. Safe to call when AudioStart was never called.
void AudioEnd();

// Names on standard error, one line each, the sounds whose samples turned out damaged while the
// decoder thread decoded them (their handles stay valid and silent). Called by PumpMessages each
// frame and by WaitForSoundDecoding; main thread only.
void ReportSoundDecodeFailures();

// Waits until every sound loaded so far is decoded or has failed (a minute at most), then reports
// the failures. Returns 1, or 0 when it gave up. Callers: tests and the benchmark, which look at
// the decoded samples or time the decoding; the game never waits.
int WaitForSoundDecoding();
