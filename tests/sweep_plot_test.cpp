// The sweep's pictures read back as a reader would: the SVG parsed by
// xmllint, each median, band and count of runs mapped back to numbers
// through the axes' ticks and compared with quantiles the test computes from
// the census it wrote; the files drawn alike by librsvg and Chromium.
#include "simulation/sweep/sweep_plot.h"

#include <gtest/gtest.h>

#include <sstream>

#include "simulation/sweep/collected_rows.h"
#include "simulation/sweep/divergence_table.h"
#include "simulation/sweep/wilson.h"
#include "tests/census_fixture.h"
#include "tests/svg_plot.h"

namespace ecosim_test {
namespace {

using namespace ecosim::sweep;

const std::vector<std::string> kKeys = {"feeding.crowding_floor"};
// Two time steps, the second diverging, and a crowding floor of two values:
// four sets, and a fifth in a file of its own.
const std::vector<FixtureSet> kSets = {{60, "0.1", {"none"}, 25, false},
                                       {60, "0.1", {"0"}, 20, false},
                                       {60, "0.5", {"none"}, 30, true},
                                       {60, "0.5", {"0"}, 11, true},
                                       {60, "0.2", {"none"}, 4, false}};
const uint64_t kDiverged[] = {0, 1, 30, 11, 0};

// The census and, as collect writes it, the divergence table.
CensusValues LayOutSweep(const fs::path& dir, const std::vector<FixtureSet>& sets) {
  CensusValues values = WriteCensus((dir / kCensusFileName).string(), kKeys, sets, 17);
  std::ofstream table(dir / kDivergenceFileName, std::ios::binary);
  table << DivergenceCsvHeader(kKeys) << '\n';
  for (size_t s = 0; s < sets.size(); ++s) {
    SetTally tally{{std::to_string(sets[s].numGens), sets[s].timeStep, "0", "1000", sets[s].swept},
                   static_cast<uint64_t>(sets[s].runs),
                   static_cast<uint64_t>(sets[s].runs),
                   kDiverged[s]};
    table << DivergenceCsvRow(tally) << '\n';
  }
  return values;
}

bool LogarithmicLabel(const fs::path& svg, const std::string& row, const std::string& what) {
  return Xpath(svg, "string(//*[@id='" + row + "']/*[local-name()='text'][starts-with(., '" + what + "')])")
             .find("(log)") != std::string::npos;
}

// The polygon's points, by id.
std::vector<Point> PolygonPoints(const fs::path& svg, const std::string& id) {
  std::string points = Xpath(svg, "string(//*[@id='" + id + "']/@points)");
  std::vector<Point> out;
  std::istringstream in(points);
  for (std::string pair; in >> pair;) {
    size_t comma = pair.find(',');
    out.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
  }
  return out;
}

constexpr double kRounding = 0.011;  // coordinates carry two decimals

// Every median, the 10-90% band and the runs running of set `number`
// (from 1 in its file) against the census's values.
void ExpectSetMatchesCensus(const fs::path& svg, int number,
                            const std::vector<std::array<std::vector<double>, 6>>& values, double timeStep) {
  const std::string prefix = "set-" + std::to_string(number) + "-";
  SCOPED_TRACE(prefix);
  AxisMap headsX = MapOfTicks(Ticks(svg, prefix + "x-axis", "x1"), false);
  AxisMap plantsX = MapOfTicks(Ticks(svg, prefix + "plants-x-axis", "x1"), false);
  AxisMap heads =
      MapOfTicks(Ticks(svg, prefix + "heads-axis", "y1"), LogarithmicLabel(svg, prefix + "row", "head count"));
  AxisMap plants =
      MapOfTicks(Ticks(svg, prefix + "plants-axis", "y1"), LogarithmicLabel(svg, prefix + "row", "plant mass"));
  AxisMap running = MapOfTicks(Ticks(svg, prefix + "running-axis", "y1"), false);
  std::map<std::string, std::vector<Point>> lines = SeriesPoints(svg);
  size_t reached = 0;
  while (reached < values.size() && !values[reached][0].empty()) ++reached;
  const std::vector<Point>& runs = lines[prefix + "running"];
  ASSERT_EQ(runs.size(), reached);
  for (size_t s = 0; s < 6; ++s) {
    SCOPED_TRACE(kSeriesIds[s]);
    const AxisMap& y = s == 5 ? plants : heads;
    const AxisMap& x = s == 5 ? plantsX : headsX;
    const std::vector<Point>& median = lines[prefix + kSeriesIds[s] + "-median"];
    const std::vector<Point> band = PolygonPoints(svg, prefix + kSeriesIds[s] + "-10-90");
    ASSERT_EQ(median.size(), reached);
    ASSERT_EQ(band.size(), 2 * reached);
    for (size_t g = 0; g < reached; ++g) {
      ASSERT_NEAR(median[g].x, x(static_cast<double>(g) * timeStep), kRounding) << "generation " << g;
      ASSERT_NEAR(median[g].y, y(TextbookMedian(values[g][s])), kRounding) << "generation " << g;
      ASSERT_NEAR(band[g].y, y(Type7Quantile(values[g][s], 0.9)), kRounding) << "generation " << g;
      ASSERT_NEAR(band[2 * reached - 1 - g].y, y(Type7Quantile(values[g][s], 0.1)), kRounding) << "generation " << g;
      if (s == 0) {
        ASSERT_NEAR(runs[g].y, running(static_cast<double>(values[g][0].size())), kRounding);
      }
    }
  }
}

TEST(SweepPlot, MediansBandsAndRunsRunningMatchTheCensus) {
  TempFolder folder;
  CensusValues values = LayOutSweep(folder.path(), kSets);
  std::ofstream(folder.path() / "sweep_plot-3.svg") << "from a plot of more sets";
  std::ostringstream out, problems;
  ASSERT_EQ(PlotSweep(folder.path(), PlotTime::Generations, out, problems), 0) << problems.str();
  EXPECT_EQ(out.str(), "wrote " + (folder.path() / "sweep_plot.svg").string() + " to " +
                           (folder.path() / "sweep_plot-2.svg").string() + ": 5 argument sets, 4 a file\n");
  EXPECT_EQ(folder.Files(),
            (std::set<std::string>{"census.csv", "divergence.csv", "sweep_plot.svg", "sweep_plot-2.svg"}));
  const fs::path first = folder.path() / "sweep_plot.svg";
  const fs::path second = folder.path() / "sweep_plot-2.svg";
  for (int n = 1; n <= 4; ++n) ExpectSetMatchesCensus(first, n, values[static_cast<size_t>(n - 1)], 1);
  ExpectSetMatchesCensus(second, 5, values[4], 1);
  for (const fs::path& svg : {first, second}) {
    std::string text = ReadFile(svg);
    EXPECT_EQ(RunCommand("xmllint --noout '" + svg.string() + "'").status, 0);
    for (const char* outside : {"<script", "href", "url(", "@import", "<image", "<foreignObject", "@font-face"})
      EXPECT_EQ(text.find(outside), std::string::npos) << outside;
  }
  // The divergence panels stand in the first file only.
  EXPECT_EQ(Xpath(second, "count(//*[starts-with(@id, 'divergence-')])"), "0\n");
}

// Each set's rate is a dot on its swept value's panel, grouped by the other
// swept values, with its Wilson interval as the bar through it.
TEST(SweepPlot, TheDivergenceRateStandsAgainstEachSweptValue) {
  TempFolder folder;
  LayOutSweep(folder.path(), kSets);
  std::ostringstream out, problems;
  ASSERT_EQ(PlotSweep(folder.path(), PlotTime::Generations, out, problems), 0) << problems.str();
  const fs::path svg = folder.path() / "sweep_plot.svg";
  // timeStep and the crowding floor vary, numGens and the rest do not: a
  // panel against the time step with a group per floor, and one against
  // the floor with a group per time step.
  EXPECT_EQ(Xpath(svg, "count(//*[local-name()='g'][starts-with(@id, 'divergence-timeStep-group-')])"), "2\n");
  EXPECT_EQ(Xpath(svg, "count(//*[local-name()='g'][starts-with(@id, 'divergence-feeding.crowding_floor-group-')])"),
            "3\n");
  EXPECT_EQ(Xpath(svg, "count(//*[starts-with(@id, 'divergence-numGens')])"), "0\n");
  AxisMap rate = MapOfTicks(Ticks(svg, "divergence-timeStep-axis", "y1"), false);
  // Against the time step, the sets with the floor "none": 0.1, 0.2, 0.5 in order of size.
  std::string group = Xpath(svg, "//*[@id='divergence-timeStep-group-1']/*[local-name()='circle']");
  std::vector<double> rates, ys;
  const std::regex circle(R"re(cy="([0-9.]+)" r="3" data-rate="([0-9.e-]+)")re");
  for (std::sregex_iterator m(group.begin(), group.end(), circle), end; m != end; ++m) {
    ys.push_back(std::stod((*m)[1]));
    rates.push_back(std::stod((*m)[2]));
  }
  ASSERT_EQ(rates, (std::vector<double>{0, 0, 1}));
  for (size_t i = 0; i < ys.size(); ++i) EXPECT_NEAR(ys[i], rate(rates[i]), kRounding);
  // The bar of the 1 of 20 diverged (time step 0.1, floor 0) spans its interval.
  std::string bars = Xpath(svg, "string(//*[@id='divergence-timeStep-group-2']/*[local-name()='path']/@d)");
  Interval wilson = WilsonInterval(1, 20);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(bars, m, std::regex(R"re(^M[0-9.]+,([0-9.]+)V([0-9.]+))re"))) << bars;
  EXPECT_NEAR(std::stod(m[1]), rate(wilson.low), kRounding);
  EXPECT_NEAR(std::stod(m[2]), rate(wilson.high), kRounding);
}

TEST(SweepPlot, SimulatedTimeOnTheXAxis) {
  TempFolder folder;
  CensusValues values = LayOutSweep(folder.path(), kSets);
  std::ostringstream out, problems;
  ASSERT_EQ(PlotSweep(folder.path(), PlotTime::SimulatedTime, out, problems), 0) << problems.str();
  const fs::path svg = folder.path() / "sweep_plot.svg";
  ExpectSetMatchesCensus(svg, 3, values[2], 0.5);
  EXPECT_NE(ReadFile(svg).find("simulated time (generation × timeStep 0.5)"), std::string::npos);
}

TEST(SweepPlot, RendersAlikeInLibrsvgAndChromium) {
  TempFolder folder;
  LayOutSweep(folder.path(), {kSets[2], kSets[3]});
  std::ostringstream out, problems;
  ASSERT_EQ(PlotSweep(folder.path(), PlotTime::Generations, out, problems), 0) << problems.str();
  // The divergence panel (one swept value: the floor), then the heads,
  // plants and running panels of the first set, a pixel in from their frames.
  ExpectRendersAlike(folder.path() / "sweep_plot.svg", 1000, 950,
                     {{81, 115, 759, 263}, {81, 339, 559, 507}, {641, 339, 959, 507}, {81, 523, 559, 571}},
                     {3, 0.99, 1.0, 24});
}

// The largest a file gets: four sets of 400 plotted generations spread over
// twenty decades, and 60,000 sets in the divergence panels.
TEST(SweepPlot, AnyFileStaysUnderTwoMegabytes) {
  std::vector<SetSpread> sets(kSetsPerPlot);
  for (SetSpread& set : sets) {
    set.arguments = {"1000000", "0.5", "0", "1000", "0", "1"};
    set.runs = 1000000;
    for (int64_t g = 0; g < 400; ++g) {
      GenerationSpread spread{g * 2500, 1000000 - static_cast<uint64_t>(g)};
      for (auto& series : spread.quantiles)
        for (size_t q = 0; q < series.size(); ++q)
          series[q] = std::pow(10.0, 0.0537 * static_cast<double>(g * 5 + q) - 3.1);
      set.generations.push_back(spread);
    }
  }
  std::vector<SetDivergence> divergence;
  for (int a = 0; a < 8000; ++a)
    for (int b = 0; b < 7; ++b)
      divergence.push_back(
          {{"1000000", "0.5", "0", "1000", std::to_string(a * 0.001), std::to_string(b)}, 97, 13, 0.07, 0.2134});
  std::string svg = SweepPlotSvg("ecosim-sweep plot big", {"lake.MaxRadius", "species.wolf.GrowthRate"}, divergence,
                                 sets, 1, PlotTime::Generations);
  EXPECT_LT(svg.size(), 2000000u);
  EXPECT_NE(svg.find("(one value in 3 of its 8000)"), std::string::npos);
}

TEST(SweepPlot, RefusedWithoutACollectionLeavingNoPicture) {
  struct Case {
    bool divergence;
    std::string census;
    std::string message;
  };
  const Case cases[] = {
      {false, "", "census.csv\" cannot be read: No such file or directory"},
      {false, std::string(kCensusHeader) + "\n1,1,9,0.1,0,1,0,1,2,3,4,5,6\n",
       "divergence.csv\" cannot be read (run collect first)"},
      {true, std::string(kCensusHeader) + "\n1,1,9,0.1,0,1,0,1,2,3,4,5,6\n1,1,9,0.1,0,1,2,1,2,3,4,5,6\n",
       "census.csv\" line 3: run 1 has generation 2 where 1 belongs"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (c.divergence) LayOutSweep(folder.path(), {kSets[0]});
    if (!c.census.empty()) std::ofstream(folder.path() / "census.csv", std::ios::binary) << c.census;
    std::set<std::string> before = folder.Files();
    std::ostringstream out, problems;
    EXPECT_EQ(PlotSweep(folder.path(), PlotTime::Generations, out, problems), 1);
    EXPECT_NE(problems.str().find(c.message), std::string::npos) << problems.str();
    EXPECT_EQ(folder.Files(), before);
  }
}

// A census that collect compressed (here gzip itself) draws the same
// pictures; one cut short is refused, naming it, and leaves them as they were.
TEST(SweepPlot, ReadsACompressedCensus) {
  TempFolder folder;
  LayOutSweep(folder.path(), kSets);
  std::ostringstream out, problems;
  ASSERT_EQ(PlotSweep(folder.path(), PlotTime::Generations, out, problems), 0) << problems.str();
  const std::string first = ReadFile(folder.path() / "sweep_plot.svg");
  const std::string second = ReadFile(folder.path() / "sweep_plot-2.svg");
  const std::string census = (folder.path() / kCensusFileName).string();
  ASSERT_EQ(RunCommand("gzip '" + census + "'").status, 0);
  fs::remove(folder.path() / "sweep_plot.svg");
  ASSERT_EQ(PlotSweep(folder.path(), PlotTime::Generations, out, problems), 0) << problems.str();
  EXPECT_EQ(ReadFile(folder.path() / "sweep_plot.svg"), first);
  EXPECT_EQ(ReadFile(folder.path() / "sweep_plot-2.svg"), second);

  ASSERT_EQ(RunCommand("head -c -20 '" + census + ".gz' >'" + census + ".cut' && mv '" + census + ".cut' '" +
                       census + ".gz'")
                .status,
            0);
  std::ostringstream cutOut, cutProblems;
  EXPECT_EQ(PlotSweep(folder.path(), PlotTime::Generations, cutOut, cutProblems), 1);
  EXPECT_NE(cutProblems.str().find("census.csv.gz\" could not be read to its end: its gzip stream was cut short"), std::string::npos)
      << cutProblems.str();
  EXPECT_EQ(ReadFile(folder.path() / "sweep_plot.svg"), first);
}

}  // namespace
}  // namespace ecosim_test
