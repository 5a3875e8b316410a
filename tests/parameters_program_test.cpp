// The parameter options end to end through the built program: the printed
// defaults replay a run byte for byte, parameters.toml replays its own run,
// refused parameters leave nothing behind, and docs/parameters.md holds
// every key the program prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "simulation/program/parameter_file.h"
#include "text/quoting.h"
#include "tests/parameter_fields.h"
#include "tests/parameter_reading.h"
#include "tests/program_checks.h"
#include "tests/refused_arguments.h"
#include "tests/refused_parameters.h"

namespace ecosim_test {
namespace {

const ecosim::ModelParameters& Defaults() { return *ecosim::DefaultParameters(); }

constexpr const char* kPlotFile = "population_plot.svg";

// The parameters a written file reads back to.
std::map<std::string, std::string> ReadBack(const std::string& text) {
  TempFolder folder;
  std::ofstream(folder.path() / kParameterFile) << text;
  ParameterReading reading = ReadParametersOf(folder.Inside(kParameterFile), {});
  EXPECT_EQ(reading.error, "");
  return Fields(reading.parameters);
}

// Every refusal of the reader's table, given to the program: the start
// message, the reader's one line, status 2, and no file made or touched.
TEST(ParametersProgram, RefusedParametersStopBeforeAnythingIsCreated) {
  for (const RefusedParameters& c : RefusedParameterCases()) {
    SCOPED_TRACE(c.file.value_or("") + Shown(c.settings));
    TempFolder folder;
    std::vector<std::string> args = {"--seed", "1", "-o", "out", "2", "0.5", "20", "1"};
    std::string path;
    if (c.file) {
      path = folder.Inside(kParameterFile);
      if (*c.file != kNoSuchFile) std::ofstream(path) << *c.file;
      args.insert(args.begin(), {"--params", path});
    }
    // The settings stand before the file: they are read after it all the same.
    for (const std::string& setting : c.settings) args.insert(args.begin(), {"--set", setting});
    const std::set<std::string> before = folder.Files();
    Outcome outcome = RunEcosim(args, folder.path());
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, std::string(kStart) + "\n");
    EXPECT_EQ(outcome.err, ReadParametersOf(path, c.settings).error + "\n");
    EXPECT_EQ(folder.Files(), before);
    if (c.file && *c.file != kNoSuchFile) {
      EXPECT_EQ(ReadFile(path), *c.file);
    }
  }
}

TEST(ParametersProgram, PrintParamsPrintsTheFileAndExitsWithoutRunning) {
  TempFolder folder;
  std::ofstream(folder.path() / "wolves.toml") << "[species.wolf]\nGrowthRate = 0.5\n";
  ecosim::ModelParameters wolves = Defaults();
  wolves.species.species[3].GrowthRate = 0.25;
  wolves.feeding.crowdingFloor = 0.0;
  struct Printed {
    std::vector<std::string> args;
    std::string out;
  };
  const Printed cases[] = {
      {{"--print-params"}, ecosim::ParameterFileText(Defaults())},
      {{"--pri", "1", "2"}, ecosim::ParameterFileText(Defaults())},  // a prefix; the arguments are not read
      {{"--set", "species.wolf.GrowthRate=0.25", "--print-params", "--params", "wolves.toml", "--set",
        "feeding.crowding_floor=0"},
       ecosim::ParameterFileText(wolves)},
  };
  for (const Printed& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    Outcome outcome = RunEcosim(c.args, folder.path());
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, c.out);
  }
  // Refused parameters are refused here too, with nothing printed.
  Outcome refused = RunEcosim({"--print-params", "--set", "world.width=0"}, folder.path());
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, ReadParametersOf("", {"world.width=0"}).error + "\n");
  // --help and --version are the stronger.
  EXPECT_EQ(RunEcosim({"--print-params", "--help"}, folder.path()).out, RunEcosim({"--help"}, folder.path()).out);
  EXPECT_EQ(RunEcosim({"--version", "--print-params"}, folder.path()).out, RunEcosim({"--version"}, folder.path()).out);
  EXPECT_EQ(folder.Files(), std::set<std::string>{"wolves.toml"});
}

