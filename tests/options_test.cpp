// The command line's options, end to end through the built program: where
// options stand, help and version, seeds that replay a run byte for byte,
// and the output folder. The lines refused for their options are in the
// table that program_test holds the program to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "tests/program_checks.h"
#include "tests/refused_arguments.h"

namespace ecosim_test {
namespace {

struct AcceptedLine {
  std::vector<std::string> args;
  int64_t lastGeneration;
  int64_t frameSide;
  std::string outputDir;  // where the log and the GIF are expected
};

// Every line runs 0 to 3 steps of a time step that cannot diverge so soon.
TEST(Options, AcceptedLinesRunWithTheirArgumentsWhereverTheOptionsStand) {
  const AcceptedLine cases[] = {
      {{"--seed", "7", "2", "0.5", "20", "1"}, 2, 20, ""},
      {{"2", "--seed=7", "0.5", "-o", "out", "20", "1", "--no-progress"}, 2, 20, "out"},
      {{"3", "0.5", "20", "1", "--output-dir=a/b/c"}, 3, 20, "a/b/c"},
      {{"-oout", "1", "0.5", "20", "1"}, 1, 20, "out"},
      {{"--out", "out", "--see", "1", "--no-p", "1", "0.5", "20", "1"}, 1, 20, "out"},  // unique prefixes
      {{"--", "2", "0.5", "20", "1"}, 2, 20, ""},
      {{"--seed", "7", "--", "-0", "-.5", "20", "-1"}, 0, 20, ""},   // negative values after --
      {{"-0", "-0.5", "20.5", "-1"}, 0, 20, ""},                     // negative values without --
      {{"2", "--progress", "--no-progress", "0.5", "20", "-2"}, 2, 20, ""},  // the last of the two wins
      {{"-j", "3", "2", "0.5", "20", "1"}, 2, 20, ""},
      {{"--jobs=1", "2", "0.5", "20", "1", "-j1024"}, 2, 20, ""},
      {{"--pa", "/dev/null", "--set=world.width=500", "2", "0.5", "20", "1"}, 2, 20, ""},  // --params by a prefix
  };
  for (const AcceptedLine& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    TempFolder folder;
    Outcome outcome = RunEcosim(c.args, folder.path());
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    fs::path outputs = folder.path() / c.outputDir;
    std::vector<std::string> out = Lines(outcome.out);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.lastGeneration + 5)) << outcome.out;
    EXPECT_EQ(Lines(ReadFile(outputs / kLog)).size(), static_cast<size_t>(c.lastGeneration + 2));
    GifSummary gif = ReadGifBlocks(ReadFile(outputs / kGif));
    EXPECT_TRUE(gif.wellFormed);
    EXPECT_EQ(gif.width, c.frameSide);
    if (!c.outputDir.empty()) {
      EXPECT_EQ(folder.Files(), std::set<std::string>{c.outputDir.substr(0, c.outputDir.find('/'))});
    }
  }
}

TEST(Options, HelpIsCompleteOnStandardOutputWithoutTheStartMessage) {
  TempFolder folder;
  Outcome help = RunEcosim({"--help"}, folder.path());
  ASSERT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: ecosim [options] numGens timeStep canvasWidth imageFrequency\n", 0), 0u);
  for (const char* needed :
       {"numGens", "timeStep", "canvasWidth", "imageFrequency", "--seed N", "-o, --output-dir DIR", "--progress",
        "--no-progress", "--plot", "--label", "--draw-plants", "--delay CS", "--loop N", "-h, --help", "--version",
        "population_log.csv", "--params FILE", "--set KEY=VALUE", "--print-params", "parameters.toml", "--run-record FILE",
        "Animal_Sim.gif.out.gif", "population_plot.svg", "Exit status",
        "  0  ", "  1  ", "  2  ", "  3  ", "  130  ", "129", "143", "ecosim-sweep", "ecosim(1)",
        "\n  ecosim 200 0.5 400 10\n", "\n  ecosim --seed 42 -o runs/42 "}) {
    EXPECT_NE(help.out.find(needed), std::string::npos) << needed;
  }
  for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
  // The same text however it is asked for, whatever else is on the line.
  for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"--he"}, {"1", "2", "--help", "x"},
                                        {"--version", "--help"}, {"-h", "--", "-5"}}) {
    SCOPED_TRACE(Shown(args));
    Outcome again = RunEcosim(args, folder.path());
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(again.out, help.out);
  }
  EXPECT_TRUE(folder.Files().empty());
}

