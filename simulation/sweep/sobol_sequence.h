// Sobol's low-discrepancy sequence, plain (unscrambled), with Joe and Kuo's
// direction numbers (sobol_directions.cpp). Points come in Gray-code order,
// as Joe and Kuo's own generator gives them, so that point i is the i-th
// point of their published sequence; the first 2^m points of every
// dimension are then the 2^m multiples of 2^-m, each once.
#pragma once

#include <cstdint>
#include <vector>

namespace ecosim::sweep {

// Dimension 1 has no polynomial; the table starts at dimension 2.
inline constexpr int kSobolDimensions = 200;

struct SobolDirection {
  int dimension;
  int degree;                 // s, the primitive polynomial's degree
  uint32_t coefficients;      // a, its inner coefficients as bits
  uint32_t initial[11];       // m_1 ... m_s
};
extern const SobolDirection kSobolDirections[kSobolDimensions - 1];

class SobolSequence {
 public:
  // 1 <= dimensions <= kSobolDimensions.
  explicit SobolSequence(int dimensions);

  int dimensions() const { return dimensions_; }
  // Writes point `index` (< 2^32) into out[0 .. dimensions), each in [0, 1).
  void Point(uint64_t index, double* out) const;

 private:
  static constexpr int kBits = 32;
  int dimensions_;
  // kBits direction numbers per dimension, the k-th scaled by 2^(32-k).
  std::vector<uint32_t> directions_;
};

}  // namespace ecosim::sweep
