// What the engines are given: the shell loop that runs job lines, run here
// by /bin/sh with a stand-in for ecosim; the Slurm script's slices of the
// pending list, run by /bin/sh as each array task would; the array's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "simulation/sweep/job_list.h"
#include "simulation/sweep/parallel_engine.h"
#include "simulation/sweep/remote_blocks.h"
#include "simulation/sweep/run_command.h"
#include "simulation/sweep/run_folder.h"
#include "simulation/sweep/slurm_engine.h"
#include "tests/program_runner.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;
using ecosim_test::ReadFile;
using ecosim_test::TempFolder;

// Prints its arguments one a line, writes a log into its --output-dir and
// ends with the status in the file "status" of the current folder, if any.
constexpr const char* kStandIn = R"sh(#!/bin/sh
for a in "$@"; do echo "$a"; done
echo 'to stderr' >&2
while [ "$1" != "--output-dir" ]; do shift; done
echo log > "$2/population_log.csv"
if [ -f status ]; then exit "$(cat status)"; fi
)sh";

// The sweep folder with a stand-in program whose path needs quoting.
class EngineCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_.path() / "a program's path";
    std::ofstream(program_) << kStandIn;
    fs::permissions(program_, fs::perms::owner_all);
  }
  int Shell(const std::string& command, const std::string& environment = "") {
    std::string line = "cd " + ShellQuote(folder_.path().string()) + " && " + environment + " sh -c " + ShellQuote(command);
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path dir() const { return folder_.path(); }
  std::string program() const { return program_.string(); }

 private:
  TempFolder folder_;
  fs::path program_;
};

TEST_F(EngineCommandTest, EachRunKeepsItsStreamsItsRecordAndItsStatusLast) {
  Job first{12, "5", "300", "-0.5", "0", "-1000"}, second{13, "6", "300", "0.5", "0", "1"};
  // A line read at a wrong offset, with a field too many: the record holds
  // what the shell passed on, which is no line of a plan.
  std::ofstream(dir() / "lines") << JobLine(first) << '\n' << JobLine(second) << '\n' << "14\t7\t300\t0.5\t0\t1\t00\n";
  std::string loop = RunLoop(program());
  ASSERT_EQ(Shell(loop + " <lines"), 0);
  fs::path run = RunFolder(dir(), 12);
  // The negative values come after "--", where ecosim reads them as values.
  EXPECT_EQ(ReadFile(run / kStdoutFileName),
            "--seed\n5\n--output-dir\nruns/12\n--run-record\nruns/12/run.toml\n--no-progress\n--jobs\n1\n--\n300\n-0.5\n0\n-1000\n");
  EXPECT_EQ(ReadFile(run / kStderrFileName), "to stderr\n");
  EXPECT_EQ(ReadExitStatus(run), 0);
  EXPECT_EQ(ReadExitStatus(RunFolder(dir(), 13)), 0);
  EXPECT_EQ(ReadFile(run / kRecordFileName), RunRecordText(first, {}));
  EXPECT_EQ(ReadFile(RunFolder(dir(), 13) / kRecordFileName), RunRecordText(second, {}));
  EXPECT_EQ(ReadFile(RunFolder(dir(), 14) / kRecordFileName),
            std::string(kJobsHeader) + "\n14\t7\t300\t0.5\t0\t1\t00\n");

  // A run that ended with a result, its record its own, is not run again;
  // a run whose status `run` removed, or that failed, is.
  std::ofstream(dir() / "status") << "1";
  ASSERT_EQ(Shell(loop + " <lines"), 0);
  EXPECT_EQ(ReadExitStatus(run), 0);
  fs::remove(run / kExitStatusFileName);
  ASSERT_EQ(Shell(loop + " <lines"), 0);
  EXPECT_EQ(ReadExitStatus(run), 1);
  EXPECT_EQ(ReadExitStatus(RunFolder(dir(), 13)), 0);
  std::ofstream(dir() / "status") << "3";
  ASSERT_EQ(Shell(loop + " <lines"), 0);
  EXPECT_EQ(ReadExitStatus(run), 3);
  // Another run's record in the folder: it runs again.
  std::ofstream(RunFolder(dir(), 13) / kRecordFileName) << RunRecordText(Job{13, "66", "300", "0.5", "0", "1"}, {});
  ASSERT_EQ(Shell(loop + " <lines"), 0);
  EXPECT_EQ(ReadExitStatus(RunFolder(dir(), 13)), 3);
}

