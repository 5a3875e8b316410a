// The lists a sweep's plan spans, and the job list they expand into.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/sweep/job_list.h"
#include "simulation/sweep/collect.h"
#include "simulation/sweep/plan.h"
#include "simulation/sweep/plan_record.h"
#include "simulation/sweep/sweep_run.h"
#include "simulation/sweep/value_list.h"
#include "tests/program_runner.h"

namespace ecosim::sweep {
namespace {

// The values `text` reads as, also when the list is refused for holding
// one twice.
ValueList Parsed(std::string_view text, ValueKind kind) {
  // The verdict and the message are dropped, so a refused list comes back as whatever was read of
  // it. A test that needs an accepted list has to check Refusal first, as the expansion test does.
  ValueList list;
  std::string why;
  ParseValueList(text, kind, &list, &why);
  return list;
}

// Why `text` is refused; "" when it is accepted.
std::string Refusal(std::string_view text, ValueKind kind) {
  ValueList list;
  std::string why;
  // The message is handed back as it is, so a refusal that left it empty would look like
  // acceptance. Tests that compare with "" therefore also demand that a refusal says why.
  return ParseValueList(text, kind, &list, &why) ? "" : why;
}

using ecosim_test::ReadFile;
using ecosim_test::TempFolder;

// Spells out the whole list in plan order, item after item as written rather than sorted. It holds
// each value as a string, so it is meant for short lists.
std::vector<std::string> Expand(const ValueList& list) {
  std::vector<std::string> values;
  for (uint64_t i = 0; i < list.Count(); ++i) values.push_back(list.At(i));
  return values;
}

// The expected values are spellings, not numbers: "0.50" and "0.5" differ here, because the
// spelling is what ends up in the job list.
struct Accepted {
  ValueKind kind;
  const char* text;
  std::vector<std::string> values;
};

TEST(ValueListTest, ExpandsValuesAndRangesExactly) {
  // A range stops at the last step that does not pass its end: 1-2:0.4 gives 1.0, 1.4 and 1.8,
  // since 2.2 is too far. Its values take as many decimals as its most precise part, so 0.7-1:0.1
  // ends in "1.0". In -1--0.5:0.25 the second minus separates and the third is a sign. The seed
  // range ending at 18446744073709551615, the largest 64-bit value, would trap a loop that counts
  // one past the end.
  const Accepted cases[] = {
      {ValueKind::Seed, "1-4", {"1", "2", "3", "4"}},
      {ValueKind::Seed, "007,4-8:2", {"7", "4", "6", "8"}},
      {ValueKind::Seed, "18446744073709551614-18446744073709551615", {"18446744073709551614", "18446744073709551615"}},
      // Decimal steps land on the decimal values, not on their binary neighbours.
      {ValueKind::TimeStep, "0.1-0.5:0.1", {"0.1", "0.2", "0.3", "0.4", "0.5"}},
      {ValueKind::TimeStep, "0.7-1:0.1", {"0.7", "0.8", "0.9", "1.0"}},
      {ValueKind::TimeStep, "1-2:0.4", {"1.0", "1.4", "1.8"}},
      {ValueKind::TimeStep, "-1--0.5:0.25", {"-1.00", "-0.75", "-0.50"}},
      {ValueKind::TimeStep, "0.50,1e-3,.25,2E+1", {"0.50", "1e-3", "0.25", "2E+1"}},
      // Interleaved ranges share no value.
      {ValueKind::Seed, "1-9:2,2-10:2", {"1", "3", "5", "7", "9", "2", "4", "6", "8", "10"}},
      {ValueKind::Steps, "0,300", {"0", "300"}},
      {ValueKind::CanvasWidth, "0-65535:65535", {"0", "65535"}},
      {ValueKind::ImageFrequency, "-3-3:2", {"-3", "-1", "1", "3"}},
      // A parameter's list: numbers as for the time step, words as written.
      {ValueKind::Parameter, "-0.02-0:0.01,none", {"-0.02", "-0.01", "0.00", "none"}},
      {ValueKind::Parameter, "prey,_x,a-1,time,1e-3,+7", {"prey", "_x", "a-1", "time", "1e-3", "7"}},
  };
  for (const Accepted& c : cases) {
    // A refused list has no values worth comparing, so this ends the test at once, while a wrong
    // expansion below still lets the remaining cases run.
    ASSERT_EQ(Refusal(c.text, c.kind), "") << c.text;
    EXPECT_EQ(Expand(Parsed(c.text, c.kind)), c.values) << c.text;
  }
}

TEST(ValueListTest, RefusesWhatEcosimWouldRefuseOrTheRangeCannotMean) {
  // Several cases sit one past a limit: 18446744073709551616 is 2^64, 9223372036854775808 is 2^63
  // and 65536 is 2^16. The frequency range -2-2:2 is refused because it steps on 0 (-2, 0, 2),
  // whereas -3-3:2 above is accepted because it steps over it. 1e-3 is a sound value alone but not
  // as a part of a range.
  const std::pair<ValueKind, const char*> cases[] = {
      {ValueKind::Seed, ""},
      {ValueKind::Seed, "-1"},
      {ValueKind::Seed, "1.5"},
      {ValueKind::Seed, "18446744073709551616"},
      {ValueKind::Seed, "1,,2"},
      {ValueKind::Seed, "x"},
      {ValueKind::Seed, "5-1"},
      {ValueKind::Seed, "1-3:0"},
      {ValueKind::Seed, "1-1000000000"},
      {ValueKind::Steps, "-1"},
      {ValueKind::Steps, "9223372036854775808"},
      {ValueKind::CanvasWidth, "65536"},
      {ValueKind::CanvasWidth, "10.5"},
      {ValueKind::ImageFrequency, "0"},
      {ValueKind::ImageFrequency, "-2-2:2"},
      {ValueKind::TimeStep, "nan"},
      {ValueKind::TimeStep, "inf"},
      {ValueKind::TimeStep, "1e999"},
      {ValueKind::TimeStep, "0x10"},
      {ValueKind::TimeStep, "1e-3-1e-2:1e-3"},
      {ValueKind::TimeStep, "0.1-0.5:-0.1"},
      // Nothing a job line, a CSV field or a shell would read differently.
      {ValueKind::Parameter, ""},
      {ValueKind::Parameter, "none,"},
      {ValueKind::Parameter, ",0"},
      {ValueKind::Parameter, "\"prey\""},
      {ValueKind::Parameter, "a b"},
      {ValueKind::Parameter, "a\tb"},
      {ValueKind::Parameter, "$(x)"},
      {ValueKind::Parameter, "x=1"},
      {ValueKind::Parameter, "0x10"},
      {ValueKind::Parameter, "-inf"},
      {ValueKind::Parameter, "1-x"},
  };
  for (const auto& [kind, text] : cases) {
    EXPECT_NE(Refusal(text, kind), "") << '"' << text << '"';
  }
  // Pins the reason as well as the refusal, since a billion seeds are all valid numbers and only
  // their count is too high.
  EXPECT_NE(Refusal("1-1000000000", ValueKind::Seed).find("more than 100000000"), std::string::npos);
  EXPECT_EQ(Refusal("none,,0", ValueKind::Parameter), "the list holds an empty item");
}

// A value given twice would plan its runs twice and count them twice in the
// rates; numbers are compared by value, however they are written.
TEST(ValueListTest, RefusesAValueGivenTwice) {
  // The value is the one the message must name, in its normalised form: 0.1-0.5:0.1,0.30 has to
  // report 0.3, not 0.30.
  struct Case {
    ValueKind kind;
    const char* text;
    const char* value;
  };
  // Repeats must be found between two single values, between a value and a range, and between two
  // ranges. 1-1000000:3 does hold 999997, as 1 + 3 * 333332. 1-3 and 2-4 share both 2 and 3, and
  // the first of them is reported.
  const Case cases[] = {
      {ValueKind::Seed, "1-3,2-4", "2"},
      {ValueKind::Seed, "5,1-9:4", "5"},
      {ValueKind::Seed, "1-1000000:3,999997", "999997"},
      {ValueKind::TimeStep, "0.5,0.50", "0.5"},
      {ValueKind::TimeStep, "0.5,5e-1", "0.5"},
      {ValueKind::TimeStep, "0.1-0.5:0.1,0.30", "0.3"},
      {ValueKind::TimeStep, "2E+1,20", "20"},
      {ValueKind::ImageFrequency, "-3-3:2,-1", "-1"},
      {ValueKind::Parameter, "none,0,none", "none"},
      {ValueKind::Parameter, "0,-0.0", "0"},
  };
  for (const Case& c : cases) {
    std::string error = Refusal(c.text, c.kind);
    EXPECT_NE(error.find(std::string("the value ") + c.value + " is given twice"), std::string::npos) << c.text << ": " << error;
  }
  EXPECT_EQ(Refusal("1-3,2-4", ValueKind::Seed),
            "the value 2 is given twice (in \"1-3\" and \"2-4\"), which would plan the same runs twice");
  // Numbers lose exponent, plus sign, trailing zeros and the sign of zero, so equal numbers become
  // equal strings. Words pass through unchanged, also a word such as a-1 that holds a minus and a
  // digit.
  const std::pair<const char*, const char*> normalised[] = {
      {"0.50", "0.5"}, {"5e-1", "0.5"}, {"-0.0", "0"}, {"+7", "7"}, {"2E+1", "20"}, {"1.25e-3", "0.00125"},
      {"100", "100"}, {"none", "none"}, {"a-1", "a-1"},
  };
  for (const auto& [text, value] : normalised) EXPECT_EQ(NormalisedValue(text), value) << text;
}

TEST(ValueListTest, EndsAndStepAndCombinations) {
  // Each range is cut to its first, second and last value: 1-9:2 becomes 1, 3, 9. Ranges of one or
  // three values stay whole, without the end being repeated. The two last ranges share 2.00, so
  // the list as a whole is refused, but Parsed still returns its values and the cut treats each
  // range on its own.
  ValueList cut = EndsAndStep(Parsed("1-9:2,4,none,0.1-0.1,2-2.5:0.25,1-2:0.25", ValueKind::Parameter));
  EXPECT_EQ(Expand(cut),
            (std::vector<std::string>{"1", "3", "9", "4", "none", "0.1", "2.00", "2.25", "2.50", "1.00", "1.25", "2.00"}));
  ValueList a = Parsed("1,2", ValueKind::Parameter);
  ValueList b = Parsed("x,y,z", ValueKind::Parameter);
  std::vector<std::string> seen;
  // Joins one combination into a single string, which makes the order of visits easy to compare,
  // and returns true to ask for the next one.
  auto all = [&](const std::vector<std::string>& values) {
    std::string joined;
    for (const std::string& value : values) joined += value;
    seen.push_back(joined);
    return true;
  };
  EXPECT_TRUE(ForEachCombination({&a, &b}, all));
  EXPECT_EQ(seen, (std::vector<std::string>{"1x", "1y", "1z", "2x", "2y", "2z"}));
  seen.clear();
  // The product of no lists is one empty combination, not none: the callback runs once with an
  // empty vector, which joins to "".
  EXPECT_TRUE(ForEachCombination({}, all));
  EXPECT_EQ(seen, std::vector<std::string>{""});
  seen.clear();
  // A callback that returns false ends the walk at once, and ForEachCombination passes that on as
  // its own result. Here 1x and 1y are seen, and 1z and the whole of 2 are not.
  EXPECT_FALSE(ForEachCombination({&a, &b}, [&](const std::vector<std::string>& values) {
    seen.push_back(values[0] + values[1]);
    return values[1] != "y";
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"1x", "1y"}));
}

TEST(ValueListTest, LongRangesAreCountedNotStored) {
  // This is exactly the highest count a list may have. The value at an index is computed from the
  // range's start, 1 + 99999999 for the last one, and a single stored range stands for them all.
  const ValueList list = Parsed("1-100000000", ValueKind::Seed);
  EXPECT_EQ(list.Count(), 100'000'000u);
  EXPECT_EQ(list.At(99'999'999), "100000000");
  EXPECT_EQ(list.ranges.size(), 1u);
}

TEST(ValueListTest, CheckValueTakesOnlyTheFormAPlanWrites) {
  // Reading a list turns +0.5 into 0.5, 007 into 7 and .5 into 0.5, so those spellings cannot come
  // from a plan and are refused. Trailing zeros and exponents survive reading, so 0.50 and 1e-3
  // pass. A range or a list is not a single value.
  std::string error;
  EXPECT_TRUE(CheckValue("0.50", ValueKind::TimeStep, &error));
  EXPECT_TRUE(CheckValue("1e-3", ValueKind::TimeStep, &error));
  EXPECT_FALSE(CheckValue("+0.5", ValueKind::TimeStep, &error));
  EXPECT_FALSE(CheckValue("1-2", ValueKind::Seed, &error));
  EXPECT_FALSE(CheckValue("007", ValueKind::Seed, &error));
  EXPECT_FALSE(CheckValue("1;rm", ValueKind::Seed, &error));
  EXPECT_TRUE(CheckValue("none", ValueKind::Parameter, &error));
  EXPECT_TRUE(CheckValue("-0.02", ValueKind::Parameter, &error));
  EXPECT_FALSE(CheckValue(".5", ValueKind::Parameter, &error));
  EXPECT_FALSE(CheckValue("none,0", ValueKind::Parameter, &error));
}

TEST(JobListTest, LinesRoundTripAndBadLinesAreNamed) {
  // The fields are the id, seed, number of steps, time step, canvas width and image frequency, in
  // the order of the job line.
  Job job{12, "5", "300", "-0.5", "0", "1000"};
  Job read;
  std::string error;
  ASSERT_TRUE(ParseJobLine(JobLine(job), read, &error)) << error;
  EXPECT_EQ(JobLine(read), "12\t5\t300\t-0.5\t0\t1000");
  // In turn: a field too few, the id 0 where ids start at 1, an image frequency of 0, a space
  // after the time step, and a seed that a shell would expand.
  const char* bad[] = {"12\t5\t300\t0.5\t0", "0\t5\t300\t0.5\t0\t1000", "12\t5\t300\t0.5\t0\t0",
                       "12\t5\t300\t0.5 \t0\t1000", "12\t$(x)\t300\t0.5\t0\t1000"};
  for (const char* line : bad) EXPECT_FALSE(ParseJobLine(line, read, &error)) << line;
}

// The plan's runs, and why it was refused: "" when it was written.
struct PlanResult : PlannedRuns {
  // WriteThePlan checks that this is empty exactly when WritePlan succeeded, so tests can judge
  // the outcome by this field alone.
  std::string error;
};

PlanResult WriteThePlan(const std::filesystem::path& dir, const PlanLists& lists) {
  PlanResult result;
  // The result serves twice: its PlannedRuns base takes the counts, and its own field takes the
  // message.
  const bool written = WritePlan(dir, lists, &result, &result.error);
  EXPECT_EQ(written, result.error.empty()) << result.error;
  return result;
}

PlanLists Lists(const char* seeds, const char* steps, const char* timeSteps) {
  PlanLists lists;
  lists.seeds = Parsed(seeds, ValueKind::Seed);
  lists.numGens = Parsed(steps, ValueKind::Steps);
  lists.timeSteps = Parsed(timeSteps, ValueKind::TimeStep);
  lists.canvasWidths = Parsed("0", ValueKind::CanvasWidth);
  // Two frequencies double the run count of each plan built here: two seeds and two step counts
  // make 2 * 2 * 2 = 8 runs. The frequency 1000 comes first because lists keep their written
  // order.
  lists.imageFrequencies = Parsed("1000,1", ValueKind::ImageFrequency);
  return lists;
}

TEST(PlanTest, SeedsVaryFastestAndEveryCombinationHasAnId) {
  TempFolder folder;
  // Neither "a" nor "sweep" exists yet, so writing the plan has to create the parent folders too.
  std::filesystem::path dir = folder.path() / "a" / "sweep";
  PlanResult outcome = WriteThePlan(dir, Lists("7,8", "10,20", "0.5"));
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.runs, 8u);
  EXPECT_EQ(ReadFile(dir / kJobsFileName),
            "id\tseed\tnumGens\ttimeStep\tcanvasWidth\timageFrequency\n"
            "1\t7\t10\t0.5\t0\t1000\n"
            "2\t8\t10\t0.5\t0\t1000\n"
            "3\t7\t10\t0.5\t0\t1\n"
            "4\t8\t10\t0.5\t0\t1\n"
            "5\t7\t20\t0.5\t0\t1000\n"
            "6\t8\t20\t0.5\t0\t1000\n"
            "7\t7\t20\t0.5\t0\t1\n"
            "8\t8\t20\t0.5\t0\t1\n");
  JobReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open((dir / kJobsFileName).string(), &error)) << error;
  Job job;
  uint64_t count = 0;
  while (reader.Next(job)) ++count;
  // Next returns false both at the end and on trouble, so ReadToEnd is needed to tell a complete
  // list from a broken one.
  EXPECT_TRUE(reader.ReadToEnd(&error)) << error;
  EXPECT_EQ(count, 8u);
}

