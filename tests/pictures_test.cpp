// End-to-end tests of the pictures: the population plot read back by an XML
// parser and drawn by two independent SVG renderers, labelled frames decoded
// by giflib, and the GIF's delay and loop count. Every run is seeded, so each
// check runs on the same run every time.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "simulation/frames/label.h"
#include "tests/program_checks.h"
#include "tests/svg_plot.h"

namespace ecosim_test {
namespace {

inline constexpr const char* kPlot = "population_plot.svg";
inline constexpr const char* kPlotSaved = "Population plot saved to population_plot.svg";

std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& positionals) {
  options.insert(options.end(), positionals.begin(), positionals.end());
  return options;
}

// 200 steps of 0.1 stay clear of the explosion of wolves; seed 7 with steps
// of 0.5 diverges in generation 248, so its plot holds 248 of 1001
// generations, more than the plot's 800 columns and so reduced.
const std::vector<std::string> kCalm = {"--seed", "11", "200", "0.1", "20", "50"};
const std::vector<std::string> kDiverging = {"--seed", "7", "1000", "0.5", "10", "1000"};

void ExpectSelfContained(const std::string& svg) {
  EXPECT_LT(svg.size(), 1000000u);
  for (const char* outside : {"<script", "href", "url(", "@import", "<image", "<foreignObject", "@font-face"})
    EXPECT_EQ(svg.find(outside), std::string::npos) << outside;
}

TEST(Plot, SeriesPassThroughEveryGenerationOfTheLog) {
  TempFolder folder;
  Outcome outcome = RunEcosim(With({"--plot"}, kCalm), folder.path());
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  ExpectAgreeingOutputs(outcome, folder, 200, 50, {kSaved, kPlotSaved, kDrawn, kCompleted});
  const fs::path svg = folder.path() / kPlot;
  EXPECT_EQ(RunCommand("xmllint --noout '" + svg.string() + "'").status, 0);
  ExpectSelfContained(ReadFile(svg));
  EXPECT_NE(ReadFile(svg).find("<title>ecosim --seed 11 200 0.1 20 50</title>"), std::string::npos);
  ExpectSeriesMatchLog(svg, ReadLog(folder.path() / kLog), 0);
  EXPECT_EQ(Xpath(svg, "count(//*[@id='divergence'])"), "0\n");
}

TEST(Plot, ADivergedRunIsReducedPerColumnAndMarkedWhereItEnded) {
  TempFolder folder;
  Outcome outcome = RunEcosim(With({"--plot"}, kDiverging), folder.path());
  ASSERT_EQ(outcome.exitStatus, 3) << outcome.err;
  ExpectAgreeingOutputs(outcome, folder, 247, 1000, {kSaved, kPlotSaved, kDrawn});
  const fs::path svg = folder.path() / kPlot;
  ExpectSelfContained(ReadFile(svg));
  // 1001 generations over 800 columns: each generation within half a
  // pixel of its column's line.
  ExpectSeriesMatchLog(svg, ReadLog(folder.path() / kLog), 0.5);
  AxisMap x = MapOfTicks(Ticks(svg, "generation-axis", "x1"), false);
  std::string mark = Xpath(svg, "//*[@id='divergence']");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(mark, m, std::regex(R"re(<line x1="([0-9.]+)")re"))) << mark;
  EXPECT_NEAR(std::stod(m[1]), x(247), 0.011);
  EXPECT_NE(mark.find("passed the 64-bit range in generation 248; the run ends at generation 247"), std::string::npos)
      << mark;
}

TEST(Plot, RendersAlikeInLibrsvgAndChromium) {
  TempFolder folder;
  ASSERT_EQ(RunEcosim(With({"--plot"}, kDiverging), folder.path()).exitStatus, 3);
  // The insides of the two panels, a pixel in from their frames.
  ExpectRendersAlike(folder.path() / kPlot, 1000, 640, {{81, 61, 879, 389}, {81, 421, 879, 559}});
}

struct DecodedGif {
  GifFileType* gif = nullptr;
  explicit DecodedGif(const fs::path& path) {
    int error = 0;
    gif = DGifOpenFileName(path.c_str(), &error);
    if (gif != nullptr && DGifSlurp(gif) != GIF_OK) {
      DGifCloseFile(gif, &error);
      gif = nullptr;
    }
  }
  ~DecodedGif() {
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
  }
};

struct Box {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = -1, y1 = -1;  // x1, y1 inclusive
};