// A machine that can run nothing stops the loop at once with one line: a
// Slurm task, or GNU parallel's --halt, then ends the sweep there. A Slurm
// task's loop also fails when a run failed, for the scheduler to show.
TEST_F(EngineCommandTest, ALoopEndsWithOneLineWhenItsMachineCannotRun) {
  std::ofstream(dir() / "lines") << JobLine(Job{1, "5", "3", "0.5", "0", "1"}) << '\n'
                                 << JobLine(Job{2, "6", "3", "0.5", "0", "1"}) << '\n';
  EXPECT_EQ(Shell(RunLoop("/no/such/ecosim") + " <lines 2>err"), kLoopNoProgram);
  EXPECT_NE(ReadFile(dir() / "err").find(" has no program /no/such/ecosim; give its path there with --ecosim\n"),
            std::string::npos) << ReadFile(dir() / "err");
  EXPECT_FALSE(fs::exists(RunFolder(dir(), 1)));
  // A path that a shell would expand is only ever shown, never run.
  for (std::string path : {"/no/$(touch made)", "/no/`touch made`", "/no/\"$(touch made)\"", "/no/'$(touch made)'"}) {
    EXPECT_EQ(Shell(RunLoop(path) + " <lines 2>err"), kLoopNoProgram) << path;
    EXPECT_NE(ReadFile(dir() / "err").find(" has no program " + ShellQuote(path) + "; give its path"), std::string::npos)
        << ReadFile(dir() / "err");
    EXPECT_FALSE(fs::exists(dir() / "made")) << path;
  }

  fs::create_directories(dir() / kRunsFolderName);
  std::ofstream(RunFolder(dir(), 1)) << "a file where the run's folder goes";
  EXPECT_EQ(Shell(RunLoop(program()) + " <lines 2>err"), kLoopCannotWrite);
  std::string said = ReadFile(dir() / "err");
  EXPECT_TRUE(said.starts_with("ecosim-sweep: cannot write in " + dir().string() + "/runs/1 on ")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(fs::exists(RunFolder(dir(), 2)));

  fs::remove(RunFolder(dir(), 1));
  EXPECT_EQ(Shell(RunLoop(program(), {}, LoopEnd::FailedRuns) + " <lines"), 0);
  std::ofstream(dir() / "status") << "1";
  fs::remove(RunFolder(dir(), 2) / kExitStatusFileName);
  EXPECT_EQ(Shell(RunLoop(program(), {}, LoopEnd::FailedRuns) + " <lines"), 1);
  EXPECT_EQ(ReadExitStatus(RunFolder(dir(), 1)), 0);
  EXPECT_EQ(ReadExitStatus(RunFolder(dir(), 2)), 1);
}

TEST_F(EngineCommandTest, EachArrayTaskRunsItsOwnSliceOfThePendingList) {
  std::string pending;
  for (int id = 1; id <= 7; ++id) pending += JobLine(Job{static_cast<uint64_t>(id * 10), std::to_string(id), "3", "0.5", "0", "1"}) + "\n";
  fs::create_directories(dir() / "slurm");
  std::ofstream(dir() / "slurm/pending-1.tsv") << pending;
  SlurmSettings settings;
  settings.ecosim = program();
  settings.jobs = 2;
  settings.sbatchOptions = {"--partition=short"};
  settings.setupLines = {"echo set up >>setup.txt"};
  ArrayShape shape = ShapeArray(7, 1, 3);
  ASSERT_EQ(shape.tasks, 3u);
  ASSERT_EQ(shape.runsPerTask, 3u);
  std::string script = SlurmScript(dir(), "slurm/pending-1.tsv", shape, settings);
  EXPECT_NE(script.find("#SBATCH --array=0-2%2\n"), std::string::npos) << script;
  EXPECT_NE(script.find("#SBATCH --chdir=" + dir().string() + "\n"), std::string::npos);
  EXPECT_NE(script.find("#SBATCH --partition=short\n"), std::string::npos);
  std::ofstream(dir() / "task.sh") << script;

  // Task 1 takes lines 4 to 6; the last task takes what is left. Each runs
  // the set-up lines first, and keeps its log only when it printed.
  fs::create_directories(dir() / "slurm");
  std::ofstream(dir() / "slurm/task-9_1.out") << "";
  std::ofstream(dir() / "slurm/task-9_2.out") << "something said\n";
  ASSERT_EQ(Shell("sh task.sh", "SLURM_ARRAY_JOB_ID=9 SLURM_ARRAY_TASK_ID=1"), 0);
  EXPECT_EQ(ReadFile(dir() / "setup.txt"), "set up\n");
  EXPECT_FALSE(fs::exists(dir() / "slurm/task-9_1.out"));
  for (int id = 1; id <= 7; ++id) EXPECT_EQ(fs::exists(RunFolder(dir(), id * 10)), id >= 4 && id <= 6) << id;
  EXPECT_EQ(ReadFile(RunFolder(dir(), 50) / kStdoutFileName),
            "--seed\n5\n--output-dir\nruns/50\n--run-record\nruns/50/run.toml\n--no-progress\n--jobs\n1\n--\n3\n0.5\n0\n1\n");
  ASSERT_EQ(Shell("sh task.sh", "SLURM_ARRAY_JOB_ID=9 SLURM_ARRAY_TASK_ID=2"), 0);
  EXPECT_TRUE(fs::exists(RunFolder(dir(), 70) / kExitStatusFileName));
  EXPECT_TRUE(fs::exists(dir() / "slurm/task-9_2.out"));
  ASSERT_EQ(Shell("sh task.sh", "SLURM_ARRAY_JOB_ID=9 SLURM_ARRAY_TASK_ID=0"), 0);
  for (int id = 1; id <= 7; ++id) EXPECT_EQ(ReadExitStatus(RunFolder(dir(), id * 10)), 0) << id;
  // A task whose run failed fails, for the scheduler to show; requeued,
  // it runs only that run again.
  std::ofstream(dir() / "status") << "1";
  fs::remove(RunFolder(dir(), 20) / kExitStatusFileName);
  EXPECT_EQ(Shell("sh task.sh", "SLURM_ARRAY_JOB_ID=9 SLURM_ARRAY_TASK_ID=0"), 1);
  for (int id = 1; id <= 7; ++id) EXPECT_EQ(ReadExitStatus(RunFolder(dir(), id * 10)), id == 2 ? 1 : 0) << id;
  fs::remove(dir() / "status");
  fs::remove(RunFolder(dir(), 10) / kStdoutFileName);
  EXPECT_EQ(Shell("sh task.sh", "SLURM_ARRAY_JOB_ID=9 SLURM_ARRAY_TASK_ID=0"), 0);
  EXPECT_FALSE(fs::exists(RunFolder(dir(), 10) / kStdoutFileName));  // done: not run again
  EXPECT_EQ(ReadExitStatus(RunFolder(dir(), 20)), 0);
}

TEST(SlurmFolderTest, RefusesOnlyWhatSbatchCannotRead) {
  for (const char* path : {"/scratch/alice/Études-σ", "/scratch/a-b_c.d/+x=1,y:2", "/scratch/alice/study"}) {
    std::string why;
    EXPECT_TRUE(SlurmTakesFolder(path, &why)) << path << ": " << why;
  }
  for (const char* path : {"/scratch/my study", "/scratch/it's", "/scratch/\"q\"", "/scratch/100%", "/scratch/a\\b",
                           "/scratch/a\tb", "/scratch/a\nb", "/scratch/a#b", "/scratch/#study"}) {
    std::string why;
    EXPECT_FALSE(SlurmTakesFolder(path, &why)) << path;
    EXPECT_NE(why.find("the Slurm engine cannot take the folder"), std::string::npos) << path;
  }
}

TEST_F(EngineCommandTest, EachRunGetsTheBaseFileAndASetForEachSweptValue) {
  // The second line is one a hand-edited list might hold: its values reach
  // ecosim as they stand, never read by the shell.
  std::ofstream(dir() / "lines") << JobLine(Job{3, "5", "300", "0.5", "0", "1", {"-0.02", "none"}}) << '\n'
                                 << JobLine(Job{4, "6", "300", "0.5", "0", "1", {"$(touch touched)", "a b"}}) << '\n';
  RunParameters parameters{true, {"species.wolf.GrowthRate", "feeding.crowding_floor"}};
  ASSERT_EQ(Shell(RunLoop(program(), parameters) + " <lines"), 0);
  EXPECT_EQ(ReadFile(RunFolder(dir(), 3) / kStdoutFileName),
            "--seed\n5\n--output-dir\nruns/3\n--run-record\nruns/3/run.toml\n--no-progress\n--jobs\n1\n--params\nparameters.toml\n"
            "--set\nspecies.wolf.GrowthRate=-0.02\n--set\nfeeding.crowding_floor=none\n--\n300\n0.5\n0\n1\n");
  EXPECT_EQ(ReadFile(RunFolder(dir(), 4) / kStdoutFileName),
            "--seed\n6\n--output-dir\nruns/4\n--run-record\nruns/4/run.toml\n--no-progress\n--jobs\n1\n--params\nparameters.toml\n"
            "--set\nspecies.wolf.GrowthRate=$(touch touched)\n--set\nfeeding.crowding_floor=a b\n--\n300\n0.5\n0\n1\n");
  EXPECT_FALSE(fs::exists(dir() / "touched"));
  EXPECT_EQ(ReadFile(RunFolder(dir(), 4) / kRecordFileName),
            RunRecordText(Job{4, "6", "300", "0.5", "0", "1", {"$(touch touched)", "a b"}}, parameters.keys));

  // A Slurm task gives its runs the same.
  fs::create_directories(dir() / "slurm");
  std::ofstream(dir() / "slurm/pending-1.tsv") << JobLine(Job{5, "7", "3", "0.5", "0", "1", {"0", "prey"}}) << '\n';
  SlurmSettings slurm;
  slurm.ecosim = program();
  slurm.parameters = {false, {"a.b", "c.d"}};
  std::ofstream(dir() / "task.sh") << SlurmScript(dir(), "slurm/pending-1.tsv", ShapeArray(1, 1, 1001), slurm);
  ASSERT_EQ(Shell("sh task.sh", "SLURM_ARRAY_TASK_ID=0"), 0);
  EXPECT_EQ(ReadFile(RunFolder(dir(), 5) / kStdoutFileName),
            "--seed\n7\n--output-dir\nruns/5\n--run-record\nruns/5/run.toml\n--no-progress\n--jobs\n1\n--set\na.b=0\n--set\nc.d=prey\n--\n3\n0.5\n0\n1\n");
}

TEST_F(EngineCommandTest, OnAnotherMachineEachBlockWritesTheBaseFileItsRunsRead) {
  ParallelSettings settings;
  settings.ecosim = program();
  settings.parameters = {true, {"a.b"}};
  settings.sshlogins = {"2/alice@node1"};
  settings.baseFileText = "# the wolves' file\n[feeding]\ncrowding_floor = 0";  // a quote, no last newline
  ParallelCommandLine remote = ParallelCommand(settings, "pending.tsv");
  // GNU parallel's own file transfer would leave a --pipe-part job no input.
  EXPECT_EQ(std::find(remote.argv.begin(), remote.argv.end(), "--transferfile"), remote.argv.end());
  // The command as the other machine runs it, in the block's fresh folder.
  fs::create_directories(dir() / "block");
  std::ofstream(dir() / "block/lines") << JobLine(Job{3, "5", "300", "0.5", "0", "1", {"0"}}) << '\n';
  ASSERT_EQ(Shell("cd block && " + remote.argv.back() + " <lines", std::string(kLoopVariable) + "=" + ShellQuote(remote.loop)), 0);
  EXPECT_EQ(ReadFile(dir() / "block/parameters.toml"), settings.baseFileText);
  EXPECT_EQ(ReadFile(dir() / "block/runs/3" / kStdoutFileName),
            "--seed\n5\n--output-dir\nruns/3\n--run-record\nruns/3/run.toml\n--no-progress\n--jobs\n1\n--params\nparameters.toml\n--set\na.b=0\n--\n"
            "300\n0.5\n0\n1\n");
  // Here the runs read the sweep's own copy, which the command leaves alone.
  settings.sshlogins.clear();
  EXPECT_EQ(ParallelCommand(settings, "pending.tsv").loop, RunLoop(program(), settings.parameters));
}

TEST(ParallelBlocksTest, ASmallSweepOverSshGetsFewerBlocks) {
  struct Case {
    std::vector<std::string> logins;
    uint64_t runs;
    int blocks;
  };
  const Case cases[] = {
      {{}, 60, 16},                                   // on this machine, always 16
      {{"2/alice@node1"}, 60, 1},                      // 2 slots: 2 blocks of 30
      {{"2/alice@node1"}, 640, 10},                    // 64 runs a slot: blocks of 32
      {{"2/alice@node1"}, 100000, 16},                 // as many as on this machine
      {{"16/a@n1", "16/ssh -p 2222 a@n2"}, 2048, 2},  // 32 slots
      {{"alice@node1"}, 256, 2},                       // no count: 4 slots
  };
  for (const Case& c : cases) {
    ParallelSettings settings;
    settings.sshlogins = c.logins;
    settings.runs = c.runs;
    EXPECT_EQ(BlocksPerSlot(settings), c.blocks) << c.runs;
  }
}

TEST(SshLoginTest, TheSshCommandAndTheHostOfEachLogin) {
  std::vector<SshLogin> logins = ParseSshLogins({"4/alice@node1", "ssh -p 2222 -i key bob@node2,node3", "12/node4"});
  ASSERT_EQ(logins.size(), 4u);
  EXPECT_EQ(logins[0].ssh, std::vector<std::string>{"ssh"});
  EXPECT_EQ(logins[0].host, "alice@node1");
  EXPECT_EQ(logins[1].ssh, (std::vector<std::string>{"ssh", "-p", "2222", "-i", "key"}));
  EXPECT_EQ(logins[1].host, "bob@node2");
  EXPECT_EQ(logins[2].host, "node3");
  EXPECT_EQ(logins[3].host, "node4");
}

TEST(ArrayShapeTest, StaysWithinTheClustersLimit) {
  struct Case {
    uint64_t runs, perTask, limit, tasks, runsPerTask;
  };
  const Case cases[] = {
      {10, 1, 1001, 10, 1},   {1001, 1, 1001, 1001, 1}, {1002, 1, 1001, 501, 2},
      {5000, 1, 1001, 1000, 5}, {5000, 10, 1001, 500, 10}, {1, 50, 1001, 1, 50},
  };
  for (const Case& c : cases) {
    ArrayShape shape = ShapeArray(c.runs, c.perTask, c.limit);
    EXPECT_EQ(shape.tasks, c.tasks) << c.runs;
    EXPECT_EQ(shape.runsPerTask, c.runsPerTask) << c.runs;
    EXPECT_LE(shape.tasks, c.limit);
    EXPECT_GE(shape.tasks * shape.runsPerTask, c.runs);
  }
  EXPECT_EQ(ParseMaxArraySize("Configuration data as of 2026-12-15T10:00:00\nMaxArraySize            = 40001\n"
                              "MaxJobCount             = 10000\n"),
            40001u);
  EXPECT_EQ(ParseMaxArraySize("MaxJobCount = 10000\n"), 0u);
}

}  // namespace
}  // namespace ecosim::sweep
