// The spread of bootstrap estimates, kept as running sums (Welford's), so
// that any number of resamples takes the memory of one.
#pragma once

#include <cmath>
#include <cstdint>

namespace ecosim::sweep {

class BootstrapSpread {
 public:
  void Add(double estimate) {
    ++count_;
    const double delta = estimate - mean_;
    mean_ += delta / static_cast<double>(count_);
    squares_ += delta * (estimate - mean_);
  }
  // 1.96 standard deviations (n - 1 in the denominator): the half-width of
  // a 95% interval; 0 with fewer than two estimates.
  double HalfWidth() const {
    return count_ < 2 ? 0.0 : 1.959963984540054 * std::sqrt(squares_ / static_cast<double>(count_ - 1));
  }

 private:
  uint64_t count_ = 0;
  double mean_ = 0;
  double squares_ = 0;
};

}  // namespace ecosim::sweep
