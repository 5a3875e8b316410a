// Collection: each run's folder read and checked, the summary and census
// rows, the Wilson interval and the divergence table, on sweep folders laid
// out by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <optional>
#include <sstream>
#include <string>

#include "simulation/sweep/collect.h"
#include "simulation/sweep/collected_rows.h"
#include "simulation/sweep/plan_record.h"
#include "simulation/sweep/run_folder.h"
#include "simulation/sweep/run_record.h"
#include "simulation/sweep/wilson.h"
#include "simulation/program/run_record.h"
#include "tests/program_runner.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;
using ecosim_test::Lines;
using ecosim_test::ReadFile;
using ecosim_test::TempFolder;

// Makes the parent folders first, so a run folder comes into being with its first file. A file
// already there is replaced, which the tests use to spoil one part of a folder laid out earlier.
// The temporary stream closes at the end of its statement, so the text is on disk before the next
// reader opens it.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A log of `rows` generations whose rabbit count is 100 + the generation.
std::string Log(int rows) {
  // Generations count from 0, so Log(10) ends with the row "9,109,40,30,80,2,1860.14" and is the
  // full log of a run whose numGens is 9.
  std::string log = std::string(kCensusLogHeader) + "\n";
  for (int g = 0; g < rows; ++g) log += std::to_string(g) + "," + std::to_string(100 + g) + ",40,30,80,2,1860.14\n";
  return log;
}

// ecosim's run record of a run of `job` that ended with `status`, as ecosim
// writes it: complete with every generation for 0, diverged at `divergedAt`
// for 3, none for any other status.
std::string EcosimRecord(const Job& job, const std::string& status, std::optional<int64_t> divergedAt) {
  ecosim::RunRecord record;
  // The status comes as the text of the exit status file; stoi stops at its newline, so "3\n"
  // gives 3.
  record.exitStatus = std::stoi(status);
  // Any status but 0 becomes Diverged here, so the caller has to keep other statuses out, as
  // LayOutRun does.
  record.ending = record.exitStatus == 0 ? ecosim::RunEnding::Completed : ecosim::RunEnding::Diverged;
  // A completed run writes generation 0 as well, so numGens "9" gives 10. One that diverged at
  // generation 4 wrote generations 0 to 3, which makes 4.
  record.generationsWritten = divergedAt ? *divergedAt : std::stoll(job.numGens) + 1;
  if (divergedAt) record.divergence = ecosim::Divergence{"wolf", *divergedAt};
  return ecosim::RunRecordText(record);
}

// The closing ";" is what counts as complete: the case "GIF89a\x01" below, which lacks it, is
// reported as cut short.
constexpr const char* kGif = "GIF89a;";  // a signature and a trailer

// A run folder as an engine leaves it, with the record of `job` and
// ecosim's run record when its status is 0, or 3 and it diverged.
void LayOutRun(const fs::path& folder, const Job& job, const std::vector<std::string>& keys, const std::string& status,
               const std::string& log, const std::string& err, std::optional<int64_t> divergedAt = std::nullopt) {
  // An empty status leaves the file out, which is how a test lays out a run that has not ended.
  if (!status.empty()) Write(folder / kExitStatusFileName, status);
  // The newline is part of the comparison, so the cut-short status "0" gets no run record. A
  // status of 3 without a divergence gets none either, which gives the "diverged, no record" case.
  if (status == "0\n" || (status == "3\n" && divergedAt)) {
    Write(folder / kRunRecordFileName, EcosimRecord(job, status, divergedAt));
  }
  // An empty log stands for a missing file, not for a file of no bytes.
  if (!log.empty()) Write(folder / kLogFileName, log);
  // The GIF, the stderr text and the job record are written whatever the status. A test that needs
  // one of them absent or different removes or overwrites it after this call.
  Write(folder / kGifFileName, kGif);
  Write(folder / kStderrFileName, err);
  Write(folder / kRecordFileName, RunRecordText(job, keys));
}

// The runs of a job list laid out by id.
class SweepFolder {
 public:
  // Writes the job list, reads it back through JobReader as a plan, and keeps its jobs so that Lay
  // can record each run with exactly the values of its line.
  SweepFolder(const fs::path& dir, const std::string& jobsText) : dir_(dir) {
    Write(dir / "jobs.tsv", jobsText);
    std::string error;
    EXPECT_TRUE(jobs_.Open((dir / "jobs.tsv").string(), &error)) << error;
    // The plan record carries the digest of the list, so it can be written only once the reader
    // has opened the list.
    Write(dir / kPlanRecordFileName, PlanRecordText(jobs_.digest(), std::nullopt));
    // Drains the reader into list_, in file order. Lay finds a job by its place, so the ids in
    // jobsText must run 1, 2, 3 and so on without a gap.
    for (Job job; jobs_.Next(job);) list_.push_back(job);
  }
  // Lays out one run, or lays it out anew. A second call overwrites the files it writes but
  // removes none, so going back to an empty status or an empty log would leave the old file
  // standing.
  void Lay(uint64_t id, const std::string& status, const std::string& log, const std::string& err,
           std::optional<int64_t> divergedAt = std::nullopt) {
    // Ids start at 1 and the list at 0. An id past the end makes at() throw, and so does 0, which
    // wraps round to the largest uint64_t.
    LayOutRun(RunFolder(dir_, id), list_.at(id - 1), jobs_.keys(), status, log, err, divergedAt);
  }

