// The progress line: its text and pace against a scripted clock, then the
// built program on a pseudo-terminal (where it shows) and on pipes (where it
// does not).
#include "simulation/program/progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

#include "tests/program_checks.h"

namespace ecosim_test {

// The lines a terminal shows at the end: a carriage return goes back to the
// start of the line, and later characters overwrite earlier ones.
std::vector<std::string> Screen(const std::string& received) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : received) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.push_back("");
      column = 0;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace ecosim_test

namespace ecosim {
namespace {

using ecosim_test::Screen;
using std::chrono::milliseconds;

// A pipe whose reading end collects what the progress wrote.
class Capture {
 public:
  Capture() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~Capture() {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  std::string Take() {
    close(fds_[1]);
    fds_[1] = -1;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  }

 private:
  int fds_[2];
};

// A clock that moves only when the test says.
struct ScriptedClock {
  Progress::Clock::time_point now{};
  std::function<Progress::Clock::time_point()> Reader() {
    return [this] { return now; };
  }
};

TEST(ProgressText, ShowsGenerationFamiliesTimesFramesAndSeed) {
  ProgressSnapshot s{120, 300, 57, 12.4, 18.6, 12, 31, 42};
  EXPECT_EQ(ProgressText(s), "generation 120/300, 57 families, 0:12 elapsed, 0:19 left, frames 12/31, seed 42");
  s.families = 1;
  s.remainingSeconds = -1;
  s.elapsedSeconds = 3 * 3600 + 61;
  EXPECT_EQ(ProgressText(s), "generation 120/300, 1 family, 3:01:01 elapsed, --:-- left, frames 12/31, seed 42");
}

TEST(ProgressText, FrameCountFollowsTheDrawnGenerations) {
  EXPECT_EQ(FrameCount(300, 10), 31);
  EXPECT_EQ(FrameCount(9, 10), 1);
  EXPECT_EQ(FrameCount(300, -7), 43);
  EXPECT_EQ(FrameCount(0, 1), 1);
  EXPECT_EQ(FrameCount(INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(FrameCount(INT64_MAX, INT64_MIN), 1);
}

// A hundred thousand generations over 10 s of the clock: one draw each
// tenth of a second at most, each rewriting the line in place.
TEST(Progress, TerminalLineIsRedrawnAtMostTenTimesASecondAndErasedAtTheEnd) {
  Capture capture;
  ScriptedClock clock;
  {
    Progress progress({ProgressStyle::Line, capture.fd(), false}, 100000, 11, 7, clock.Reader());
    for (int64_t g = 1; g <= 100000; ++g) {
      clock.now += std::chrono::microseconds(100);
      progress.OnGeneration(g, 40);
    }
    progress.OnSimulationEnded(11);
    for (int64_t f = 0; f < 11; ++f) {
      clock.now += milliseconds(50);
      progress.OnFramesEncoded(f);
    }
  }
  std::string text = capture.Take();
  size_t draws = 0;
  for (size_t at = 0; (at = text.find("\rgeneration ", at)) != std::string::npos; ++at) ++draws;
  EXPECT_GE(draws, 80u);
  EXPECT_LE(draws, 106u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // A pipe has no width: the 80 columns assumed leave out the elapsed time.
  EXPECT_NE(text.find(", 40 families, 0:05 left, frames 0/11, seed 7\r"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\rgeneration 100000/100000, 40 families, 0:00 left, frames \\d+/11, seed 7")));
  EXPECT_TRUE(Screen(text).empty()) << "erased at the end";
}

TEST(Progress, ErasesBeforeConsoleOutputOnlyWhenTheConsoleIsTheSameTerminal) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    Capture capture;
    ScriptedClock clock;
    Progress progress({ProgressStyle::Line, capture.fd(), shared}, 10, 1, 7, clock.Reader());
    clock.now += milliseconds(200);
    progress.OnGeneration(1, 3);
    progress.BeforeConsoleOutput();
    progress.BeforeConsoleOutput();  // nothing drawn since: nothing to erase
    std::string line = "\rgeneration 1/10, 3 families, 0:00 elapsed, 0:02 left, frames 0/1, seed 7";
    std::string blanks = std::string(1, '\r').append(line.size() - 1, ' ').append("\r");
    std::string text = capture.Take();
    EXPECT_EQ(text, shared ? line.append(blanks) : line);
  }
}

// A narrow terminal loses whole parts, the least needed first: a seed is
// never shown short of digits.
TEST(ProgressText, ANarrowTerminalLeavesOutWholeParts) {
  ProgressSnapshot running{1234, 20000, 57, 12, 190, 0, 2001, 12986692887981505794u};
  ProgressSnapshot encoding = running;
  encoding.generation = 20000;
  encoding.framesEncoded = 10;
  EXPECT_EQ(ProgressText(running, 200), ProgressText(running));
  EXPECT_EQ(ProgressText(running, 79), "generation 1234/20000, 57 families, 3:10 left, seed 12986692887981505794");
  EXPECT_EQ(ProgressText(encoding, 79), "generation 20000/20000, 3:10 left, frames 10/2001, seed 12986692887981505794");
  EXPECT_EQ(ProgressText(running, 40), "generation 1234/20000, 3:10 left");
  EXPECT_EQ(ProgressText(running, 10), "3:10 left");
  EXPECT_EQ(ProgressText(running, 5), "");
}

TEST(Progress, PlainLinesComeAtTheStartEveryFiveSecondsAndAtTheEnd) {
  Capture capture;
  ScriptedClock clock;
  {
    Progress progress({ProgressStyle::Plain, capture.fd(), false}, 1000, 0, 9, clock.Reader());
    for (int64_t g = 1; g <= 1000; ++g) {
      clock.now += milliseconds(20);
      progress.OnGeneration(g, 2);
    }
  }
  std::vector<std::string> lines = ecosim_test::Lines(capture.Take());
  ASSERT_EQ(lines.size(), 5u);  // at the first generation, 5, 10 and 15 s later, and at the end
  EXPECT_EQ(lines[0], "ecosim: generation 1/1000, 2 families, 0:00 elapsed, 0:20 left, frames 0/0, seed 9");
  EXPECT_EQ(lines[1], "ecosim: generation 251/1000, 2 families, 0:05 elapsed, 0:15 left, frames 0/0, seed 9");
  EXPECT_EQ(lines[4], "ecosim: generation 1000/1000, 2 families, 0:20 elapsed, 0:00 left, frames 0/0, seed 9");
}

// As a run ends: the last generation, then the frames encoded after it,
// the last count passed in just before the end. A plain line shown for
// that count already tells the end, and is not repeated.
TEST(Progress, ThePlainLineAtTheEndIsShownOnce) {
  Capture capture;
  ScriptedClock clock;
  {
    Progress progress({ProgressStyle::Plain, capture.fd(), false}, 300, 3, 9, clock.Reader());
    for (int64_t g = 0; g <= 300; ++g) {
      clock.now += milliseconds(10);
      progress.OnGeneration(g, 13);
    }
    progress.OnSimulationEnded(3);
    clock.now += milliseconds(6000);
    progress.OnFramesEncoded(3);
    progress.Finish();
  }
  std::vector<std::string> lines = ecosim_test::Lines(capture.Take());
  ASSERT_EQ(lines.size(), 2u);  // at the start and at the end
  EXPECT_EQ(lines[1], "ecosim: generation 300/300, 13 families, 0:09 elapsed, --:-- left, frames 3/3, seed 9");
}

TEST(Progress, HiddenProgressNeverReadsTheClock) {
  int readings = 0;
  Progress progress({ProgressStyle::Hidden, 2, false}, 1000, 1, 1, [&] {
    ++readings;
    return Progress::Clock::time_point{};
  });
  for (int64_t g = 0; g < 1000; ++g) progress.OnGeneration(g, 1);
  progress.OnSimulationEnded(1);
  progress.OnFramesEncoded(0);
  EXPECT_EQ(readings, 0);
}

}  // namespace
}  // namespace ecosim

namespace ecosim_test {
namespace {

struct TerminalRun {
  int exitStatus = -1;
  std::string terminal;  // everything the terminal received
  std::string out;       // standard output, when it went to a file instead
};

// Runs the program on a new pseudo-terminal of 200 columns, standard error
// always on it, standard output on it too or in a file.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const fs::path& folder, bool outputToFile) {
  TempFolder capture;
  fs::path outPath = capture.path() / "stdout";
  struct winsize size = {};
  size.ws_row = 50;
  size.ws_col = 200;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (outputToFile) {
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || dup2(out, 1) < 0) _exit(126);
    }
    if (chdir(folder.c_str()) != 0) _exit(126);
    ExecEcosim(args);
  }
  TerminalRun run;
  if (child < 0) return run;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) run.terminal.append(buffer, static_cast<size_t>(n));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the program has closed the terminal
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (outputToFile) run.out = ReadFile(outPath);
  return run;
}

// 30,000 steps of a time step of 0: nothing moves or grows, so the run is
// the same on every machine, and long enough (half a second or more) for
// the line to be drawn several times.
const std::vector<std::string> kLongRun = {"--seed", "5", "30000", "0", "10", "5000"};

// The same run three times: on pipes (no progress), with both standard
// streams on the terminal, and with standard output in a file.
TEST(ProgressOnATerminal, ShowsWhileRunningNeverInTheCensusAndIsErasedAtTheEnd) {
  TempFolder plain, shared, apart;
  Outcome piped = RunEcosim(kLongRun, plain.path());
  ASSERT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.err, "");

