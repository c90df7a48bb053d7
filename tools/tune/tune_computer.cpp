// The computer player's weight tuner: the cross-entropy method over self-play. Each generation
// draws candidate weight tables around the current mean, lets each play the mean at the top
// strength through the game's own matches, and moves the mean to the best few.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/computer_matches.h"
#include "cpu/computer_player.h"
#include "cpu/strength.h"
#include "cpu/weights.h"

namespace {
// The defaults run as they stand. Options overwrite single fields, and main checks the ranges
// before any match is played.
struct Settings {
  int Generations = 8;
  int Population = 12;
  int Elite = 3;
  int MatchesPerCandidate = 4;  // an even number: each candidate plays both sides equally
  uint32_t Seed = 1;
  // Null means the table goes to standard output. Otherwise it points into argv and is not owned.
  const char* Out = nullptr;
};

// Indexed like FieldWeights::Values, since TableText pairs the two by position. A reordered
// feature needs its name moved too, or the written table is mislabelled.
const char* const FeatureNames[FieldFeatureCount] = {
    "holes",      "rows with holes",    "aggregate height", "highest column",
    "bumpiness",  "wells",              "row transitions",  "column transitions",
    "rows cleared", "attack sent",      "danger"};

// Wins of the candidate against the mean over the candidate's matches; a match neither wins
// counts half.
double Fitness(const FieldWeights& candidate, const FieldWeights& mean, const Settings& settings,
               int generation, int index) {
  ComputerMatchesRequest request;
  // Candidates get distinct seeds while the population is at most 131: index 131 of generation 0
  // would share its seed with index 0 of generation 1. The matches of one candidate share the seed
  // and differ by the match number.
  request.Seed = settings.Seed * 7919u + uint32_t(generation) * 131u + uint32_t(index);
  double wins = 0;
  for (int match = 0; match < settings.MatchesPerCandidate; ++match) {
    // Sides go 1, 2, 1, 2, so both tables are set again before each match.
    const int candidateSide = match % 2 == 0 ? 1 : 2;
    UseComputerWeights(candidateSide, candidate);
    UseComputerWeights(candidateSide == 1 ? 2 : 1, mean);
    int frames = 0;
    const int winner = PlayComputerMatch(request, match, StrengthMost, StrengthMost, &frames);
    // A win, a win, a draw and a loss give 2.5 of 4; a candidate as strong as the mean averages 2.
    wins += winner == 0 ? 0.5 : (winner == candidateSide ? 1.0 : 0.0);
  }
  return wins;
}

std::string TableText(const FieldWeights& weights) {
  std::string text =
      "// The tuned weights: written by `kelvaro_tune_computer`, the cross-entropy tuner in tools/.\n"
      "#include \"cpu/weights.h\"\n\n"
      "// Hundredths, in the order of FieldFeature.\n"
      "const FieldWeights TunedWeights = {{\n";
  for (int i = 0; i < FieldFeatureCount; ++i) {
    // The longest line takes 40 characters: an 11-character number and the 18 of "column
    // transitions" plus the fixed text.
    char line[96];
    std::snprintf(line, sizeof line, "    %d,  // %s\n", weights.Values[i], FeatureNames[i]);
    text += line;
  }
  return text + "}};\n";
}

int Usage() {
  std::fprintf(stderr,
               "usage: kelvaro_tune_computer [--generations N] [--population N] [--elite N]\n"
               "                             [--matches N] [--seed S] [--out FILE]\n"
               "Tunes the computer player's weights by self-play and prints the table (or\n"
               "writes it to FILE, such as cpu/weights.cpp).\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // Reads the option's value and steps i past it. A missing value or text that is no number
    // reads as 0, so with a least of 1 or 2 it becomes -1, which the range check after the loop
    // turns into the usage text.
    auto number = [&](int least) {
      const int read = value ? std::atoi(value) : 0;
      ++i;
      return read >= least ? read : -1;
    };
    if (std::strcmp(argv[i], "--generations") == 0) settings.Generations = number(1);
    else if (std::strcmp(argv[i], "--population") == 0) settings.Population = number(2);
    else if (std::strcmp(argv[i], "--elite") == 0) settings.Elite = number(1);
    else if (std::strcmp(argv[i], "--matches") == 0) settings.MatchesPerCandidate = number(2);
    else if (std::strcmp(argv[i], "--seed") == 0) settings.Seed = uint32_t(number(0));
    else if (std::strcmp(argv[i], "--out") == 0 && value) settings.Out = argv[++i];
    else return Usage();
  }
  // The elite may not outnumber the population, because the update below indexes scored by elite
  // rank.
  if (settings.Generations < 1 || settings.Population < 2 || settings.Elite < 1 ||
      settings.Elite > settings.Population || settings.MatchesPerCandidate < 2)
    return Usage();

  std::mt19937 random(settings.Seed);
  double mean[FieldFeatureCount], spread[FieldFeatureCount];
  for (int i = 0; i < FieldFeatureCount; ++i) {
    mean[i] = TunedWeights.Values[i];
    // A weight of -200 starts with a spread of 90. The added 10 lets a weight of 0 move as well.
    spread[i] = std::abs(mean[i]) * 0.4 + 10.0;
  }
  for (int generation = 0; generation < settings.Generations; ++generation) {
    // Rounded once per generation, so that all its candidates meet the same opponent, while mean
    // itself keeps its fractions.
    FieldWeights meanTable;
    for (int i = 0; i < FieldFeatureCount; ++i) meanTable.Values[i] = int32_t(std::lround(mean[i]));
    struct Scored {
      FieldWeights Weights;
      double Fitness;
    };
    std::vector<Scored> scored;
    for (int index = 0; index < settings.Population; ++index) {
      FieldWeights candidate;
      for (int i = 0; i < FieldFeatureCount; ++i) {
        std::normal_distribution<double> draw(mean[i], spread[i]);
        candidate.Values[i] = int32_t(std::lround(draw(random)));
      }
      scored.push_back({candidate, Fitness(candidate, meanTable, settings, generation, index)});
      std::fprintf(stderr, "generation %d candidate %d: %.1f of %d\n", generation + 1, index + 1,
                   scored.back().Fitness, settings.MatchesPerCandidate);
    }
    // Scores move in halves, so ties are common; the stable sort settles them by draw order.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.Fitness > b.Fitness; });
    // Each weight is updated independently. Elite values 10, 20 and 30 in the first generation
    // give mean 20 and spread 8.2 + 2 + 8 = 18.2; by the eighth the added part is down to 3.
    for (int i = 0; i < FieldFeatureCount; ++i) {
      double sum = 0, squares = 0;
      for (int e = 0; e < settings.Elite; ++e) sum += scored[e].Weights.Values[i];
      const double eliteMean = sum / settings.Elite;
      for (int e = 0; e < settings.Elite; ++e)
        squares += std::pow(scored[e].Weights.Values[i] - eliteMean, 2);
      mean[i] = eliteMean;
      // A floor on the spread keeps the search from closing before the last generation.
      spread[i] = std::sqrt(squares / settings.Elite) + 2.0 + 8.0 / (generation + 1);
    }
    std::fprintf(stderr, "generation %d: best %.1f, mean now", generation + 1, scored[0].Fitness);
    for (int i = 0; i < FieldFeatureCount; ++i) std::fprintf(stderr, " %.0f", mean[i]);
    std::fprintf(stderr, "\n");
  }
  // The result is the final elite mean, not the best single candidate.
  FieldWeights tuned;
  for (int i = 0; i < FieldFeatureCount; ++i) tuned.Values[i] = int32_t(std::lround(mean[i]));
  const std::string text = TableText(tuned);
  if (settings.Out == nullptr) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  // The table is written beside the target and renamed only after the close succeeds, since
  // buffered write errors may surface there. A failed write thus leaves the old table in place.
  const std::string temporary = std::string(settings.Out) + ".new";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0 ||
      std::rename(temporary.c_str(), settings.Out) != 0) {
    std::fprintf(stderr, "kelvaro_tune_computer: cannot write %s\n", settings.Out);
    return 1;
  }
  return 0;
}
