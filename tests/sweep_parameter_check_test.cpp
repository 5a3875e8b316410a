// Planning asks ecosim whether it takes the swept parameters: here a
// stand-in that logs each call and refuses one value as ecosim refuses a
// value out of its range.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "simulation/sweep/failure.h"
#include "simulation/sweep/parameter_check.h"
#include "tests/program_runner.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;
using ecosim_test::Lines;
using ecosim_test::ReadFile;
using ecosim_test::TempFolder;

class ParameterCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "$*" joins the arguments with spaces, so each call is one line of the log. The line on
    // standard output imitates --print-params and must not reach the plan's own output. The
    // temporary stream closes at the end of this statement, so the script is complete before it is
    // run.
    std::ofstream(program()) << "#!/bin/sh\n"
                                "echo \"$*\" >>'" << log().string() << "'\n"
                                "echo 'the parameter file on standard output'\n"
                                "for a in \"$@\"; do\n"
                                "  if [ \"$a\" = species.wolf.GrowthRate=9 ]; then\n"
                                "    echo 'ecosim: --set species.wolf.GrowthRate: 9 is above its range' >&2; exit 2\n"
                                "  fi\n"
                                "done\n";
    fs::permissions(program(), fs::perms::owner_all);
  }
  // The space in the name makes the tests fail if the path is ever passed to a shell unquoted.
  std::string program() const { return folder_.Inside("an ecosim"); }
  fs::path log() const { return folder_.path() / "calls"; }
  // The order of the calls matters: the parameter swept first varies slowest in the combinations.
  void Sweep(const char* key, const char* list) {
    SweptParameter parameter{key, {}};
    std::string why;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(ParseValueList(list, ValueKind::Parameter, &parameter.values, &why)) << why;
    lists_.parameters.push_back(std::move(parameter));
  }
  std::vector<std::string> Calls() const { return Lines(ReadFile(log())); }
  // The check as plan makes it, its refusal told on problems_.
  bool Check(const std::string& ecosim) {
    std::string why;
    if (CheckPlanParameters(ecosim, lists_, out_, problems_, &why)) return true;
    // Fail writes the reason as the user would see it, with "ecosim-sweep: " in front and a
    // newline at the end, which the expected texts include.
    Fail(problems_, why);
    return false;
  }

  TempFolder folder_;
  PlanLists lists_;
  std::ostringstream out_, problems_;
};

TEST_F(ParameterCheckTest, EveryCombinationOfTheValuesListedRangesByTheirEndsAndStep) {
  // The first minus is a sign, the second the range's dash, and 0.01 the step. Of -0.03, -0.02,
  // -0.01 and 0.00 only the two ends and the first value after the start are tried, so -0.01 is
  // left out. With 0.5 that makes four values, and two floors make 8 combinations.
  Sweep("species.wolf.GrowthRate", "-0.03-0:0.01,0.5");
  Sweep("feeding.crowding_floor", "none,0");
  lists_.baseParameters = folder_.Inside("base.toml");
  EXPECT_TRUE(Check(program()));
  EXPECT_EQ(problems_.str(), "");
  EXPECT_EQ(out_.str(), program() + " takes the parameters: 8 combinations checked\n");
  std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 8u);
  std::string options = "--print-params --params " + folder_.Inside("base.toml") + " --set species.wolf.GrowthRate=";
  // The last parameter varies fastest, and the range's end is written with the step's decimals,
  // 0.00, although the list says 0.
  const char* combinations[] = {"-0.03 --set feeding.crowding_floor=none", "-0.03 --set feeding.crowding_floor=0",
                                "-0.02 --set feeding.crowding_floor=none", "-0.02 --set feeding.crowding_floor=0",
                                "0.00 --set feeding.crowding_floor=none",  "0.00 --set feeding.crowding_floor=0",
                                "0.5 --set feeding.crowding_floor=none",   "0.5 --set feeding.crowding_floor=0"};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i], options + combinations[i]);
  }
}

TEST_F(ParameterCheckTest, ARefusedCombinationRefusesThePlanWithEcosimsMessage) {
  Sweep("species.wolf.GrowthRate", "0,9");
  Sweep("feeding.crowding_floor", "none,0");
  EXPECT_FALSE(Check(program()));
  EXPECT_EQ(out_.str(), "");
  // The command is shown so that it can be pasted into a shell: the path with its space is quoted,
  // and --print-params is left out.
  EXPECT_EQ(problems_.str(), "ecosim-sweep: the parameters are refused: `'" + program() +
                                 "' --set species.wolf.GrowthRate=9 --set feeding.crowding_floor=none` ended with "
                                 "status 2: ecosim: --set species.wolf.GrowthRate: 9 is above its range\n");
  // Of the four combinations, 0 with none and 0 with 0 pass, 9 with none is refused, and 9 with 0
  // is never tried.
  EXPECT_EQ(Calls().size(), 3u);  // none after the first refused
}

TEST_F(ParameterCheckTest, OnlyABaseFileOrNothingToCheck) {
  // With no parameters and no base file the check succeeds without starting the program or
  // printing anything.
  EXPECT_TRUE(Check(program()));
  EXPECT_FALSE(fs::exists(log()));
  EXPECT_EQ(out_.str() + problems_.str(), "");

  lists_.baseParameters = "base.toml";
  EXPECT_TRUE(Check(program()));
  // The log holds one call because the first check made none; a base file alone is tried once,
  // without any --set.
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0], "--print-params --params base.toml");

  // Without the program the plan goes ahead, saying who checks the parameters.
  EXPECT_TRUE(Check(folder_.Inside("no ecosim")));
  // The notice goes to problems_ although the check succeeds, so a caller cannot take text there
  // as a refusal.
  EXPECT_NE(problems_.str().find("no program " + folder_.Inside("no ecosim") + " to check the parameters with; each run "
                                 "checks them as it starts"),
            std::string::npos)
      << problems_.str();
}

// A base file that is not a regular file is refused before ecosim is asked:
// ecosim would wait on a FIFO for a writer for ever.
TEST_F(ParameterCheckTest, ABaseFileThatIsNoRegularFileIsRefusedUnasked) {
  // The FIFO has no writer, so opening it for reading would block; a check that tried to read it
  // would hang this test rather than fail it.
  ASSERT_EQ(mkfifo(folder_.Inside("base.toml").c_str(), 0600), 0);
  lists_.baseParameters = folder_.Inside("base.toml");
  EXPECT_FALSE(Check(program()));
  EXPECT_EQ(problems_.str(), "ecosim-sweep: --params \"" + folder_.Inside("base.toml") + "\" is not a regular file\n");
  // The script logs before it does anything else, so a missing log proves that it was not started.
  EXPECT_FALSE(fs::exists(log()));
}

}  // namespace
}  // namespace ecosim::sweep