 private:
  fs::path dir_;
  // Kept after the list is read because Lay still asks it for the swept keys.
  JobReader jobs_;
  std::vector<Job> list_;
};

// One layout of a run folder and what ReadRun must make of it.
struct RunCase {
  const char* name;
  std::string status;
  std::string log;
  std::optional<int64_t> divergedAt;  // in ecosim's run record
  RunState state;
  // The census rows the record must hold: all of the log's for a run that is done, 0 for the
  // others, even where the log itself could be read.
  size_t rows;
};

TEST(RunRecordTest, DoneOnlyWithTheGenerationsTheRunReported) {
  // The fields are id, seed, numGens, timeStep, canvasWidth and imageFrequency. With numGens 9 a
  // complete log holds 10 rows, and a log of 9 or 11 is broken.
  Job job{1, "5", "9", "0.5", "0", "1"};
  // The near misses matter most. The status "0" without its newline counts as not ended. The log
  // short of three characters ends in "1860." with its newline gone. A divergence at generation 10
  // lies past the last generation, 9, so it is refused although its 10 rows agree with it.
  const RunCase cases[] = {
      {"complete", "0\n", Log(10), std::nullopt, RunState::Done, 10},
      {"diverged", "3\n", Log(4), 4, RunState::Done, 4},
      {"not ended", "", Log(10), std::nullopt, RunState::Missing, 0},
      {"status cut short", "0", Log(10), std::nullopt, RunState::Missing, 0},
      {"failed", "1\n", Log(3), std::nullopt, RunState::Failed, 0},
      {"killed", "143\n", "", std::nullopt, RunState::Failed, 0},
      {"log missing", "0\n", "", std::nullopt, RunState::Broken, 0},
      {"log short", "0\n", Log(9), std::nullopt, RunState::Broken, 0},
      {"log long", "0\n", Log(11), std::nullopt, RunState::Broken, 0},
      {"last line cut", "0\n", Log(10).substr(0, Log(10).size() - 3), std::nullopt, RunState::Broken, 0},
      {"other header", "0\n", "Generation,rabbit\n0,1\n", std::nullopt, RunState::Broken, 0},
      {"row out of order", "0\n", std::string(kCensusLogHeader) + "\n1,1,1,1,1,1,1\n", std::nullopt, RunState::Broken, 0},
      {"diverged, rows disagree", "3\n", Log(5), 4, RunState::Broken, 0},
      {"diverged, no record", "3\n", Log(4), std::nullopt, RunState::Broken, 0},
      {"diverged past the end", "3\n", Log(10), 10, RunState::Broken, 0},
  };
  for (const RunCase& c : cases) {
    // A new folder for each case, since LayOutRun leaves out files without removing those of an
    // earlier layout.
    TempFolder folder;
    LayOutRun(folder.path(), job, {}, c.status, c.log, "", c.divergedAt);
    // The keys must be those given to LayOutRun, here none, or the job record would be at odds
    // with the plan and hide what the case is about.
    RunRecord record = ReadRun(folder.path(), job, {});
    EXPECT_EQ(record.state, c.state) << c.name;
    EXPECT_EQ(record.census.size(), c.rows) << c.name;
    // Checks both directions: a run that is done has no problem text, and one that is missing,
    // failed or broken must say why.
    EXPECT_EQ(record.problem.empty(), c.state == RunState::Done) << c.name << ": " << record.problem;
  }
}

