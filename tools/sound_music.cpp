// The title music and the five match tracks: a small sequencer (chords, bass line, arpeggio,
// melody, drums) over simple synth voices. Each piece is an intro of whole bars that ends exactly
// at its loop start, then one loop body rendered on a circle, so its end flows into its start.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/asset_catalogue.h"
#include "tools/sound_writers.h"

namespace {

constexpr double TwoPi = 6.283185307179586;
constexpr double Rate = AudioRate;

struct Song {
  double TargetBpm;  // the tempo is bent slightly so that the loop start falls on a bar line
  int BodyBars;      // bars in the repeating part, a multiple of 8
  int Root;          // MIDI note of the key's tonic
  int Scale[7];      // semitones above the tonic
  int Progression[8];  // scale degree of each bar's chord, repeated every 8 bars
  int LeadWave;      // 0 pulse, 1 saw, 2 bell
  int BassStyle;     // 0 driving eighths, 1 syncopated, 2 walking quarters
  int DrumStyle;     // 0 four on the floor, 1 breakbeat, 2 half-time, 3 driving
  uint32_t Seed;     // melody choices
  float ArpLevel;
};

const int Major[7] = {0, 2, 4, 5, 7, 9, 11};
const int Minor[7] = {0, 2, 3, 5, 7, 8, 10};
const int Dorian[7] = {0, 2, 3, 5, 7, 9, 10};
const int Lydian[7] = {0, 2, 4, 6, 7, 9, 11};

Song MakeSong(double bpm, int bars, int root, const int* scale, std::initializer_list<int> chords, int lead,
              int bass, int drums, uint32_t seed, float arp) {
  Song song{bpm, bars, root, {}, {}, lead, bass, drums, seed, arp};
  std::copy(scale, scale + 7, song.Scale);
  std::copy(chords.begin(), chords.end(), song.Progression);
  return song;
}

// In the order of MusicFiles: title, then the match tracks of BgmIndex 0..4.
Song SongOf(int index) {
  switch (index) {
    case 0: return MakeSong(112, 16, 62, Lydian, {0, 4, 5, 3, 0, 4, 3, 4}, 0, 2, 2, 1101, 0.5f);
    case 1: return MakeSong(128, 16, 57, Minor, {0, 5, 2, 6, 0, 5, 3, 4}, 1, 0, 0, 2204, 0.7f);
    case 2: return MakeSong(100, 8, 60, Dorian, {0, 3, 0, 3, 5, 4, 3, 4}, 0, 1, 1, 3318, 0.5f);
    case 3: return MakeSong(150, 16, 65, Major, {0, 3, 4, 0, 5, 3, 1, 4}, 0, 0, 3, 4412, 0.6f);
    case 4: return MakeSong(90, 8, 64, Minor, {0, 3, 5, 4, 0, 3, 6, 4}, 2, 2, 2, 5516, 0.8f);
    default: return MakeSong(140, 16, 52, Minor, {0, 0, 5, 6, 0, 0, 3, 4}, 1, 0, 3, 6622, 0.5f);
  }
}

double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

struct Random {
  uint32_t State;
  uint32_t Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
  }
  int Below(int n) { return int(Next() % uint32_t(n)); }
};

// Where a voice is written: a stretch of the output that either ends hard (the intro, whose
// notes must be over by the loop start) or wraps round (the loop body).
struct Region {
  float* Samples;
  int64_t Length;
  bool Circular;
};

enum class Voice { Pad, Bass, Lead, Saw, Bell, Pluck, Kick, Snare, Hat, OpenHat, Crash };

struct VoiceShape {
  double Attack, Release;  // seconds
  double Decay;            // seconds of exponential decay from the start (0: sustained)
  double Cutoff;           // one-pole low-pass, Hz
};

VoiceShape ShapeOf(Voice voice) {
  switch (voice) {
    case Voice::Pad: return {0.12, 0.35, 0, 1800};
    case Voice::Bass: return {0.004, 0.04, 0.9, 900};
    case Voice::Lead: return {0.01, 0.08, 1.6, 3200};
    case Voice::Saw: return {0.01, 0.08, 1.2, 2600};
    case Voice::Bell: return {0.002, 0.25, 0.5, 6000};
    case Voice::Pluck: return {0.002, 0.05, 0.12, 3000};
    case Voice::Kick: return {0.001, 0.02, 0.16, 20000};
    case Voice::Snare: return {0.001, 0.03, 0.07, 20000};
    case Voice::Hat: return {0.001, 0.01, 0.02, 20000};
    case Voice::OpenHat: return {0.001, 0.03, 0.09, 20000};
    default: return {0.001, 0.1, 0.6, 20000};
  }
}

