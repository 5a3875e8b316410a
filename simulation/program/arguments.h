// The four positional arguments of the command line.
#pragma once

#include <cstdint>
#include <string>

namespace ecosim {

struct Arguments {
  int64_t numGens = 0;         // time steps; the run holds numGens + 1 states
  double timeStep = 0;         // length of one time step
  int64_t canvasWidth = 0;     // side of a frame in pixels, truncated toward zero
  int64_t imageFrequency = 0;  // every imageFrequency-th state becomes a frame
};

// The parsed arguments, or `error` holding one line that names the argument
// and the value that was refused.
struct ParsedArguments {
  Arguments args;
  std::string error;
};

// Numbers are read the way the census reads them back: a value that is not a
// number at all reads as 0; a number the run cannot use is refused.
ParsedArguments ParseArguments(int argc, const char* const* argv);

}  // namespace ecosim
