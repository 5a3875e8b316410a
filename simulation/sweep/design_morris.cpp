/*
 * Lays out random walks on a grid over the unit range, one row per point. Each trajectory draws a
 * start and a direction for every parameter, then moves the parameters one at a time in shuffled
 * order, so neighbouring rows of a trajectory differ in one column only.
 */
#include <numeric>

#include "simulation/sweep/seeded_random.h"
#include "simulation/sweep/unit_design.h"

namespace ecosim::sweep {

bool MorrisDesign(size_t parameters, uint64_t trajectories, int levels, uint64_t seed, UnitDesign* design,
                  std::string* err) {
  if (levels < 2 || levels % 2 != 0) {
    *err = "a Morris design takes an even number of levels, 2 or more, not " + std::to_string(levels);
    return false;
  }
  if (parameters == 0 || trajectories == 0) {
    *err = "a Morris design needs a parameter and a trajectory";
    return false;
  }
  SeededRandom random(seed);
  const double step = 1.0 / (levels - 1);
  // Delta = p / (2 (p - 1)) is p/2 grid steps; a start may take the lower
  // p/2 levels, so that start + Delta stays on the grid.
  const int jump = levels / 2;
  design->columns = parameters;
  // A trajectory is its start plus one row per move: 2 parameters give 3 rows, 6 values. emit()
  // writes through a bare pointer, so this size must match its calls exactly.
  design->values.resize(trajectories * (parameters + 1) * parameters);
  std::vector<size_t> order(parameters);
  std::vector<int> level(parameters);
  double* out = design->values.data();
  auto emit = [&] {
    for (size_t k = 0; k < parameters; ++k) *out++ = level[k] * step;
  };
  for (uint64_t t = 0; t < trajectories; ++t) {
    std::vector<int> direction(parameters);
    for (size_t k = 0; k < parameters; ++k) {
      const int low = static_cast<int>(random.Below(static_cast<uint64_t>(levels - jump)));
      direction[k] = random.Below(2) == 0 ? 1 : -1;
      // With 4 levels, jump is 2 and low is 0 or 1: a rising parameter goes 0 to 2 or 1 to 3, a
      // falling one the reverse.
      level[k] = direction[k] > 0 ? low : low + jump;
    }
    std::iota(order.begin(), order.end(), size_t{0});
    for (size_t i = parameters; i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);
    emit();
    for (size_t k : order) {
      level[k] += direction[k] * jump;
      emit();
    }
  }
  return true;
}

}  // namespace ecosim::sweep