// ecosim's run record, not what it said to people, tells how a run ended:
// one that is missing (a run of an older ecosim-sweep, which asked for
// none), unreadable or at odds with the exit status is not done.
TEST(RunRecordTest, DoneOnlyWhenEcosimsRunRecordTellsTheSameEnd) {
  Job job{1, "5", "9", "0.5", "0", "1"};
  const std::string complete = EcosimRecord(job, "0\n", std::nullopt), diverged = EcosimRecord(job, "3\n", 4);
  // Erases the key's whole line together with its newline. A key that is not in the text makes
  // erase throw out_of_range, so a renamed key cannot quietly leave the record intact.
  auto without = [](std::string text, const std::string& key) {
    const size_t line = text.find(key + " = ");
    return text.erase(line, text.find('\n', line) + 1 - line);
  };
  // Replaces the first match. As with the lambda above, a text that is not found throws instead of
  // returning the record unchanged.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    std::string status;
    std::optional<std::string> record;  // nothing: none
    std::string problem;
  };
  // Shared by the cases where the record cannot be parsed, lacks its number of generations, or
  // names another status or ending. A record that agrees on the ending but not on its details gets
  // a message of its own.
  const std::string odds = "its run record (run.toml) does not tell the end its exit status does";
  // The value in the "not TOML" case is a bare word, which TOML does not allow without quotes. The
  // "diverged elsewhere" case says 3 as the diverging generation while the record and the log both
  // hold 4 rows.
  const Case cases[] = {
      {"complete", "0\n", complete, ""},
      {"no record", "0\n", std::nullopt, "it left no run record (run.toml) saying how it ended"},
      {"not TOML", "0\n", "ended = completed\n", odds},
      {"another status", "0\n", replaced(complete, "exit_status = 0", "exit_status = 1"), odds},
      {"diverged under status 0", "0\n", diverged, odds},
      {"completed under status 3", "3\n", complete, odds},
      {"no generations", "0\n", without(complete, "generations_written"), odds},
      {"fewer generations", "0\n", replaced(complete, "generations_written = 10", "generations_written = 9"),
       "its run record (run.toml) says it completed with 9 generations, not 10"},
      {"no species", "3\n", without(diverged, "diverged_species"), "its run record (run.toml) does not say where it diverged"},
      {"diverged elsewhere", "3\n", replaced(diverged, "diverged_generation = 4", "diverged_generation = 3"),
       "its run record (run.toml) does not say where it diverged"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    // The log has the number of rows its status calls for, 10 for status 0 and 4 for status 3, so
    // the run record is the one thing that can be wrong.
    LayOutRun(folder.path(), job, {}, c.status, c.status == "0\n" ? Log(10) : Log(4), "");
    // LayOutRun has written a good record for status 0 and none for status 3, as no divergence was
    // given. Removing a file that is not there is no error, so both start the case without one.
    fs::remove(folder.path() / kRunRecordFileName);
    if (c.record) Write(folder.path() / kRunRecordFileName, *c.record);
    RunRecord record = ReadRun(folder.path(), job, {});
    EXPECT_EQ(record.state, c.problem.empty() ? RunState::Done : RunState::Broken) << c.name;
    EXPECT_EQ(record.problem, c.problem) << c.name;
  }
}

