#include "simulation/program/arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ecosim {
namespace {

ParsedArguments Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ecosim");
  return ParseArguments(static_cast<int>(args.size()), args.data());
}

struct Accepted {
  std::vector<const char*> args;
  int64_t numGens;
  double timeStep;
  int64_t canvasWidth;
  int64_t imageFrequency;
};

TEST(ParseArguments, ReadsNumbersAndTextThatIsNotANumberAsZero) {
  const int64_t int64Max = std::numeric_limits<int64_t>::max();
  const Accepted cases[] = {
      {{"200", "0.5", "400", "10"}, 200, 0.5, 400, 10},
      {{"+7", "-2.5e-1", "300.9", "-3"}, 7, -0.25, 300, -3},
      {{"-0", ".5", "0.5", "+1"}, 0, 0.5, 0, 1},
      {{"9223372036854775807", "5.", "65535.99", "-9223372036854775808"}, int64Max, 5, 65535, std::numeric_limits<int64_t>::min()},
      {{"abc", "abc", "abc", "1"}, 0, 0, 0, 1},
      {{"", "", "", "2"}, 0, 0, 0, 2},
      {{"12abc", "0x10", "1e", "3"}, 0, 0, 0, 3},
      {{" 12", "1_0", "-0.9", "4"}, 0, 0, 0, 4},
      {{"1e3", "1e-400", "1E2", "5"}, 0, 0, 100, 5},
  };
  for (const Accepted& c : cases) {
    ParsedArguments parsed = Parse(c.args);
    SCOPED_TRACE(std::string(c.args[0]) + " " + c.args[1] + " " + c.args[2] + " " + c.args[3]);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.args.numGens, c.numGens);
    EXPECT_EQ(parsed.args.timeStep, c.timeStep);
    EXPECT_EQ(parsed.args.canvasWidth, c.canvasWidth);
    EXPECT_EQ(parsed.args.imageFrequency, c.imageFrequency);
  }
}

struct Refused {
  std::vector<const char*> args;
  const char* error;
};

TEST(ParseArguments, RefusesWithOneLineNamingTheArgumentAndValue) {
  const Refused cases[] = {
      {{}, "usage: ecosim numGens timeStep canvasWidth imageFrequency (4 arguments, got 0)"},
      {{"1", "2", "3", "4", "5"}, "usage: ecosim numGens timeStep canvasWidth imageFrequency (4 arguments, got 5)"},
      {{"-1", "0.5", "400", "10"}, "ecosim: invalid numGens \"-1\": the number of time steps must not be negative"},
      {{"9223372036854775808", "0.5", "400", "10"},
       "ecosim: invalid numGens \"9223372036854775808\": beyond the 64-bit integer range"},
      {{"10", "inf", "400", "10"}, "ecosim: invalid timeStep \"inf\": not a finite number"},
      {{"10", "-NaN", "400", "10"}, "ecosim: invalid timeStep \"-NaN\": not a finite number"},
      {{"10", "1e309", "400", "10"}, "ecosim: invalid timeStep \"1e309\": beyond the range of a double"},
      {{"10", "0.5", "Infinity", "10"}, "ecosim: invalid canvasWidth \"Infinity\": not a finite number"},
      {{"10", "0.5", "-1", "10"}, "ecosim: invalid canvasWidth \"-1\": a frame side must not be negative"},
      {{"10", "0.5", "65536", "10"},
       "ecosim: invalid canvasWidth \"65536\": a GIF frame side must be below 65536 pixels"},
      {{"10", "0.5", "400", "0"},
       "ecosim: invalid imageFrequency \"0\": every n-th state is drawn, so n must be a nonzero integer"},
      {{"10", "0.5", "400", "ten"},
       "ecosim: invalid imageFrequency \"ten\": every n-th state is drawn, so n must be a nonzero integer"},
      {{"10", "0.5", "400", "-9223372036854775809"},
       "ecosim: invalid imageFrequency \"-9223372036854775809\": beyond the 64-bit integer range"},
      {{"10", "0.5", "400", "1\n2"},
       "ecosim: invalid imageFrequency \"1\\x0a2\": every n-th state is drawn, so n must be a nonzero integer"},
  };
  for (const Refused& c : cases) {
    EXPECT_EQ(Parse(c.args).error, c.error);
  }
}

}  // namespace
}  // namespace ecosim