TEST(PlanTest, AFolderKeepsItsPlan) {
  TempFolder folder;
  ASSERT_EQ(WriteThePlan(folder.path(), Lists("1-3", "10", "0.5")).error, "");
  std::string first = ReadFile(folder.path() / kJobsFileName);
  PlanResult again = WriteThePlan(folder.path(), Lists("1-3", "10", "0.5"));
  EXPECT_EQ(again.error, "");
  EXPECT_TRUE(again.unchanged);
  // One more seed makes it another plan. The refusal must leave the old job list byte for byte,
  // because runs may already have been made from its ids.
  PlanResult other = WriteThePlan(folder.path(), Lists("1-4", "10", "0.5"));
  EXPECT_NE(other.error.find("holds another plan"), std::string::npos);
  EXPECT_EQ(ReadFile(folder.path() / kJobsFileName), first);
  EXPECT_EQ(folder.Files(), (std::set<std::string>{"jobs.tsv", "plan.txt"}));  // no temporary file left behind
  // Ten thousand seeds of ten thousand steps: refused before anything is written.
  PlanResult huge = WriteThePlan(folder.path() / "huge", Lists("1-100000", "1-10000", "0.5"));
  // The lists multiply to 100000 * 10000 * 2 = 2,000,000,000 runs, although each list alone is
  // within its own limit. The folder must not even be created.
  EXPECT_NE(huge.error.find("more than"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "huge"));
}

