#include "simulation/sweep/divergence_table.h"

#include <cstdio>

#include "simulation/sweep/wilson.h"

namespace ecosim::sweep {
namespace {

// Right-aligned columns; a longer value widens its own row only.
constexpr const char* kRowFormat = "%8s %9s %11s %14s %7s %8s %7s %17s %8s";

std::string Format(const char* numGens, const char* timeStep, const char* canvasWidth, const char* frequency,
                   const char* runs, const char* diverged, const char* rate, const char* interval,
                   const char* leftOut) {
  char line[512];
  std::snprintf(line, sizeof line, kRowFormat, numGens, timeStep, canvasWidth, frequency, runs, diverged, rate,
                interval, leftOut);
  return line;
}

}  // namespace

ArgumentSet ArgumentsOf(const Job& job) { return {job.numGens, job.timeStep, job.canvasWidth, job.imageFrequency}; }

std::string TableHeader() {
  return Format("numGens", "timeStep", "canvasWidth", "imageFrequency", "runs", "diverged", "rate", "95% interval",
                "left out");
}

std::string TableRow(const SetTally& tally) {
  char rate[32] = "-";
  char interval[64] = "-";
  if (tally.counted > 0) {
    std::snprintf(rate, sizeof rate, "%.4f", static_cast<double>(tally.diverged) / static_cast<double>(tally.counted));
    Interval bounds = WilsonInterval(tally.diverged, tally.counted);
    std::snprintf(interval, sizeof interval, "%.4f-%.4f", bounds.low, bounds.high);
  }
  const ArgumentSet& a = tally.arguments;
  return Format(a.numGens.c_str(), a.timeStep.c_str(), a.canvasWidth.c_str(), a.imageFrequency.c_str(),
                std::to_string(tally.counted).c_str(), std::to_string(tally.diverged).c_str(), rate, interval,
                std::to_string(tally.runs - tally.counted).c_str());
}

}  // namespace ecosim::sweep
