// The study's files: the ranges and matrix files a user writes or another
// tool made (refused with the line named when malformed), the statistics
// of hand-made census logs whose answers are known, the command line of a
// design, and analyze reading a design and its outputs made elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "simulation/sweep/analyze_command.h"
#include "simulation/sweep/design_outputs.h"
#include "simulation/sweep/design_plan.h"
#include "simulation/sweep/extinction_plot.h"
#include "simulation/sweep/extinction_risk.h"
#include "simulation/sweep/matrix_file.h"
#include "simulation/sweep/options.h"
#include "simulation/sweep/parameter_ranges.h"
#include "simulation/sweep/sensitivity_indices.h"
#include "simulation/sweep/sensitivity_plot.h"
#include "simulation/sweep/summary_statistics.h"
#include "simulation/sweep/unit_design.h"
#include "tests/temp_folder.h"

namespace ecosim::sweep {
namespace {

// Tests what the study reads and writes: ranges, matrices, census rows, command lines, result
// tables and pictures. A typical test puts text into a temporary folder with WriteText, whose
// stream closes at the end of the statement so the file is complete before it is read, then calls
// the reader and compares values. Refusals are tables of inputs, each with a fragment its message
// must contain. Expected numbers are worked by hand or computed in memory from the same data. The
// MakeDesign test also needs the ecosim program named by ECOSIM_BIN.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(RangesFile, ReadsKeysBoundsAndComments) {
  ecosim_test::TempFolder folder;
  // Mixes a whole-line comment, a trailing comment, a blank line and a tab as separator; two
  // ranges must come out, in the order of the file.
  WriteText(folder.Inside("r.txt"), "# the wolves\nspecies.wolf.GrowthRate -0.5 0.5  # per step\n\n"
                                    "species.wolf.initial_population\t10 60\n");
  std::vector<ParameterRange> ranges;
  std::string err;
  ASSERT_TRUE(ReadParameterRanges(folder.Inside("r.txt"), &ranges, &err)) << err;
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].key, "species.wolf.GrowthRate");
  EXPECT_EQ(ranges[0].lower, -0.5);
  EXPECT_EQ(ranges[1].upper, 60);
}

TEST(RangesFile, RefusesMalformedLinesNamingThem) {
  const struct {
    const char* text;
    const char* said;
  } cases[] = {
      {"a.b 1\n", ":1: a range is KEY LOWER UPPER"},
      {"a.b 1 2 3\n", ":1: a range is KEY LOWER UPPER"},
      {"# x\na.b 1 x\n", ":2: a.b's bounds"},
      {"a.b 2 1\n", "lower bound 2 is not below its upper bound 1"},
      {"a.b 1 1\n", "is not below"},
      {"a.b nan 1\n", "not two finite numbers"},
      {"a.b 0 1\na.b 0 2\n", ":2: a.b is given twice"},
      {"# nothing\n", "names no parameter"},
      {"a,b 0 1\n", "holds a comma or a quote"},
  };
  ecosim_test::TempFolder folder;
  // The ranges and the message are made anew for each case, so text left from an earlier refusal
  // cannot satisfy a later one.
  for (const auto& c : cases) {
    WriteText(folder.Inside("r.txt"), c.text);
    std::vector<ParameterRange> ranges;
    std::string err;
    EXPECT_FALSE(ReadParameterRanges(folder.Inside("r.txt"), &ranges, &err)) << c.text;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.text << " -> " << err;
  }
}

TEST(MatrixFile, WritesAndReadsBackExactly) {
  ecosim_test::TempFolder folder;
  // Six values in two columns make three rows, stored row after row. 0.30000000000000004 differs
  // from 0.3 in its last bits, so the exact comparison below fails if the writer rounds to fewer
  // digits than a double needs.
  NumberMatrix written{{"a.x", "a.y"}, 2, {0.1, -3, 1e-300, 0.30000000000000004, 42, 7}};
  std::string err;
  ASSERT_TRUE(WriteMatrixFile(folder.Inside("m.txt"), written, &err)) << err;
  NumberMatrix read;
  ASSERT_TRUE(ReadMatrixFile(folder.Inside("m.txt"), &read, &err)) << err;
  EXPECT_EQ(read.names, written.names);
  EXPECT_EQ(read.values, written.values);
  // SALib's own files: a header of another width is a comment, blanks vary.
  WriteText(folder.Inside("s.txt"), "# made by another tool\n1.5\t2\n  3 4e0\r\n");
  ASSERT_TRUE(ReadMatrixFile(folder.Inside("s.txt"), &read, &err)) << err;
  // The matrix still held the names a.x and a.y from the first read, so this also shows that a new
  // read replaces them. The values show that leading blanks, tabs, exponents and a carriage return
  // are accepted.
  EXPECT_TRUE(read.names.empty());
  EXPECT_EQ(read.values, (std::vector<double>{1.5, 2, 3, 4}));
}

