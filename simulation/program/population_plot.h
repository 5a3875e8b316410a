// The census drawn as an SVG plot: head counts per species, the plant mass
// in a panel of its own, the weather periods as light bands behind them.
// Rows arrive one at a time as the run computes them; each is folded into
// the pixel column of its generation, so the plot holds at most one column
// per pixel of its width whatever the length of the run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulation/model/step.h"
#include "simulation/program/census_report.h"

namespace ecosim {

inline constexpr const char* kPlotFileName = "population_plot.svg";

// The range of one series over the generations of one pixel column, and
// the order in which its extremes came, so that the line drawn through the
// column passes its first value, both extremes in their order, and its last.
struct ColumnExtent {
  double first = 0;
  double last = 0;
  double min = 0;
  double max = 0;
  bool minCameFirst = true;
  bool seen = false;
};

// The five species of the census, then the plant mass.
inline constexpr size_t kPlotSeries = kSpeciesCount + 1;

struct PlotColumn {
  std::array<ColumnExtent, kPlotSeries> series;
  Weather weather = Weather::None;  // of the column's first generation
  bool mixedWeather = false;        // the weather changed within the column
};

struct PopulationPlot {
  int64_t numGens = 0;
  std::string title;
  std::vector<PlotColumn> columns;  // one per generation, or one per pixel when there are more
  int64_t lastGeneration = -1;      // of the rows added so far
};

// A plot of generations 0 .. numGens under `title` (the command line and the
// seed that replay the run).
PopulationPlot StartPlot(int64_t numGens, std::string title);

// Folds the census of one generation, with the weather of its state, into
// the plot. Rows come in generation order.
void AddToPlot(PopulationPlot& plot, const CensusRow& row, Weather weather);

// The whole SVG document: self-contained (no script, no external font or
// file). A run that diverged is marked where it ended.
std::string PlotSvg(const PopulationPlot& plot, const std::optional<Divergence>& divergence);

}  // namespace ecosim
