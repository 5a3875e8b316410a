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

// The parsed arguments, or `error` holding one line that names the argument
// and the value that was refused.
struct ParsedArguments {
  Arguments args;
  std::string error;
};

// Numbers are read the way the census reads them back: a value that is not a
// number at all reads as 0; a number the run cannot use is refused.
ParsedArguments ParseArguments(int argc, const char* const* argv);

// `text` in double quotes, with control characters, quotes and backslashes
// escaped, so that any argument fits inside one line of a message.
std::string Quoted(std::string_view text);

// Whether a command-line word is a value rather than an option: it does not
// start with "-", is "-" alone, or is a negative number ("-3", "-.5", "-inf";
// "-5abc" too, which reads as 0 like any text that is not a number).
bool IsPositionalValue(std::string_view text);

}  // namespace ecosim
