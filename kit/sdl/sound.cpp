// The SDL backend's sound operations: loading, playing and freeing sounds through the mixer.
#include "kit/sound.h"
#include "kit/sdl/audio.h"

int AudioStart() { return 0; }
void AudioEnd() {}

int LoadSound(const char*, int, int) { return -1; }
int PlaySound(int, int, int) { return -1; }
int StopSound(int) { return -1; }
int IsSoundPlaying(int) { return -1; }
int SetSoundVolume(int, int) { return -1; }
int SetLoopStart(int, int) { return -1; }
int DeleteSound(int, int) { return -1; }