TEST(MatrixFile, RefusesRowsOfOtherWidthsAndWords) {
  // The first row of numbers sets the width that later rows must match. A header without rows is
  // refused, since it gives nothing to analyse.
  const struct {
    const char* text;
    const char* said;
  } cases[] = {
      {"1 2\n3\n", ":2: a row of 1 numbers where the rows before hold 2"},
      {"1 2\n3 x\n", ":2: \"x\" is not a number"},
      {"# only a header\n", "holds no row of numbers"},
  };
  ecosim_test::TempFolder folder;
  for (const auto& c : cases) {
    WriteText(folder.Inside("m.txt"), c.text);
    NumberMatrix read;
    std::string err;
    EXPECT_FALSE(ReadMatrixFile(folder.Inside("m.txt"), &read, &err)) << c.text;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.text << " -> " << err;
  }
}

// The statistics' positions: per species 7, in StatisticNames' order.
size_t At(const std::string& name) {
  // Looking positions up by name keeps the tests valid if statistics are reordered. An unknown
  // name gives names.size(), one past the last statistic, so callers must pass a name the list
  // holds.
  const std::vector<std::string>& names = StatisticNames();
  return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST(RunStatistics, HandMadeCensusGivesKnownNumbers) {
  // Wolves: 4, 6, 9, 6, 3, then 0 (highest 9 in generation 2, extinct from
  // generation 5); rabbits: the period-4 cycle 0, 1, 0, -1 about 10, whose
  // autocorrelation is 0 at lags 1 and 3, negative at 2 and 6/8 at lag 4.
  std::vector<std::string> census;
  const int wolves[] = {4, 6, 9, 6, 3, 0, 0, 0, 0, 0, 0, 0};
  const int rabbits[] = {10, 11, 10, 9, 10, 11, 10, 9, 10, 11, 10, 9};
  for (int g = 0; g < 12; ++g) {
    // The row's values are the generation, the rabbits, two constant fives, the wolves, a constant
    // two and the plant mass. The mass ends at 111.5 in generation 11, and the constant columns
    // serve the check that a flat series has no period.
    census.push_back(std::to_string(g) + "," + std::to_string(rabbits[g]) + ",5,5," + std::to_string(wolves[g]) +
                     ",2," + std::to_string(100 + g) + ".5");
  }
  std::vector<double> s;
  std::string err;
  ASSERT_TRUE(RunStatistics(census, Divergence{"wolf", 7}, &s, &err)) << err;
  ASSERT_EQ(s.size(), StatisticNames().size());
  EXPECT_EQ(s[At("wolf_final")], 0);
  // 4 + 6 + 9 + 6 + 3 = 28 over twelve generations; those after the extinction count as zeros.
  EXPECT_DOUBLE_EQ(s[At("wolf_mean_last")], 28.0 / 12);  // fewer generations than the window: all of them
  EXPECT_EQ(s[At("wolf_max")], 9);
  EXPECT_EQ(s[At("wolf_max_generation")], 2);
  EXPECT_EQ(s[At("wolf_extinct")], 1);
  EXPECT_EQ(s[At("wolf_extinction_generation")], 5);
  EXPECT_EQ(s[At("rabbit_extinct")], 0);
  // NaN stands for "did not happen", which keeps it apart from generation 0. It needs isnan,
  // because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(s[At("rabbit_extinction_generation")]));
  EXPECT_EQ(s[At("rabbit_max_generation")], 1);  // the first of equal highs
  EXPECT_EQ(s[At("rabbit_period")], 4);
  EXPECT_TRUE(std::isnan(s[At("sheep_period")]));  // constant: no period
  EXPECT_EQ(s[At("diverged")], 1);
  EXPECT_EQ(s[At("diverged_generation")], 7);
  EXPECT_EQ(s[At("plant_mass_final")], 111.5);
  // Three values are too few for a census row. The message counts rows from 1.
  EXPECT_FALSE(RunStatistics({"0,1,2"}, std::nullopt, &s, &err));
  EXPECT_NE(err.find("census row 1"), std::string::npos) << err;
}

TEST(RunStatistics, MeanTakesTheLastWindowOnly) {
  std::vector<std::string> census;
  // The rabbits equal the generation number, so the mean reveals which rows were taken: 34.5 for
  // the last fifty of sixty, 29.5 for them all. The literals below assume a window of 50 and must
  // change with kMeanWindow.
  for (size_t g = 0; g < kMeanWindow + 10; ++g) census.push_back(std::to_string(g) + "," + std::to_string(g) + ",0,0,0,0,0");
  std::vector<double> s;
  std::string err;
  ASSERT_TRUE(RunStatistics(census, std::nullopt, &s, &err)) << err;
  // The mean of 10 .. 59.
  EXPECT_DOUBLE_EQ(s[At("rabbit_mean_last")], (10.0 + 59.0) / 2);
  EXPECT_TRUE(std::isnan(s[At("diverged_generation")]));
}

TEST(DominantPeriod, FindsTheCycleOfASampledSine) {
  const struct {
    int period;
    size_t length;
  } cases[] = {{4, 40}, {7, 70}, {12, 120}, {25, 200}};
  for (const auto& c : cases) {
    std::vector<double> series;
    // The series holds eight or ten whole cycles about a level of 100. Twice the period matches
    // just as well in shape, so the search has to settle on the shortest cycle, and the level must
    // not hide it.
    for (size_t i = 0; i < c.length; ++i) series.push_back(100 + 30 * std::sin(2 * 3.141592653589793 * static_cast<double>(i) / c.period));
    EXPECT_EQ(DominantPeriod(series), c.period) << c.period;
  }
  // A steady decline never comes back: no period.
  std::vector<double> decline;
  // Neighbouring values of a trend are strongly correlated, so a search that took the highest
  // correlation at a short lag would wrongly report a cycle here.
  for (int i = 0; i < 50; ++i) decline.push_back(100.0 - i);
  EXPECT_TRUE(std::isnan(DominantPeriod(decline)));
}

// A command line read, with the refusal, if any, beside it.
struct Parsed : SweepCommand {
  std::string error;
};

// Puts a program name in front, as a real argument list has, and returns the options together with
// the message. The parser's return value is dropped: an empty error means the line was accepted,
// so tests must look at it before trusting the fields.
Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ecosim-sweep");
  Parsed parsed;
  ParseSweepCommand(static_cast<int>(args.size()), args.data(), "/opt/ecosim", &parsed, &parsed.error);
  return parsed;
}

