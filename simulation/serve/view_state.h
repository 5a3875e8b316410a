// A state as the page draws it, packed for the wire: little-endian numbers,
// positions and sizes as 32-bit reals (a canvas has no use for more), every
// family in 13 bytes, so that a world of 10,000 families is some 130 kB.
//
//   offset  type         what
//   0       char[4]      "ECV1"
//   4       uint32       family count F
//   8       uint32       plant count P
//   12      uint8        weather (the model's Weather), then 3 bytes of 0
//   16      int64        generation
//   24      float64 x4   world width, lake x, lake y, lake radius
//   56      float32 x3P  each plant's x, y and mass
//   ...     float32 x3F  each family's x, y and head count
//   ...     uint8 x F    each family's look (simulation/frames/glyphs.h)
#pragma once

#include <cstdint>
#include <string>

#include "simulation/model/world.h"

namespace ecosim::serve {

inline constexpr size_t kViewHeaderBytes = 56;

std::string PackViewState(int64_t generation, const Ecosystem& state);

}  // namespace ecosim::serve
