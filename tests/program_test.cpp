// End-to-end tests of the built program: each case runs ecosim in a folder of
// its own and checks its exit status, what it printed and the files it left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "tests/program_checks.h"
#include "tests/refused_arguments.h"

namespace ecosim_test {
namespace {

// A seed whose runs of these tests complete: a run may diverge within a few
// steps of 0.5, if rarely, and a test that needs a complete run fixes it.
constexpr const char* kCompletingSeed = "1";

TEST(Program, CompleteRunAgreesAcrossConsoleLogAndGif) {
  TempFolder folder;
  Outcome outcome = RunEcosim({"--seed", kCompletingSeed, "20", "0.5", "40", "5"}, folder.path());
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  ExpectAgreeingOutputs(outcome, folder, 20, 5, {kSaved, kDrawn, kCompleted});
  EXPECT_EQ(folder.Files(), (std::set<std::string>{kLog, kGif}));
  std::vector<std::string> out = Lines(outcome.out);
  EXPECT_EQ(out[1].rfind("t=0, rabbit=50, sheep=40, deer=30, wolf=80, human=2, plants=", 0), 0u) << out[1];
}

// 200 steps of 0.1 stay far from the explosion of wolves that ends most runs
// of 0.5 between generations 140 and 315; the seed makes sure of it.
TEST(Program, TwoHundredStepsGive201GenerationsEverywhere) {
  TempFolder folder;
  Outcome outcome = RunEcosim({"--seed", kCompletingSeed, "200", "0.1", "40", "10"}, folder.path());
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  ExpectAgreeingOutputs(outcome, folder, 200, 10, {kSaved, kDrawn, kCompleted});
}

TEST(Program, LogIsCreatedWithPermissionsOpenToTheUmask) {
  TempFolder folder;
  mode_t old = umask(022);
  Outcome outcome = RunEcosim({"0", "0.5", "10", "1"}, folder.path());
  umask(old);
  ASSERT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(fs::status(folder.path() / kLog).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

struct ZeroReading {
  std::vector<std::string> args;
  int64_t lastGeneration;
  int64_t frameSide;
};

TEST(Program, ArgumentsThatAreNotNumbersReadAsZero) {
  const ZeroReading cases[] = {
      {{"abc", "0.5", "40", "10"}, 0, 40},   // no time step runs
      {{"10", "abc", "40", "10"}, 10, 40},   // a time step of 0
      {{"10", "0.5", "abc", "10"}, 10, 0},   // frames of 0 x 0 pixels
      {{"3.5", "0.5", "40", "10"}, 0, 40},   // not a whole number
      {{"+4", "1e-1", "40.9", "-2"}, 4, 40},  // sign, exponent, truncation, negative frequency
  };
  for (const ZeroReading& c : cases) {
    TempFolder folder;
    std::vector<std::string> args = {"--seed", kCompletingSeed};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome outcome = RunEcosim(args, folder.path());
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2] + " " + c.args[3]);
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    int64_t frequency = std::llabs(std::stoll(c.args[3]));
    ExpectAgreeingOutputs(outcome, folder, c.lastGeneration, frequency, {kSaved, kDrawn, kCompleted});
    GifSummary gif = ReadGifBlocks(ReadFile(folder.path() / kGif));
    EXPECT_EQ(gif.width, c.frameSide);
    EXPECT_EQ(gif.height, c.frameSide);
  }
}

// Every refusal keeps one order: the start message, then one line on
// standard error.
TEST(Program, RefusedArgumentsStopBeforeAnythingRunsOrIsCreated) {
  std::vector<RefusedArguments> cases = RefusedArgumentCases();
  cases.insert(cases.end(), RefusedOptionCases().begin(), RefusedOptionCases().end());
  for (const RefusedArguments& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    TempFolder folder;
    Outcome outcome = RunEcosim(c.args, folder.path());
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, std::string(kStart) + "\n");
    EXPECT_EQ(outcome.err, c.error + "\n");
    EXPECT_TRUE(folder.Files().empty());
  }
}

// Root ignores a folder's write bits, so the unwritable folder is also
// tested as an unprivileged user when the tests run as root; /proc refuses
// new files to everyone.
TEST(Program, LogThatCannotBeCreatedEndsTheRunWithADatedLine) {
  TempFolder folder;
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  std::vector<std::pair<fs::path, RunOptions>> places = {{"/proc", {}}};
  RunOptions unprivileged;
  if (geteuid() == 0) unprivileged.asUser = 65534;
  places.push_back({folder.path(), unprivileged});
  for (const auto& [place, options] : places) {
    SCOPED_TRACE(place.string());
    Outcome outcome = RunEcosim({"5", "0.5", "40", "1"}, place, options);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, std::string(kStart) + "\n");
    static const std::regex dated(
        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d failed to create log file: open population_log.csv: .+\n)");
    EXPECT_TRUE(std::regex_match(outcome.err, dated)) << outcome.err;
  }
  EXPECT_TRUE(folder.Files().empty());
}