TEST(DesignOptions, ReadsADesignAndRefusesWhatDoesNotGoWithIt) {
  Parsed plan = Parse({"plan", "s", "--design", "sobol", "--ranges", "r.txt", "--samples", "1024",
                             "--replicates", "5", "--second-order", "--steps", "300", "--time-step", "0.1",
                             "--canvas", "0", "--frequency", "1000"});
  ASSERT_EQ(plan.error, "");
  EXPECT_EQ(plan.design.method, DesignMethod::Sobol);
  EXPECT_EQ(plan.design.samples, 1024u);
  EXPECT_EQ(plan.design.replicates, 5u);
  EXPECT_TRUE(plan.design.secondOrder);
  // Run settings taken from the command accepted above and given to every case, so a refusal comes
  // from the case's own options and not from a missing setting.
  const std::vector<std::string> args = {"--steps", "300", "--time-step", "0.1", "--canvas", "0", "--frequency", "1000"};
  // Morris levels must be even because the step is L / (2 (L - 1)). With 4 levels it is 2/3, two
  // grid steps of 1/3; with 5 it would be 5/8, two and a half steps of 1/4, and land off the grid.
  const struct {
    std::vector<const char*> options;
    const char* said;
  } cases[] = {
      {{"--design", "grid"}, "the designs are lhs, sobol and morris"},
      {{"--design", "lhs", "--samples", "10"}, "a design needs --ranges FILE"},
      {{"--design", "lhs", "--ranges", "r"}, "a design needs --samples N"},
      {{"--design", "lhs", "--ranges", "r", "--samples", "10", "--seeds", "1-3"}, "give no --seeds or --set"},
      {{"--design", "lhs", "--ranges", "r", "--samples", "10", "--second-order"}, "--second-order goes with --design sobol"},
      {{"--design", "morris", "--ranges", "r", "--samples", "10", "--levels", "5"}, "an even number"},
      {{"--design-file", "d", "--ranges", "r", "--samples", "10"}, "--design-file takes no --samples"},
      {{"--design", "lhs", "--ranges", "r", "--samples", "0"}, "a whole number from 1"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"plan", "s"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    EXPECT_NE(Parse(argv).error.find(c.said), std::string::npos) << c.said << " -> " << Parse(argv).error;
  }
  // The list "1,2" asks for two values of a run setting, which a design does not allow.
  EXPECT_NE(Parse({"plan", "s", "--design", "lhs", "--ranges", "r", "--samples", "9", "--steps", "1,2", "--time-step",
                   "0.1", "--canvas", "0", "--frequency", "1"})
                .error.find("a design takes one value of --steps"),
            std::string::npos);
  // The three lines pin down a group of options: --design needs --outputs, the pair needs
  // --method, and --method without a design is refused.
  EXPECT_NE(Parse({"analyze", "s", "--design", "d"}).error.find("--design and --outputs go together"), std::string::npos);
  EXPECT_NE(Parse({"analyze", "s", "--design", "d", "--outputs", "o", "--ranges", "r"}).error.find("--method"),
            std::string::npos);
  EXPECT_NE(Parse({"analyze", "s", "--method", "sobol"}).error.find("describe a --design made elsewhere"),
            std::string::npos);
}

// analyze on a Saltelli design and outputs written as another tool would:
// its table holds what the analyser computes from the same numbers.
TEST(AnalyzeCommand, AnalysesFilesMadeElsewhere) {
  ecosim_test::TempFolder folder;
  UnitDesign unit;
  std::string err;
  // Two parameters without second order make blocks of 4 rows, so 256 samples give the 1024 rows
  // that the refusal at the end names.
  ASSERT_TRUE(SaltelliDesign(2, 256, false, &unit, &err));
  // The input matrix carries no names, so x1 and x2 in the result come from the ranges file. The
  // output's name, y, comes from its own header.
  NumberMatrix inputs{{}, 2, unit.values}, outputs{{"y"}, 1, {}};
  for (size_t r = 0; r < unit.rows(); ++r) outputs.values.push_back(unit.Row(r)[0] + 2 * unit.Row(r)[1] * unit.Row(r)[1]);
  ASSERT_TRUE(WriteMatrixFile(folder.Inside("in.txt"), inputs, &err));
  ASSERT_TRUE(WriteMatrixFile(folder.Inside("out.txt"), outputs, &err));
  WriteText(folder.Inside("r.txt"), "x1 0 1\nx2 0 1\n");
  // Method, second-order flag and the final count must agree with the direct AnalyzeSobol call
  // below, or the table and the expected text would differ.
  AnalyzeSettings settings{folder.Inside("in.txt"), folder.Inside("out.txt"), DesignMethod::Sobol,
                           folder.Inside("r.txt"), false, 100};
  std::ostringstream out, problems;
  // The test does not create the result folder, so the command has to do it before writing its
  // table.
  ASSERT_EQ(AnalyzeSweep(folder.path() / "result", settings, out, problems), 0) << problems.str();
  SobolIndices indices;
  ASSERT_TRUE(AnalyzeSobol(outputs.values, 2, false, 100, &indices, &err));
  std::ifstream table(folder.Inside("result/sensitivity.csv"));
  std::string header, line;
  std::getline(table, header);
  EXPECT_EQ(header, "output,parameter,measure,value,low,high");
  std::getline(table, line);
  // Compared as text, which works because the analysis repeats exactly for equal inputs and
  // ShortestText formats both sides. It also needs the outputs to survive the trip through the
  // file without rounding.
  EXPECT_EQ(line, "y,x1,ST," + ShortestText(indices.total[0].value) + "," + ShortestText(indices.total[0].low) + "," +
                      ShortestText(indices.total[0].high));
  EXPECT_NE(out.str().find("x2  ST"), std::string::npos) << out.str();
  // Outputs of another length than the design's are refused, naming both.
  outputs.values.pop_back();
  // Leaves 1023 outputs for 1024 design rows. The command must return 1 and explain itself on the
  // problems stream.
  ASSERT_TRUE(WriteMatrixFile(folder.Inside("out.txt"), outputs, &err));
  std::ostringstream none, refused;
  EXPECT_EQ(AnalyzeSweep(folder.path() / "result", settings, none, refused), 1);
  EXPECT_NE(refused.str().find("rows for the design's 1024"), std::string::npos) << refused.str();
}

}  // namespace
}  // namespace ecosim::sweep

