// plot's picture of extinction risk, DIR/extinction_plot.svg, from
// DIR/extinction.csv: a panel per argument set (the first kExtinctionPanels
// of them), in which each species that died out in some run has its
// probability of extinction by each generation as a line in its colour,
// its 95% Wilson interval as a band, and one minus its Kaplan-Meier
// survival dashed.
#pragma once

#include <filesystem>
#include <string>

namespace ecosim::sweep {

inline constexpr const char* kExtinctionPlotFileName = "extinction_plot.svg";
inline constexpr size_t kExtinctionPanels = 8;

// Writes the picture when the folder holds extinction.csv; `written` says
// whether it did. False, with the line named, for a table it cannot read.
bool WriteExtinctionPlot(const std::filesystem::path& dir, bool* written, std::string* err);

}  // namespace ecosim::sweep
