// The SDL backend's sound system, started and ended with the kit.
#pragma once

// Opens the audio device (falling back to SDL's dummy driver when none can be opened) and starts
// the mixer. Called by KitStart after SDL is up. Returns 0; no audio device is not an error.
int AudioStart();

// Stops the mixer, frees every sound and closes the device; every sound handle becomes invalid.
// Called by KitEnd before SDL shuts down. Safe to call when AudioStart was never called.
void AudioEnd();
