// Command lines the program refuses, with the one line it gives for each:
// held once, for the parser's tests and for the built program's.
#pragma once

#include <string>
#include <vector>

namespace ecosim_test {

struct RefusedArguments {
  std::vector<std::string> args;
  std::string error;
};

inline const std::vector<RefusedArguments>& RefusedArgumentCases() {
  static const std::vector<RefusedArguments> cases = {
      {{}, "usage: ecosim numGens timeStep canvasWidth imageFrequency (4 arguments, got 0)"},
      {{"10", "0.5", "40"}, "usage: ecosim numGens timeStep canvasWidth imageFrequency (4 arguments, got 3)"},
      {{"1", "2", "3", "4", "5"}, "usage: ecosim numGens timeStep canvasWidth imageFrequency (4 arguments, got 5)"},
      {{"-1", "0.5", "400", "10"}, "ecosim: invalid numGens \"-1\": the number of time steps must not be negative"},
      {{"9223372036854775808", "0.5", "400", "10"},
       "ecosim: invalid numGens \"9223372036854775808\": beyond the 64-bit integer range"},
      {{"-9223372036854775809", "0.5", "40", "5"},
       "ecosim: invalid numGens \"-9223372036854775809\": beyond the 64-bit integer range"},
      {{"10", "inf", "400", "10"}, "ecosim: invalid timeStep \"inf\": not a finite number"},
      {{"10", "-Infinity", "40", "5"}, "ecosim: invalid timeStep \"-Infinity\": not a finite number"},
      {{"10", "-NaN", "400", "10"}, "ecosim: invalid timeStep \"-NaN\": not a finite number"},
      {{"10", "1e309", "400", "10"}, "ecosim: invalid timeStep \"1e309\": beyond the range of a double"},
      {{"10", "0.5", "Infinity", "10"}, "ecosim: invalid canvasWidth \"Infinity\": not a finite number"},
      {{"10", "0.5", "NaN", "5"}, "ecosim: invalid canvasWidth \"NaN\": not a finite number"},
      {{"10", "0.5", "1e400", "5"}, "ecosim: invalid canvasWidth \"1e400\": not a finite number"},
      {{"10", "0.5", "-1", "10"}, "ecosim: invalid canvasWidth \"-1\": a frame side must not be negative"},
      {{"10", "0.5", "65536", "10"},
       "ecosim: invalid canvasWidth \"65536\": a GIF frame side must be below 65536 pixels"},
      {{"10", "0.5", "400", "0"},
       "ecosim: invalid imageFrequency \"0\": every n-th state is drawn, so n must be a nonzero integer"},
      {{"10", "0.5", "400", "ten"},
       "ecosim: invalid imageFrequency \"ten\": every n-th state is drawn, so n must be a nonzero integer"},
      {{"10", "0.5", "40", "99999999999999999999"},
       "ecosim: invalid imageFrequency \"99999999999999999999\": beyond the 64-bit integer range"},
      {{"10", "0.5", "400", "-9223372036854775809"},
       "ecosim: invalid imageFrequency \"-9223372036854775809\": beyond the 64-bit integer range"},
      {{"10", "0.5", "400", "1\n2"},
       "ecosim: invalid imageFrequency \"1\\x0a2\": every n-th state is drawn, so n must be a nonzero integer"},
  };
  return cases;
}

// The command line as one line of a test's trace.
inline std::string Shown(const std::vector<std::string>& args) {
  std::string shown;
  for (const std::string& arg : args) shown += "[" + arg + "]";
  return shown;
}

}  // namespace ecosim_test
