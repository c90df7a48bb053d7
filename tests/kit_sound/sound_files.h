// Test support: sound files written with libsndfile into a temporary folder; the disk audio driver.
#pragma once
#include <string>
#include <vector>

// Writes interleaved float samples in a libsndfile major|minor format. Returns false when this
// libsndfile cannot write that format.
bool WriteSoundFile(const std::string& fileName, int format, int rate, int channels,
                    const std::vector<float>& samples);

// Writes raw bytes.
void WriteBytes(const std::string& fileName, const std::string& bytes);

// The file's bytes.
std::string ReadBytes(const std::string& fileName);

// A sine of the given frequency and amplitude, frames long, on every channel.
std::vector<float> Sine(double hertz, double amplitude, int rate, int frames, int channels);

// A canonical 16-bit PCM WAV header whose data chunk declares dataBytes.
std::string WavHeader(int rate, int channels, unsigned dataBytes);

// Makes the next audio start use SDL's disk driver, writing every mixed buffer (interleaved
// stereo floats) to fileName about ten times faster than real time.
void UseDiskAudio(const std::string& fileName);

// Puts the audio driver choice back to the dummy driver the other tests run on.
void LeaveDiskAudio();

// The size of a file in bytes, 0 when there is none.
long long FileSize(const std::string& fileName);

// Waits until the file holds at least bytes; gives up after a minute. Returns whether it does.
bool WaitForOutput(const std::string& fileName, long long bytes);

// The file's bytes as floats.
std::vector<float> ReadFloats(const std::string& fileName);