namespace ecosim::sweep {
namespace {

TEST(ExtinctionCurve, CountsCensoredRunsOnlyWhileWatched) {
  // Four runs: extinct in generation 1, extinct in 3, alive when its log
  // ended at 2 (censored), alive through 4.
  const std::vector<SpeciesFate> fates = {{1, true}, {3, true}, {2, false}, {4, false}};
  // Generations run from 0 to 4, the last one reached by a run, which gives five points.
  const std::vector<ExtinctionPoint> curve = ExtinctionCurve(fates);
  ASSERT_EQ(curve.size(), 5u);
  // A dead run stays known but leaves the risk set after the generation it dies in. At generation
  // 3 the known runs are two dead and one alive, while two were at risk. Survival multiplies by 1
  // - deaths / atRisk, giving 0.375, not the 1/3 that 1 - extinctBy / known would give.
  const struct {
    uint64_t known, extinctBy, atRisk;
    double survival;
  } expected[] = {
      {4, 0, 4, 1},                  // generation 0: all watched, none dead
      {4, 1, 4, 0.75},               // 1: one of four at risk dies
      {4, 1, 3, 0.75},               // 2: the censored run still watched
      {3, 2, 2, 0.75 * (1 - 0.5)},   // 3: the censored run gone; one of two dies
      {3, 2, 1, 0.375},              // 4: one left at risk
  };
  for (size_t g = 0; g < 5; ++g) {
    EXPECT_EQ(curve[g].known, expected[g].known) << g;
    EXPECT_EQ(curve[g].extinctBy, expected[g].extinctBy) << g;
    EXPECT_EQ(curve[g].atRisk, expected[g].atRisk) << g;
    EXPECT_DOUBLE_EQ(curve[g].survival, expected[g].survival) << g;
  }
  // Wilson's interval of 2 in 3: centre (p + z²/2n) / (1 + z²/n), by hand.
  const double z = 1.959963984540054, n = 3, p = 2.0 / 3;
  // With z² = 3.84 the centre is about 0.573 and the half-width 0.365, so the interval is 0.208 to
  // 0.938. It is not symmetric about p = 2/3, and its upper end stays below 1.
  const double centre = (p + z * z / (2 * n)) / (1 + z * z / n);
  const double half = z / (1 + z * z / n) * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n));
  EXPECT_DOUBLE_EQ(curve[3].probability, p);
  EXPECT_NEAR(curve[3].low, centre - half, 1e-12);
  EXPECT_NEAR(curve[3].high, centre + half, 1e-12);
}

}  // namespace
}  // namespace ecosim::sweep

