/*
 * Fills a row-major design on the unit scale in which each column visits every one of `samples`
 * equal strata exactly once, in an order shuffled anew for each column.
 */
#include <numeric>

#include "simulation/sweep/seeded_random.h"
#include "simulation/sweep/unit_design.h"

namespace ecosim::sweep {

void LatinHypercube(size_t parameters, uint64_t samples, uint64_t seed, UnitDesign* design) {
  SeededRandom random(seed);
  design->columns = parameters;
  design->values.resize(samples * parameters);
  std::vector<uint64_t> strata(samples);
  for (size_t column = 0; column < parameters; ++column) {
    std::iota(strata.begin(), strata.end(), uint64_t{0});
    // Fisher and Yates's shuffle, drawn through SeededRandom.
    for (uint64_t i = samples; i > 1; --i) std::swap(strata[i - 1], strata[random.Below(i)]);
    // Stratum 2 of 4 with a draw of 0.5 gives (2 + 0.5) / 4 = 0.625.
    for (uint64_t row = 0; row < samples; ++row) {
      design->values[row * parameters + column] =
          (static_cast<double>(strata[row]) + random.Unit()) / static_cast<double>(samples);
    }
  }
}

}  // namespace ecosim::sweep
