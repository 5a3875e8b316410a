// The four positional arguments of the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ecosim {

struct Arguments {
  int64_t numGens = 0;         // time steps; the run holds numGens + 1 states
  double timeStep = 0;         // length of one time step
  int64_t canvasWidth = 0;     // side of a frame in pixels, truncated toward zero
  int64_t imageFrequency = 0;  // every imageFrequency-th state becomes a frame
};

// Reads the four positionals of argv (argv[0] is the program's name) into
// `args`. Numbers are read the way the census reads them back: a value that
// is not a number at all reads as 0; a number the run cannot use is
// refused. False, with `*err` set to one line naming the argument and the
// value refused, or the usage when there are not four.
bool ParseArguments(int argc, const char* const* argv, Arguments* args, std::string* err);

// Whether a command-line word is a value rather than an option: it does not
// start with "-", is "-" alone, or is a negative number ("-3", "-.5", "-inf";
// "-5abc" too, which reads as 0 like any text that is not a number).
bool IsPositionalValue(std::string_view text);

}  // namespace ecosim