// A folder that holds another run — another seed, another swept value, a
// line read at the wrong offset — or outputs cut short is never done,
// whatever its status.
TEST(RunRecordTest, DoneOnlyWhenItsRecordIsItsLineOfThePlanAndItsGifIsComplete) {
  Job job{4, "4", "9", "0.5", "0", "1000", {"none"}};
  // Keys and parameters pair up by position: "none" is the value of feeding.crowding_floor.
  std::vector<std::string> keys = {"feeding.crowding_floor"};
  Job otherSeed = job, otherValue = job, otherKeys = job;
  otherSeed.seed = "54";
  otherValue.parameters = {"0"};
  struct Case {
    const char* name;
    std::optional<std::string> record;  // nothing: no record
    std::string gif;
    std::string problem;
  };
  // The cut of 6 characters takes away a tab, "none" and the newline, so the record ends after
  // 1000 and reads like a run without swept values. In the messages the tabs between fields appear
  // as spaces, while a line break inside the record is shown as \x0a.
  const Case cases[] = {
      {"this run", RunRecordText(job, keys), kGif, ""},
      {"another seed", RunRecordText(otherSeed, keys), kGif,
       "its job.tsv records another run than its line of the plan: \"4 54 9 0.5 0 1000 none\""},
      {"another swept value", RunRecordText(otherValue, keys), kGif,
       "its job.tsv records another run than its line of the plan: \"4 4 9 0.5 0 1000 0\""},
      {"another key", RunRecordText(job, {"feeding.other"}), kGif,
       "its job.tsv records another run than its line of the plan: \"4 4 9 0.5 0 1000 none\""},
      {"record cut short", RunRecordText(job, keys).substr(0, RunRecordText(job, keys).size() - 6), kGif,
       "its job.tsv records another run than its line of the plan: \"4 4 9 0.5 0 1000\""},
      {"record with more", RunRecordText(job, keys) + "5\t5\n", kGif,
       "its job.tsv records another run than its line of the plan: \"4 4 9 0.5 0 1000 none\\x0a5\""},
      {"no record", std::nullopt, kGif, "it left no record of what it ran with (job.tsv)"},
      {"GIF without its trailer", RunRecordText(job, keys), "GIF89a\x01", "its GIF is missing or was cut short"},
      {"no GIF", RunRecordText(job, keys), "", "its GIF is missing or was cut short"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    // Everything else in the folder is that of a complete run, so the state depends on the job
    // record and the GIF alone.
    LayOutRun(folder.path(), job, keys, "0\n", Log(10), "");
    fs::remove(folder.path() / kRecordFileName);
    if (c.record) Write(folder.path() / kRecordFileName, *c.record);
    fs::remove(folder.path() / kGifFileName);
    // An empty text means no file at all; the case must give the same message as a GIF without its
    // trailer.
    if (!c.gif.empty()) Write(folder.path() / kGifFileName, c.gif);
    RunRecord record = ReadRun(folder.path(), job, keys);
    EXPECT_EQ(record.state, c.problem.empty() ? RunState::Done : RunState::Broken) << c.name;
    EXPECT_EQ(record.problem, c.problem) << c.name;
  }
}

TEST(RunRecordTest, AFailedRunSaysWhatEcosimSaid) {
  TempFolder folder;
  Job job{1, "5", "9", "0.5", "0", "1"};
  // Two lines of stderr: the message must quote the last one and leave "something" out.
  LayOutRun(folder.path(), job, {}, "1\n", "", "something\nfailed to write Animal_Sim.gif.out.gif: No space left on device\n");
  RunRecord record = ReadRun(folder.path(), job, {});
  EXPECT_EQ(record.problem,
            "ecosim ended with status 1: \"failed to write Animal_Sim.gif.out.gif: No space left on device\"");
  // What it said is shown, never obeyed by the terminal.
  LayOutRun(folder.path(), job, {}, "1\n", "", "ecosim: \x1b]0;owned\x07\xe2\x80\xae gone\n");
  // The escape, the bell and each of the three bytes of the right-to-left override come out as \x
  // and two digits, while the printable characters between them stay as they are.
  EXPECT_EQ(ReadRun(folder.path(), job, {}).problem,
            "ecosim ended with status 1: \"ecosim: \\x1b]0;owned\\x07\\xe2\\x80\\xae gone\"");
}

TEST(SummaryRowTest, LastGenerationDivergenceAndEmptyFieldsForRunsLeftOut) {
  Job job{7, "5", "9", "0.5", "0", "1"};
  // The fields are the state, the exit status, the divergence, the census rows and the problem.
  // The two rows differ in every count, so a summary taken from the wrong row would show.
  RunRecord complete{RunState::Done, 0, std::nullopt, {"0,1,2,3,4,5,6.5", "1,7,8,9,10,11,12.5"}, ""};
  // After the job's six columns come status 0, 2 generations (the number of rows), two empty
  // divergence fields and the counts of the last row. That row's own generation, 1, is dropped.
  EXPECT_EQ(SummaryRow(job, complete), "7,5,9,0.5,0,1,0,2,,,7,8,9,10,11,12.5");
  RunRecord diverged{RunState::Done, 3, Divergence{"wolf", 2}, {"0,1,2,3,4,5,6.5", "1,7,8,9,10,11,12.5"}, ""};
  EXPECT_EQ(SummaryRow(job, diverged), "7,5,9,0.5,0,1,3,2,wolf,2,7,8,9,10,11,12.5");
  RunRecord failed{RunState::Failed, 1, std::nullopt, {}, "ecosim ended with status 1"};
  // The exit status is known and kept, and the nine fields after it stay empty. The missing run
  // below has no status, so all ten are empty.
  EXPECT_EQ(SummaryRow(job, failed), "7,5,9,0.5,0,1,1,,,,,,,,,");
  RunRecord missing{RunState::Missing, std::nullopt, std::nullopt, {}, "not ended"};
  EXPECT_EQ(SummaryRow(job, missing), "7,5,9,0.5,0,1,,,,,,,,,,");
  for (const RunRecord* record : {&complete, &diverged, &failed, &missing}) {
    std::string row = SummaryRow(job, *record);
    // Sixteen fields in every state, so the columns line up: six of the job, the status, the
    // generations, two for the divergence and six counts.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 15) << row;
  }
  // Unlike the summary, a census row keeps its generation: the 1 after the six job columns is the
  // first field of the log's row.
  EXPECT_EQ(CensusRow(JobColumns(job), "1,7,8,9,10,11,12.5"), "7,5,9,0.5,0,1,1,7,8,9,10,11,12.5");
}

TEST(WilsonIntervalTest, MatchesPublishedValuesAndStaysInTheUnitInterval) {
  // Wilson's score interval at 95% as tabulated (Newcombe 1998, table I:
  // 81/263 -> 0.2553-0.3662; 15/148 -> 0.0624-0.1605; 0/20 -> 0-0.1611;
  // 1/29 -> 0.0061-0.1718).
  struct Case {
    // k events out of n trials.
    uint64_t k, n;
    double low, high;
  };
  const Case cases[] = {{81, 263, 0.2553, 0.3662}, {15, 148, 0.0624, 0.1605}, {0, 20, 0, 0.1611}, {1, 29, 0.0061, 0.1718}};
  for (const Case& c : cases) {
    Interval interval = WilsonInterval(c.k, c.n);
    // Half a unit of the fourth decimal, the precision of the table.
    EXPECT_NEAR(interval.low, c.low, 5e-5) << c.k << "/" << c.n;
    EXPECT_NEAR(interval.high, c.high, 5e-5) << c.k << "/" << c.n;
  }
  for (uint64_t n : {1u, 2u, 7u, 1000u, 1000000u}) {
    // For small n some of these coincide, for n = 1 all are 0 or 1; the repeats only test the same
    // point again.
    for (uint64_t k : {uint64_t{0}, uint64_t{1}, n / 2, n - 1, n}) {
      Interval interval = WilsonInterval(k, n);
      Interval mirror = WilsonInterval(n - k, n);
      double p = static_cast<double>(k) / static_cast<double>(n);
      // The interval must hold the observed rate itself, also at its ends, where p is 0 or 1 and
      // rounding could push a bound past it.
      EXPECT_TRUE(0 <= interval.low && interval.low <= p && p <= interval.high && interval.high <= 1);
      // Counting the trials without the event instead turns the interval round: the low end for k
      // is 1 minus the high end for n - k.
      EXPECT_NEAR(interval.low, 1 - mirror.high, 1e-12);
    }
  }
  // Compared exactly, not within a tolerance: with no events the low end must be 0 itself, and
  // with nothing but events the high end 1 itself.
  EXPECT_EQ(WilsonInterval(0, 5).low, 0.0);
  EXPECT_EQ(WilsonInterval(5, 5).high, 1.0);
}

// Two argument sets of four runs each: in the first, two complete, one
// diverged and one not run; in the second, one diverged, one failed, one
// broken and one complete.
class CollectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string jobs = "id\tseed\tnumGens\ttimeStep\tcanvasWidth\timageFrequency\n";
    for (int id = 1; id <= 8; ++id) {
      // Ids 1 to 4 take seeds 1 to 4 with time step 0.1, and ids 5 to 8 the same seeds with 0.5,
      // so id 5 has seed (5 - 1) % 4 + 1 = 1. The time step is all that separates the two argument
      // sets.
      jobs += std::to_string(id) + "\t" + std::to_string((id - 1) % 4 + 1) + "\t9\t" + (id <= 4 ? "0.1" : "0.5") +
              "\t0\t1\n";
    }
    sweep_.emplace(dir(), jobs);
    // Run 4 is not laid out at all: its folder does not exist, and it must be reported as not
    // ended.
    sweep_->Lay(1, "0\n", Log(10), "");
    sweep_->Lay(2, "3\n", Log(6), "", 6);
    sweep_->Lay(3, "0\n", Log(10), "");
    sweep_->Lay(5, "3\n", Log(2), "", 2);
    // The log is whole on purpose: with status 1 its rows must still stay out of the census.
    sweep_->Lay(6, "1\n", Log(10), "failed to write population_log.csv: Disk quota exceeded\n");
    // Status 0 with 5 rows of the 10 expected makes the broken run.
    sweep_->Lay(7, "0\n", Log(5), "");
    sweep_->Lay(8, "0\n", Log(10), "");
  }
  fs::path dir() const { return folder_.path(); }
  SweepFolder& sweep() { return *sweep_; }

 private:
  TempFolder folder_;
  // Optional because the job list is put together in SetUp. Declared after folder_, so it is
  // destroyed first, while the folder it reads from still exists.
  std::optional<SweepFolder> sweep_;
};

