// The random source of the designs and the bootstrap: the 64-bit Mersenne
// Twister, whose output the C++ standard fixes, turned into indices and
// reals here rather than by the standard distributions, whose results each
// library chooses: a design or an interval must come out the same from
// every build.
#pragma once

#include <cstdint>
#include <random>

namespace ecosim::sweep {

class SeededRandom {
 public:
  explicit SeededRandom(uint64_t seed) : engine_(seed) {}
  // A real in [0, 1) from the top 53 bits.
  double Unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
  // An integer in [0, n), n > 0, by Lemire's multiply-and-shift; its bias,
  // below n / 2^64, is far beneath anything a design or a bootstrap shows.
  uint64_t Below(uint64_t n) {
    __extension__ using Wide = unsigned __int128;
    return static_cast<uint64_t>((static_cast<Wide>(engine_()) * n) >> 64);
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace ecosim::sweep
