// The process-wide random source. Every draw of the model goes through the
// two operations below, in the order the phases state, so a run is a pure
// function of the seed. Tests seed it, or script the exact draws.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ecosim {

// A real in [0, 1) carrying 53 random bits.
double RandomReal();

// An unbiased integer in [0, n), n >= 1.
int64_t RandomInt(int64_t n);

// Seeds the generator: the same seed gives the same sequence of draws.
void SeedRandom(uint64_t seed);

// Seeds the generator from the system's entropy source mixed with the clock,
// so that two runs differ.
void SeedRandomFromEntropy();

}  // namespace ecosim