TEST_F(CollectTest, TablesHoldEveryRunAndTheRatesCountOnlyRunsDone) {
  std::ostringstream out, problems;
  // The result is 1 because runs 4, 6 and 7 are left out; the tables are written all the same.
  EXPECT_EQ(CollectSweep(dir(), {}, out, problems), 1);

  std::vector<std::string> summary = Lines(ReadFile(dir() / kSummaryFileName));
  ASSERT_EQ(summary.size(), 9u);
  EXPECT_EQ(summary[0], kSummaryHeader);
  EXPECT_EQ(summary[1], "1,1,9,0.1,0,1,0,10,,,109,40,30,80,2,1860.14");
  // Run 2 diverged at 6, so it has 6 generations and its last row is generation 5, with 100 + 5
  // rabbits.
  EXPECT_EQ(summary[2], "2,2,9,0.1,0,1,3,6,wolf,6,105,40,30,80,2,1860.14");
  EXPECT_EQ(summary[4], "4,4,9,0.1,0,1,,,,,,,,,,");
  EXPECT_EQ(summary[6], "6,2,9,0.5,0,1,1,,,,,,,,,");
  // A broken run keeps the exit status it reported, 0 here, but none of its counts.
  EXPECT_EQ(summary[7], "7,3,9,0.5,0,1,0,,,,,,,,,");

  std::vector<std::string> census = Lines(ReadFile(dir() / kCensusFileName));
  // The header and the rows of the runs that are done: 1, 2, 3, 5 and 8.
  ASSERT_EQ(census.size(), 1u + 10 + 6 + 10 + 2 + 10);
  EXPECT_EQ(census[0], kCensusHeader);
  EXPECT_EQ(census[1], "1,1,9,0.1,0,1,0,100,40,30,80,2,1860.14");
  // After the header and the ten rows of run 1 comes the first row of run 2: the runs follow one
  // another by id.
  EXPECT_EQ(census[11], "2,2,9,0.1,0,1,0,100,40,30,80,2,1860.14");
  EXPECT_EQ(census.back(), "8,4,9,0.5,0,1,9,109,40,30,80,2,1860.14");

  std::vector<std::string> table = Lines(out.str());
  // The heading, one line for each argument set and the totals.
  ASSERT_EQ(table.size(), 4u) << out.str();
  // 1 of 3 runs done diverged: Wilson 0.0615-0.7923; 1 of 2: 0.0945-0.9055.
  EXPECT_EQ(table[1], "       9       0.1           0              1       3        1  0.3333     0.0615-0.7923        1");
  EXPECT_EQ(table[2], "       9       0.5           0              1       2        1  0.5000     0.0945-0.9055        2");
  // The rest of the line names the files written, which lie in a temporary folder whose name
  // changes from run to run.
  EXPECT_EQ(table[3].substr(0, table[3].find("; wrote")),
            "8 runs: 5 done (2 diverged), 1 not ended, 1 failed, 1 with broken outputs");

  std::vector<std::string> listed = Lines(problems.str());
  // One line for each run left out, in order of id; the diverged runs 2 and 5 are done and do not
  // appear.
  ASSERT_EQ(listed.size(), 3u) << problems.str();
  EXPECT_EQ(listed[0], "run 4 (seed 4; 9 0.1 0 1) is left out: it has not ended (no exit status)");
  EXPECT_EQ(listed[1],
            "run 6 (seed 2; 9 0.5 0 1) is left out: ecosim ended with status 1: \"failed to write population_log.csv: "
            "Disk quota exceeded\"");
  EXPECT_EQ(listed[2], "run 7 (seed 3; 9 0.5 0 1) is left out: its census log holds 5 generations, not 10");
}

