// The built program when memory runs short, when threads cannot be
// started, and when an interruption comes in the middle of a long time
// step: each ends in order, with outputs that hold whole generations.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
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
  return {.stdoutPath = {}, .asUser = {}, .memoryLimit = bytes, .closedStdout = false, .fileSizeLimit = {}};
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
  // 64 threads' stacks take more address space than the limit leaves, so
  // most step and frame workers cannot be started.
  const std::vector<std::string> args = {"--seed", "3", "100", "0.5", "400", "5"};
  TempFolder alone;
  std::vector<std::string> oneThread = {"-j", "1"};
  oneThread.insert(oneThread.end(), args.begin(), args.end());
  const Outcome reference = RunEcosim(oneThread, alone.path());
  ASSERT_EQ(reference.exitStatus, kExitComplete) << reference.err;
  std::vector<std::string> manyThreads = {"-j", "64"};
  manyThreads.insert(manyThreads.end(), args.begin(), args.end());
  for (rlim_t mb : {rlim_t{40}, rlim_t{100}}) {
    SCOPED_TRACE(std::to_string(mb) + " MB");
    TempFolder folder;
    const Outcome outcome = RunEcosim(manyThreads, folder.path(), WithMemoryLimit(mb << 20));
    EXPECT_EQ(outcome.exitStatus, kExitComplete) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, reference.out);
    EXPECT_EQ(ReadFile(folder.path() / kLog), ReadFile(alone.path() / kLog));
    EXPECT_EQ(ReadFile(folder.path() / kGif), ReadFile(alone.path() / kGif));
  }
}

// Reads what the program writes on `fd` into `text` until `done` holds of
// it or the pipe ends.
template <typename Done>
bool ReadUntil(int fd, std::string& text, Done done) {
  while (!done(text)) {
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    text.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(Memory, AnInterruptionInALongStepIsAnsweredAtOnceAndItsProgressShows) {
  // 500,000 families in a world of 200 x 200: its first time step takes
  // some 40 seconds on two cores, far beyond the bound below.
  std::vector<std::string> args = {"--progress", "--seed", "1", "--set", "species.initial_family_number=100000",
                                   "--set", "world.width=200", "--set", "lake.Position.x=100", "--set",
                                   "lake.Position.y=100"};
  for (const char* species : {"rabbit", "sheep", "deer", "wolf", "human"}) {
    args.push_back("--set");
    args.push_back(std::string("species.") + species + ".initial_population=1000000");
  }
  for (const char* argument : {"3", "0.1", "20", "1000"}) args.push_back(argument);
  TempFolder folder;
  Running running = StartEcosim(args, folder.path());
  std::string out;
  std::string err;
  ASSERT_TRUE(ReadUntil(running.out, out, [](const std::string& text) { return text.find("t=0,") != std::string::npos; }));
  // A plain progress line comes at the start and every five seconds: a
  // second one for generation 0 is shown from within the first step.
  const std::string duringTheStep = "generation 0/3, 500000 families";
  ASSERT_TRUE(ReadUntil(running.err, err, [&](const std::string& text) { return CountOf(text, duringTheStep) >= 2; }))
      << err;
  const auto sent = std::chrono::steady_clock::now();
  kill(running.pid, SIGINT);
  Outcome outcome = WaitForEcosim(running);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  // Within a second as a rule; the bound leaves room for a slow machine.
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(outcome.exitStatus, 128 + SIGINT) << outcome.err;
  out += outcome.out;
  err += outcome.err;
  EXPECT_EQ(out.find("t=1,"), std::string::npos) << out;
  EXPECT_EQ(err.substr(err.size() - std::string("ecosim: interrupted\n").size()), "ecosim: interrupted\n");
  EXPECT_TRUE(folder.Files().empty());
}

}  // namespace
}  // namespace ecosim_test
