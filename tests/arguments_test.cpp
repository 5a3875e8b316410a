/*
 * Feeds argument lists to the positional parser and to the whole command-line parser, and checks
 * both what they store and the exact error text they give. Accepted input is a table of rows
 * compared field by field. Refused input comes from shared case lists, and the positional cases
 * run through both parsers, so the two must word a refusal identically.
 */
#include "simulation/program/arguments.h"
#include "simulation/program/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/refused_arguments.h"

namespace ecosim {
namespace {

struct Parsed {
  bool accepted = false;
  Arguments args;
  std::string error;
};

Parsed Parse(std::vector<const char*> args) {
  // Fills the program-name slot, argv[0], so that the cases list just what follows it; the vector
  // is a copy, so the caller's stays unchanged.
  args.insert(args.begin(), "ecosim");
  Parsed parsed;
  parsed.accepted = ParseArguments(static_cast<int>(args.size()), args.data(), &parsed.args, &parsed.error);
  return parsed;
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
  // The same text can read differently by position: "1e3" as numGens gives 0, while "1E2" as
  // canvasWidth gives 100. A canvas width's fraction is cut towards zero, so "300.9" gives 300 and
  // "-0.9" gives 0.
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
    Parsed parsed = Parse(c.args);
    // Set before the assertions so that a failure names its row; it indexes four arguments, so
    // each row needs that many.
    SCOPED_TRACE(std::string(c.args[0]) + " " + c.args[1] + " " + c.args[2] + " " + c.args[3]);
    ASSERT_TRUE(parsed.accepted);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.args.numGens, c.numGens);
    EXPECT_EQ(parsed.args.timeStep, c.timeStep);
    EXPECT_EQ(parsed.args.canvasWidth, c.canvasWidth);
    EXPECT_EQ(parsed.args.imageFrequency, c.imageFrequency);
  }
}

TEST(ParseArguments, RefusesWithOneLineNamingTheArgumentAndValue) {
  for (const ecosim_test::RefusedArguments& c : ecosim_test::RefusedArgumentCases()) {
    // These pointers borrow from the case's strings, which outlive the call.
    std::vector<const char*> args;
    for (const std::string& arg : c.args) args.push_back(arg.c_str());
    const Parsed parsed = Parse(args);
    EXPECT_FALSE(parsed.accepted) << ecosim_test::Shown(c.args);
    EXPECT_EQ(parsed.error, c.error) << ecosim_test::Shown(c.args);
  }
}

// The whole command line refuses what the positional parser refuses, and
// its options.
TEST(ParseCommandLine, RefusesWithOneLineNamingWhatWasWrong) {
  std::vector<ecosim_test::RefusedArguments> cases = ecosim_test::RefusedArgumentCases();
  // Begin and end come from separate calls, so both must refer to one and the same container.
  cases.insert(cases.end(), ecosim_test::RefusedOptionCases().begin(), ecosim_test::RefusedOptionCases().end());
  for (const ecosim_test::RefusedArguments& c : cases) {
    std::vector<const char*> argv = {"ecosim"};
    for (const std::string& arg : c.args) argv.push_back(arg.c_str());
    CommandLine line;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line, &error))
        << ecosim_test::Shown(c.args);
    EXPECT_EQ(error, c.error) << ecosim_test::Shown(c.args);
    // A refusal must leave the action at Run as well as report the error.
    EXPECT_EQ(line.action, CommandLine::Action::Run);
  }
}

}  // namespace
}  // namespace ecosim