// The tables go through the project's one writer: no link planted at a
// name the writer might pick is followed (here the names an earlier writer
// used, "<table>.partial.<pid>"), and the compressed census is the very
// stream zlib's own gzip writer makes of the plain one.
TEST_F(CollectTest, TablesGoThroughTheProjectsWriter) {
  TempFolder outside;
  const fs::path victim = outside.path() / "victim";
  Write(victim, "keep me");
  for (const char* table : {"census.csv", "census.csv.gz", "summary.csv", "divergence.csv"}) {
    fs::create_symlink(victim, dir() / (std::string(table) + ".partial." + std::to_string(getpid())));
  }
  std::ostringstream out, problems;
  EXPECT_EQ(CollectSweep(dir(), {}, out, problems), 1);
  // The same folder again, now with the census compressed, so that the names of both forms of the
  // table have been written past the planted links.
  EXPECT_EQ(CollectSweep(dir(), {{}, true}, out, problems), 1);
  EXPECT_EQ(ReadFile(victim), "keep me");
  // symlink_status does not follow links, so a link left at the table's own name would fail here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir() / kCompressedCensusFileName)));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir() / kSummaryFileName)));

  // A plain census outside the sweep's folder, to feed to zlib below.
  EXPECT_EQ(CollectSweep(dir(), {outside.path() / "plain", false}, out, problems), 1);
  const std::string plain = ReadFile(outside.path() / "plain" / kCensusFileName);
  gzFile zipped = gzopen((outside.path() / "by-zlib.gz").c_str(), "wb");
  ASSERT_NE(zipped, nullptr);
  // gzwrite returns the number of bytes before compression, so equality with the plain size means
  // that all of them were taken.
  ASSERT_EQ(gzwrite(zipped, plain.data(), static_cast<unsigned>(plain.size())), static_cast<int>(plain.size()));
  // Closing writes the last of the compressed data and the gzip trailer, so the file can be
  // compared only after this.
  ASSERT_EQ(gzclose(zipped), Z_OK);
  EXPECT_EQ(ReadFile(dir() / kCompressedCensusFileName), ReadFile(outside.path() / "by-zlib.gz"));
}

// An input that is not a regular file is refused at once: a FIFO would
// wait for a writer for ever.
TEST_F(CollectTest, InputsThatAreNotRegularFilesAreRefusedNotWaitedOn) {
  // The log must go first, since mkfifo fails on a name that exists.
  fs::remove(RunFolder(dir(), 1) / kLogFileName);
  ASSERT_EQ(mkfifo((RunFolder(dir(), 1) / kLogFileName).c_str(), 0600), 0);
  std::ostringstream out, problems;
  // A FIFO in one run's folder costs that run alone, which is then reported as if it had no log;
  // the collection goes on.
  EXPECT_EQ(CollectSweep(dir(), {}, out, problems), 1);
  EXPECT_NE(problems.str().find("run 1 (seed 1; 9 0.1 0 1) is left out: its census log is missing"), std::string::npos)
      << problems.str();
  // A FIFO in place of the job list itself ends the collection, as there are no runs to go through
  // without it.
  fs::remove(dir() / kJobsFileName);
  ASSERT_EQ(mkfifo((dir() / kJobsFileName).c_str(), 0600), 0);
  std::ostringstream refused;
  EXPECT_EQ(CollectSweep(dir(), {}, out, refused), 1);
  EXPECT_NE(refused.str().find("cannot read \"" + (dir() / kJobsFileName).string() + "\""), std::string::npos)
      << refused.str();
}

