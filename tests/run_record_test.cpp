// The built program's --run-record, read with a TOML library and held to
// the run itself: its census, its log, its exit status, the parameters
// --print-params prints, the families of the same seeded run made here, and
// its replay command run again.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>
#endif

#include "simulation/model/run_context.h"
#include "simulation/model/step.h"
#include "simulation/model/world.h"
#include "tests/program_checks.h"

namespace ecosim_test {
namespace {

// Starts the built program in a temporary folder, waits for it to exit, then parses the record it
// left and compares the fields with evidence gathered separately. The tests cover runs that
// complete or diverge, a run ended by a signal, and a record that cannot be created. The lookup
// helpers turn a missing field into a value that no good record holds, so it shows up as a failed
// comparison.
constexpr const char* kRecord = "run.toml";

// A parse failure is reported with the file's text but does not stop the test: the empty table
// returned makes the later lookups yield their fallbacks.
toml::table ReadRecord(const TempFolder& folder) {
  const toml::parse_result parsed = toml::parse(ReadFile(folder.path() / kRecord));
  EXPECT_TRUE(parsed) << ReadFile(folder.path() / kRecord);
  return parsed ? parsed.table() : toml::table();
}

// A count is not negative, so -1 marks a key that is absent or holds no integer.
int64_t Integer(const toml::table& record, const char* key) { return record[key].value_or(int64_t{-1}); }
std::string Text(const toml::table& record, const char* key) { return record[key].value_or(std::string("(none)")); }

std::vector<std::string> CensusLines(const Outcome& outcome) {
  std::vector<std::string> census;
  for (const std::string& line : Lines(outcome.out)) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    if (line.rfind("t=", 0) == 0) census.push_back(line);
  }
  return census;
}

// The most families of any state of the run, made here step by step.
uint64_t PeakFamilies(uint64_t seed, int64_t numGens, double timeStep) {
  // One context supplies the random numbers for the initial state and then for the steps; a second
  // one would start the sequence again and give another run.
  ecosim::RunContext run(seed);
  uint64_t peak = 0;
  ecosim::RunEcosystem(ecosim::InitializeEcosystem(run.random), run, numGens, timeStep,
                       [&](int64_t, const ecosim::Ecosystem& state) {
                         peak = std::max<uint64_t>(peak, state.Families.size());
                       });
  return peak;
}

struct EndCase {
  const char* name;
  std::vector<std::string> args;  // --seed S numGens timeStep canvasWidth imageFrequency
  int status;
  const char* ended;
};

TEST(RunRecord, SaysHowTheRunEndedAsItsOutputsShowIt) {
  const EndCase cases[] = {
      {"completed", {"--seed", "3", "40", "0.5", "50", "5"}, 0, "completed"},
      {"completed with options", {"--seed", "3", "--plot", "--set", "species.wolf.GrowthRate=-0.02", "40", "0.5", "50", "5"}, 0,
       "completed"},
      {"diverged", {"--seed", "3", "50", "1e300", "40", "5"}, 3, "diverged"},
  };
  TempFolder versionFolder;
  std::string version = RunEcosim({"--version"}, versionFolder.path()).out;
  // Drops the line end, which the record's version does not have.
  version.pop_back();
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::vector<std::string> args = {"--run-record", kRecord};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The clock runs from before the start until after the exit, so its reading is an upper bound
    // for the program's own wall_seconds.
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunEcosim(args, folder.path());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(outcome.exitStatus, c.status) << outcome.err;
    const toml::table record = ReadRecord(folder);

    EXPECT_EQ(Text(record, "version"), version);
    EXPECT_EQ(Text(record, "seed"), "3");
    EXPECT_EQ(Text(record, "ended"), c.ended);
    EXPECT_EQ(Integer(record, "exit_status"), outcome.exitStatus);
    const std::vector<std::string> census = CensusLines(outcome);
    const std::vector<std::string> log = Lines(ReadFile(folder.path() / kLog));
    EXPECT_EQ(Integer(record, "generations_written"), static_cast<int64_t>(census.size()));
    // The log has one line more than the census: 10 generations make 11 log lines.
    EXPECT_EQ(Integer(record, "generations_written") + 1, static_cast<int64_t>(log.size()));
    const double wall = record["wall_seconds"].value_or(-1.0);
    EXPECT_TRUE(wall >= 0 && wall <= seconds) << wall;

    // The digest is of the parameters as --print-params prints them.
    std::vector<std::string> printArgs = {"--print-params"};
    // Settings change the printed parameters, so each --set of the run is passed on with its
    // value. Stopping one short of the end keeps args[i + 1] in range.
    for (size_t i = 0; i + 1 < c.args.size(); ++i) {
      if (c.args[i] == "--set") printArgs.insert(printArgs.end(), {"--set", c.args[i + 1]});
    }
    const std::string parameters = RunEcosim(printArgs, folder.path()).out;
    char crc[16];
    // Padded to eight digits, so a checksum with leading zeros still compares equal as text.
    std::snprintf(crc, sizeof crc, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(parameters.data()), static_cast<uInt>(parameters.size())));
    EXPECT_EQ(Text(record, "parameters_crc32"), crc);