// What a run leaves: its console and every file, by name.
struct RunRecord {
  Outcome outcome;
  std::map<std::string, std::string> files;
};

RunRecord RunIn(const TempFolder& folder, const std::vector<std::string>& args, const std::string& outputs = "") {
  RunRecord record{RunEcosim(args, folder.path()), {}};
  for (const auto& entry : fs::directory_iterator(folder.path() / outputs))
    if (entry.is_regular_file()) record.files[entry.path().filename().string()] = ReadFile(entry.path());
  return record;
}

// The command the first comment of parameters.toml gives, as arguments.
std::vector<std::string> ReplayCommand(const std::string& parameterFile) {
  std::smatch command;
  static const std::regex opening(R"(^# Written by ecosim \d+\.\d+\.\d+\. In this file's folder, this command )"
                                  R"(replays the run:\n# ecosim ([^\n]*)\n)");
  if (!std::regex_search(parameterFile, command, opening)) return {};
  std::vector<std::string> args;
  std::istringstream words(command[1]);
  for (std::string word; words >> word;) args.push_back(word);
  return args;
}

// For several seeds: the printed defaults give the run made without them,
// byte for byte; its parameters.toml reads back to the defaults, and the
// command in it, run in a folder holding only that file, makes every file
// again. Only the run given parameters writes them.
TEST(ParametersProgram, PrintedDefaultsReplayTheRunAndParametersTomlReplaysItself) {
  const std::string defaults = ecosim::ParameterFileText(Defaults());
  for (const char* seed : {"1", "7", "42", "20261215"}) {
    SCOPED_TRACE(seed);
    const std::vector<std::string> run = {"--seed", seed, "60", "0.3", "40", "6"};
    TempFolder plainFolder, givenFolder, replayFolder;
    const RunRecord plain = RunIn(plainFolder, run);
    std::ofstream(givenFolder.path() / "defaults.toml") << defaults;
    std::vector<std::string> withDefaults = run;
    withDefaults.insert(withDefaults.begin(), {"--params", "defaults.toml"});
    const RunRecord given = RunIn(givenFolder, withDefaults);
    ASSERT_EQ(plain.outcome.exitStatus, 0) << plain.outcome.err;
    EXPECT_EQ(given.outcome.exitStatus, 0);
    EXPECT_EQ(given.outcome.out, plain.outcome.out);
    EXPECT_EQ(given.outcome.err, "");
    EXPECT_EQ(plain.files,
              (std::map<std::string, std::string>{{kLog, given.files.at(kLog)}, {kGif, given.files.at(kGif)}}));
    const std::string& written = given.files.at(kParameterFile);
    EXPECT_EQ(written.substr(written.find("\n\n") + 2), defaults);
    EXPECT_EQ(ReadBack(written), Fields(Defaults()));
    const std::vector<std::string> replay = ReplayCommand(written);
    EXPECT_EQ(replay, (std::vector<std::string>{"--seed", seed, "--params", kParameterFile, "60", "0.3", "40", "6"}));
    std::ofstream(replayFolder.path() / kParameterFile) << written;
    const RunRecord replayed = RunIn(replayFolder, replay);
    EXPECT_EQ(replayed.outcome.out, plain.outcome.out);
    EXPECT_EQ(replayed.files,
              (std::map<std::string, std::string>{
                  {kLog, plain.files.at(kLog)}, {kGif, plain.files.at(kGif)}, {kParameterFile, written}}));
  }
}