TEST_F(CollectTest, AllDoneIsSuccessAndAFolderWithoutAPlanIsRefused) {
  // Lays out the three runs that were left out, replacing the status, log and stderr of 6 and 7
  // and making the folder of 4. Runs 2 and 5 still diverge, so the 0 below shows that divergence
  // is no failure.
  for (uint64_t id : {4, 6, 7}) sweep().Lay(id, "0\n", Log(10), "");
  std::ostringstream out, problems;
  EXPECT_EQ(CollectSweep(dir(), {}, out, problems), 0) << problems.str();
  EXPECT_EQ(problems.str(), "");

  TempFolder empty;
  std::ostringstream none, why;
  EXPECT_EQ(CollectSweep(empty.path(), {}, none, why), 1);
  EXPECT_NE(why.str().find("jobs.tsv"), std::string::npos);
  EXPECT_EQ(empty.Files(), std::set<std::string>{});  // no table half-written
}

// The tables elsewhere, the sweep's folder untouched; the census
// compressed, read back by gzip itself, byte for byte the plain one.
TEST_F(CollectTest, TablesElsewhereAndTheCensusCompressed) {
  std::ostringstream plain, quiet;
  // Writes the tables into the sweep's folder, as the plain versions that the later ones are
  // compared with.
  CollectSweep(dir(), {}, plain, quiet);
  auto names = [](const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    return found;
  };
  // Taken after that first collection, so the set includes its tables; the collection into the
  // other folder must add no name and remove none.
  std::set<std::string> before = names(dir());
  TempFolder elsewhere;
  fs::path tables = elsewhere.path() / "tables";
  std::ostringstream out, problems;
  EXPECT_EQ(CollectSweep(dir(), {tables, true}, out, problems), 1);
  EXPECT_EQ(names(dir()), before);
  EXPECT_EQ(ReadFile(tables / kSummaryFileName), ReadFile(dir() / kSummaryFileName));
  EXPECT_FALSE(fs::exists(tables / kCensusFileName));
  // Decompressed by the gzip program and not by this project's code, so an error shared by writer
  // and reader could not cancel out.
  std::string unzip = "gzip -dc " + (tables / kCompressedCensusFileName).string() + " >" + (tables / "unzipped").string();
  ASSERT_EQ(std::system(unzip.c_str()), 0);
  EXPECT_EQ(ReadFile(tables / "unzipped"), ReadFile(dir() / kCensusFileName));
  EXPECT_NE(out.str().find("wrote " + (tables / kCompressedCensusFileName).string()), std::string::npos) << out.str();
  // Collected again uncompressed, the compressed census of before goes.
  EXPECT_EQ(CollectSweep(dir(), {tables, false}, out, problems), 1);
  EXPECT_TRUE(fs::exists(tables / kCensusFileName));
  EXPECT_FALSE(fs::exists(tables / kCompressedCensusFileName));
}

