// A census.csv written by a seeded generator, laid out as collection writes
// it (runs one after another, the runs of a set together), with every value
// kept so that a test can compute its quantiles on its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "simulation/sweep/collected_rows.h"

namespace ecosim_test {

struct FixtureSet {
  int64_t numGens = 0;
  std::string timeStep;
  std::vector<std::string> swept;  // a value per key
  int runs = 0;
  bool diverging = false;  // its runs end early, each at a generation of its own
};

// values[set][generation][series]: the values of the runs that reached it.
using CensusValues = std::vector<std::vector<std::array<std::vector<double>, 6>>>;

// Head counts spread over decades (a log-normal around a drifting level,
// whole numbers, some zeros) and a plant mass with decimals;
// the log-normal's `sigma`.
inline CensusValues WriteCensus(const std::string& path, const std::vector<std::string>& keys,
                                const std::vector<FixtureSet>& sets, uint32_t seed, double sigma = 1.5) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> spread(0, sigma);
  std::ofstream out(path, std::ios::binary);
  out << ecosim::sweep::CensusHeader(keys) << '\n';
  CensusValues values(sets.size());
  int id = 0;
  for (size_t s = 0; s < sets.size(); ++s) {
    const FixtureSet& set = sets[s];
    values[s].resize(static_cast<size_t>(set.numGens) + 1);
    for (int run = 0; run < set.runs; ++run) {
      ++id;
      int64_t last = set.diverging ? set.numGens - (run * 7919 % (set.numGens + 1)) : set.numGens;
      std::string front = std::to_string(id) + "," + std::to_string(run + 1) + "," + std::to_string(set.numGens) + "," +
                          set.timeStep + ",0,1000";
      for (const std::string& v : set.swept) front += "," + v;
      for (int64_t g = 0; g <= last; ++g) {
        out << front << ',' << g;
        for (size_t series = 0; series < 6; ++series) {
          double level = 2 + static_cast<double>(series) * 0.5 + static_cast<double>(g) * 0.02;
          double v = std::exp(level + spread(random));
          v = series == 5 ? std::round(v * 100) / 100 : std::floor(v);
          if (series == 3 && random() % 5 == 0) v = 0;
          values[s][static_cast<size_t>(g)][series].push_back(v);
          char text[64];
          std::snprintf(text, sizeof text, series == 5 ? "%.2f" : "%.0f", v);
          out << ',' << text;
        }
        out << '\n';
      }
    }
  }
  return values;
}

// The quantile at `level` as numpy computes it by default: the order
// statistics around rank level·(n − 1), weighted by the distance.
inline double Type7Quantile(std::vector<double> values, double level) {
  std::sort(values.begin(), values.end());
  double rank = level * static_cast<double>(values.size() - 1);
  size_t below = static_cast<size_t>(rank);
  if (below + 1 == values.size()) return values[below];
  return values[below] * (1 - (rank - static_cast<double>(below))) +
         values[below + 1] * (rank - static_cast<double>(below));
}

// The median as the textbook has it: the middle value, or the mean of the
// two middle values.
inline double TextbookMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace ecosim_test
