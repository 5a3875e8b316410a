// The built program interrupted in the middle of a long time step of a
// large world: it answers at once, and its progress line is kept up to date
// meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace ecosim_test {
namespace {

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

TEST(LongStep, AnInterruptionIsAnsweredAtOnceAndItsProgressShows) {
  // 500,000 families in a world of 200 x 200, on two threads whatever the
  // machine has: its first time step takes some 40 seconds on two shared
  // cores and 16 on two fast ones, far beyond the five seconds to the
  // second progress line (on 15 threads it can end within them).
  std::vector<std::string> args = {"--progress", "--jobs", "2", "--seed", "1", "--set",
                                   "species.initial_family_number=100000",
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