TEST(Options, VersionIsOneLineWithTheNameAndVersion) {
  TempFolder folder;
  Outcome version = RunEcosim({"--version", "1", "2"}, folder.path());
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(ecosim \d+\.\d+\.\d+\n)"))) << version.out;
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(folder.Files().empty());
}

struct Replay {
  Outcome outcome;
  std::string log;
  std::string gif;
};

Replay RunSeeded(const std::vector<std::string>& args) {
  TempFolder folder;
  Replay replay{RunEcosim(args, folder.path()), "", ""};
  replay.log = ReadFile(folder.path() / kLog);
  replay.gif = ReadFile(folder.path() / kGif);
  return replay;
}

void ExpectSameBytes(const Replay& a, const Replay& b) {
  EXPECT_EQ(a.outcome.exitStatus, b.outcome.exitStatus);
  EXPECT_EQ(a.outcome.out, b.outcome.out);
  EXPECT_EQ(a.outcome.err, b.outcome.err);
  EXPECT_EQ(a.log, b.log);
  EXPECT_EQ(a.gif, b.gif);
}

TEST(Options, ASeedReplaysTheRunByteForByteAndAnotherSeedDiffers) {
  const std::vector<std::string> run = {"--seed", "20261215", "60", "0.2", "60", "6"};
  Replay first = RunSeeded(run);
  ASSERT_EQ(first.outcome.exitStatus, 0) << first.outcome.err;
  ExpectSameBytes(first, RunSeeded(run));
  Replay other = RunSeeded({"--seed", "20261216", "60", "0.2", "60", "6"});
  EXPECT_NE(other.outcome.out, first.outcome.out);
  EXPECT_NE(other.gif, first.gif);
}

// One seeded run pinned line for line: any change to the random source, its
// seeding or the order of the draws shows here, in every build and whichever
// vector code the machine runs.
TEST(Options, SeededRunsArePinned) {
  Replay pinned = RunSeeded({"--seed", "42", "8", "0.5", "20", "4"});
  ASSERT_EQ(pinned.outcome.exitStatus, 0) << pinned.outcome.err;
  EXPECT_EQ(pinned.outcome.out,
            "Starting Ecosystem Simulation!\n"
            "t=0, rabbit=50, sheep=40, deer=30, wolf=80, human=2, plants=1854.12\n"
            "t=1, rabbit=52, sheep=42, deer=30, wolf=80, human=2, plants=1909.24\n"
            "t=2, rabbit=53, sheep=44, deer=31, wolf=80, human=2, plants=1966.02\n"
            "t=3, rabbit=55, sheep=46, deer=31, wolf=80, human=2, plants=2024.60\n"
            "t=4, rabbit=56, sheep=50, deer=32, wolf=80, human=2, plants=2085.03\n"
            "t=5, rabbit=56, sheep=52, deer=32, wolf=80, human=2, plants=2147.39\n"
            "t=6, rabbit=56, sheep=54, deer=33, wolf=80, human=2, plants=2211.61\n"
            "t=7, rabbit=57, sheep=56, deer=34, wolf=80, human=2, plants=2277.75\n"
            "t=8, rabbit=57, sheep=59, deer=35, wolf=80, human=2, plants=2345.79\n"
            "Population data saved to population_log.csv\n"
            "GIF drawn!\n"
            "Ecosystem simulation completed!\n");
  // Long enough for the wolves' contacts and the merges to take their draws.
  Replay longer = RunSeeded({"--seed", "42", "150", "0.5", "20", "50"});
  ASSERT_EQ(longer.outcome.exitStatus, 0) << longer.outcome.err;
  std::vector<std::string> out = Lines(longer.outcome.out);
  ASSERT_EQ(out.size(), 155u);
  EXPECT_EQ(out[151], "t=150, rabbit=643, sheep=1055, deer=651, wolf=176, human=2, plants=155100.00");
}

// Most runs of 0.5 diverge before generation 300; the replay from the
// message's seed must give the same census, log, GIF and message.
TEST(Options, TheSeedInADivergenceMessageReplaysThatRun) {
  static const std::regex diverged(R"(.* \(seed (\d+); add --seed \1 to replay it\)\n)");
  std::smatch seed;
  Replay unseeded;
  for (int attempt = 0; attempt < 10 && !std::regex_match(unseeded.outcome.err, seed, diverged); ++attempt)
    unseeded = RunSeeded({"400", "0.5", "20", "25"});
  ASSERT_EQ(unseeded.outcome.exitStatus, 3) << "ten runs of 400 steps of 0.5 did not diverge";
  ASSERT_TRUE(std::regex_match(unseeded.outcome.err, seed, diverged)) << unseeded.outcome.err;
  ExpectSameBytes(unseeded, RunSeeded({"400", "0.5", "--seed", seed[1], "20", "25"}));
}

