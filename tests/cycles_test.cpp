// The shipped examples/cycles.toml keeps its promise: runs of 3,000 steps
// of 0.1 that neither diverge nor lose the wolves or all the prey, and that
// show at least three wolf peaks each followed by a recovery of the prey.
//
// The promise is about 90 runs in 100 at least. Twenty seeds are run; a
// model that keeps it (p >= 0.9 per run) gives 9 or fewer good runs with
// probability below 7.1e-7 (the binomial tail), so the test asks for 10.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/program_runner.h"
#include "tests/temp_folder.h"

namespace ecosim_test {
namespace {

struct Census {
  std::vector<double> wolves;
  std::vector<double> prey;  // rabbits, sheep and deer
};

Census ReadCensus(const std::string& text) {
  Census census;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the header: Generation,rabbit,sheep,deer,wolf,human,plant_mass
  while (std::getline(lines, line)) {
    std::vector<double> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(std::stod(field));
    census.prey.push_back(fields.at(1) + fields.at(2) + fields.at(3));
    census.wolves.push_back(fields.at(4));
  }
  return census;
}

// A wolf peak is a high at least 1.5 times the low before it, ended by a
// fall to two thirds of it; it counts when the prey, after their lowest
// point past the peak, climb again to 1.5 times that low.
int PeaksFollowedByRecovery(const Census& c) {
  constexpr double kRatio = 1.5;
  std::vector<size_t> peaks;
  bool rising = false;
  double low = c.wolves.at(0), high = 0;
  size_t highAt = 0;
  for (size_t g = 0; g < c.wolves.size(); ++g) {
    const double w = c.wolves[g];
    if (!rising) {
      low = std::min(low, w);
      if (w >= kRatio * std::max(low, 1.0)) {
        rising = true;
        high = w;
        highAt = g;
      }
    } else if (w > high) {
      high = w;
      highAt = g;
    } else if (w <= high / kRatio) {
      peaks.push_back(highAt);
      rising = false;
      low = w;
    }
  }
  int recovered = 0;
  for (size_t peak : peaks) {
    size_t lowest = peak;
    for (size_t g = peak; g < c.prey.size(); ++g) {
      if (c.prey[g] < c.prey[lowest]) lowest = g;
    }
    for (size_t g = lowest; g < c.prey.size(); ++g) {
      if (c.prey[g] >= kRatio * std::max(c.prey[lowest], 1.0)) {
        ++recovered;
        break;
      }
    }
  }
  return recovered;
}

TEST(Cycles, TheShippedParametersOscillateInMostRuns) {
  const std::string file = std::string(ECOSIM_SOURCE_DIR) + "/examples/cycles.toml";
  int good = 0;
  std::ostringstream bad;
  for (int seed = 7001; seed <= 7020; ++seed) {
    TempFolder folder;
    const Outcome run = RunEcosim({"--params", file, "--seed", std::to_string(seed), "3000", "0.1", "0", "1000"},
                                  folder.path());
    const Census census = ReadCensus(ReadFile(folder.path() / "population_log.csv"));
    const bool kept = run.exitStatus == 0 && census.wolves.size() == 3001 && census.wolves.back() > 0 &&
                      census.prey.back() > 0;
    const int cycles = kept ? PeaksFollowedByRecovery(census) : 0;
    if (kept && cycles >= 3) {
      ++good;
    } else {
      bad << " " << seed << " (status " << run.exitStatus << ", " << cycles << " cycles)";
    }
  }
  EXPECT_GE(good, 10) << "runs that failed:" << bad.str();
}

}  // namespace
}  // namespace ecosim_test
