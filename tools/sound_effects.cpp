// The nine effects: each a few oscillators, a noise source and envelopes, shaped to what it marks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/asset_catalogue.h"
#include "tools/sound_writers.h"

namespace {

constexpr double TwoPi = 6.283185307179586;
constexpr double Rate = AudioRate;

// A fixed-seed noise source: the same hiss on every build.
struct Noise {
  uint32_t State;
  float Next() {
    State = State * 1664525u + 1013904223u;
    return float(State >> 8) / float(1 << 23) - 1.f;
  }
};

double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Adds a tone whose frequency glides exponentially from f0 to f1 over its length, with a short
// attack and an exponential decay. wave: 0 sine, 1 square, 2 triangle, 3 saw.
void AddTone(std::vector<float>& out, double start, double length, double f0, double f1, double decay,
             float level, int wave) {
  size_t first = size_t(start * Rate), count = size_t(length * Rate);
  double phase = 0;
  for (size_t k = 0; k < count && first + k < out.size(); ++k) {
    double t = k / Rate;
    double f = f0 * std::pow(f1 / f0, t / length);
    phase += f / Rate;
    double p = phase - std::floor(phase), v;
    switch (wave) {
      case 1: v = p < 0.5 ? 0.7 : -0.7; break;
      case 2: v = 4 * std::fabs(p - 0.5) - 1; break;
      case 3: v = 2 * p - 1; break;
      default: v = std::sin(TwoPi * p);
    }
    double envelope = std::min(1.0, t / 0.003) * std::exp(-t / decay);
    out[first + k] += float(v * envelope * level);
  }
}

// Adds noise through a one-pole low-pass whose cut-off glides from c0 to c1 Hz; highPass keeps
// only what the low-pass removes.
void AddNoise(std::vector<float>& out, double start, double length, double c0, double c1, double decay,
              float level, bool highPass, uint32_t seed) {
  Noise noise{seed};
  size_t first = size_t(start * Rate), count = size_t(length * Rate);
  double low = 0;
  for (size_t k = 0; k < count && first + k < out.size(); ++k) {
    double t = k / Rate;
    double cutoff = c0 * std::pow(c1 / c0, t / length);
    double a = 1 - std::exp(-TwoPi * cutoff / Rate);
    double x = noise.Next();
    low += a * (x - low);
    double v = highPass ? x - low : low;
    double envelope = std::min(1.0, t / 0.002) * std::exp(-t / decay);
    out[first + k] += float(v * envelope * level);
  }
}

// Scales to a common peak and fades the last milliseconds to silence, so no effect ends in a click.
void Finish(std::vector<float>& out, float peak) {
  float highest = 0;
  for (float v : out) highest = std::max(highest, std::fabs(v));
  if (highest > 0)
    for (float& v : out) v *= peak / highest;
  size_t fade = std::min(out.size(), size_t(0.006 * Rate));
  for (size_t k = 0; k < fade; ++k) out[out.size() - 1 - k] *= float(k) / float(fade);
}

std::vector<float> Silence(double seconds) { return std::vector<float>(size_t(seconds * Rate), 0.f); }

}  // namespace

