// The spread of a sweep's census over its runs: for each argument set (the
// four arguments and the swept values) and each generation, the quantiles
// of every species' head count and of the plant mass over the runs that
// reached that generation, and how many did.
//
// census.csv is read in one pass, a line at a time. Its runs stand one after
// the other and the runs of a set together (collect writes them in the job
// list's order), so only one set is held at a time, and of it only the
// values of the generations that are plotted: every generation up to
// kMaxQuantileColumns of them, else every k-th (k the smallest that keeps
// them within it).
//
// Exact while the set's values fit: a set keeps them all, up to
// kExactValueLimit (64 MB), and takes each quantile by linear interpolation
// between the order statistics around rank q·(n − 1) (numpy's default,
// Hyndman and Fan's type 7). A larger set continues in a sketch per
// generation and series: a logarithmic histogram whose bucket i holds the
// values in (γ^(i−1), γ^i], γ = (1 + α)/(1 − α), α = kSketchAccuracy. Its
// quantile q is the middle 2γ^i/(γ + 1) of the bucket holding the order
// statistic of rank ⌊q·(n − 1)⌋ (zeros kept apart, exact), within a
// relative α = 0.5% of that value. A histogram keeps at most
// kSketchBuckets buckets, merging its lowest ones when it would need more;
// they span a factor of γ^2048 ≈ 8·10^8 above which no quantile of 10% or
// more falls unless a tenth of the runs lie that far below the rest.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ecosim::sweep {

inline constexpr size_t kQuantileSeries = 6;  // rabbit, sheep, deer, wolf, human, plant_mass
inline constexpr std::array<double, 5> kQuantileLevels = {0.10, 0.25, 0.50, 0.75, 0.90};
inline constexpr size_t kMedian = 2;  // kQuantileLevels[kMedian] == 0.5
inline constexpr size_t kMaxQuantileColumns = 400;
inline constexpr size_t kExactValueLimit = size_t{1} << 23;
inline constexpr double kSketchAccuracy = 0.005;
inline constexpr size_t kSketchBuckets = 2048;

struct GenerationSpread {
  int64_t generation = 0;
  uint64_t running = 0;  // the runs whose census reaches this generation
  // Per series, the quantiles at kQuantileLevels over the runs with a number
  // there; NaN where no run has one.
  std::array<std::array<double, kQuantileLevels.size()>, kQuantileSeries> quantiles{};
};

struct SetSpread {
  // numGens, timeStep, canvasWidth, imageFrequency, then the swept values.
  std::vector<std::string> arguments;
  uint64_t runs = 0;                          // with rows in the census
  bool sketched = false;                      // quantiles from the sketch rather than exact
  std::vector<GenerationSpread> generations;  // the plotted ones, in order
};

// Reads census.csv, or census.csv.gz, at `path`, handing each set to `take` once its last row
// is read. `keys` are filled from the header. False, with `err` naming
// the file and line, when the file cannot be read or is not a census. A set
// holding more than `exactValueLimit` values is sketched.
bool ReadCensusSpread(const std::string& path, std::vector<std::string>& keys,
                      const std::function<void(SetSpread&&)>& take, std::string* err,
                      size_t exactValueLimit = kExactValueLimit);

// The quantile at `level` of `values` (sorted ascending, not empty), by
// linear interpolation between the order statistics around level·(n − 1).
double InterpolatedQuantile(const std::vector<double>& sorted, double level);

}  // namespace ecosim::sweep
