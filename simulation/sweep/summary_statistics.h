// The numbers a modeller reads off one run's census: per species the final
// head count, the mean over the last generations, the highest count and
// its generation, the dominant period of its oscillation, whether it died
// out and when; whether and when the run diverged; the final plant mass.
// A number a run does not have (no period, no extinction, no divergence)
// is NaN, written "nan".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/sweep/run_record.h"

namespace ecosim::sweep {

inline constexpr size_t kCensusSpecies = 5;  // rabbit, sheep, deer, wolf, human
// The mean head count is taken over this many last generations (all of a
// shorter log).
inline constexpr size_t kMeanWindow = 50;

// The statistics' names, in the order RunStatistics gives them: per
// species "wolf_final", "wolf_mean_last", "wolf_max", "wolf_max_generation",
// "wolf_period", "wolf_extinct", "wolf_extinction_generation"; then
// "diverged", "diverged_generation", "plant_mass_final".
const std::vector<std::string>& StatisticNames();
// The position of a statistic named as StatisticNames names it.
size_t StatisticIndex(std::string_view name);

// The lag of the first peak of the series' autocorrelation: the first lag
// L, after the autocorrelation has fallen to zero or below, with r(L) > 0,
// r(L) > r(L - 1) and r(L) >= r(L + 1) (up to half the series' length).
// NaN for a constant series and for one with no such peak.
double DominantPeriod(const std::vector<double>& series);

// The statistics of a run's log rows ("Generation,rabbit,...,plant_mass",
// no header) and its divergence; false, with the row named in `err`, for a
// row that is not seven numbers, and for a log with no row.
bool RunStatistics(const std::vector<std::string>& census, const std::optional<Divergence>& divergence,
                   std::vector<double>* statistics, std::string* err);

}  // namespace ecosim::sweep
