// The fuzz targets' assertion: a broken property aborts, so that libFuzzer
// records the input as a crash, whatever NDEBUG says.
#pragma once

#include <cstdio>
#include <cstdlib>

// For the harness's own loops over pixels: left out of the coverage feedback,
// they would only slow every input and steer the fuzzer by the harness rather
// than by the code under test.
#define FUZZ_NOT_COVERED __attribute__((no_sanitize("coverage")))

namespace fuzz {

inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace fuzz
