/*
 * Turns a run's census rows into one flat vector of numbers. RunStatistics parses the rows into a
 * column per species, AddSpecies appends seven values for each column, and the values of the whole
 * run follow. StatisticNames builds its list in the same order, and that order is all that ties a
 * name to its value, so the two must change together.
 */
#include "simulation/sweep/summary_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "simulation/sweep/decimal_number.h"

namespace ecosim::sweep {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kSpecies[kCensusSpecies] = {"rabbit", "sheep", "deer", "wolf", "human"};

// A log row's seven numbers: the generation, the five counts, plant mass.
bool ReadRow(std::string_view row, double (&fields)[7]) {
  for (int k = 0; k < 7; ++k) {
    const size_t comma = row.find(',');
    // A comma must be absent exactly at the seventh field: a row of six fails at k = 5, where none
    // is found, and a row of eight at k = 6, where one still is.
    if ((comma == std::string_view::npos) != (k == 6) || !ParseDecimal(row.substr(0, comma), fields[k])) return false;
    row.remove_prefix(comma == std::string_view::npos ? row.size() : comma + 1);
  }
  return true;
}

// Needs at least one count, which RunStatistics ensures by refusing an empty log: back() and the
// division by the window rely on it.
void AddSpecies(const std::vector<double>& counts, const std::vector<double>& generations, std::vector<double>* out) {
  const size_t n = counts.size();
  const size_t window = std::min(n, kMeanWindow);
  double sum = 0;
  for (size_t i = n - window; i < n; ++i) sum += counts[i];
  const size_t highest = static_cast<size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  // Extinct: no head left at the end; it died out at the first generation
  // of the zeros that close the log.
  size_t firstZero = n;
  while (firstZero > 0 && counts[firstZero - 1] == 0) --firstZero;
  // Counts 5, 0, 3, 0, 0 give firstZero 3: the zero at index 1 does not count, as heads came back
  // after it.
  const bool extinct = firstZero < n;
  out->insert(out->end(), {counts.back(), sum / static_cast<double>(window), counts[highest], generations[highest],
                           DominantPeriod(counts), extinct ? 1.0 : 0.0, extinct ? generations[firstZero] : kNone});
}

}  // namespace

const std::vector<std::string>& StatisticNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const char* species : kSpecies) {
      for (const char* statistic :
           {"_final", "_mean_last", "_max", "_max_generation", "_period", "_extinct", "_extinction_generation"}) {
        all.push_back(std::string(species) + statistic);
      }
    }
    all.insert(all.end(), {"diverged", "diverged_generation", "plant_mass_final"});
    return all;
  }();
  return names;
}

size_t StatisticIndex(std::string_view name) {
  const std::vector<std::string>& names = StatisticNames();
  // An unknown name gives the number of names, one past the last valid index.
  return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

double DominantPeriod(const std::vector<double>& series) {
  const size_t n = series.size();
  double mean = 0;
  for (double x : series) mean += x;
  mean /= static_cast<double>(n);
  double variance = 0;
  for (double x : series) variance += (x - mean) * (x - mean);
  if (n < 4 || variance == 0) return kNone;
  auto r = [&](size_t lag) {
    double sum = 0;
    for (size_t i = 0; i + lag < n; ++i) sum += (series[i] - mean) * (series[i + lag] - mean);
    return sum / variance;
  };
  bool fallen = false;
  double before = 1, here = r(1);
  // Twelve counts repeating 2, 1, 0, 1 have r = 0, -0.83, 0, 0.67, 0 at lags 1 to 5, so the peak
  // test passes at lag 4.
  for (size_t lag = 1; lag + 1 <= n / 2; ++lag) {
    const double after = r(lag + 1);
    if (here <= 0) fallen = true;
    if (fallen && here > 0 && here > before && here >= after) return static_cast<double>(lag);
    before = here;
    here = after;
  }
  return kNone;
}

bool RunStatistics(const std::vector<std::string>& census, const std::optional<Divergence>& divergence,
                   std::vector<double>* statistics, std::string* err) {
  if (census.empty()) {
    *err = "the census log holds no generation";
    return false;
  }
  std::vector<double> generations;
  std::vector<std::vector<double>> counts(kCensusSpecies);
  double plantMass = 0;
  for (size_t i = 0; i < census.size(); ++i) {
    double fields[7];
    if (!ReadRow(census[i], fields)) {
      *err = "census row " + std::to_string(i + 1) + " is not seven numbers";
      return false;
    }
    generations.push_back(fields[0]);
    for (size_t s = 0; s < kCensusSpecies; ++s) counts[s].push_back(fields[s + 1]);
    // Overwritten by every row, so the last generation's value remains.
    plantMass = fields[6];
  }
  // Reached only when all rows have parsed, so a refused log leaves the caller's vector as it was.
  statistics->clear();
  for (size_t s = 0; s < kCensusSpecies; ++s) AddSpecies(counts[s], generations, statistics);
  statistics->insert(statistics->end(), {divergence ? 1.0 : 0.0,
                                         divergence ? static_cast<double>(divergence->generation) : kNone, plantMass});
  return true;
}

}  // namespace ecosim::sweep