std::vector<float> SynthesiseEffect(int index) {
  std::vector<float> out;
  switch (index) {
    case 0:  // set: the piece touches down, a soft low thud
      out = Silence(0.16);
      AddTone(out, 0, 0.16, 210, 70, 0.05, 1.0f, 0);
      AddNoise(out, 0, 0.03, 2500, 400, 0.008, 0.5f, false, 11);
      Finish(out, 0.7f);
      break;
    case 1:  // lock: a short wooden clack
      out = Silence(0.12);
      AddTone(out, 0, 0.12, 640, 480, 0.018, 0.7f, 2);
      AddTone(out, 0, 0.12, 180, 120, 0.04, 0.6f, 0);
      AddNoise(out, 0, 0.04, 6000, 2000, 0.006, 0.6f, true, 12);
      Finish(out, 0.75f);
      break;
    case 2:  // cursor: a bright blip
      out = Silence(0.07);
      AddTone(out, 0, 0.07, 1320, 1400, 0.025, 0.6f, 1);
      AddTone(out, 0, 0.07, 2640, 2800, 0.015, 0.2f, 0);
      Finish(out, 0.55f);
      break;
    case 3:  // decide: a rising two-note chime
      out = Silence(0.34);
      AddTone(out, 0, 0.12, MidiHz(79), MidiHz(79), 0.05, 0.6f, 2);
      AddTone(out, 0, 0.12, MidiHz(91), MidiHz(91), 0.03, 0.2f, 0);
      AddTone(out, 0.08, 0.26, MidiHz(86), MidiHz(86), 0.09, 0.7f, 2);
      AddTone(out, 0.08, 0.26, MidiHz(98), MidiHz(98), 0.05, 0.25f, 0);
      Finish(out, 0.7f);
      break;
    case 4: {  // start: a quick rising arpeggio into a bright held chord
      out = Silence(0.9);
      const int notes[4] = {72, 76, 79, 84};
      for (int i = 0; i < 4; ++i) AddTone(out, i * 0.06, 0.12, MidiHz(notes[i]), MidiHz(notes[i]), 0.06, 0.5f, 1);
      for (int note : {84, 88, 91, 96}) AddTone(out, 0.24, 0.66, MidiHz(note), MidiHz(note), 0.22, 0.28f, 3);
      AddNoise(out, 0, 0.3, 300, 8000, 0.2, 0.25f, false, 14);
      Finish(out, 0.8f);
      break;
    }
    case 5: {  // finish: a falling phrase and a low, gong-like chord
      out = Silence(1.6);
      const int notes[3] = {79, 76, 72};
      for (int i = 0; i < 3; ++i) AddTone(out, i * 0.16, 0.2, MidiHz(notes[i]), MidiHz(notes[i]), 0.1, 0.5f, 2);
      const double partials[4] = {1.0, 2.76, 5.40, 8.93};
      for (int i = 0; i < 4; ++i)
        AddTone(out, 0.48, 1.12, MidiHz(48) * partials[i], MidiHz(48) * partials[i], 0.5 / (1 + i), 0.5f / (1 + i), 0);
      AddTone(out, 0.48, 1.12, MidiHz(55), MidiHz(55), 0.4, 0.3f, 2);
      Finish(out, 0.8f);
      break;
    }
    case 6:  // banish: several rows go, a rising zap
      out = Silence(0.55);
      AddTone(out, 0, 0.55, 260, 1600, 0.16, 0.5f, 1);
      AddTone(out, 0.02, 0.5, 390, 2400, 0.14, 0.3f, 3);
      AddNoise(out, 0, 0.55, 500, 9000, 0.15, 0.35f, false, 16);
      Finish(out, 0.8f);
      break;
    case 7: {  // quad: four rows at once, a sparkling run over a boom
      out = Silence(1.0);
      const int notes[7] = {84, 88, 91, 96, 100, 103, 108};
      for (int i = 0; i < 7; ++i) {
        AddTone(out, i * 0.045, 0.4, MidiHz(notes[i]), MidiHz(notes[i]), 0.12, 0.35f, 0);
        AddTone(out, i * 0.045, 0.2, MidiHz(notes[i]) * 2.01, MidiHz(notes[i]) * 2.01, 0.05, 0.12f, 0);
      }
      for (int note : {72, 76, 79}) AddTone(out, 0.3, 0.7, MidiHz(note), MidiHz(note), 0.25, 0.22f, 3);
      AddTone(out, 0, 0.6, 110, 40, 0.2, 0.8f, 0);
      AddNoise(out, 0, 0.8, 9000, 2000, 0.3, 0.15f, true, 17);
      Finish(out, 0.85f);
      break;
    }
    default:  // vanish: a row dissolves, a falling swish
      out = Silence(0.42);
      AddNoise(out, 0, 0.42, 9000, 300, 0.12, 0.9f, false, 18);
      AddTone(out, 0, 0.42, 900, 260, 0.1, 0.3f, 0);
      Finish(out, 0.7f);
      break;
  }
  return out;
}
