// Sensitivity indices estimated from a design's outputs, each with the
// half-width of its 95% interval. The intervals of the Sobol' and Morris
// measures come from a bootstrap over the design's samples, resampled with
// a fixed seed so that an analysis repeats exactly; the half-width is 1.96
// standard deviations of the resampled estimates, kept as running sums, so
// the memory does not grow with the resamples (SALib states its intervals
// the same way). The partial rank correlations take Fisher's z instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulation/sweep/parameter_ranges.h"

namespace ecosim::sweep {

inline constexpr uint64_t kBootstrapSeed = 20260101;

// An estimate and its 95% interval [low, high].
struct Estimate {
  double value = 0;
  double low = 0;
  double high = 0;
};

// The estimate with the symmetric interval of a bootstrap's half-width.
inline Estimate Around(double value, double halfWidth) { return {value, value - halfWidth, value + halfWidth}; }

struct SobolIndices {
  std::vector<Estimate> first;   // S1, Saltelli et al. 2010
  std::vector<Estimate> total;   // ST, Jansen 1999
  // S_ij for i < j at second[i * D + j] when the design has second order;
  // empty otherwise.
  std::vector<Estimate> second;
};

// The outputs of a Saltelli design of `parameters` columns, in its row
// order (see SaltelliDesign). False, naming the reason, when the number of
// rows does not fit the layout, an output is not finite, or the outputs do
// not vary.
bool AnalyzeSobol(const std::vector<double>& outputs, size_t parameters, bool secondOrder, uint64_t resamples,
                  SobolIndices* indices, std::string* err);

struct MorrisMeasures {
  std::vector<Estimate> mean;          // mu, the mean elementary effect
  std::vector<Estimate> meanAbsolute;  // mu*, Campolongo et al. 2007
  std::vector<Estimate> deviation;     // sigma, the effects' standard deviation
};

// The outputs of a Morris design (`rows` holds its values, row-major, as
// the runs took them; `ranges` scales each step to the unit cube). Each
// row of a trajectory must differ from the one before in one column only.
bool AnalyzeMorris(const std::vector<double>& rows, const std::vector<double>& outputs,
                   const std::vector<ParameterRange>& ranges, uint64_t resamples, MorrisMeasures* measures,
                   std::string* err);

// Partial rank correlation coefficients of each column with the output,
// for any design with more rows than columns + 2 (a Latin hypercube); their
// intervals from Fisher's z with n - 3 - (D - 1) degrees of freedom.
bool AnalyzePrcc(const std::vector<double>& rows, size_t parameters, const std::vector<double>& outputs,
                 std::vector<Estimate>* prcc, std::string* err);

}  // namespace ecosim::sweep
