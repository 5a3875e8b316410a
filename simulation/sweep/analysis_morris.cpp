// Morris's elementary effects (Morris 1991) and Campolongo et al.'s mu*
// (2007): for each trajectory and parameter, the change of the output over
// the step the parameter took, in units of its range; their mean, the mean
// of their absolute values, and their standard deviation.
#include <cmath>

#include "simulation/sweep/bootstrap_spread.h"
#include "simulation/sweep/seeded_random.h"
#include "simulation/sweep/sensitivity_indices.h"

namespace ecosim::sweep {
namespace {

// Each vector has one entry per parameter, in the order of the ranges.
struct Measures {
  std::vector<double> mean, absolute, deviation;
};

// The measures over the trajectories `draw(j)`, j < count; `effects` holds
// trajectory t's effect of parameter k at t * d + k.
template <typename Draw>
void Measure(const std::vector<double>& effects, size_t d, size_t count, Draw draw, Measures& out) {
  // Assigning, not just resizing, clears the sums of the previous call, as one object is reused
  // for all resamples.
  out.mean.assign(d, 0.0);
  out.absolute.assign(d, 0.0);
  out.deviation.assign(d, 0.0);
  for (size_t j = 0; j < count; ++j) {
    // A draw takes a trajectory's d effects together, and may take the same trajectory more than
    // once.
    const double* e = &effects[draw(j) * d];
    for (size_t k = 0; k < d; ++k) {
      out.mean[k] += e[k];
      out.absolute[k] += std::fabs(e[k]);
    }
  }
  for (size_t k = 0; k < d; ++k) {
    out.mean[k] /= static_cast<double>(count);
    out.absolute[k] /= static_cast<double>(count);
  }
  // The deviations need the finished means, hence a second pass over the same draws.
  for (size_t j = 0; j < count; ++j) {
    const double* e = &effects[draw(j) * d];
    for (size_t k = 0; k < d; ++k) out.deviation[k] += (e[k] - out.mean[k]) * (e[k] - out.mean[k]);
  }
  // The divisor is count - 1, and a single trajectory gives 0 instead of 0 / 0. Effects 2 and -4
  // have mean -1, absolute mean 3 and deviation sqrt(18 / 1), about 4.24.
  for (size_t k = 0; k < d; ++k) out.deviation[k] = count < 2 ? 0.0 : std::sqrt(out.deviation[k] / static_cast<double>(count - 1));
}

// Trajectory t's elementary effects into effects[t * d ...]; false when a
// step moves other than one parameter.
bool Effects(const std::vector<double>& rows, const std::vector<double>& outputs,
             const std::vector<ParameterRange>& ranges, std::vector<double>& effects, std::string* err) {
  const size_t d = ranges.size();
  // A trajectory of d steps has d + 1 rows, so its last row only ever serves as `after`.
  const size_t trajectories = outputs.size() / (d + 1);
  effects.assign(trajectories * d, 0.0);
  for (size_t t = 0; t < trajectories; ++t) {
    std::vector<bool> moved(d, false);
    for (size_t s = 0; s < d; ++s) {
      const size_t row = t * (d + 1) + s;
      const double* before = &rows[row * d];
      const double* after = before + d;
      size_t changed = d, count = 0;
      for (size_t k = 0; k < d; ++k) {
        // The comparison is exact: a parameter that stays put must repeat the very same value in
        // the next row.
        if (after[k] != before[k]) changed = k, ++count;
      }
      // The count is tested first, so `moved` is not read at d when nothing changed. Passing d
      // steps without a repeat means each parameter moved exactly once, so no effect keeps its
      // initial 0.
      if (count != 1 || moved[changed]) {
        *err = "rows " + std::to_string(row + 1) + " and " + std::to_string(row + 2) +
               " are no step of a Morris trajectory: each step moves one parameter not moved before in its trajectory";
        return false;
      }
      moved[changed] = true;
      // The step keeps its sign, so a downward move still gives the slope's true sign. In a range
      // of 0 to 10, going from 2 to 7 is a step of 0.5; an output rising from 3 to 4 then has the
      // effect 2.
      const double step = (after[changed] - before[changed]) / (ranges[changed].upper - ranges[changed].lower);
      effects[t * d + changed] = (outputs[row + 1] - outputs[row]) / step;
    }
  }
  return true;
}

}  // namespace

bool AnalyzeMorris(const std::vector<double>& rows, const std::vector<double>& outputs,
                   const std::vector<ParameterRange>& ranges, uint64_t resamples, MorrisMeasures* measures,
                   std::string* err) {
  const size_t d = ranges.size();
  // Effects indexes rows and outputs unchecked and relies on this test. With 3 parameters, 8
  // outputs make 2 trajectories and need 24 values in `rows`.
  if (d == 0 || outputs.empty() || outputs.size() % (d + 1) != 0 || rows.size() != outputs.size() * d) {
    *err = std::to_string(outputs.size()) + " outputs do not fill a Morris design of " + std::to_string(d) +
           " parameters, whose trajectories have " + std::to_string(d + 1) + " rows";
    return false;
  }
  // One infinite or NaN output would spoil the mean and deviation of a parameter, so it is refused
  // by row, counted from 1.
  for (size_t row = 0; row < outputs.size(); ++row) {
    if (!std::isfinite(outputs[row])) {
      *err = "the output of row " + std::to_string(row + 1) + " is not a finite number";
      return false;
    }
  }
  std::vector<double> effects;
  if (!Effects(rows, outputs, ranges, effects, err)) return false;
  const size_t trajectories = outputs.size() / (d + 1);
  Measures whole, resampled;
  // Drawing each trajectory once gives the estimates of the design itself.
  Measure(effects, d, trajectories, [](size_t j) { return j; }, whole);
  std::vector<BootstrapSpread> mean(d), absolute(d), deviation(d);
  std::vector<size_t> picks(trajectories);
  for (uint64_t r = 0; r < resamples; ++r) {
    // Seeding by r makes resample r the same however many are asked for.
    SeededRandom random(kBootstrapSeed + r);
    // Whole trajectories are picked with replacement, as many as the design has.
    for (size_t& pick : picks) pick = static_cast<size_t>(random.Below(trajectories));
    Measure(effects, d, trajectories, [&picks](size_t j) { return picks[j]; }, resampled);
    for (size_t k = 0; k < d; ++k) {
      mean[k].Add(resampled.mean[k]);
      absolute[k].Add(resampled.absolute[k]);
      deviation[k].Add(resampled.deviation[k]);
    }
  }
  measures->mean.resize(d);
  measures->meanAbsolute.resize(d);
  measures->deviation.resize(d);
  for (size_t k = 0; k < d; ++k) {
    // The resamples supply only the half-width; the centre is the whole design's value. `measures`
    // is first written after all checks have passed, so a failed call leaves it as it was.
    measures->mean[k] = Around(whole.mean[k], mean[k].HalfWidth());
    measures->meanAbsolute[k] = Around(whole.absolute[k], absolute[k].HalfWidth());
    measures->deviation[k] = Around(whole.deviation[k], deviation[k].HalfWidth());
  }
  return true;
}

}  // namespace ecosim::sweep