    // The log's last line is cut at its first comma: if it starts with "12,", the record must say
    // 13.
    if (c.status == 3) {
      // The first generation that did not fit is the one after the log's last.
      EXPECT_EQ(Integer(record, "diverged_generation"), std::stoll(log.back().substr(0, log.back().find(','))) + 1);
      EXPECT_NE(outcome.err.find("the " + Text(record, "diverged_species") + " head count passed"), std::string::npos)
          << outcome.err;
    } else {
      EXPECT_FALSE(record.contains("diverged_generation"));
      EXPECT_FALSE(record.contains("diverged_species"));
    }
    // Six arguments means a row with no option but the seed, so args[2] and args[3] are numGens
    // and timeStep. The row with --set is left out because PeakFamilies applies no settings.
    if (c.args.size() == 6) {
      EXPECT_EQ(static_cast<uint64_t>(Integer(record, "peak_families")),
                PeakFamilies(3, std::stoll(c.args[2]), std::stod(c.args[3])));
    }

    // The replay command, run in the run's folder, makes the same outputs.
    const std::string previousLog = ReadFile(folder.path() / kLog);
    // Both outputs are read before the replay, which writes to the same folder.
    const std::string previousGif = ReadFile(folder.path() / kGif);
    // The program's folder goes first in PATH, so the bare command name in the record finds the
    // build under test.
    const std::string replay = "cd '" + folder.path().string() + "' && PATH='" +
                               fs::path(ProgramPath()).parent_path().string() + "':\"$PATH\" " + Text(record, "replay") +
                               " >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(replay.c_str())), c.status) << replay;
    EXPECT_EQ(ReadFile(folder.path() / kLog), previousLog) << replay;
    EXPECT_EQ(ReadFile(folder.path() / kGif), previousGif) << replay;
  }
}

TEST(RunRecord, AnInterruptedRunRecordsTheGenerationsItPrinted) {
  TempFolder folder;
  // Many generations keep the run busy well past the signal.
  Running running = StartEcosim({"--run-record", kRecord, "--seed", "7", "20000", "0.05", "20", "100000"}, folder.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(running.pid, SIGTERM);
  const Outcome outcome = WaitForEcosim(running);
  // SIGTERM is 15, so 143 is expected; a run that finished first would exit otherwise and stop the
  // test here.
  ASSERT_EQ(outcome.exitStatus, 128 + SIGTERM) << outcome.err;
  const toml::table record = ReadRecord(folder);
  EXPECT_EQ(Text(record, "ended"), "interrupted");
  EXPECT_EQ(Integer(record, "exit_status"), 128 + SIGTERM);
  EXPECT_EQ(Integer(record, "generations_written"), static_cast<int64_t>(CensusLines(outcome).size()));
  // The record is the one output an interruption writes.
  EXPECT_EQ(folder.Files(), std::set<std::string>{kRecord});
}

TEST(RunRecord, ARecordThatCannotBeCreatedStopsTheRunBeforeItStarts) {
  TempFolder folder;
  const Outcome outcome = RunEcosim({"--run-record", "missing/run.toml", "--seed", "3", "20", "0.5", "50", "5"},
                                    folder.path());
  EXPECT_EQ(outcome.exitStatus, 1);
  // Just the end of the message is compared, so whatever precedes it is left open.
  EXPECT_TRUE(outcome.err.ends_with(
      " failed to create run record: open missing/run.toml: No such file or directory\n")) << outcome.err;
  EXPECT_TRUE(folder.Files().empty());
}

}  // namespace
}  // namespace ecosim_test