namespace ecosim::sweep {
namespace {

TEST(SensitivityPlot, OrdersParametersByTheFirstMeasureAndLeavesPairsOut) {
  // The smaller parameter is listed first on purpose, so the order found in the picture must come
  // from sorting on ST and not from the input.
  const std::vector<SensitivityRow> rows = {
      {"a.small", "ST", {0.1, 0.05, 0.15}}, {"a.large", "ST", {0.7, 0.6, 0.8}},  {"a.small", "S1", {0.05, 0, 0.1}},
      {"a.large", "S1", {0.6, 0.5, 0.7}},   {"a.small*a.large", "S2", {0.02, 0, 0.04}},
  };
  const std::string svg = SensitivityPlotSvg("wolf_final", rows);
  const size_t large = svg.find("data-parameter=\"a.large\" data-measure=\"ST\" data-value=\"0.7\"");
  const size_t small = svg.find("data-parameter=\"a.small\" data-measure=\"ST\" data-value=\"0.1\"");
  ASSERT_NE(large, std::string::npos);
  ASSERT_NE(small, std::string::npos);
  // Place in the SVG text stands for drawing order, so the larger effect has to be written first.
  EXPECT_LT(large, small);
  EXPECT_NE(svg.find("data-parameter=\"a.small\" data-measure=\"S1\" data-value=\"0.05\""), std::string::npos);
  EXPECT_EQ(svg.find("S2"), std::string::npos);
  // The blank and the slash both become underscores; a slash left in would turn the name into a
  // path through another folder.
  EXPECT_EQ(SensitivityPlotFileName("wolf final/x"), "sensitivity_wolf_final_x.svg");
}

}  // namespace
}  // namespace ecosim::sweep

