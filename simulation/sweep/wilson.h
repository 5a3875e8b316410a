// The Wilson score interval of a proportion: k events in n trials. Unlike the
// normal approximation p ± z·sqrt(p(1-p)/n), it stays within [0, 1] and
// keeps its coverage at rates near 0 or 1 and for small n — the case of a
// time step where divergence is rare.
//
//   centre = (p + z²/2n) / (1 + z²/n)
//   half   = z / (1 + z²/n) · sqrt(p(1-p)/n + z²/4n²)
#pragma once

#include <cstdint>

namespace ecosim::sweep {

// The two-sided 95% normal quantile.
inline constexpr double kZ95 = 1.959963984540054;

struct Interval {
  double low = 0;
  double high = 0;
};

// For n > 0 and k <= n.
Interval WilsonInterval(uint64_t k, uint64_t n, double z = kZ95);

}  // namespace ecosim::sweep
