// ecosim-sweep's command line: each verb's options, and one line naming
// what is refused.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/sweep/options.h"

namespace ecosim::sweep {
namespace {

// The command read, and what was refused: "" when the line is accepted.
struct Parsed : SweepCommand {
  std::string error;
};

Parsed Parse(std::vector<const char*> args) {
  // The parser gets an argv shaped as main would get it, with the program's name at index 0, so
  // {"plan", "s"} arrives as three arguments. `args` is a copy, so inserting here leaves the
  // caller's table of cases unchanged.
  args.insert(args.begin(), "ecosim-sweep");
  Parsed parsed;
  // Parsed derives from SweepCommand, so one object receives both the command and the refusal.
  // "/opt/ecosim" is the program path that later expectations look for when a line has no
  // --ecosim.
  const bool accepted = ParseSweepCommand(static_cast<int>(args.size()), args.data(), "/opt/ecosim", &parsed, &parsed.error);
  // The returned bool and the text must agree on every line the tests parse: a refusal without a
  // message fails here, and so does a message on an accepted line. It is EXPECT because gtest's
  // ASSERT needs a function returning void.
  EXPECT_EQ(accepted, parsed.error.empty()) << parsed.error;
  return parsed;
}

TEST(SweepOptionsTest, ReadsEachVerb) {
  // The line mixes the two spellings of an option, "--steps=300" as one word and "--seeds"
  // followed by its value as the next word.
  Parsed plan = Parse({"plan", "s", "--seeds", "1-3", "--steps=300", "--time-step", "0.1,0.5", "--canvas", "0",
                             "--frequency", "1000"});
  // ASSERT ends the test on a refusal, so the fields below are read only from an accepted command.
  ASSERT_EQ(plan.error, "");
  EXPECT_EQ(plan.verb, Verb::Plan);
  EXPECT_EQ(plan.dir, "s");
  // A range includes both ends: 1-3 is the seeds 1, 2 and 3.
  EXPECT_EQ(plan.plan.seeds.Count(), 3u);
  // List items count from 0 and come back as text, "0.5" rather than a double.
  EXPECT_EQ(plan.plan.timeSteps.At(1), "0.5");

  Parsed local = Parse({"run", "s"});
  ASSERT_EQ(local.error, "");
  // Without --engine, run uses the parallel engine.
  EXPECT_EQ(local.run.engine, Engine::Parallel);
  EXPECT_EQ(local.run.parallel.ecosim, "/opt/ecosim");

  Parsed remote = Parse({"run", "s", "--jobs", "3", "--sshlogin", "4/a@b", "--sshlogin", "c", "--ecosim", "/x/ecosim"});
  ASSERT_EQ(remote.error, "");
  EXPECT_EQ(remote.run.parallel.jobs, 3);
  // A repeated --sshlogin adds to the list instead of replacing it, in the order given, and the
  // "4/" before the host stays in the entry.
  EXPECT_EQ(remote.run.parallel.sshlogins, (std::vector<std::string>{"4/a@b", "c"}));
  EXPECT_EQ(remote.run.parallel.ecosim, "/x/ecosim");

  Parsed slurm = Parse({"run", "s", "--engine", "slurm", "--dry-run", "--runs-per-task", "50", "--sbatch",
                              "--partition=short", "--max-array-size", "4001", "--jobs", "20"});
  ASSERT_EQ(slurm.error, "");
  EXPECT_EQ(slurm.run.engine, Engine::Slurm);
  EXPECT_TRUE(slurm.run.dryRun);
  EXPECT_EQ(slurm.run.slurm.runsPerTask, 50u);
  EXPECT_EQ(slurm.run.slurm.maxArraySize, 4001u);
  // --jobs is stored with the engine that will use it: here in run.slurm, in the line above
  // without --engine in run.parallel.
  EXPECT_EQ(slurm.run.slurm.jobs, 20);
  // The word after --sbatch is its value even though it starts with dashes itself.
  EXPECT_EQ(slurm.run.slurm.sbatchOptions, std::vector<std::string>{"--partition=short"});

  EXPECT_EQ(Parse({"collect", "s"}).verb, Verb::Collect);
  Parsed plot = Parse({"plot", "s"});
  EXPECT_EQ(plot.verb, Verb::Plot);
  EXPECT_EQ(plot.plotTime, PlotTime::Generations);
  EXPECT_EQ(Parse({"plot", "s", "--x", "time"}).plotTime, PlotTime::SimulatedTime);
  EXPECT_EQ(Parse({"plot", "s", "--x=generation"}).plotTime, PlotTime::Generations);
  // --help and --version stand in the verb's place and need no folder after them.
  EXPECT_EQ(Parse({"--help"}).verb, Verb::Help);
  EXPECT_EQ(Parse({"--help"}).error, "");
  EXPECT_EQ(Parse({"--version"}).verb, Verb::Version);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(VersionLine().rfind("ecosim-sweep ", 0), 0u);
}

TEST(SweepOptionsTest, ReadsSweptParametersInTheirOrder) {
  // The two --set options stand apart, with other options between them and in both spellings, yet
  // must come back as neighbours in command-line order. In "--set=feeding.crowding_floor=none" the
  // first "=" ends the option's name and the second separates key from list.
  Parsed plan = Parse({"plan", "s", "--seeds", "1", "--set", "species.wolf.GrowthRate=-0.02,0", "--steps", "9",
                             "--time-step", "0.5", "--canvas", "0", "--frequency", "1", "--set=feeding.crowding_floor=none",
                             "--params", "wolves.toml"});
  ASSERT_EQ(plan.error, "");
  ASSERT_EQ(plan.plan.parameters.size(), 2u);
  EXPECT_EQ(plan.plan.parameters[0].key, "species.wolf.GrowthRate");
  // The leading minus is a sign, not a range's dash: "-0.02,0" holds two items, the first of them
  // negative.
  EXPECT_EQ(plan.plan.parameters[0].values.At(0), "-0.02");
  EXPECT_EQ(plan.plan.parameters[0].values.Count(), 2u);
  EXPECT_EQ(plan.plan.parameters[1].key, "feeding.crowding_floor");
  EXPECT_EQ(plan.plan.parameters[1].values.At(0), "none");
  EXPECT_EQ(plan.plan.baseParameters, "wolves.toml");
  EXPECT_EQ(plan.planEcosim, "/opt/ecosim");
  // This line lacks the lists plan requires, such as --frequency, and is refused for that. Parse
  // returns what was read all the same, and only the stored path matters here.
  EXPECT_EQ(Parse({"plan", "s", "--ecosim", "/x/ecosim"}).planEcosim, "/x/ecosim");
}

TEST(SweepOptionsTest, RefusesWithOneLineNamingWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    // A part of the message is enough, so a case can name just the words it is about.
    const char* says;
  };
  // Many plan cases leave out the required options on purpose: a bad value must be reported before
  // a missing option. {"plan", "s", "--set", "GrowthRate=1"} is told about its key, not about
  // --seeds. A missing folder in turn comes before the options, as {"run", "--jobs", "2"} shows.
  const Case cases[] = {
      {{}, "no verb given"},
      {{"sweep", "s"}, "unknown verb \"sweep\""},
      {{"run"}, "run needs the sweep's folder first"},
      {{"run", "--jobs", "2"}, "run needs the sweep's folder first"},
      {{"plan", "s", "--seeds", "1-3", "--steps", "300", "--time-step", "0.1", "--canvas", "0"}, "plan needs --frequency"},
      {{"plan", "s", "--seeds", "3-1", "--steps", "300", "--time-step", "0.1", "--canvas", "0", "--frequency", "1"},
       "invalid --seeds \"3-1\": the range \"3-1\" descends"},
      {{"plan", "s", "--seeds"}, "--seeds needs a value"},
      {{"plan", "s", "--engine", "slurm"}, "plan takes no option \"--engine\""},
      {{"run", "s", "--engine", "pbs"}, "invalid --engine \"pbs\""},
      {{"run", "s", "--jobs", "0"}, "invalid --jobs \"0\""},
      {{"run", "s", "--sshlogin", ":"}, "names this machine"},
      {{"run", "s", "--sshlogin", "a,2/:"}, "names this machine"},
      {{"run", "s", "--engine", "slurm", "--sshlogin", "a"}, "--sshlogin goes with --engine parallel"},
      {{"run", "s", "--runs-per-task", "5"}, "--runs-per-task goes with --engine slurm"},
      {{"run", "s", "--setup", "module load gcc"}, "--setup goes with --engine slurm"},
      {{"run", "s", "--engine", "slurm", "--dry-run=yes"}, "--dry-run takes no value"},
      {{"run", "s", "--engine", "slurm", "--sbatch", "--time=00:05:00\ntouch injected"},
       "invalid --sbatch: it holds a newline or another control character"},
      {{"run", "s", "--engine", "slurm", "--sbatch=--time=1\r"}, "invalid --sbatch: it holds a newline"},
      {{"run", "s", "--engine", "slurm", "--setup", "module load gcc\ntouch injected"}, "invalid --setup: it holds"},
      {{"run", "s", "--engine", "slurm", "--setup", ""}, "--setup needs a value"},
      {{"run", "s", "extra"}, "unexpected argument \"extra\""},
      {{"collect", "s", "--jobs", "2"}, "collect takes no option \"--jobs\""},
      {{"plot", "s", "--x", "days"}, "--x takes generation or time, not \"days\""},
      {{"plot", "s", "--jobs", "2"}, "plot takes no option \"--jobs\""},
      {{"plot", "s", "--x"}, "--x needs a value"},
      {{"plan", "s", "--set", "species.wolf.GrowthRate"}, "is not KEY=LIST"},
      {{"plan", "s", "--set", "GrowthRate=1"}, "the key \"GrowthRate\" is not a parameter's dotted name"},
      {{"plan", "s", "--set", "=1"}, "the key \"\" is not"},
      {{"plan", "s", "--set", "species..GrowthRate=1"}, "is not a parameter's dotted name"},
      {{"plan", "s", "--set", "species.wolf.=1"}, "is not a parameter's dotted name"},
      {{"plan", "s", "--set", "species.wolf-GrowthRate.x=1"}, "is not a parameter's dotted name"},
      {{"plan", "s", "--set", "species.wolf.GrowthRate="}, "the list is empty"},
      {{"plan", "s", "--set", "species.wolf.GrowthRate=0,,1"}, "the list holds an empty item"},
      {{"plan", "s", "--set", "lake.MaxRadius=big lake"}, "is neither a plain decimal number nor a word"},
      {{"plan", "s", "--set", "a.b=1", "--set", "a.b=2"}, "--set a.b is given twice"},
      {{"plan", "s", "--params", ""}, "--params needs the parameter file's path"},
      // What is echoed is shown, never obeyed by the terminal.
      {{"plan", "s", "--set", "a\x1b[2J.b=1"}, "the key \"a\\x1b[2J.b\" is not"},
      {{"run", "s", "--engine", "\x1b]0;x\x07"}, "invalid --engine \"\\x1b]0;x\\x07\""},
      {{"\xe2\x80\xaeplan"}, "unknown verb \"\\xe2\\x80\\xaeplan\""},
      {{"run", "s", "--\rjobs", "2"}, "run takes no option \"--\\x0djobs\""},
      {{"plan", "s", "--seeds", "1\n2"}, "invalid --seeds \"1\\x0a2\""},
  };
  for (const Case& c : cases) {
    std::string error = Parse(c.args).error;
    EXPECT_NE(error.find(c.says), std::string::npos) << "\"" << error << "\" does not say \"" << c.says << "\"";
    // This must hold even where the input has a newline: "1\n2" for --seeds is echoed with the
    // four characters \x0a in its place.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// The script names the job, cuts the array, works in the sweep's folder and
// keeps the task logs itself; sbatch reads an #SBATCH line word by word and
// takes a short option's value glued on or a long option abbreviated.
TEST(SweepOptionsTest, RefusesSbatchOptionsTheScriptSetsItself) {
  // Each value hides an option the script owns in one of the forms sbatch understands. "-vJx" is
  // -v followed by -J with the value x, "-Ha0" is -H followed by -a with 0, and in "-W -D /tmp" -W
  // takes no value, so -D is an option of its own.
  const char* const overriding[] = {"--job-name=mine", "-J mine", "-Jmine", "--array=0-3", "-a 1", "--chdir=/tmp",
                                    "-D /tmp", "--output=log", "-o log", "--error=err", "-e err", "--out=log",
                                    "--chd /tmp", "--partition=short --job-name=mine", "--time=1  -o log",
                                    // As sbatch reads them: quotes and backslashes removed, short options
                                    // grouped, long ones abbreviated.
                                    "\"--array=0\"", "'-J' x", "-\\J x", "--\\array=0", "\"-\"\"J\"x", "-vJx", "-Ha0",
                                    "-vvo /tmp/log", "--ar=0", "--jo=x", "--e=err", "-W -D /tmp", "--time=1 -Jx",
                                    "-k -J x", "--out\\put=/tmp/x"};
  for (const char* value : overriding) {
    Parsed command = Parse({"run", "s", "--engine", "slurm", "--sbatch", value});
    // Only the common part of the message is checked, since the option named differs from value to
    // value; the expectation after the loop checks one full name.
    EXPECT_NE(command.error.find("the script sets --"), std::string::npos) << value << ": " << command.error;
  }
  // The message gives the long name even when the short form was typed: -Jmine is reported as
  // --job-name.
  EXPECT_NE(Parse({"run", "s", "--engine", "slurm", "--sbatch=-Jmine"}).error.find("sets --job-name itself"),
            std::string::npos);
  // These are near twins of refused values, and show that a plain search for "-J" or "-o" would
  // refuse too much. -p takes the next word, so the -J in "-p -J" is its value. -k takes a value
  // only when glued on, so "-kJx" passes while "-k -J x" above is refused.
  const char* const accepted[] = {"--partition=short", "--time=01:00:00", "--exclusive", "--export=NONE",
                                  "-p short", "-A lab", "--comment=-o", "--mem=4G --ntasks=1",
                                  // A value, not an option: sbatch reads these as a partition, an
                                  // account, the end of the line as a comment, --no-kill's value.
                                  "-pdebug", "-p -J", "-Aoe", "--time=1 # -J x", "-kJx"};
  for (const char* value : accepted) {
    Parsed command = Parse({"run", "s", "--engine", "slurm", "--sbatch", value});
    EXPECT_EQ(command.error, "") << value;
    // The value is split into words only for the check: "--mem=4G --ntasks=1" is stored as one
    // string, as given.
    EXPECT_EQ(command.run.slurm.sbatchOptions, std::vector<std::string>{value});
  }
}

// --help's option lines under each verb's headings ("run:", "run with
// --engine slurm:"), each with whether it shows a value after its name.
std::map<std::string, std::map<std::string, bool>> HelpOptions() {
  std::map<std::string, std::map<std::string, bool>> options;
  std::istringstream lines(UsageText());
  bool inOptions = false;
  std::string verb;
  for (std::string line; std::getline(lines, line);) {
    // Lines before "Options:" are skipped, so the synopsis adds nothing. The heading is cut at its
    // first space or colon, so "run:" and "run with --engine slurm:" both collect under "run".
    if (line == "Options:") inOptions = true;
    else if (inOptions && !line.empty() && line[0] != ' ') verb = line.substr(0, line.find_first_of(" :"));
    else if (inOptions && line.starts_with("  --")) {
      // The search starts after the two spaces of indentation, so it finds the space that ends the
      // option's name.
      size_t end = line.find(' ', 2);
      // One space after the name means a value follows, two mean the description does: "  --jobs
      // N" is stored as "--jobs" with true, "  --dry-run  text" as "--dry-run" with false. If the
      // name ends the line, `end` is npos, `end + 1` wraps to 0 and the indentation's space gives
      // false.
      options[verb][line.substr(2, end - 2)] = line[end + 1] != ' ';
    }
  }
  return options;
}

// The parser takes no option that --help leaves out (an option of another
// verb is refused); here every option --help lists is taken by its verb, with
// a value exactly when --help shows one.
TEST(SweepOptionsTest, TakesEveryOptionItsHelpListsAsItShowsIt) {
  std::map<std::string, std::map<std::string, bool>> help = HelpOptions();
  for (const char* verb : {"plan", "run", "collect", "plot"}) {
    // If the help's headings changed so that nothing was found for a verb, the loop below would
    // check nothing and pass; this stops that.
    ASSERT_FALSE(help[verb].empty()) << verb;
    for (const auto& [name, valued] : help[verb]) {
      // "1" need not be a value the option accepts. It only has to be present, so --engine=1 may
      // be refused as invalid without failing here.
      std::string word = valued ? name + "=1" : name;
      std::string error = Parse({verb, "s", word.c_str()}).error;
      // Only these three refusals contradict the help; others, such as a missing required option,
      // are expected on such short lines.
      for (const char* refusal : {"takes no option", "takes no value", "needs a value"})
        EXPECT_EQ(error.find(refusal), std::string::npos) << verb << " " << word << ": " << error;
    }
  }
  EXPECT_EQ(Parse({"plot", "s", "--sshlogin", "a"}).error, "plot takes no option \"--sshlogin\"");
}

// 80 columns, but for the synopsis and the examples, which help2man sets as
// lines of their own in the manual page.
TEST(SweepOptionsTest, HelpFitsEightyColumns) {
  std::istringstream lines(UsageText());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Usage: ") || line.starts_with("  $ ")) continue;
    // "×" takes two bytes and one column.
    size_t columns = line.size() - (line.find("×") == std::string::npos ? 0 : 1);
    EXPECT_LE(columns, 80u) << line;
  }
}

}  // namespace
}  // namespace ecosim::sweep