// Renders one note into the region: start and gate in frames, the release follows the gate.
void RenderNote(const Region& region, double start, double gate, double note, Voice voice, float level,
                uint32_t noiseSeed) {
  VoiceShape shape = ShapeOf(voice);
  double release = shape.Release * Rate;
  if (!region.Circular) {
    // Intro notes are shortened so that they have died away by the loop start.
    double room = double(region.Length) - start;
    if (room <= 8) return;
    release = std::min(release, room * 0.5);
    gate = std::min(gate, room - release);
  }
  int64_t total = int64_t(gate + release);
  int64_t first = int64_t(std::llround(start));
  double f = MidiHz(note), phase = 0, phase2 = 0, low = 0, noiseLow = 0;
  double a = 1 - std::exp(-TwoPi * shape.Cutoff / Rate);
  uint32_t noise = noiseSeed * 2654435761u + 12345u;
  double releaseFrom = 0;
  // Exponential decays advance by one factor per sample rather than an exp() each.
  double decay = 1, decayStep = shape.Decay > 0 ? std::exp(-1 / (shape.Decay * Rate)) : 1;
  double fast = 1, fastStep = std::exp(-1 / (0.035 * Rate));  // kick pitch and bell brightness
  for (int64_t k = 0; k < total; ++k) {
    double t = k / Rate;
    double envelope = std::min(1.0, t / shape.Attack) * decay;
    decay *= decayStep;
    double sweep = fast;
    fast *= fastStep;
    if (k < int64_t(gate)) releaseFrom = envelope;
    else envelope = releaseFrom * (1.0 - double(k - int64_t(gate)) / release);
    noise = noise * 1664525u + 1013904223u;
    double white = double(noise >> 8) / double(1 << 23) - 1.0;
    double v = 0;
    switch (voice) {
      case Voice::Pad:
        phase += f * 1.003 / Rate;
        phase2 += f * 0.997 / Rate;
        v = 0.5 * ((2 * (phase - std::floor(phase)) - 1) + (2 * (phase2 - std::floor(phase2)) - 1));
        break;
      case Voice::Bass: {
        phase += f / Rate;
        double p = phase - std::floor(phase);
        v = 0.8 * (4 * std::fabs(p - 0.5) - 1) + 0.25 * (p < 0.5 ? 1 : -1);
        break;
      }
      case Voice::Lead: {
        double vibrato = 1 + 0.004 * std::sin(TwoPi * 5.5 * t) * std::min(1.0, t / 0.3);
        phase += f * vibrato / Rate;
        v = (phase - std::floor(phase)) < 0.3 ? 0.8 : -0.8;
        break;
      }
      case Voice::Saw:
        phase += f / Rate;
        v = 2 * (phase - std::floor(phase)) - 1;
        break;
      case Voice::Bell:
        phase += f / Rate;
        v = std::sin(TwoPi * phase + 2.2 * std::pow(sweep, 0.23) * std::sin(TwoPi * phase * 3.5));
        break;
      case Voice::Pluck: {
        phase += f / Rate;
        double p = phase - std::floor(phase);
        v = 4 * std::fabs(p - 0.5) - 1;
        break;
      }
      case Voice::Kick:
        phase += (45 + 110 * sweep) / Rate;
        v = std::sin(TwoPi * phase) + (t < 0.02 ? 0.3 * white * std::exp(-t / 0.004) : 0.0);
        break;
      case Voice::Snare:
        phase += 185 / Rate;
        noiseLow += 0.4 * (white - noiseLow);
        v = 0.45 * std::sin(TwoPi * phase) * std::pow(sweep, 0.875) + 0.8 * (white - 0.5 * noiseLow);
        break;
      case Voice::Hat:
      case Voice::OpenHat:
      case Voice::Crash:
        noiseLow += 0.6 * (white - noiseLow);
        v = white - noiseLow;
        break;
    }
    low += a * (v - low);
    int64_t at = first + k;
    if (region.Circular) at %= region.Length;
    else if (at >= region.Length) break;
    region.Samples[at] += float(low * envelope * level);
  }
}