// Swept parameters in the order given: each varies more slowly than the next
// and than the seeds, and faster than the four arguments.
PlanLists SweptLists() {
  PlanLists lists = Lists("7,8", "10,20", "0.5");
  // Replaces the two frequencies from Lists with one, so the plan has 2 seeds * 2 step counts * 2
  // * 2 parameter values = 16 runs.
  lists.imageFrequencies = Parsed("1000", ValueKind::ImageFrequency);
  // The range's step has two decimals, so its end is written 0.00, while the single 0 in the next
  // list keeps its spelling. The job list below shows both forms.
  lists.parameters = {{"species.wolf.GrowthRate", Parsed("-0.02-0:0.02", ValueKind::Parameter)},
                      {"feeding.crowding_floor", Parsed("none,0", ValueKind::Parameter)}};
  return lists;
}

TEST(PlanTest, SweptParametersVaryInsideTheArgumentsAndOutsideTheSeeds) {
  TempFolder folder;
  PlanResult outcome = WriteThePlan(folder.path(), SweptLists());
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.runs, 16u);
  EXPECT_EQ(ReadFile(folder.path() / kJobsFileName),
            "id\tseed\tnumGens\ttimeStep\tcanvasWidth\timageFrequency\tspecies.wolf.GrowthRate\tfeeding.crowding_floor\n"
            "1\t7\t10\t0.5\t0\t1000\t-0.02\tnone\n"
            "2\t8\t10\t0.5\t0\t1000\t-0.02\tnone\n"
            "3\t7\t10\t0.5\t0\t1000\t-0.02\t0\n"
            "4\t8\t10\t0.5\t0\t1000\t-0.02\t0\n"
            "5\t7\t10\t0.5\t0\t1000\t0.00\tnone\n"
            "6\t8\t10\t0.5\t0\t1000\t0.00\tnone\n"
            "7\t7\t10\t0.5\t0\t1000\t0.00\t0\n"
            "8\t8\t10\t0.5\t0\t1000\t0.00\t0\n"
            "9\t7\t20\t0.5\t0\t1000\t-0.02\tnone\n"
            "10\t8\t20\t0.5\t0\t1000\t-0.02\tnone\n"
            "11\t7\t20\t0.5\t0\t1000\t-0.02\t0\n"
            "12\t8\t20\t0.5\t0\t1000\t-0.02\t0\n"
            "13\t7\t20\t0.5\t0\t1000\t0.00\tnone\n"
            "14\t8\t20\t0.5\t0\t1000\t0.00\tnone\n"
            "15\t7\t20\t0.5\t0\t1000\t0.00\t0\n"
            "16\t8\t20\t0.5\t0\t1000\t0.00\t0\n");
  JobReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open((folder.path() / kJobsFileName).string(), &error)) << error;
  EXPECT_EQ(reader.keys(), (std::vector<std::string>{"species.wolf.GrowthRate", "feeding.crowding_floor"}));
  Job job;
  // Job 7 is the first with the second value of both parameters. Should the list stop early,
  // ReadToEnd supplies the reason for the failure message.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(reader.Next(job)) << (reader.ReadToEnd(&error) ? "ended" : error);
  EXPECT_EQ(job.parameters, (std::vector<std::string>{"0.00", "0"}));
  // The product of all lists is held to the limit of a plan.
  PlanLists huge = SweptLists();
  // Now 100000 seeds * 2 step counts * 2 growth rates * 1000 floors make 400,000,000 runs, so
  // swept parameters have to count towards the limit as well.
  huge.seeds = Parsed("1-100000", ValueKind::Seed);
  huge.parameters[1].values = Parsed("1-1000", ValueKind::Parameter);
  EXPECT_NE(WriteThePlan(folder.path() / "huge", huge).error.find("more than"), std::string::npos);
}

