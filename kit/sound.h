// Kit: loading and playing sounds.
#pragma once

// Play modes of PlaySound; Kelvaro only uses PlayBackground.
inline constexpr int PlayBackground = 1;

// Loads a sound file (WAV, Ogg Vorbis, FLAC, MP3; told by content) with copies (at most 10) that
// can sound at once; the third argument is unused (-1). Paths as for LoadImage. Returns a positive
// handle, never reused in the run, or -1 with one line on standard error. Returns once the file is
// opened and its header checked: the samples may still be decoding beside the frames. Meanwhile
// every operation takes the handle as usual, and a copy started plays from its first frame, at
// the volume given, once the samples are there. Samples found damaged while decoding are named
// in one line in a later frame, and the sound stays silent.
int LoadSound(const char* path, int copies, int unused);

// Starts the next copy in turn (a copy still sounding restarts) from the start when fromStart is 1.
// Returns at once. Returns 0, or -1 for a bad handle.
int PlaySound(int sound, int mode, int fromStart);

// While quiet is 1, PlaySound, StopSound, SetSoundVolume and SetLoopStart do nothing
// and return 0 (IsSoundPlaying still answers). Callers: the online match, whose re-played frames
// never sound again what was heard, and its held frames. Returns 0.
int SetSoundQuiet(int quiet);

// Stops every copy. Returns 0, or -1 for a bad handle.
int StopSound(int sound);

// 1 while any copy sounds, 0 when none does, -1 for a bad handle.
int IsSoundPlaying(int sound);

// Sets the volume of the copy started last (the first copy before any play): clamped to 255, gain
// 10 * log10(volume / 255) dB, 0 or less silent. Returns 0, or -1 for a bad handle.
int SetSoundVolume(int volume, int sound);

// From now on, reaching its end the sound goes on from this sample frame (of the file as stored),
// endlessly. Returns 0, or -1 for a bad handle or a frame outside the sound.
int SetLoopStart(int frame, int sound);

// Stops the sound and frees it; the handle stays invalid for the rest of the run. The second
// argument is unused (0). Returns 0, or -1 for a bad handle.
int DeleteSound(int sound, int unused);
