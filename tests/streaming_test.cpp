// The built program on several threads: every output byte for byte the same
// for every thread count, the census readable while the run goes on, and
// failing outputs while frames are being coded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tests/program_checks.h"

namespace ecosim_test {
namespace {

struct Everything {
  Outcome outcome;
  std::string log;
  std::string gif;
};

Everything RunWithJobs(const std::vector<std::string>& args, int jobs, const char* linkedToFull = nullptr) {
  TempFolder folder;
  if (linkedToFull) fs::create_symlink("/dev/full", folder.path() / linkedToFull);
  std::vector<std::string> line = {"--jobs", std::to_string(jobs)};
  line.insert(line.end(), args.begin(), args.end());
  Everything e{RunEcosim(line, folder.path()), "", ""};
  const std::string linked = linkedToFull ? linkedToFull : "";
  if (linked != kLog) e.log = ReadFile(folder.path() / kLog);
  if (linked != kGif) e.gif = ReadFile(folder.path() / kGif);
  // The run leaves its two outputs and nothing else: a failed one costs the
  // other nothing.
  EXPECT_EQ(folder.Files(), (std::set<std::string>{kLog, kGif}));
  return e;
}

void ExpectSameEverything(const Everything& a, const Everything& b) {
  EXPECT_EQ(a.outcome.exitStatus, b.outcome.exitStatus);
  EXPECT_EQ(a.outcome.out, b.outcome.out);
  EXPECT_EQ(a.outcome.err, b.outcome.err);
  EXPECT_TRUE(a.log == b.log) << "the logs differ";
  EXPECT_TRUE(a.gif == b.gif) << "the GIFs differ";
}

// Seeded runs: one that completes, one whose world explodes past the
// family counts where the step splits its work across threads and then
// diverges, drawing a frame at every generation.
TEST(Jobs, EveryOutputIsTheSameForEveryThreadCount) {
  const std::vector<std::vector<std::string>> runs = {
      {"--seed", "5", "60", "0.5", "64", "3"},
      {"--seed", "7", "300", "0.5", "48", "1"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[1]);
    const Everything single = RunWithJobs(args, 1);
    ASSERT_FALSE(single.gif.empty());
    for (int jobs : {2, 3, 5}) {
      SCOPED_TRACE(jobs);
      ExpectSameEverything(single, RunWithJobs(args, jobs));
    }
  }
  EXPECT_EQ(RunWithJobs(runs[1], 1).outcome.exitStatus, 3);  // the second run does diverge
}

// An output that fails while the workers are coding frames ends the run
// with the same messages, status and other output on any number of
// threads, and the program ends (no worker is left waiting).
TEST(Jobs, AFailingOutputWhileFramesAreCodedEndsTheSameOnAnyThreads) {
  const std::vector<std::string> args = {"--seed", "3", "150", "0.1", "200", "1"};
  for (const char* file : {kLog, kGif}) {
    SCOPED_TRACE(file);
    const Everything single = RunWithJobs(args, 1, file);
    EXPECT_EQ(single.outcome.exitStatus, 1);
    EXPECT_EQ(single.outcome.err, std::string("failed to write ") + file + ": No space left on device\n");
    for (int jobs : {2, 4}) ExpectSameEverything(single, RunWithJobs(args, jobs, file));
  }
}

// The census of a run that would go on for hours (nothing changes with a
// time step of 0) arrives on a pipe, and in the log, while the run goes on.
TEST(Streaming, TheCensusReachesAPipeAndTheLogWhileTheRunGoesOn) {
  TempFolder folder;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (chdir(folder.path().c_str()) != 0) _exit(126);
    std::string program = ProgramPath();
    execl(program.c_str(), program.c_str(), "--seed", "1", "1000000000000", "0", "8", "1000000000", nullptr);
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string received;
  char buffer[4096];
  while (received.find("\nt=2,") == std::string::npos) {
    ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  const bool stillRunning = waitpid(child, &status, WNOHANG) == 0;
  // The log is written to a temporary file beside its name until the run ends.
  std::string log;
  for (const std::string& name : folder.Files()) {
    if (name.rfind(std::string(kLog) + ".", 0) == 0) log = ReadFile(folder.path() / name);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  close(pipeEnds[0]);
  EXPECT_TRUE(stillRunning);
  EXPECT_EQ(received.rfind(std::string(kStart) + "\nt=0, rabbit=50, sheep=40, deer=30, wolf=80, human=2, plants=", 0),
            0u)
      << received;
  EXPECT_EQ(log.rfind(std::string(kLogHeader) + "\n0,50,40,30,80,2,", 0), 0u) << log;
}

}  // namespace
}  // namespace ecosim_test