// Changed parameters change the run, and their file in the output folder
// replays it from there; the title of the plot names that file.
TEST(ParametersProgram, ChangedParametersReplayFromTheirFileInTheOutputFolder) {
  TempFolder folder, replayFolder;
  const std::vector<std::string> changed = {"--seed", "3",
                                            "--set",  "species.sheep.GrowthRate=0.2",
                                            "--set",  "plants.attempts=300",
                                            "-o",     "runs/a",
                                            "--plot", "40",
                                            "0.5",    "40",
                                            "5"};
  const RunRecord run = RunIn(folder, changed, "runs/a");
  ASSERT_EQ(run.outcome.exitStatus, 0) << run.outcome.err;
  const RunRecord plain = RunIn(folder, {"--seed", "3", "40", "0.5", "40", "5"});
  EXPECT_NE(run.outcome.out, plain.outcome.out);
  EXPECT_NE(run.files.at(kPlotFile).find("ecosim --seed 3 --params runs/a/parameters.toml 40 0.5 40 5"),
            std::string::npos);
  const std::string& written = run.files.at(kParameterFile);
  ecosim::ModelParameters expected = Defaults();
  expected.species.species[1].GrowthRate = 0.2;
  expected.plants.attempts = 300;
  EXPECT_EQ(ReadBack(written), Fields(expected));
  std::ofstream(replayFolder.path() / kParameterFile) << written;
  std::vector<std::string> replay = ReplayCommand(written);
  replay.push_back("--plot");
  const RunRecord replayed = RunIn(replayFolder, replay);
  EXPECT_EQ(replayed.outcome.out, run.outcome.out);
  for (const char* file : {kLog, kGif, kParameterFile}) EXPECT_EQ(replayed.files.at(file), run.files.at(file)) << file;
}

// The wolves of these parameters pass the 64-bit range in generation 13
// whatever the seed; the message names the seed and the file that replay
// the run.
TEST(ParametersProgram, TheReplayHintOfADivergenceNamesTheParameterFile) {
  TempFolder folder;
  const std::vector<std::string> diverging = {
      "--set", "species.wolf.carrying_capacity=none", "--set", "species.wolf.GrowthRate=50", "30", "0.5", "20", "5"};
  std::vector<std::string> first = diverging;
  first.insert(first.end(), {"-o", "out"});
  const RunRecord run = RunIn(folder, first, "out");
  ASSERT_EQ(run.outcome.exitStatus, 3) << run.outcome.err;
  static const std::regex hint(R"(.* \(seed (\d+); add --seed \1 --params out/parameters.toml to replay it\)\n)");
  std::smatch seed;
  ASSERT_TRUE(std::regex_match(run.outcome.err, seed, hint)) << run.outcome.err;
  const RunRecord replayed = RunIn(
      folder, {"--seed", seed[1], "--params", "out/parameters.toml", "-o", "again", "30", "0.5", "20", "5"}, "again");
  EXPECT_EQ(replayed.outcome.exitStatus, 3);
  EXPECT_EQ(replayed.outcome.out, run.outcome.out);
  EXPECT_EQ(replayed.outcome.err, std::regex_replace(run.outcome.err, std::regex("out/"), "again/"));
  for (const char* file : {kLog, kGif}) EXPECT_EQ(replayed.files.at(file), run.files.at(file)) << file;
  EXPECT_EQ(ReadBack(replayed.files.at(kParameterFile)), ReadBack(run.files.at(kParameterFile)));
}

// parameters.toml fails like the other files: one line naming it, status 1
// without "completed", and the census, log and GIF as complete as ever.
TEST(ParametersProgram, AParameterFileThatCannotBeWrittenCostsNoOtherOutput) {
  struct Failing {
    bool directoryInTheWay;  // else the name links to /dev/full
    std::string err;
  };
  for (const Failing& c : {Failing{true, "failed to write out/parameters.toml: Is a directory\n"},
                           Failing{false, "failed to write out/parameters.toml: No space left on device\n"}}) {
    SCOPED_TRACE(c.err);
    TempFolder folder;
    fs::create_directory(folder.path() / "out");
    if (c.directoryInTheWay) {
      fs::create_directory(folder.path() / "out" / kParameterFile);
    } else {
      fs::create_symlink("/dev/full", folder.path() / "out" / kParameterFile);
    }
    Outcome outcome =
        RunEcosim({"--seed", "1", "--set", "plants.attempts=100", "-o", "out", "4", "0.5", "20", "2"}, folder.path());
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, c.err);
    TempFolder plain;
    Outcome census = RunEcosim({"--seed", "1", "--set", "plants.attempts=100", "4", "0.5", "20", "2"}, plain.path());
    EXPECT_EQ(outcome.out + kCompleted + "\n", census.out);  // not completed, the census whole
    for (const char* file : {kLog, kGif})
      EXPECT_EQ(ReadFile(folder.path() / "out" / file), ReadFile(plain.path() / file));
  }
}

