// analyze's picture of one output: a row per parameter, ordered by the
// first measure (the total index, mu*, or the partial rank correlation by
// its magnitude), each with a bar per measure drawn and its 95% interval as
// a whisker; in the style of `ecosim-sweep plot`.
#pragma once

#include <string>
#include <vector>

#include "simulation/sweep/sensitivity_indices.h"

namespace ecosim::sweep {

struct SensitivityRow {
  std::string parameter;
  std::string measure;
  Estimate estimate;
};

// The measures drawn: the first two a parameter has (ST and S1; mu* and
// sigma; PRCC), pairs of parameters left out.
std::string SensitivityPlotSvg(const std::string& output, const std::vector<SensitivityRow>& rows);

// "sensitivity_<output>.svg", the output's name with any character but
// letters, digits, '.', '-' and '_' as '_'.
std::string SensitivityPlotFileName(const std::string& output);

}  // namespace ecosim::sweep
