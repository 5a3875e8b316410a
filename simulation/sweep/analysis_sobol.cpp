// Saltelli et al. (2010), "Variance based sensitivity analysis of model
// output", Comput. Phys. Commun. 181: S1_i = mean(f(B) (f(A_B^i) - f(A))) / V
// and Jansen's S_Ti = mean((f(A) - f(A_B^i))^2) / 2V, V the variance of
// f(A) and f(B) together; second order as Saltelli (2002): V_ij =
// mean(f(B_A^i) f(A_B^j) - f(A) f(B)) / V - S1_i - S1_j.
#include <algorithm>
#include <cmath>

#include "simulation/sweep/bootstrap_spread.h"
#include "simulation/sweep/seeded_random.h"
#include "simulation/sweep/sensitivity_indices.h"

namespace ecosim::sweep {
namespace {

struct SaltelliLayout {
  size_t d = 0;
  size_t block = 0;
  bool secondOrder = false;
  size_t a(size_t sample) const { return sample * block; }
  size_t ab(size_t sample, size_t k) const { return sample * block + 1 + k; }
  size_t ba(size_t sample, size_t k) const { return sample * block + 1 + d + k; }
  size_t b(size_t sample) const { return sample * block + block - 1; }
};

// The indices from the samples, sample i taken weight(i) times (1 for the
// design itself, a bootstrap resample's count otherwise: the samples are
// then read in order, not at random, which keeps the design's outputs
// streaming through the cache).
// `shift` is the mean output of A and B over the whole design: Saltelli's
// estimator of S1 is not invariant to a shift of the outputs, and its
// spread is least with them centred (as SALib centres them). The variance
// of the drawn samples is taken about the same shift, which lies close to
// their own mean, so its sums do not cancel. Returns false, leaving the
// estimates, when the drawn outputs of A and B do not vary.
template <typename Weight>
bool Estimates(const std::vector<double>& y, const SaltelliLayout& at, size_t n, double shift, Weight weight,
               std::vector<double>& s1, std::vector<double>& st, std::vector<double>& s2) {
  const size_t d = at.d;
  const double count = static_cast<double>(n);
  double sum = 0, squares = 0;
  std::vector<double> first(d, 0.0), total(d, 0.0), pair(at.secondOrder ? d * d : 0, 0.0);
  for (size_t i = 0; i < n; ++i) {
    const double w = weight(i);
    if (w == 0) continue;
    const double fa = y[at.a(i)] - shift, fb = y[at.b(i)] - shift;
    sum += w * (fa + fb);
    squares += w * (fa * fa + fb * fb);
    for (size_t k = 0; k < d; ++k) {
      const double fab = y[at.ab(i, k)] - shift;
      first[k] += w * (fb * (fab - fa));
      total[k] += w * ((fa - fab) * (fa - fab));
    }
    if (at.secondOrder) {
      for (size_t p = 0; p < d; ++p) {
        const double fba = y[at.ba(i, p)] - shift;
        for (size_t q = p + 1; q < d; ++q) pair[p * d + q] += w * (fba * (y[at.ab(i, q)] - shift) - fa * fb);
      }
    }
  }
  const double mean = sum / (2 * count);
  const double variance = squares / (2 * count) - mean * mean;
  // Outputs equal but for rounding leave a variance of rounding errors.
  if (!(variance > 1e-12 * squares / (2 * count))) return false;
  for (size_t k = 0; k < d; ++k) {
    s1[k] = first[k] / count / variance;
    st[k] = total[k] / (2 * count) / variance;
  }
  for (size_t p = 0; p < d && at.secondOrder; ++p) {
    for (size_t q = p + 1; q < d; ++q) s2[p * d + q] = pair[p * d + q] / count / variance - s1[p] - s1[q];
  }
  return true;
}

}  // namespace

bool AnalyzeSobol(const std::vector<double>& outputs, size_t parameters, bool secondOrder, uint64_t resamples,
                  SobolIndices* indices, std::string* err) {
  SaltelliLayout at{parameters, (secondOrder ? 2 * parameters : parameters) + 2, secondOrder};
  if (parameters == 0 || outputs.empty() || outputs.size() % at.block != 0) {
    *err = std::to_string(outputs.size()) + " outputs do not fill a Saltelli design of " + std::to_string(parameters) +
           " parameters, whose rows come in blocks of " + std::to_string(at.block);
    return false;
  }
  for (size_t row = 0; row < outputs.size(); ++row) {
    if (!std::isfinite(outputs[row])) {
      *err = "the output of row " + std::to_string(row + 1) + " is not a finite number";
      return false;
    }
  }
  const size_t n = outputs.size() / at.block;
  const size_t d = parameters;
  std::vector<double> s1(d), st(d), s2(secondOrder ? d * d : 0);
  double mean = 0;
  for (size_t i = 0; i < n; ++i) mean += outputs[at.a(i)] + outputs[at.b(i)];
  mean /= static_cast<double>(2 * n);
  if (!Estimates(outputs, at, n, mean, [](size_t) { return 1.0; }, s1, st, s2)) {
    *err = "the outputs of A and B do not vary, so no share of their variance can be given to a parameter";
    return false;
  }
  std::vector<BootstrapSpread> s1Spread(d), stSpread(d), s2Spread(s2.size());
  std::vector<double> r1(d), rt(d), r2(s2.size());
  std::vector<uint32_t> picks(n);
  for (uint64_t r = 0; r < resamples; ++r) {
    // One source per resample: the intervals do not depend on the order
    // the resamples are drawn in.
    SeededRandom random(kBootstrapSeed + r);
    std::fill(picks.begin(), picks.end(), 0u);
    for (size_t j = 0; j < n; ++j) ++picks[random.Below(n)];
    // A resample whose outputs do not vary has no indices; it is left out.
    if (!Estimates(outputs, at, n, mean, [&picks](size_t i) { return static_cast<double>(picks[i]); }, r1, rt, r2)) {
      continue;
    }
    for (size_t k = 0; k < d; ++k) {
      s1Spread[k].Add(r1[k]);
      stSpread[k].Add(rt[k]);
    }
    for (size_t k = 0; k < r2.size(); ++k) s2Spread[k].Add(r2[k]);
  }
  indices->first.resize(d);
  indices->total.resize(d);
  indices->second.assign(s2.size(), {});
  for (size_t k = 0; k < d; ++k) {
    indices->first[k] = Around(s1[k], s1Spread[k].HalfWidth());
    indices->total[k] = Around(st[k], stSpread[k].HalfWidth());
  }
  for (size_t k = 0; k < s2.size(); ++k) indices->second[k] = Around(s2[k], s2Spread[k].HalfWidth());
  return true;
}

}  // namespace ecosim::sweep