// An endless source given as the parameter file is read up to the cap
// and refused at once, where it used to take every byte of memory.
TEST(ParametersProgram, AnEndlessParameterFileIsRefusedAtTheCap) {
  for (const char* endless : {"/dev/zero", "/dev/urandom"}) {
    SCOPED_TRACE(endless);
    TempFolder folder;
    Outcome outcome = RunEcosim({"--params", endless, "-o", "out", "2", "0.5", "20", "1"}, folder.path());
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, std::string(kStart) + "\n");
    EXPECT_EQ(outcome.err, "ecosim: invalid --params \"" + std::string(endless) +
                               "\": more than 1 MiB, which no parameter file holds (see ecosim --help)\n");
    EXPECT_EQ(folder.Files(), std::set<std::string>{});
  }
}

// The command parameters.toml gives holds every option that changes an
// output: run in a folder holding only that file, it makes every file of
// the run again, byte for byte, the plot's title included.
TEST(ParametersProgram, ParametersTomlReplaysEveryOutputOption) {
  TempFolder folder, replayFolder;
  const RunRecord run = RunIn(folder, {"--seed", "5", "--set", "plants.attempts=300", "--plot", "--label", "--delay",
                                       "7", "--loop", "0", "-j", "2", "--no-progress", "--families", "4", "--events",
                                       "--demography", "30", "0.5", "160", "5"});
  ASSERT_EQ(run.outcome.exitStatus, 0) << run.outcome.err;
  const std::string& written = run.files.at(kParameterFile);
  const std::vector<std::string> replay = ReplayCommand(written);
  EXPECT_EQ(replay, (std::vector<std::string>{"--seed", "5", "--params", kParameterFile, "--plot", "--label", "--delay",
                                              "7", "--loop", "0", "--demography", "--events", "--families", "4", "30",
                                              "0.5", "160", "5"}));
  std::ofstream(replayFolder.path() / kParameterFile) << written;
  const RunRecord replayed = RunIn(replayFolder, replay);
  EXPECT_EQ(replayed.outcome.out, run.outcome.out);
  EXPECT_EQ(replayed.files, run.files);
}

// The replay hint of a divergence, in the message and in the plot's title,
// is a command a shell reads back word for word, whatever the folder is
// called: pasted, it replays the run and runs nothing else.
TEST(ParametersProgram, TheReplayHintIsShellQuoted) {
  struct Folder {
    std::string name;
    std::string quoted;  // the parameter file as the hint gives it
  };
  const Folder folders[] = {{"x;touch PWNED;", "'x;touch PWNED;/parameters.toml'"},
                            {"my runs", "'my runs/parameters.toml'"},
                            {"it's", "'it'\\''s/parameters.toml'"}};
  for (const Folder& f : folders) {
    SCOPED_TRACE(f.name);
    TempFolder folder;
    const std::vector<std::string> tail = {"--set", "species.wolf.carrying_capacity=none", "--set",
                                           "species.wolf.GrowthRate=50", "--plot", "30", "0.5", "20", "5"};
    std::vector<std::string> args = {"--seed", "1", "-o", f.name};
    args.insert(args.end(), tail.begin(), tail.end());
    const RunRecord run = RunIn(folder, args, f.name);
    ASSERT_EQ(run.outcome.exitStatus, 3) << run.outcome.err;
    const std::string hint = "--seed 1 --params " + f.quoted;
    EXPECT_NE(run.outcome.err.find("; add " + hint + " to replay it)\n"), std::string::npos) << run.outcome.err;
    EXPECT_NE(run.files.at(kPlotFile).find("ecosim " + hint), std::string::npos);
    const std::string pasted = "cd " + ecosim::ShellQuote(folder.path().string()) + " && " + ecosim::ShellQuote(ProgramPath()) + " " +
                               hint + " -o again 30 0.5 20 5 >/dev/null 2>&1";
    const int status = std::system(pasted.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << pasted;
    EXPECT_FALSE(fs::exists(folder.path() / "PWNED"));
    EXPECT_EQ(ReadFile(folder.path() / "again" / kLog), run.files.at(kLog));
  }
}

}  // namespace
}  // namespace ecosim_test