// The chord of a scale degree, as scale indices: root, third, fifth.
int ChordTone(int degree, int which) { return degree + 2 * which; }
double ScaleNote(const Song& song, int index) {
  int octave = index >= 0 ? index / 7 : -((-index + 6) / 7);
  int step = index - octave * 7;
  return song.Root + 12 * octave + song.Scale[step];
}

// One eight-bar melody as (bar, sixteenth, length in sixteenths, scale index) notes, built from a
// two-bar motif that follows the chords: A, A over the next chords, B, then A closing on the tonic.
struct MelodyNote {
  int Bar, Step, Length, Index;
};

std::vector<MelodyNote> ComposeMelody(const Song& song, uint32_t seed) {
  static const char* const Rhythms[6] = {
      "x.x.x...x.x.x...", "x..x..x.x...x...", "x...x.x.x...x.x.", "x.x...x.x.x.x...",
      "x..x..x...x.x...", "x...x...x.x.x.x.",
  };
  Random random{seed};
  std::vector<MelodyNote> melody;
  auto motif = [&](int firstBar, const char* bar0, const char* bar1, uint32_t motifSeed, bool cadence) {
    Random local{motifSeed};
    int offset = 2 * local.Below(3);  // start on a chord tone
    for (int b = 0; b < 2; ++b) {
      const char* rhythm = b == 0 ? bar0 : bar1;
      int degree = song.Progression[(firstBar + b) % 8];
      for (int s = 0; s < 16; ++s) {
        if (rhythm[s] != 'x') continue;
        int length = 1;
        while (s + length < 16 && rhythm[s + length] == '.') ++length;
        bool strong = s % 4 == 0;
        int step = local.Below(5) - 2;
        offset += strong ? step - (offset + step) % 2 : step;  // strong beats land on chord tones
        offset = std::clamp(offset, -2, 9);
        if (cadence && b == 1 && s >= 8) {
          offset = 7 - degree;  // close on the tonic
          length = 16 - s;
        }
        melody.push_back({firstBar + b, s, length, 7 + degree + offset});
        if (cadence && b == 1 && s >= 8) return;
      }
    }
  };
  uint32_t a = random.Next(), b = random.Next();
  const char* r0 = Rhythms[random.Below(6)];
  const char* r1 = Rhythms[random.Below(6)];
  const char* r2 = Rhythms[random.Below(6)];
  motif(0, r0, r1, a, false);
  motif(2, r0, r1, a, false);
  motif(4, r2, r0, b, false);
  motif(6, r0, r1, a, true);
  return melody;
}

// Which parts play in a bar: the intro brings them in one by one; the loop body has them all.
struct Parts {
  bool Pad, Bass, Drums, Arp, Lead, Hats, Fill;
};