  TerminalRun both = RunOnTerminal(kLongRun, shared.path(), false);
  EXPECT_EQ(both.exitStatus, 0);
  static const std::regex line(
      R"(\rgeneration \d+/30000, \d+ families, \d+:\d\d elapsed, (\d+:\d\d|--:--) left, frames \d+/7, seed 5)");
  EXPECT_TRUE(std::regex_search(both.terminal, line)) << both.terminal.substr(0, 300);
  EXPECT_EQ(Screen(both.terminal), Lines(piped.out));
  EXPECT_EQ(ReadFile(shared.path() / kLog), ReadFile(plain.path() / kLog));

  TerminalRun errorsOnly = RunOnTerminal(kLongRun, apart.path(), true);
  EXPECT_EQ(errorsOnly.exitStatus, 0);
  EXPECT_EQ(errorsOnly.out, piped.out);
  EXPECT_TRUE(std::regex_search(errorsOnly.terminal, line)) << errorsOnly.terminal.substr(0, 300);
  EXPECT_TRUE(Screen(errorsOnly.terminal).empty()) << errorsOnly.terminal.substr(0, 300);
}

// On pipes --progress writes plain lines: one at the start, showing the
// starting world's 13 families, one at the end, and one every five seconds
// between; standard output stays as it was.
TEST(ProgressOnPipes, ShowsPlainLinesOnlyWhenAskedFor) {
  TempFolder plain, shown;
  Outcome quiet = RunEcosim({"--seed", "5", "20", "0", "10", "10"}, plain.path());
  Outcome asked = RunEcosim({"--progress", "--seed", "5", "20", "0", "10", "10"}, shown.path());
  ASSERT_EQ(asked.exitStatus, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(asked.out, quiet.out);
  std::vector<std::string> lines = Lines(asked.err);
  ASSERT_EQ(lines.size(), 2u) << asked.err;
  static const std::regex first(
      R"(ecosim: generation 0/20, 13 families, 0:00 elapsed, --:-- left, frames 0/3, seed 5)");
  static const std::regex last(
      R"(ecosim: generation 20/20, \d+ families, 0:00 elapsed, 0:00 left, frames 3/3, seed 5)");
  EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], last)) << lines[1];
}

TEST(ProgressOnATerminal, NoProgressHidesIt) {
  TempFolder folder;
  std::vector<std::string> args = kLongRun;
  args.insert(args.begin(), "--no-progress");
  TerminalRun run = RunOnTerminal(args, folder.path(), true);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.terminal, "");
}

}  // namespace
}  // namespace ecosim_test
