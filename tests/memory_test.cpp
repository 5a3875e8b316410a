// The built program when memory runs short and when threads cannot be
// started: it ends in order, with outputs that hold whole generations, or
// goes on with fewer threads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/program_checks.h"
#include "tests/program_runner.h"

namespace ecosim_test {
namespace {

constexpr int kExitComplete = 0;
constexpr int kExitDiverged = 3;
constexpr int kExitOutOfMemory = 4;

RunOptions WithMemoryLimit(rlim_t bytes) {
  return {.stdoutPath = {}, .asUser = {}, .memoryLimit = bytes, .closedStdout = false, .fileSizeLimit = {}, .threadLimit = {}};
}

// The head count of `species` in a census line.
int64_t HeadsIn(const std::string& censusLine, const std::string& species) {
  const std::smatch found = [&] {
    std::smatch m;
    std::regex_search(censusLine, m, std::regex(", " + species + "=([0-9]+)"));
    return m;
  }();
  return found.empty() ? -1 : std::stoll(found[1]);
}

// A run of `numGens` generations drawing every `frequency`-th, seeded with
// `seed`, whatever its end: complete, diverged, or ended for want of
// memory. Its census, its log and its GIF hold the same generations, 0 to
// the last one it printed, which the message of an early end names; no
// temporary file is left; a GIF that could not be made is said to be
// missing.
void ExpectAnOrderlyEnd(const Outcome& outcome, const TempFolder& folder, int64_t numGens, int64_t frequency,
                        const std::string& seed) {
  ASSERT_TRUE(outcome.exitStatus == kExitComplete || outcome.exitStatus == kExitDiverged ||
              outcome.exitStatus == kExitOutOfMemory)
      << "status " << outcome.exitStatus << ", signal " << outcome.signal << ": " << outcome.err;
  std::vector<std::string> census;
  for (const std::string& line : Lines(outcome.out)) {
    if (line.rfind("t=", 0) == 0) census.push_back(line);
  }
  ASSERT_FALSE(census.empty()) << outcome.err;
  const int64_t last = static_cast<int64_t>(census.size()) - 1;
  for (int64_t g = 0; g <= last; ++g) {
    ASSERT_EQ(census[g].rfind("t=" + std::to_string(g) + ",", 0), 0u) << census[g];
  }
  const std::vector<std::string> log = Lines(ReadFile(folder.path() / kLog));
  ASSERT_EQ(log.size(), census.size() + 1);
  for (int64_t g = 0; g <= last; ++g) EXPECT_EQ(LogRowOfConsoleLine(census[g]), log[g + 1]);

  const std::string replay = " of " + std::to_string(numGens) + " \\(seed " + seed + "; add --seed " + seed +
                             " to replay it\\)\n$";
  const std::regex familiesEnd("ecosim: the (\\w+) families would not fit in memory in generation ([0-9]+): "
                               "[0-9]+ families of ([0-9]+) heads, .*; the run ends at generation ([0-9]+)" +
                               replay);
  const std::regex allocationEnd("ecosim: out of memory in (the time step|the census|the frame) of generation "
                                 "([0-9]+); the run ends at generation ([0-9]+)" + replay);
  std::smatch m;
  if (outcome.exitStatus == kExitComplete) {
    EXPECT_EQ(last, numGens);
    EXPECT_EQ(outcome.err, "");
  } else if (outcome.exitStatus == kExitDiverged) {
    EXPECT_TRUE(std::regex_search(outcome.err, std::regex("the run ends at generation " + std::to_string(last) + replay)))
        << outcome.err;
  } else if (std::regex_search(outcome.err, m, familiesEnd)) {
    EXPECT_EQ(std::stoll(m[2]), last + 1);
    EXPECT_EQ(std::stoll(m[4]), last);
    // The heads named are those of the last census line.
    EXPECT_EQ(std::stoll(m[3]), HeadsIn(census.back(), m[1])) << census.back();
  } else if (std::regex_search(outcome.err, m, allocationEnd)) {
    EXPECT_EQ(std::stoll(m[2]), last + 1);
    EXPECT_EQ(std::stoll(m[3]), last);
  } else {
    ADD_FAILURE() << "no early end is told: " << outcome.err;
  }

  const bool gifMissing = outcome.err.find(std::string(kGif) + " is not written") != std::string::npos;
  const std::set<std::string> outputs = gifMissing ? std::set<std::string>{kLog} : std::set<std::string>{kLog, kGif};
  EXPECT_EQ(folder.Files(), outputs);
  if (!gifMissing) {
    const GifSummary gif = ReadGifBlocks(ReadFile(folder.path() / kGif));
    EXPECT_TRUE(gif.wellFormed);
    EXPECT_EQ(gif.frames, last / frequency + 1);
  }
}

struct LimitedRun {
  std::vector<std::string> args;  // --seed S numGens timeStep canvasWidth imageFrequency come last
  std::vector<rlim_t> megabytes;
};

TEST(Memory, RunsUnderALimitOnMemoryEndInOrderAtTheirLastWholeGeneration) {
  const LimitedRun runs[] = {
      // A world whose families double every generation past 9,870.
      {{"-j1", "--seed", "1", "20000", "0.01", "200", "100"}, {12, 20, 40, 80, 150}},
      // The same on the default threads, with a frame of every generation.
      {{"--seed", "1", "20000", "0.01", "200", "1"}, {12}},
      // Large frames, all of them drawn, on several threads.
      {{"-j", "4", "--seed", "3", "300", "0.5", "1500", "1"}, {6, 12, 20, 40}},
  };
  for (const LimitedRun& run : runs) {
    const size_t n = run.args.size();
    const std::string seed = run.args[n - 5];
    for (rlim_t mb : run.megabytes) {
      SCOPED_TRACE(run.args[n - 4] + " generations, frame " + run.args[n - 2] + ", at most " + std::to_string(mb) +
                   " MB");
      TempFolder folder;
      const Outcome outcome = RunEcosim(run.args, folder.path(), WithMemoryLimit(mb << 20));
      ExpectAnOrderlyEnd(outcome, folder, std::stoll(run.args[n - 4]), std::stoll(run.args[n - 1]), seed);
    }
  }
}

TEST(Memory, ThreadsThatCannotBeStartedLeaveTheWorkToFewerWithTheSameOutputs) {
  // Frames of every fifth generation of a world that grows to thousands of
  // families: the step and the frames both ask for their threads.
  const std::vector<std::string> args = {"-j", "8", "--seed", "3", "250", "0.5", "100", "5"};
  TempFolder alone;
  const Outcome reference = RunEcosim(args, alone.path());
  ASSERT_EQ(reference.exitStatus, kExitComplete) << reference.err;
  // The limit on a user's processes and threads binds any user but root:
  // root's run is made another user's. With 1 the run's own thread is all
  // it may have; with 3, two more at most, fewer where that user runs
  // other programs meanwhile.
  for (rlim_t threads : {rlim_t{1}, rlim_t{3}}) {
    SCOPED_TRACE("at most " + std::to_string(threads) + " threads");
    TempFolder folder;
    fs::permissions(folder.path(), fs::perms(0777));
    RunOptions limited;
    limited.threadLimit = threads;
    if (geteuid() == 0) limited.asUser = 65534;
    const Outcome outcome = RunEcosim(args, folder.path(), limited);
    EXPECT_EQ(outcome.exitStatus, kExitComplete) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, reference.out);
    EXPECT_EQ(ReadFile(folder.path() / kLog), ReadFile(alone.path() / kLog));
    EXPECT_TRUE(ReadFile(folder.path() / kGif) == ReadFile(alone.path() / kGif));
  }
}

}  // namespace
}  // namespace ecosim_test