namespace ecosim::sweep {
namespace {

TEST(ExtinctionPlot, DrawsTheSpeciesThatDiedOutAndRefusesAnotherTable) {
  ecosim_test::TempFolder folder;
  // Starts as true so that the false expected below proves the call sets it. A folder without a
  // table counts as success with nothing drawn.
  bool written = true;
  std::string err;
  ASSERT_TRUE(WriteExtinctionPlot(folder.path(), &written, &err)) << err;
  EXPECT_FALSE(written);  // no table, no picture
  // The wolves' extinct count, the fifth value, goes from 0 to 1 between the two generations,
  // while the deer's stays 0. That difference decides which species is drawn.
  WriteText(folder.Inside("extinction.csv"), std::string(kExtinctionHeader) +
                                                 "\n1,wolf,0,2,0,0,0,0.5,2,1\n1,wolf,1,2,1,0.5,0.1,0.9,2,0.5\n"
                                                 "1,deer,0,2,0,0,0,0.5,2,1\n1,deer,1,2,0,0,0,0.5,2,1\n");
  ASSERT_TRUE(WriteExtinctionPlot(folder.path(), &written, &err)) << err;
  ASSERT_TRUE(written);
  std::ifstream in(folder.Inside("extinction_plot.svg"));
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(svg.find("data-species=\"wolf\""), std::string::npos);
  EXPECT_EQ(svg.find("data-species=\"deer\""), std::string::npos);  // never died out
  WriteText(folder.Inside("extinction.csv"), std::string(kExtinctionHeader) + "\n1,wolf,0,2\n");
  EXPECT_FALSE(WriteExtinctionPlot(folder.path(), &written, &err));
  EXPECT_NE(err.find(":2: not a row as collect writes it"), std::string::npos) << err;
}

}  // namespace
}  // namespace ecosim::sweep

namespace ecosim::sweep {
namespace {

TEST(DesignOutputs, AveragesReplicatesAndGivesTheSeedsShare) {
  ecosim_test::TempFolder folder;
  // Two samples with two replicates mean four runs. The loop below adds them row by row,
  // replicates side by side, and sets no row number on the records, so the order of the Add calls
  // decides which runs are averaged together.
  WriteText(folder.Inside("design.toml"), "method = \"lhs\"\nsamples = 2\nreplicates = 2\nsecond_order = false\n"
                                          "levels = 4\n[[parameter]]\nkey = \"a.b\"\nlower = 0.0\nupper = 1.0\n");
  DesignOutputs outputs;
  std::string err;
  ASSERT_TRUE(outputs.Open(folder.path(), &err)) << err;
  ASSERT_TRUE(outputs.active());
  // Two rows of two runs of one generation; the wolves' final counts 4 and
  // 6, then 10 and 20.
  for (int wolves : {4, 6, 10, 20}) {
    RunRecord record;
    record.state = RunState::Done;
    // A census of generation 0 alone makes the wolves' count, the fifth value, also their final
    // count.
    record.census = {"0,1,1,1," + std::to_string(wolves) + ",1,1"};
    outputs.Add(record);
  }
  std::ostringstream out;
  ASSERT_TRUE(outputs.Write(folder.path(), out, &err)) << err;
  NumberMatrix table;
  ASSERT_TRUE(ReadMatrixFile(folder.Inside("model_output.txt"), &table, &err)) << err;
  ASSERT_EQ(table.rows(), 2u);
  EXPECT_EQ(table.names, StatisticNames());
  EXPECT_EQ(table.values[StatisticIndex("wolf_final")], 5);
  // The table is stored row after row, so adding the column count reaches the second row. The
  // means are (4 + 6) / 2 = 5 and (10 + 20) / 2 = 15.
  EXPECT_EQ(table.values[table.columns + StatisticIndex("wolf_final")], 15);
  // Within the rows: 1 + 1 + 25 + 25; about the mean of all four, 10:
  // 36 + 16 + 0 + 100.
  std::ifstream shares(folder.Inside("seed_variance.csv"));
  std::string line, wolfFinal;
  while (std::getline(shares, line))
    if (line.starts_with("wolf_final,")) wolfFinal = line;
  // The seeds' share is the sum of squares within rows over the sum about the overall mean, 52 /
  // 152 or about 0.342, with no correction for degrees of freedom. If the file lacks the line,
  // wolfFinal stays empty and the test fails.
  EXPECT_EQ(wolfFinal, "wolf_final," + ShortestText(52.0 / 152));
}

}  // namespace
}  // namespace ecosim::sweep

