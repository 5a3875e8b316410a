// The fuzz targets' assertion: a broken property aborts, so that libFuzzer
// records the input as a crash, whatever NDEBUG says.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace fuzz