// The plan's record vouches for the job list and the base file's copy: a
// list cut at a line boundary still reads as a sound list of fewer runs,
// and a copy edited between runs would mix two models in one table. Both
// `run` and `collect` refuse such a folder, and write no table.
TEST(PlanTest, RunAndCollectRefuseAPlanChangedSinceItWasWritten) {
  const std::string cut = "is not the job list the plan wrote";
  const std::string otherBase = "is not the base parameter file the plan copied";
  using Change = std::function<void(const std::filesystem::path&)>;
  // Each case pairs a change made to a finished plan folder with a text that both commands must
  // report.
  const std::pair<Change, std::string> cases[] = {
      {[](const std::filesystem::path& dir) {
         // Five seeds and two frequencies give a header and ten runs. Leaving out the last two
         // lines keeps a header and eight runs with ids 1 to 8, which reads as a sound list.
         std::vector<std::string> lines = ecosim_test::Lines(ReadFile(dir / kJobsFileName));
         std::ofstream out(dir / kJobsFileName, std::ios::trunc);
         for (size_t i = 0; i + 2 < lines.size(); ++i) out << lines[i] << '\n';
       },
       cut},
      {[](const std::filesystem::path& dir) {
         // Seed 7 is not among the planned 1-5, so the edited run repeats no other. It has to be
         // refused with the same message as the cut list.
         std::string jobs = ReadFile(dir / kJobsFileName);
         std::ofstream(dir / kJobsFileName, std::ios::trunc) << jobs.replace(jobs.find("\n1\t1\t"), 6, "\n1\t7\t");
       },
       cut},
      {[](const std::filesystem::path& dir) { std::ofstream(dir / kBaseParametersFileName, std::ios::app) << "# edited\n"; },
       otherBase},
      {[](const std::filesystem::path& dir) { std::filesystem::remove(dir / kBaseParametersFileName); }, otherBase},
      {[](const std::filesystem::path& dir) { std::filesystem::remove(dir / kPlanRecordFileName); }, "plan.txt"},
      {[](const std::filesystem::path& dir) {
         std::filesystem::remove(dir / kPlanRecordFileName);
         // Opening a FIFO for reading normally waits for a writer, and none ever comes here. Both
         // commands must therefore report the record as unusable instead of hanging.
         mkfifo((dir / kPlanRecordFileName).c_str(), 0600);
       },
       "plan.txt"},
  };
  for (const auto& [change, problem] : cases) {
    SCOPED_TRACE(problem);
    TempFolder folder;
    std::filesystem::path base = folder.path() / "wolves.toml", dir = folder.path() / "s";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the plan reads it. The base lies outside the sweep folder, so the changes touch
    // the plan's copy and not the source.
    std::ofstream(base) << "[species.rabbit]\nGrowthRate = 0.4\n";
    PlanLists lists = Lists("1-5", "10", "0.5");
    lists.baseParameters = base;
    ASSERT_EQ(WriteThePlan(dir, lists).error, "");
    change(dir);
    std::ostringstream out, collected, ran;
    EXPECT_EQ(CollectSweep(dir, {}, out, collected), 1);
    EXPECT_NE(collected.str().find(problem), std::string::npos) << collected.str();
    EXPECT_FALSE(std::filesystem::exists(dir / "summary.csv"));
    SweepRunSettings settings;
    settings.dir = dir;
    // A dry run has to make the same checks, so the refusal can be tested without starting a
    // simulation.
    settings.dryRun = true;
    EXPECT_EQ(RunSweep(settings, out, ran), 1);
    EXPECT_NE(ran.str().find(problem), std::string::npos) << ran.str();
  }
}

