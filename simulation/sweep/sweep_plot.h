// ecosim-sweep plot: the sweep's census and divergence table as SVG
// pictures. DIR/sweep_plot.svg begins with the divergence rate against each
// swept value, with its Wilson 95% interval as an error bar, then draws a
// row of panels per argument set: for each species the median head count
// over the runs and the bands holding the middle 50% and 80% of them, the
// plant mass the same way, and under them how many runs are still running at
// each generation (a run that diverged ends there), so each band says over
// how many runs it stands. A file holds kSetsPerPlot sets; further sets go
// to sweep_plot-2.svg, sweep_plot-3.svg and so on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "simulation/sweep/census_quantiles.h"

namespace ecosim::sweep {

inline constexpr size_t kSetsPerPlot = 4;

enum class PlotTime { Generations, SimulatedTime };

// A row of DIR/divergence.csv.
struct SetDivergence {
  std::vector<std::string> arguments;  // as SetSpread::arguments
  uint64_t counted = 0;
  uint64_t diverged = 0;
  double low = 0;  // the Wilson interval
  double high = 0;
};

// The name of the file holding the `index`-th group of sets, from 0.
std::string SweepPlotFileName(size_t index);

// One file: the divergence panels when `divergence` is not empty, then a
// row per set. `keys` name the swept parameters.
std::string SweepPlotSvg(const std::string& title, const std::vector<std::string>& keys,
                         const std::vector<SetDivergence>& divergence, const std::vector<SetSpread>& sets,
                         size_t firstSetNumber, PlotTime x);

// Reads DIR/divergence.csv and DIR/census.csv (or census.csv.gz) and writes
// the pictures. Returns 0, or 1 with a message on `problems` when nothing
// could be plotted; names the files written on `out`.
int PlotSweep(const std::filesystem::path& dir, PlotTime x, std::ostream& out, std::ostream& problems);

}  // namespace ecosim::sweep
