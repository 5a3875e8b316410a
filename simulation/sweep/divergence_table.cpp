#include "simulation/sweep/divergence_table.h"

#include <cstdio>

#include "simulation/sweep/wilson.h"

namespace ecosim::sweep {
namespace {

// Right-aligned columns: the four arguments, a column as wide as its key for
// each swept parameter, then the counts. A longer value widens its own row
// only.
std::string Format(const std::vector<std::string>& cells, const std::vector<std::string>& keys) {
  std::vector<size_t> widths = {8, 9, 11, 14};
  for (const std::string& key : keys) widths.push_back(key.size());
  widths.insert(widths.end(), {7, 8, 7, 17, 8});
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ' ';
    if (cells[i].size() < widths[i]) line.append(widths[i] - cells[i].size(), ' ');
    line += cells[i];
  }
  return line;
}

// The set's arguments and swept values, then its counts, its rate and its
// interval as `rateFormat` and `intervalFormat` (low, high) print them, or
// `noRate` and `noInterval` when no run was counted.
std::vector<std::string> Cells(const SetTally& tally, const char* rateFormat, const char* intervalFormat,
                               const char* noRate, const char* noInterval) {
  std::string rate = noRate, interval = noInterval;
  if (tally.counted > 0) {
    char text[64];
    std::snprintf(text, sizeof text, rateFormat, static_cast<double>(tally.diverged) / static_cast<double>(tally.counted));
    rate = text;
    Interval bounds = WilsonInterval(tally.diverged, tally.counted);
    std::snprintf(text, sizeof text, intervalFormat, bounds.low, bounds.high);
    interval = text;
  }
  const ArgumentSet& a = tally.arguments;
  std::vector<std::string> cells = {a.numGens, a.timeStep, a.canvasWidth, a.imageFrequency};
  cells.insert(cells.end(), a.parameters.begin(), a.parameters.end());
  cells.insert(cells.end(), {std::to_string(tally.counted), std::to_string(tally.diverged), rate, interval,
                             std::to_string(tally.runs - tally.counted)});
  return cells;
}

}  // namespace

ArgumentSet ArgumentsOf(const Job& job) {
  return {job.numGens, job.timeStep, job.canvasWidth, job.imageFrequency, job.parameters};
}

std::string TableHeader(const std::vector<std::string>& keys) {
  std::vector<std::string> cells = {"numGens", "timeStep", "canvasWidth", "imageFrequency"};
  cells.insert(cells.end(), keys.begin(), keys.end());
  cells.insert(cells.end(), {"runs", "diverged", "rate", "95% interval", "left out"});
  return Format(cells, keys);
}

std::string TableRow(const SetTally& tally, const std::vector<std::string>& keys) {
  return Format(Cells(tally, "%.4f", "%.4f-%.4f", "-", "-"), keys);
}

std::string DivergenceCsvHeader(const std::vector<std::string>& keys) {
  std::string header = "numGens,timeStep,canvasWidth,imageFrequency";
  for (const std::string& key : keys) header += "," + key;
  return header + ",runs,diverged,rate,interval_low,interval_high,left_out";
}

std::string DivergenceCsvRow(const SetTally& tally) {
  std::string row;
  for (const std::string& cell : Cells(tally, "%.6f", "%.6f,%.6f", "", ",")) row += (row.empty() ? "" : ",") + cell;
  return row;
}

}  // namespace ecosim::sweep