// A folder planned before plans kept their record gets it when planned
// again with the same lists.
TEST(PlanTest, PlanningAgainWritesAMissingRecord) {
  TempFolder folder;
  ASSERT_EQ(WriteThePlan(folder.path(), Lists("1-3", "10", "0.5")).error, "");
  std::string record = ReadFile(folder.path() / kPlanRecordFileName);
  std::filesystem::remove(folder.path() / kPlanRecordFileName);
  EXPECT_TRUE(WriteThePlan(folder.path(), Lists("1-3", "10", "0.5")).unchanged);
  // The rewritten record must match the first byte for byte, so it can hold nothing that differs
  // between two writings of one plan.
  EXPECT_EQ(ReadFile(folder.path() / kPlanRecordFileName), record);
}

TEST(PlanTest, TheBaseParameterFileIsPartOfThePlan) {
  TempFolder folder;
  std::filesystem::path base = folder.path() / "wolves.toml";
  std::ofstream(base) << "[feeding]\ncrowding_floor = 0\n";
  std::filesystem::path dir = folder.path() / "sweep";
  PlanLists lists = SweptLists();
  lists.baseParameters = base;
  ASSERT_EQ(WriteThePlan(dir, lists).error, "");
  // The copy has a fixed name, whatever the source is called, and the same bytes.
  EXPECT_EQ(ReadFile(dir / "parameters.toml"), "[feeding]\ncrowding_floor = 0\n");
  PlanResult again = WriteThePlan(dir, lists);
  EXPECT_EQ(again.error, "");
  EXPECT_TRUE(again.unchanged);

  // Each is another plan than the folder's: refused, the folder left as it was.
  PlanLists otherValues = lists;
  otherValues.parameters[1].values = Parsed("none,0,0.5", ValueKind::Parameter);
  PlanLists otherKeys = lists;
  // Only the key's spelling changes; the values and the number of runs stay the same, so the
  // header has to be compared too.
  otherKeys.parameters[1].key = "feeding.crowdingFloor";
  PlanLists noBase = lists;
  // An empty path means a plan without a base file. This plan is left out of the loop below
  // because its job list matches the folder's and it is refused with a different message.
  noBase.baseParameters.clear();
  PlanLists noParameters = lists;
  noParameters.parameters.clear();
  for (const PlanLists* other : {&otherValues, &otherKeys, &noParameters}) {
    PlanResult refused = WriteThePlan(dir, *other);
    EXPECT_NE(refused.error.find("holds another plan"), std::string::npos) << refused.error;
  }
  // The path stays the same and the content changes, so the plan must compare what the file holds
  // now with the folder's copy. That copy keeps its old content, as checked below.
  std::ofstream(base) << "[feeding]\ncrowding_floor = 0.5\n";
  EXPECT_NE(WriteThePlan(dir, lists).error.find("holds the plan with another base parameter file"), std::string::npos);
  EXPECT_NE(WriteThePlan(dir, noBase).error.find("another base parameter file"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "parameters.toml"), "[feeding]\ncrowding_floor = 0\n");
  // The header and the 16 runs are still there after all the refusals.
  EXPECT_EQ(ecosim_test::Lines(ReadFile(dir / kJobsFileName)).size(), 17u);
  std::set<std::string> files = {"jobs.tsv", "parameters.toml", "plan.txt"};
  for (const auto& entry : std::filesystem::directory_iterator(dir)) EXPECT_TRUE(files.count(entry.path().filename()));

  // A plan into a folder that has the same lists but no base file, and one
  // whose folder holds a parameter file its runs would read unasked.
  std::filesystem::path plain = folder.path() / "plain";
  ASSERT_EQ(WriteThePlan(plain, noBase).error, "");
  EXPECT_NE(WriteThePlan(plain, lists).error.find("another base parameter file"), std::string::npos);
  std::filesystem::path stray = folder.path() / "stray";
  std::filesystem::create_directories(stray);
  // Even an empty parameters.toml counts: its presence alone makes the folder unfit for a plan
  // without a base file.
  std::ofstream(stray / "parameters.toml") << "";
  EXPECT_NE(WriteThePlan(stray, noBase).error.find("no --params"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(stray / kJobsFileName));
  // An empty base file is a sound one; a missing one is refused before anything is written.
  PlanLists emptyBase = noBase;
  emptyBase.baseParameters = stray / "parameters.toml";
  EXPECT_EQ(WriteThePlan(folder.path() / "empty", emptyBase).error, "");
  PlanLists missing = lists;
  missing.baseParameters = folder.path() / "nothing.toml";
  EXPECT_NE(WriteThePlan(folder.path() / "missing", missing).error.find("cannot read the parameter file"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

TEST(JobListTest, SweptValuesFollowTheFixedColumns) {
  Job job{12, "5", "300", "-0.5", "0", "1000", {"-0.02", "none"}};
  Job read;
  std::string error;
  EXPECT_EQ(JobLine(job), "12\t5\t300\t-0.5\t0\t1000\t-0.02\tnone");
  // The last argument is the number of swept values that must follow the six fixed fields. Left
  // out, it allows none, so the same line is refused below with 1 and with the default.
  ASSERT_TRUE(ParseJobLine(JobLine(job), read, &error, 2)) << error;
  EXPECT_EQ(read.parameters, job.parameters);
  EXPECT_FALSE(ParseJobLine(JobLine(job), read, &error, 1));
  EXPECT_FALSE(ParseJobLine(JobLine(job), read, &error));
  EXPECT_FALSE(ParseJobLine("12\t5\t300\t0.5\t0\t1000\t$(x)\tnone", read, &error, 2));
  // Without swept parameters the header is exactly the fixed one, so such plans look the same as
  // those of the first plan test.
  EXPECT_EQ(JobsHeader({}), kJobsHeader);

  TempFolder folder;
  // Each text is glued straight to the fixed header. A key needs a name on both sides of its dot
  // and no space; a lone tab adds an empty key, and "x" without a tab spoils the name of the last
  // fixed column.
  const char* badHeaders[] = {"\tspecies", "\tspecies.", "\t.x", "\tspecies.wolf GrowthRate", "\t", "x"};
  for (const char* keys : badHeaders) {
    std::ofstream(folder.path() / kJobsFileName) << kJobsHeader << keys << "\n1\t1\t10\t0.5\t0\t1\t0\n";
    JobReader reader;
    EXPECT_FALSE(reader.Open((folder.path() / kJobsFileName).string(), &error)) << keys;
  }
}

// A list cut short or edited by hand is refused whole, by file and line,
// before any of its runs is handed out.
TEST(JobReaderTest, RefusesAnyLineNotAsAPlanWritesIt) {
  std::string header = std::string(kJobsHeader) + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {header + "1\t1\t10\t0.5\t0\t1000\n2\t2\t10\t0.5\t0\t10", ":3: the last line has no newline"},
      {header.substr(0, header.size() - 1), ":1: the first line is not the job list's header"},
      {header + "1\t1\t10\t0.5\t0\t1\n1\t2\t10\t0.5\t0\t1\n", ":3: the id 1 does not follow 1; ids count up from 1"},
      {header + "1\t1\t10\t0.5\t0\t1\n3\t2\t10\t0.5\t0\t1\n", ":3: the id 3 does not follow 1"},
      {header + "1\t1\t10\t0.5\t0\t1\n2\t2\t10\t0.5\t0\t1\n3\t1\t10\t0.50\t0\t1\n",
       ":4: the same run as line 2 (the same seed and values)"},
      {header + "1\t1\t10\t0.5\t0\t1\r\n", ":2: "},
      {header + "1\t1\t10\t0.5\t0\t1\n\n", ":3: expected 6 fields"},
      {std::string(kJobsHeader) + "\ta.b\n1\t1\t10\t0.5\t0\t1\t0.10\n2\t1\t10\t0.5\t0\t1\t1e-1\n", ":3: the same run as line 2"},
  };
  TempFolder folder;
  std::filesystem::path path = folder.path() / kJobsFileName;
  for (const auto& [text, says] : cases) {
    // Binary mode writes the bytes as given, which matters for the case with a carriage return.
    std::ofstream(path, std::ios::binary) << text;
    JobReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(path.string(), &error)) << text;
    // The message puts the path in quotes, so the closing quote comes between it and the line
    // number.
    EXPECT_NE(error.find(path.string() + "\"" + says), std::string::npos) << error;
  }
  // The same seeds with other values, and other seeds with the same values, are other runs.
  std::ofstream(path, std::ios::binary) << header << "1\t1\t10\t0.5\t0\t1\n2\t1\t10\t0.25\t0\t1\n3\t2\t10\t0.5\t0\t1\n";
  JobReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path.string(), &error)) << error;
  Job job;
  // Next has to come first in the condition, because it fills the job whose id is then compared.
  for (uint64_t id = 1; id <= 3; ++id) EXPECT_TRUE(reader.Next(job) && job.id == id);
  EXPECT_FALSE(reader.Next(job));
  EXPECT_TRUE(reader.ReadToEnd(&error)) << error;
  JobReader notAList;
  // A file that does not exist must fail in Open, not pass as an empty list.
  EXPECT_FALSE(notAList.Open((folder.path() / "nothing").string(), &error));
}

}  // namespace
}  // namespace ecosim::sweep