TEST(Program, GifThatCannotBeCreatedLeavesACompleteLog) {
  TempFolder folder;
  fs::create_directory(folder.path() / kGif);
  Outcome outcome = RunEcosim({"--seed", kCompletingSeed, "6", "0.5", "40", "2"}, folder.path());
  EXPECT_EQ(outcome.exitStatus, 1);
  std::vector<std::string> out = Lines(outcome.out);
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[8], kSaved);
  EXPECT_EQ(out[9], "Sorry: couldn't create the file!");
  std::vector<std::string> log = Lines(ReadFile(folder.path() / kLog));
  ASSERT_EQ(log.size(), 8u);
  for (size_t g = 0; g < 7; ++g) EXPECT_EQ(LogRowOfConsoleLine(out[g + 1]), log[g + 1]);
}

TEST(Program, StandardOutputThatCannotBeWrittenIsReportedOnceAndKeepsTheFiles) {
  TempFolder reference;
  ASSERT_EQ(RunEcosim({"--seed", "7", "20", "0.5", "40", "5"}, reference.path()).exitStatus, 0);
  TempFolder folder;
  Outcome outcome = RunEcosim({"--seed", "7", "20", "0.5", "40", "5"}, folder.path(),
                              {.stdoutPath = "/dev/full", .asUser = {}, .memoryLimit = {}, .closedStdout = false, .fileSizeLimit = {}, .threadLimit = {}});
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.err, "ecosim: failed to write standard output: No space left on device\n");
  EXPECT_EQ(folder.Files(), (std::set<std::string>{kLog, kGif}));
  for (const char* file : {kLog, kGif}) EXPECT_EQ(ReadFile(folder.path() / file), ReadFile(reference.path() / file));
}

// A file created while standard output is closed would take its number and
// receive the census.
TEST(Program, AClosedStandardOutputIsRefusedBeforeAnythingRuns) {
  TempFolder folder;
  Outcome outcome = RunEcosim({"5", "0.5", "20", "1"}, folder.path(),
                              {.stdoutPath = {}, .asUser = {}, .memoryLimit = {}, .closedStdout = true, .fileSizeLimit = {}, .threadLimit = {}});
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.err, "ecosim: standard output is closed, so the census has nowhere to go\n");
  EXPECT_TRUE(folder.Files().empty());
}

TEST(Program, AClosedPipeEndsTheProgramQuietly) {
  TempFolder folder;
  std::string command = "cd '" + folder.path().string() + "' && '" + ProgramPath() +
                        "' --seed 7 2000 0.01 40 100 2>stderr | head -1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  EXPECT_STREQ(line, "Starting Ecosystem Simulation!\n");
  pclose(pipe);
  EXPECT_EQ(ReadFile(folder.path() / "stderr"), "");
  // The log being written when the pipe closed is not left half-written.
  EXPECT_EQ(folder.Files(), std::set<std::string>{"stderr"});
}

TEST(Program, AnAbsurdTimeStepDivergesInTheFirstStepAndSaysSo) {
  TempFolder folder;
  Outcome outcome = RunEcosim({"50", "1e300", "40", "5"}, folder.path());
  ASSERT_EQ(outcome.exitStatus, 3) << outcome.err;
  static const std::regex diverged(
      R"(ecosim: the (rabbit|sheep|deer|wolf) head count passed the 64-bit range in generation 1; )"
      R"(the run ends at generation 0 of 50 \(seed (\d+); add --seed \2 to replay it\)\n)");
  EXPECT_TRUE(std::regex_match(outcome.err, diverged)) << outcome.err;
  ExpectAgreeingOutputs(outcome, folder, 0, 5, {kSaved, kDrawn});
}

}  // namespace
}  // namespace ecosim_test