namespace ecosim::sweep {
namespace {

// The plan's checks with the built ecosim: keys it lacks, whole-valued keys
// with bounds that are not whole, bounds it refuses, and a design file
// whose values leave their ranges.
TEST(MakeDesign, RefusesWhatEcosimWouldRefuseNamingTheKey) {
  // The test stops here when the variable is unset, before the null pointer can be used as a path.
  const char* ecosim = std::getenv("ECOSIM_BIN");
  ASSERT_NE(ecosim, nullptr);
  ecosim_test::TempFolder folder;
  // Both growth rates lie within the bounds used below, and so does the population of 30. The 300
  // in row 2 is the one value out of range, which lets the message be matched exactly.
  WriteText(folder.Inside("design.txt"), "# species.wolf.GrowthRate species.wolf.initial_population\n"
                                         "0.01 30\n0.02 300\n");
  // The bounds 10 and 2000000 are valid as a range, so that refusal has to come from trying the
  // upper bounds on ecosim rather than from reading the file.
  const struct {
    const char* ranges;
    DesignMethod method;
    const char* said;
  } cases[] = {
      {"species.wolf.Growth -1 1\n", DesignMethod::Lhs, "\"species.wolf.Growth\", which is not a parameter of ecosim"},
      {"species.wolf.initial_population 10.5 60\n", DesignMethod::Lhs, "takes whole values only"},
      {"species.wolf.initial_population 10 2000000\n", DesignMethod::Lhs, "at the ranges' upper bounds"},
      {"species.wolf.GrowthRate -0.05 0.05\nspecies.wolf.initial_population 10 200\n", DesignMethod::File,
       "row 2 gives species.wolf.initial_population 300, outside its range [10, 200]"},
  };
  for (const auto& c : cases) {
    WriteText(folder.Inside("r.txt"), c.ranges);
    DesignRequest request;
    request.method = c.method;
    request.ranges = folder.Inside("r.txt");
    request.designFile = folder.Inside("design.txt");
    // A design file brings its own number of rows, so no sample count goes with it.
    request.samples = c.method == DesignMethod::File ? 0 : 8;
    PlannedDesign design;
    std::ostringstream out;
    std::string err;
    EXPECT_FALSE(MakeDesign(request, ecosim, {}, &design, out, &err)) << c.ranges;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.ranges << " -> " << err;
  }
  // Accepted: a whole-valued parameter's values are whole.
  WriteText(folder.Inside("r.txt"), "species.wolf.GrowthRate -0.05 0.05\nspecies.wolf.initial_population 10 20\n");
  DesignRequest request;
  request.method = DesignMethod::Lhs;
  request.ranges = folder.Inside("r.txt");
  request.samples = 30;
  PlannedDesign design;
  std::ostringstream out;
  std::string err;
  ASSERT_TRUE(MakeDesign(request, ecosim, {}, &design, out, &err)) << err;
  ASSERT_EQ(design.rows(), 30u);
  for (size_t row = 0; row < 30; ++row) {
    // Rows hold their values in the order of the ranges file, so the population is the second of
    // two.
    const double population = design.values[row * 2 + 1];
    // A Latin hypercube draws fractions, so whole numbers show that the design rounded them into
    // the range. Both ends, 10 and 20, are allowed values.
    EXPECT_EQ(population, std::floor(population));
    EXPECT_GE(population, 10);
    EXPECT_LE(population, 20);
  }
}

}  // namespace
}  // namespace ecosim::sweep
