#include "simulation/sweep/wilson.h"

#include <algorithm>
#include <cmath>

namespace ecosim::sweep {

Interval WilsonInterval(uint64_t k, uint64_t n, double z) {
  double trials = static_cast<double>(n);
  double p = static_cast<double>(k) / trials;
  double z2 = z * z;
  double denominator = 1 + z2 / trials;
  double centre = (p + z2 / (2 * trials)) / denominator;
  double half = z / denominator * std::sqrt(p * (1 - p) / trials + z2 / (4 * trials * trials));
  // At k = 0 or k = n the bound is 0 or 1 exactly; rounding must not step past it.
  return {k == 0 ? 0.0 : std::max(0.0, centre - half), k == n ? 1.0 : std::min(1.0, centre + half)};
}

}  // namespace ecosim::sweep
