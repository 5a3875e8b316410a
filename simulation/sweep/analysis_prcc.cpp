// Partial rank correlation (Iman and Conover): the columns and the output
// replaced by their ranks (ties by their mean rank), and the correlation of
// each column with the output once the other columns' linear effect is
// taken out of both. With C the ranks' correlation matrix and P its
// inverse, that is -P_iy / sqrt(P_ii P_yy).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "simulation/sweep/sensitivity_indices.h"

namespace ecosim::sweep {
namespace {

// The ranks 1..n of values[at(i)], ties sharing their mean rank.
template <typename At>
std::vector<double> Ranks(size_t n, At at) {
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return at(a) < at(b); });
  std::vector<double> ranks(n);
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j + 1 < n && at(order[j + 1]) == at(order[i])) ++j;
    const double rank = (static_cast<double>(i + j) + 2) / 2;
    for (size_t k = i; k <= j; ++k) ranks[order[k]] = rank;
    i = j + 1;
  }
  return ranks;
}

// Inverts the m x m matrix in place by Gauss and Jordan with partial
// pivoting; false when it is singular.
bool Invert(std::vector<double>& a, size_t m) {
  std::vector<double> inverse(m * m, 0.0);
  for (size_t i = 0; i < m; ++i) inverse[i * m + i] = 1;
  for (size_t c = 0; c < m; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < m; ++r)
      if (std::fabs(a[r * m + c]) > std::fabs(a[pivot * m + c])) pivot = r;
    if (std::fabs(a[pivot * m + c]) < 1e-12) return false;
    for (size_t k = 0; k < m; ++k) {
      std::swap(a[c * m + k], a[pivot * m + k]);
      std::swap(inverse[c * m + k], inverse[pivot * m + k]);
    }
    const double scale = a[c * m + c];
    for (size_t k = 0; k < m; ++k) {
      a[c * m + k] /= scale;
      inverse[c * m + k] /= scale;
    }
    for (size_t r = 0; r < m; ++r) {
      if (r == c) continue;
      const double factor = a[r * m + c];
      for (size_t k = 0; k < m; ++k) {
        a[r * m + k] -= factor * a[c * m + k];
        inverse[r * m + k] -= factor * inverse[c * m + k];
      }
    }
  }
  a = std::move(inverse);
  return true;
}

}  // namespace

bool AnalyzePrcc(const std::vector<double>& rows, size_t parameters, const std::vector<double>& outputs,
                 std::vector<Estimate>* prcc, std::string* err) {
  const size_t n = outputs.size(), d = parameters, m = d + 1;
  if (d == 0 || rows.size() != n * d || n < d + 4) {
    *err = "partial rank correlations of " + std::to_string(d) + " parameters need more than " +
           std::to_string(d + 3) + " rows, one output each; there are " + std::to_string(n);
    return false;
  }
  for (size_t row = 0; row < n; ++row) {
    if (!std::isfinite(outputs[row])) {
      *err = "the output of row " + std::to_string(row + 1) + " is not a finite number";
      return false;
    }
  }
  std::vector<std::vector<double>> ranks;
  for (size_t k = 0; k < d; ++k) ranks.push_back(Ranks(n, [&](size_t i) { return rows[i * d + k]; }));
  ranks.push_back(Ranks(n, [&](size_t i) { return outputs[i]; }));
  // Ranks 1..n all have the mean (n + 1) / 2.
  const double mean = (static_cast<double>(n) + 1) / 2;
  std::vector<double> c(m * m, 0.0);
  for (size_t p = 0; p < m; ++p) {
    for (size_t q = p; q < m; ++q) {
      double sum = 0;
      for (size_t i = 0; i < n; ++i) sum += (ranks[p][i] - mean) * (ranks[q][i] - mean);
      c[p * m + q] = c[q * m + p] = sum;
    }
  }
  std::vector<double> scale(m);
  for (size_t p = 0; p < m; ++p) scale[p] = std::sqrt(c[p * m + p]);
  for (size_t p = 0; p < m; ++p) {
    for (size_t q = 0; q < m; ++q) c[p * m + q] /= scale[p] * scale[q];
  }
  if (std::any_of(scale.begin(), scale.end(), [](double s) { return !(s > 0); }) || !Invert(c, m)) {
    *err = "a column or the output is constant, or one column follows from the others: no partial correlation exists";
    return false;
  }
  const double z = 1.959963984540054 / std::sqrt(static_cast<double>(n) - 3 - static_cast<double>(d - 1));
  prcc->resize(d);
  for (size_t k = 0; k < d; ++k) {
    const double r = -c[k * m + d] / std::sqrt(c[k * m + k] * c[d * m + d]);
    (*prcc)[k] = {r, std::tanh(std::atanh(r) - z), std::tanh(std::atanh(r) + z)};
  }
  return true;
}

}  // namespace ecosim::sweep
