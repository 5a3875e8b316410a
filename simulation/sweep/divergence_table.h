// The table collection prints: for each argument set (the four arguments
// and the values of the swept parameters), how many of its runs diverged,
// the rate among the runs that are done and its 95% Wilson interval, and how
// many runs were left out of the count (not done, failed or broken). Runs of
// one argument set stand together in the job list, so the table is made one
// set at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulation/sweep/job_list.h"

namespace ecosim::sweep {

struct ArgumentSet {
  std::string numGens;
  std::string timeStep;
  std::string canvasWidth;
  std::string imageFrequency;
  std::vector<std::string> parameters;  // the swept values, in the keys' order

  bool operator==(const ArgumentSet&) const = default;
};

ArgumentSet ArgumentsOf(const Job& job);

struct SetTally {
  ArgumentSet arguments;
  uint64_t runs = 0;      // in the job list
  uint64_t counted = 0;   // done: complete or diverged, with a sound log
  uint64_t diverged = 0;  // of those counted
};

// `keys` are the swept parameters' keys, which head their columns.
std::string TableHeader(const std::vector<std::string>& keys);
std::string TableRow(const SetTally& tally, const std::vector<std::string>& keys);

// The same table as DIR/divergence.csv, for programs and for the plot:
// numGens,...,imageFrequency, the keys, then
// runs,diverged,rate,interval_low,interval_high,left_out with the numbers of
// the printed table to six decimals (rate and interval empty for a set with
// no run counted).
inline constexpr const char* kDivergenceFileName = "divergence.csv";
std::string DivergenceCsvHeader(const std::vector<std::string>& keys);
std::string DivergenceCsvRow(const SetTally& tally);

}  // namespace ecosim::sweep
