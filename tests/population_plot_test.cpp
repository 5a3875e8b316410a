// The plot fed with census rows made up for the case: spikes in very long
// runs, the largest run length, a linear axis, the weather bands. Each plot
// is read back through xmllint like the program's.
#include <gtest/gtest.h>

#include <random>

#include "simulation/program/population_plot.h"
#include "tests/svg_plot.h"

namespace ecosim_test {
namespace {

using ecosim::CensusRow;
using ecosim::PopulationPlot;

CensusRow Row(int64_t generation, int64_t heads, double plants) {
  CensusRow row;
  row.generation = generation;
  row.heads.fill(heads);
  row.plantMass = plants;
  return row;
}

fs::path WriteSvg(const TempFolder& folder, const std::string& svg) {
  fs::path path = folder.path() / "plot.svg";
  std::ofstream(path, std::ios::binary) << svg;
  EXPECT_EQ(RunCommand("xmllint --noout '" + path.string() + "'").status, 0);
  return path;
}

// A million generations over 800 columns: a one-generation spike to 10^15
// and a one-generation fall to 0 are both drawn, and the file stays small.
TEST(PopulationPlot, OneGenerationSpikesSurviveTheReduction) {
  PopulationPlot plot = ecosim::StartPlot(1000000, "spikes");
  for (int64_t g = 0; g <= 1000000; ++g) {
    int64_t heads = g == 123457 ? 1000000000000000 : g == 654321 ? 0 : 100;
    ecosim::AddToPlot(plot, Row(g, heads, 500), ecosim::Weather::Sunny);
  }
  EXPECT_LE(plot.columns.size(), 800u);
  TempFolder folder;
  std::string svg = ecosim::PlotSvg(plot, std::nullopt);
  fs::path path = WriteSvg(folder, svg);
  EXPECT_LT(svg.size(), 100000u);
  AxisMap y = MapOfTicks(Ticks(path, "heads-axis", "y1"), true);
  AxisMap x = MapOfTicks(Ticks(path, "generation-axis", "x1"), false);
  const std::vector<LogRow> rows = {{123456, {100}}, {123457, {1e15}}, {654321, {0}}, {654322, {100}}};
  for (const auto& [id, points] : SeriesPoints(path)) {
    if (id == "plant_mass") continue;
    SCOPED_TRACE(id);
    for (const LogRow& row : rows) {
      bool drawn = false;
      for (const Point& p : points)
        drawn |= std::fabs(p.x - x(double(row.generation))) <= 0.51 && std::fabs(p.y - y(row.values[0])) <= 0.011;
      EXPECT_TRUE(drawn) << "generation " << row.generation;
    }
  }
}

// The most points a plot can hold: every column with four different values
// in every series, over the longest run the command line takes.
TEST(PopulationPlot, StaysUnderAMegabyteForAnyRunLength) {
  std::mt19937_64 rng(1);
  for (int64_t numGens : {int64_t{3999}, std::numeric_limits<int64_t>::max()}) {
    PopulationPlot plot = ecosim::StartPlot(numGens, "noise");
    const int64_t step = numGens / 4000 + 1;
    for (int64_t i = 0; i < 4000; ++i) {
      CensusRow row = Row(i * step, 0, std::ldexp(double(rng() >> 11), -20));
      for (int64_t& heads : row.heads) heads = int64_t(rng() >> 1);
      ecosim::AddToPlot(plot, row, i % 2 ? ecosim::Weather::Dry : ecosim::Weather::Frozen);
    }
    TempFolder folder;
    std::string svg = ecosim::PlotSvg(plot, std::nullopt);
    WriteSvg(folder, svg);
    EXPECT_LT(svg.size(), 1000000u) << numGens;
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
  }
}

// Counts within two decades get a linear axis, 0 included; the line passes
// through every generation.
TEST(PopulationPlot, CountsWithinTwoDecadesGetALinearAxis) {
  PopulationPlot plot = ecosim::StartPlot(50, "narrow");
  std::vector<LogRow> log;
  for (int64_t g = 0; g <= 50; ++g) {
    CensusRow row = Row(g, 0, 100 + double(g));
    for (size_t s = 0; s < row.heads.size(); ++s) row.heads[s] = (g * 7 + int64_t(s) * 13) % 90;
    ecosim::AddToPlot(plot, row, ecosim::Weather::None);
    log.push_back({g, {}});
    for (int64_t heads : row.heads) log.back().values.push_back(double(heads));
    log.back().values.push_back(row.plantMass);
  }
  TempFolder folder;
  fs::path path = WriteSvg(folder, ecosim::PlotSvg(plot, std::nullopt));
  std::string text = ReadFile(path);
  EXPECT_EQ(text.find("(log"), std::string::npos);
  ExpectSeriesMatchLog(path, log, 0);
}

// A band per weather period in each panel, in the period's colour; none
// before the first change, nor where periods are narrower than a column.
TEST(PopulationPlot, WeatherPeriodsBecomeBands) {
  TempFolder folder;
  PopulationPlot periods = ecosim::StartPlot(299, "periods");
  for (int64_t g = 0; g < 300; ++g) ecosim::AddToPlot(periods, Row(g, 10, 1), g < 100 ? ecosim::Weather::None : g < 200 ? ecosim::Weather::Rainy : ecosim::Weather::Dry);
  fs::path path = WriteSvg(folder, ecosim::PlotSvg(periods, std::nullopt));
  EXPECT_EQ(Xpath(path, "count(//*[@id='weather']/*[@fill='#e4e9ec'])"), "2\n");
  EXPECT_EQ(Xpath(path, "count(//*[@id='weather']/*[@fill='#f1d9d9'])"), "2\n");
  EXPECT_EQ(Xpath(path, "count(//*[@id='weather']/*)"), "4\n");

  PopulationPlot mixed = ecosim::StartPlot(99999, "mixed");
  for (int64_t g = 0; g < 100000; ++g) ecosim::AddToPlot(mixed, Row(g, 10, 1), g / 100 % 2 ? ecosim::Weather::Sunny : ecosim::Weather::Frozen);
  path = WriteSvg(folder, ecosim::PlotSvg(mixed, std::nullopt));
  EXPECT_EQ(Xpath(path, "count(//*[@id='weather']/*)"), "0\n");
}

TEST(PopulationPlot, TextIsEscaped) {
  PopulationPlot plot = ecosim::StartPlot(3, "<&\"'>");
  ecosim::AddToPlot(plot, Row(0, 1, 1), ecosim::Weather::None);
  TempFolder folder;
  fs::path path = WriteSvg(folder, ecosim::PlotSvg(plot, ecosim::Divergence{"<wolf&>", 1}));
  EXPECT_EQ(Xpath(path, "string(//*[local-name()='title'])"), "<&\"'>\n");
}

}  // namespace
}  // namespace ecosim_test
