/*
 * Turns each 2d-dimensional Sobol' point into a block of design rows. Its first d coordinates are
 * row A and its last d row B; between them stand copies that take one column from the other.
 */
#include "simulation/sweep/sobol_sequence.h"
#include "simulation/sweep/unit_design.h"

namespace ecosim::sweep {

bool SaltelliDesign(size_t parameters, uint64_t samples, bool secondOrder, UnitDesign* design, std::string* err) {
  if (parameters == 0 || 2 * parameters > static_cast<size_t>(kSobolDimensions)) {
    *err = "a Sobol' design takes 1 to " + std::to_string(kSobolDimensions / 2) + " parameters, not " +
           std::to_string(parameters);
    return false;
  }
  if (samples == 0 || samples > (uint64_t{1} << 32)) {
    *err = "a Sobol' design takes 1 to 2^32 samples";
    return false;
  }
  const size_t d = parameters;
  // Rows per sample: A, B and d copies of A, plus d copies of B for second order. With d = 3 that
  // is 5 rows, or 8.
  const size_t block = (secondOrder ? 2 * d : d) + 2;
  SobolSequence sequence(static_cast<int>(2 * d));
  std::vector<double> point(2 * d);
  design->columns = d;
  design->values.resize(samples * block * d);
  double* out = design->values.data();
  auto emit = [&out, d](const double* from) {
    std::copy(from, from + d, out);
    out += d;
  };
  for (uint64_t i = 0; i < samples; ++i) {
    sequence.Point(i, point.data());
    const double* a = point.data();
    const double* b = point.data() + d;
    emit(a);
    for (size_t k = 0; k < d; ++k) {
      // emit has moved `out` past the new row, so out - d + k is that row's column k.
      emit(a);
      *(out - d + k) = b[k];
    }
    if (secondOrder) {
      for (size_t k = 0; k < d; ++k) {
        emit(b);
        *(out - d + k) = a[k];
      }
    }
    emit(b);
  }
  return true;
}

}  // namespace ecosim::sweep