// A folder name with a line break and a terminal escape is shown escaped,
// so the report's lines stay its own and nothing reaches the terminal.
TEST_F(CollectTest, AFolderNameIsShownOnItsLine) {
  TempFolder elsewhere;
  // The folder does not exist yet; the collection makes it.
  const fs::path tables = elsewhere.path() / "two\nlines\x1b[31m";
  std::ostringstream out, problems;
  CollectSweep(dir(), {tables, false}, out, problems);
  // The line break becomes \x0a and the escape \x1b, each written out as four characters, and the
  // rest of the name is unchanged.
  EXPECT_NE(out.str().find("two\\x0alines\\x1b[31m"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
  EXPECT_EQ(out.str().find("\nlines"), std::string::npos);
}

// The last run's frequency 1000 cut to 10 still reads as a run: the list's
// missing newline refuses it, before any table is printed or written.
TEST_F(CollectTest, APlanCutShortIsRefusedWithNoTable) {
  std::string jobs = ReadFile(dir() / "jobs.tsv");
  // Drops one byte, the final newline, and leaves every field of the last job readable.
  Write(dir() / "jobs.tsv", jobs.substr(0, jobs.size() - 1));
  std::ostringstream out, problems;
  EXPECT_EQ(CollectSweep(dir(), {}, out, problems), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(problems.str(), "ecosim-sweep: \"" + (dir() / "jobs.tsv").string() +
                                "\":9: the last line has no newline: the list was cut short\n");
  EXPECT_FALSE(fs::exists(dir() / kCensusFileName));
  EXPECT_FALSE(fs::exists(dir() / kSummaryFileName));
}

// Two swept parameters of two values each, two seeds for each pair. By
// hand, per pair (growth rate, floor): (-0.02, none) 0 of 2 diverged;
// (-0.02, 0) 1 of 2; (0.00, none) 2 of 2; (0.00, 0) 0 of 1, one run not
// ended. Wilson at 95%: 0/2 -> 0-0.6576, 1/2 -> 0.0945-0.9055,
// 2/2 -> 0.3424-1, 0/1 -> 0-0.7935.
TEST(CollectSweptTest, TheTablesCarryAColumnPerKeyAndTheRatesAreBySweptValue) {
  TempFolder folder;
  const fs::path& dir = folder.path();
  std::string jobs = "id\tseed\tnumGens\ttimeStep\tcanvasWidth\timageFrequency\tspecies.wolf.GrowthRate\tfeeding.crowding_floor\n";
  const char* pairs[] = {"-0.02\tnone", "-0.02\t0", "0.00\tnone", "0.00\t0"};
  for (int id = 1; id <= 8; ++id) {
    // Odd ids get seed 1 and even ones seed 2, and two neighbouring ids share a pair: 1 and 2 the
    // first, 7 and 8 the last, as (8 - 1) / 2 is 3.
    jobs += std::to_string(id) + "\t" + std::to_string(2 - id % 2) + "\t9\t0.5\t0\t1\t" + pairs[(id - 1) / 2] + "\n";
  }
  SweepFolder sweep(dir, jobs);
  // Run 8 is laid out nowhere below, which leaves the last pair with one run done out of two.
  for (uint64_t id : {1, 2, 3, 7}) sweep.Lay(id, "0\n", Log(10), "");
  // Run 4 is the second run of the pair (-0.02, 0); runs 5 and 6 are both runs of (0.00, none).
  sweep.Lay(4, "3\n", Log(4), "", 4);
  sweep.Lay(5, "3\n", Log(6), "", 6);
  sweep.Lay(6, "3\n", Log(2), "", 2);
  std::ostringstream out, problems;
  EXPECT_EQ(CollectSweep(dir, {}, out, problems), 1);

  std::vector<std::string> table = Lines(out.str());
  // The heading, four pairs and the totals.
  ASSERT_EQ(table.size(), 6u) << out.str();
  EXPECT_EQ(table[0], " numGens  timeStep canvasWidth imageFrequency species.wolf.GrowthRate feeding.crowding_floor"
                      "    runs diverged    rate      95% interval left out");
  EXPECT_EQ(table[1], "       9       0.5           0              1                   -0.02                   none"
                      "       2        0  0.0000     0.0000-0.6576        0");
  EXPECT_EQ(table[2], "       9       0.5           0              1                   -0.02                      0"
                      "       2        1  0.5000     0.0945-0.9055        0");
  // The swept value stands as the plan spells it, "0.00" and not "0".
  EXPECT_EQ(table[3], "       9       0.5           0              1                    0.00                   none"
                      "       2        2  1.0000     0.3424-1.0000        0");
  // The run that has not ended counts under "left out" and not under "runs", so the rate is 0 of 1
  // and the interval is wide.
  EXPECT_EQ(table[4], "       9       0.5           0              1                    0.00                      0"
                      "       1        0  0.0000     0.0000-0.7935        1");
  // With swept keys the description of a run goes on after a second semicolon with each key and
  // its value.
  EXPECT_EQ(problems.str(), "run 8 (seed 2; 9 0.5 0 1; species.wolf.GrowthRate=0.00 feeding.crowding_floor=0) is left "
                            "out: it has not ended (no exit status)\n");
  // The same table for programs, the interval to six decimals (by hand as above).
  EXPECT_EQ(Lines(ReadFile(dir / "divergence.csv")),
            (std::vector<std::string>{
                "numGens,timeStep,canvasWidth,imageFrequency,species.wolf.GrowthRate,feeding.crowding_floor,runs,"
                "diverged,rate,interval_low,interval_high,left_out",
                "9,0.5,0,1,-0.02,none,2,0,0.000000,0.000000,0.657620,0",
                "9,0.5,0,1,-0.02,0,2,1,0.500000,0.094531,0.905469,0",
                "9,0.5,0,1,0.00,none,2,2,1.000000,0.342380,1.000000,0",
                "9,0.5,0,1,0.00,0,1,0,0.000000,0.000000,0.793451,1"}));

  std::vector<std::string> summary = Lines(ReadFile(dir / kSummaryFileName));
  ASSERT_EQ(summary.size(), 9u);
  // The swept keys stand between the six fixed job columns and the results, in the order of the
  // plan.
  EXPECT_EQ(summary[0], "id,seed,numGens,timeStep,canvasWidth,imageFrequency,species.wolf.GrowthRate,"
                        "feeding.crowding_floor,exit_status,generations,diverged_species,diverged_generation,rabbit,"
                        "sheep,deer,wolf,human,plant_mass");
  // Run 4 diverged at generation 4, so its last row is generation 3 with 103 rabbits.
  EXPECT_EQ(summary[4], "4,2,9,0.5,0,1,-0.02,0,3,4,wolf,4,103,40,30,80,2,1860.14");
  EXPECT_EQ(summary[8], "8,2,9,0.5,0,1,0.00,0,,,,,,,,,,");
  std::vector<std::string> census = Lines(ReadFile(dir / kCensusFileName));
  // Four complete runs of ten rows, then runs 4, 5 and 6 with the generations they wrote before
  // diverging.
  ASSERT_EQ(census.size(), 1u + 10 * 4 + 4 + 6 + 2);
  EXPECT_EQ(census[0], "id,seed,numGens,timeStep,canvasWidth,imageFrequency,species.wolf.GrowthRate,"
                       "feeding.crowding_floor,Generation,rabbit,sheep,deer,wolf,human,plant_mass");
  // The last row belongs to run 7, because run 8 has not ended and adds none.
  EXPECT_EQ(census.back(), "7,1,9,0.5,0,1,0.00,0,9,109,40,30,80,2,1860.14");
}

}  // namespace
}  // namespace ecosim::sweep