TEST(Options, OutputFolderIsCreatedWithItsParentsAndMayExist) {
  TempFolder folder;
  fs::create_directory(folder.path() / "there");
  for (const std::string& dir : {std::string("new/nested/deeper/"), std::string("there"),
                                 folder.path().string() + "/absolute"}) {
    SCOPED_TRACE(dir);
    Outcome outcome = RunEcosim({"-o", dir, "2", "0.5", "20", "1"}, folder.path());
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    // The messages name the files as they always do.
    EXPECT_NE(outcome.out.find("\nPopulation data saved to population_log.csv\n"), std::string::npos);
    fs::path outputs = fs::path(dir).is_absolute() ? fs::path(dir) : folder.path() / dir;
    EXPECT_EQ(Lines(ReadFile(outputs / kLog)).size(), 4u);
    EXPECT_TRUE(ReadGifBlocks(ReadFile(outputs / kGif)).wellFormed);
  }
  EXPECT_EQ(folder.Files(), (std::set<std::string>{"absolute", "new", "there"}));
}

// With an output folder, a failure names the file as it lies there, so that
// a sweep's many runs tell which one failed.
TEST(Options, FailuresNameTheFileInTheOutputFolder) {
  struct FailedFile {
    const char* file;
    bool directoryInTheWay;  // else the name links to /dev/full
    std::string err;         // its end, after any time stamp
  };
  const FailedFile cases[] = {
      {kLog, false, "failed to write out/population_log.csv: No space left on device\n"},
      {kGif, false, "failed to write out/Animal_Sim.gif.out.gif: No space left on device\n"},
      {kLog, true, " failed to create log file: open out/population_log.csv: Is a directory\n"},
  };
  for (const FailedFile& c : cases) {
    SCOPED_TRACE(c.err);
    TempFolder folder;
    fs::create_directory(folder.path() / "out");
    if (c.directoryInTheWay) {
      fs::create_directory(folder.path() / "out" / c.file);
    } else {
      fs::create_symlink("/dev/full", folder.path() / "out" / c.file);
    }
    Outcome outcome = RunEcosim({"-o", "out", "2", "0.5", "20", "1"}, folder.path());
    EXPECT_EQ(outcome.exitStatus, 1);
    ASSERT_GE(outcome.err.size(), c.err.size());
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - c.err.size()), c.err);
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
  }
}

struct RefusedFolder {
  std::string dir;
  std::string quoted;  // as the message echoes it
  std::string why;
};

// A folder that cannot be made is refused like a bad argument, and the
// parents made on the way are removed again.
TEST(Options, OutputFolderThatCannotBeMadeIsRefusedLeavingNothing) {
  TempFolder folder;
  std::ofstream(folder.path() / "file") << "in the way";
  const std::string tooLong(300, 'x');
  const RefusedFolder cases[] = {
      {"file", "\"file\"", "\"file\" is not a folder"},
      {"file/sub", "\"file/sub\"", "\"file\" is not a folder"},
      // Cut where the message would grow past a line.
      {"new/file/../" + tooLong, "\"new/file/../" + tooLong.substr(0, 188) + "...\" (312 bytes)", "File name too long"},
      {"/proc/ecosim-test/out", "\"/proc/ecosim-test/out\"", "No such file or directory"},
  };
  for (const RefusedFolder& c : cases) {
    SCOPED_TRACE(c.dir);
    Outcome outcome = RunEcosim({"2", "0.5", "20", "1", "--output-dir", c.dir}, folder.path());
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, std::string(kStart) + "\n");
    EXPECT_EQ(outcome.err, "ecosim: invalid --output-dir " + c.quoted + ": " + c.why + " (see ecosim --help)\n");
    EXPECT_EQ(folder.Files(), std::set<std::string>{"file"});
  }
}

// Root may write anywhere, so the unwritable parent is tried as an
// unprivileged user when the tests run as root.
TEST(Options, OutputFolderUnderAnUnwritableParentIsRefused) {
  TempFolder folder;
  fs::create_directory(folder.path() / "locked");
  fs::permissions(folder.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
  RunOptions unprivileged;
  if (geteuid() == 0) unprivileged.asUser = 65534;
  Outcome outcome = RunEcosim({"-o", "locked/a/b", "2", "0.5", "20", "1"}, folder.path(), unprivileged);
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.err, "ecosim: invalid --output-dir \"locked/a/b\": Permission denied (see ecosim --help)\n");
  EXPECT_TRUE(fs::is_empty(folder.path() / "locked"));
}

}  // namespace
}  // namespace ecosim_test