void RenderBar(const Song& song, const Region& region, double barStart, double barFrames, int bar, Parts parts,
               const std::vector<MelodyNote>& melody, int melodyOctave, uint32_t salt) {
  double step = barFrames / 16;
  int degree = song.Progression[bar % 8];
  uint32_t noiseSeed = salt * 977u + uint32_t(bar) * 131u;
  if (parts.Pad)
    for (int which = 0; which < 3; ++which)
      RenderNote(region, barStart, barFrames - 0.3 * Rate, ScaleNote(song, 7 + ChordTone(degree, which)),
                 Voice::Pad, 0.055f, 0);
  if (parts.Bass) {
    double root = ScaleNote(song, degree) - 12;
    for (int s = 0; s < 16; ++s) {
      double note = -1;
      int length = 2;
      switch (song.BassStyle) {
        case 0:
          if (s % 2 == 0) note = root + ((s / 2) % 2 ? 12 : 0);
          break;
        case 1:
          if (s == 0 || s == 6 || s == 10) note = root, length = 3;
          if (s == 12) note = ScaleNote(song, degree + 4) - 12, length = 4;
          break;
        default:
          if (s % 4 == 0) note = ScaleNote(song, degree + (s / 4 == 3 ? 3 : 2 * (s / 4))) - 12, length = 4;
          break;
      }
      if (note > 0) RenderNote(region, barStart + s * step, length * step * 0.85, note, Voice::Bass, 0.3f, 0);
    }
  }
  if (parts.Arp)
    for (int s = 0; s < 16; ++s) {
      static const int Order[4] = {0, 1, 2, 1};
      int index = 14 + ChordTone(degree, Order[s % 4]) + (s % 8 >= 4 ? 7 : 0);
      RenderNote(region, barStart + s * step, step * 0.5, ScaleNote(song, index) - 12, Voice::Pluck,
                 0.07f * song.ArpLevel, 0);
    }
  if (parts.Lead) {
    Voice lead = song.LeadWave == 0 ? Voice::Lead : (song.LeadWave == 1 ? Voice::Saw : Voice::Bell);
    float level = song.LeadWave == 2 ? 0.2f : 0.1f;
    for (const MelodyNote& note : melody)
      if (note.Bar == bar % 8)
        RenderNote(region, barStart + note.Step * step, note.Length * step * 0.9,
                   ScaleNote(song, note.Index) + 12 * melodyOctave, lead, level, 0);
  }
  if (parts.Hats)
    for (int s = 0; s < 16; s += 2)
      RenderNote(region, barStart + s * step, step * 0.3, 0, s % 4 == 2 ? Voice::OpenHat : Voice::Hat,
                 s % 4 == 2 ? 0.06f : 0.045f, noiseSeed + s);
  if (parts.Drums) {
    static const char* const Kicks[4] = {"x...x...x...x...", "x.....x...x.....", "x.........x.....",
                                          "x..x....x..x...."};
    static const char* const Snares[4] = {"....x.......x...", "....x.......x..x", "........x.......",
                                           "....x.......x..."};
    const char* kick = Kicks[song.DrumStyle];
    const char* snare = Snares[song.DrumStyle];
    for (int s = 0; s < 16; ++s) {
      if (kick[s] == 'x') RenderNote(region, barStart + s * step, 0.2 * Rate, 0, Voice::Kick, 0.55f, 0);
      bool hit = snare[s] == 'x' || (parts.Fill && s >= 8 && (s % 2 == 0 || s >= 12));
      if (hit)
        RenderNote(region, barStart + s * step, 0.12 * Rate, 0, Voice::Snare,
                   parts.Fill && s >= 8 ? 0.12f + 0.02f * (s - 8) : 0.26f, noiseSeed + 100 + s);
    }
  }
}

}  // namespace

std::vector<float> SynthesiseMusic(int index) {
  const Song song = SongOf(index);
  const int64_t loopStart = MusicFiles[index].LoopStart;
  const double targetBar = 4 * 60.0 / song.TargetBpm * Rate;
  // The intro is a whole number of bars ending exactly at the loop start; the loop body keeps that
  // bar length (rounded to whole frames over the body).
  int introBars = int(std::lround(double(loopStart) / targetBar));
  double barFrames = introBars > 0 ? double(loopStart) / introBars : targetBar;
  int64_t bodyFrames = std::llround(barFrames * song.BodyBars);
  double bodyBar = double(bodyFrames) / song.BodyBars;

  std::vector<float> out(size_t(loopStart + bodyFrames), 0.f);
  std::vector<MelodyNote> melodyA = ComposeMelody(song, song.Seed);
  std::vector<MelodyNote> melodyB = ComposeMelody(song, song.Seed * 7 + 3);

  Region intro{out.data(), loopStart, false};
  for (int bar = 0; bar < introBars; ++bar) {
    int stage = bar * 4 / std::max(1, introBars);
    bool last = bar == introBars - 1;
    Parts parts{true, stage >= 1, stage >= 2, stage >= 3, false, true, last && introBars >= 4};
    RenderBar(song, intro, bar * barFrames, barFrames, bar, parts, melodyA, 0, 1);
  }
  Region body{out.data() + loopStart, bodyFrames, true};
  for (int bar = 0; bar < song.BodyBars; ++bar) {
    bool second = bar >= 8;
    Parts parts{true, true, true, !second || song.ArpLevel > 0.55f, true, true, bar == song.BodyBars - 1};
    RenderBar(song, body, bar * bodyBar, bodyBar, bar, parts, second ? melodyB : melodyA, second ? 1 : 0, 2);
  }

  // One gain for the whole piece and a gentle per-sample saturation: both keep the body circular.
  float peak = 0;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  float gain = peak > 0 ? 0.9f / peak : 1.f;
  for (float& v : out) v = float(std::tanh(1.3 * v * gain) / std::tanh(1.3));
  // The title's single intro frame already leads into the body: it takes the body's last value.
  if (loopStart == 1) out[0] = out.back();
  return out;
}
