// Test support: small sound files written with libsndfile into a fresh temporary folder.
#pragma once
#include <string>
#include <vector>

// A fresh empty folder for one test's files.
std::string MakeTemporaryFolder();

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