// Labelled frames differ from the frames of the same run without labels
// only inside the label's box, and in every frame there.
TEST(Label, FramesChangeOnlyInsideTheLabelBox) {
  const std::vector<std::string> run = {"--seed", "5", "30", "0.5", "240", "10"};
  TempFolder plain, labelled;
  ASSERT_EQ(RunEcosim(run, plain.path()).exitStatus, 0);
  ASSERT_EQ(RunEcosim(With({"--label"}, run), labelled.path()).exitStatus, 0);
  DecodedGif a(plain.path() / kGif), b(labelled.path() / kGif);
  ASSERT_NE(a.gif, nullptr);
  ASSERT_NE(b.gif, nullptr);
  ASSERT_EQ(a.gif->ImageCount, 4);
  ASSERT_EQ(b.gif->ImageCount, 4);
  std::optional<ecosim::LabelLayout> layout = ecosim::PlaceLabel(240, 30);
  ASSERT_TRUE(layout.has_value());
  for (int i = 0; i < 4; ++i) {
    const GifByteType* pa = a.gif->SavedImages[i].RasterBits;
    const GifByteType* pb = b.gif->SavedImages[i].RasterBits;
    Box changed;
    for (int64_t y = 0; y < 240; ++y) {
      for (int64_t x = 0; x < 240; ++x) {
        if (pa[y * 240 + x] == pb[y * 240 + x]) continue;
        changed = {std::min(changed.x0, x), std::min(changed.y0, y), std::max(changed.x1, x), std::max(changed.y1, y)};
      }
    }
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_GE(changed.x0, layout->x);
    EXPECT_GE(changed.y0, layout->y);
    EXPECT_LT(changed.x1, layout->x + layout->width);
    EXPECT_LT(changed.y1, layout->y + layout->height);
    // The box itself is painted: its corners carry the box's colour.
    EXPECT_EQ(pb[layout->y * 240 + layout->x], 43);  // web-safe (51, 51, 51)
    EXPECT_EQ(pb[(layout->y + layout->height - 1) * 240 + layout->x + layout->width - 1], 43);
  }
  // Frames of 100 pixels cannot hold the label: they stay as they are.
  const std::vector<std::string> small = {"--seed", "5", "30", "0.5", "100", "10"};
  TempFolder smallPlain, smallLabelled;
  ASSERT_EQ(RunEcosim(small, smallPlain.path()).exitStatus, 0);
  ASSERT_EQ(RunEcosim(With({"--label"}, small), smallLabelled.path()).exitStatus, 0);
  EXPECT_EQ(ReadFile(smallPlain.path() / kGif), ReadFile(smallLabelled.path() / kGif));
}

// The plants drawn change the frames and nothing else the run writes.
TEST(Plants, DrawnPlantsChangeOnlyTheFrames) {
  const std::vector<std::string> run = {"--seed", "5", "30", "0.5", "240", "10"};
  TempFolder plain, drawn;
  Outcome a = RunEcosim(run, plain.path());
  Outcome b = RunEcosim(With({"--draw-plants"}, run), drawn.path());
  ASSERT_EQ(a.exitStatus, 0);
  ASSERT_EQ(b.exitStatus, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(ReadFile(plain.path() / "population_log.csv"), ReadFile(drawn.path() / "population_log.csv"));
  DecodedGif ga(plain.path() / kGif), gb(drawn.path() / kGif);
  ASSERT_NE(ga.gif, nullptr);
  ASSERT_NE(gb.gif, nullptr);
  ASSERT_EQ(gb.gif->ImageCount, ga.gif->ImageCount);
  for (int i = 0; i < ga.gif->ImageCount; ++i) {
    const GifByteType* pa = ga.gif->SavedImages[i].RasterBits;
    const GifByteType* pb = gb.gif->SavedImages[i].RasterBits;
    EXPECT_FALSE(std::equal(pa, pa + 240 * 240, pb)) << "frame " << i << " shows no plant";
  }
}

TEST(Gif, DelayAndLoopCountReachTheirBlocks) {
  const std::vector<std::string> run = {"--seed", "3", "20", "0.5", "30", "10"};
  struct Case {
    std::vector<std::string> options;
    int delay;
    int loops;
  };
  const Case cases[] = {{{"--delay", "7", "--loop", "0"}, 7, 0},
                        {{"--delay=65535", "--loop=65535"}, 65535, 65535},
                        {{"--delay", "0"}, 0, 10},
                        {{}, 1, 10}};
  for (const Case& c : cases) {
    TempFolder folder;
    ASSERT_EQ(RunEcosim(With(c.options, run), folder.path()).exitStatus, 0);
    DecodedGif decoded(folder.path() / kGif);
    ASSERT_NE(decoded.gif, nullptr);
    ASSERT_EQ(decoded.gif->ImageCount, 3);
    const SavedImage& first = decoded.gif->SavedImages[0];
    ASSERT_EQ(first.ExtensionBlockCount, 3);
    const GifByteType* loop = first.ExtensionBlocks[1].Bytes;
    EXPECT_EQ(loop[1] | loop[2] << 8, c.loops);
    for (int i = 0; i < 3; ++i) {
      GraphicsControlBlock gcb;
      ASSERT_EQ(DGifSavedExtensionToGCB(decoded.gif, i, &gcb), GIF_OK);
      EXPECT_EQ(gcb.DelayTime, c.delay);
    }
  }
}

// The options add their outputs and change nothing else: the log, the GIF
// and the console of a seeded run stay byte for byte what they are without
// them, and the default delay and loop count spelled out change no byte.
TEST(PictureOptions, PlotAndDefaultTimingLeaveTheOtherOutputsAsTheyAre) {
  const std::vector<std::string> run = {"--seed", "9", "60", "0.5", "50", "7"};
  TempFolder plain, plotted;
  Outcome a = RunEcosim(run, plain.path());
  Outcome b = RunEcosim(With({"--plot", "--delay", "1", "--loop", "10"}, run), plotted.path());
  ASSERT_EQ(a.exitStatus, 0);
  ASSERT_EQ(b.exitStatus, 0);
  EXPECT_EQ(ReadFile(plain.path() / kLog), ReadFile(plotted.path() / kLog));
  EXPECT_EQ(ReadFile(plain.path() / kGif), ReadFile(plotted.path() / kGif));
  std::string withoutPlotLine = b.out;
  withoutPlotLine.erase(withoutPlotLine.find(std::string(kPlotSaved) + "\n"), std::string(kPlotSaved).size() + 1);
  EXPECT_EQ(a.out, withoutPlotLine);
  EXPECT_EQ(a.err, b.err);
  EXPECT_EQ(plain.Files(), (std::set<std::string>{kLog, kGif}));
  EXPECT_EQ(plotted.Files(), (std::set<std::string>{kLog, kGif, kPlot}));
}

}  // namespace
}  // namespace ecosim_test
