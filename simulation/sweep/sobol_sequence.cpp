/*
 * Builds a table of direction numbers once, in the constructor, and computes a point from it
 * directly by XORing the numbers that the index's Gray code picks. Point keeps no state between
 * calls, so points may be asked for in any order.
 */
#include "simulation/sweep/sobol_sequence.h"

#include <cassert>
#include <cstddef>

namespace ecosim::sweep {

SobolSequence::SobolSequence(int dimensions) : dimensions_(dimensions), directions_(static_cast<size_t>(dimensions) * kBits) {
  assert(dimensions >= 1 && dimensions <= kSobolDimensions);
  // Dimension 1: every m_k is 1, the van der Corput sequence in base 2.
  for (int k = 0; k < kBits; ++k) directions_[static_cast<size_t>(k)] = uint32_t{1} << (kBits - 1 - k);
  for (int d = 1; d < dimensions; ++d) {
    const SobolDirection& row = kSobolDirections[d - 1];
    uint32_t* v = &directions_[static_cast<size_t>(d) * kBits];
    const int s = row.degree;
    for (int k = 0; k < s && k < kBits; ++k) v[k] = row.initial[k] << (kBits - 1 - k);
    // Bratley and Fox's recurrence, on numbers already scaled by 2^(32-k).
    for (int k = s; k < kBits; ++k) {
      v[k] = v[k - s] ^ (v[k - s] >> s);
      for (int j = 1; j < s; ++j) {
        if ((row.coefficients >> (s - 1 - j)) & 1u) v[k] ^= v[k - j];
      }
    }
  }
}

void SobolSequence::Point(uint64_t index, double* out) const {
  assert(index < (uint64_t{1} << kBits));
  const uint64_t gray = index ^ (index >> 1);
  for (int d = 0; d < dimensions_; ++d) {
    const uint32_t* v = &directions_[static_cast<size_t>(d) * kBits];
    uint32_t x = 0;
    // Each set bit of the Gray code XORs in one direction number. Index 2 has Gray code 3, so
    // dimension 1 gets 2^31 ^ 2^30, which scales to 0.75.
    for (uint64_t bits = gray; bits != 0; bits &= bits - 1) x ^= v[__builtin_ctzll(bits)];
    out[d] = static_cast<double>(x) * 0x1p-32;
  }
}

}  // namespace ecosim::sweep
