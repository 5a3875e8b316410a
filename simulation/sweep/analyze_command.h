// `ecosim-sweep analyze`: the sensitivity indices of every output of a
// study, from the folder a design was planned, run and collected in, or
// from a design and its outputs made elsewhere (SALib's layout). Writes
// DIR/sensitivity.csv (one row per output, parameter and measure, with the
// 95% interval) and a picture per output, DIR/sensitivity_<output>.svg, and
// prints each output's parameters, most influential first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "simulation/sweep/design_plan.h"

namespace ecosim::sweep {

inline constexpr const char* kModelOutputFileName = "model_output.txt";
inline constexpr const char* kSensitivityFileName = "sensitivity.csv";

struct AnalyzeSettings {
  // A design and its outputs made elsewhere; both empty to read the
  // folder's own (model_input.txt, design.toml, model_output.txt).
  std::filesystem::path designFile;
  std::filesystem::path outputsFile;
  DesignMethod method = DesignMethod::None;  // with designFile: sobol, morris or lhs
  std::filesystem::path ranges;              // with designFile: the parameters' names and ranges
  bool secondOrder = false;                  // with designFile and sobol
  uint64_t resamples = 1000;                 // bootstrap resamples
};

int AnalyzeSweep(const std::filesystem::path& dir, const AnalyzeSettings& settings, std::ostream& out,
                 std::ostream& problems);

}  // namespace ecosim::sweep
