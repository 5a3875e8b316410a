// The program's frames, drawn, reduced and coded a band of rows at a time,
// against the whole-frame path on frames of real seeded runs: each frame
// painted whole on one canvas step by step (background, lake, every family),
// reduced to the palette whole and coded by the plain reference coder. The
// bytes must agree exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/recording.h"
#include "gifhelper/gif.h"
#include "gifhelper/gif_blocks.h"
#include "gifhelper/palette.h"
#include "simulation/frames/frames.h"
#include "simulation/frames/glyphs.h"
#include "simulation/model/run_context.h"
#include "simulation/model/step.h"
#include "simulation/program/frame_coding.h"
#include "tests/reference_lzw.h"

namespace ecosim {
namespace {

using Bytes = std::vector<uint8_t>;

Config WithWidth(int64_t width) { return {width, {255, 255, 255, 255}, {173, 216, 230, 0}}; }

Bytes WholeFramePath(const Ecosystem& state, int64_t side) {
  Config config = WithWidth(side);
  canvas::Canvas c = canvas::CreateNewCanvas(side, side);
  DrawWeatherBackground(c, state.weather, config);
  c.SetFillColor(canvas::MakeColor(64, 164, 223));
  c.Circle(ToPixels(state.Lake.Position.x, state.width, config), ToPixels(state.Lake.Position.y, state.width, config),
           ToPixels(state.Lake.Radius, state.width, config));
  c.Fill();
  for (const Family& f : state.Families) DrawFamily(c, FamilyGlyph(f), config, state.width);
  gifhelper::PalettedImage paletted;
  std::string error;
  EXPECT_TRUE(gifhelper::ImageToPaletted(*c.GetImage(), paletted, &error)) << error;
  Bytes bytes;
  gifhelper::WriteFrameHead(bytes, {0, 0, side, side, &gifhelper::WebSafePalette(), 1});
  Bytes data = reference::LzwImageData(paletted.pixels);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

Bytes BandPath(const FrameState& state, int64_t side, FrameWorkspace& work, int* bands = nullptr) {
  Bytes bytes;
  gifhelper::GifSink sink{bytes, [bands] {
                            if (bands) ++*bands;
                            return true;
                          }};
  std::string error;
  EXPECT_TRUE(CodeFrame(state, WithWidth(side), {}, work, sink, &error)) << error;
  return bytes;
}

// Seeded runs at a time step that keeps them calm and at one that makes
// families explode into glyphs larger than the frame; frames 0, 1 and 250
// pixels wide (one band), and 333 (bands of 98 rows, the last of 39).
TEST(FrameCodingTest, BandsCodeTheFramesOfRealRunsAsTheWholeFramePathDoes) {
  FrameWorkspace work;  // kept from frame to frame, as the program keeps it
  int frames = 0;
  for (uint64_t seed : {1, 2, 3}) {
    for (double timeStep : {0.02, 0.5}) {
      RunContext run(seed);
      std::vector<Ecosystem> states = SimulateEcosystem(InitializeEcosystem(run.random), run, 160, timeStep);
      ASSERT_FALSE(states.empty());
      for (size_t i = 0; i < states.size(); i += 40) {
        for (int64_t side : {0, 1, 250, 333}) {
          SCOPED_TRACE("seed " + std::to_string(seed) + ", time step " + std::to_string(timeStep) + ", state " +
                       std::to_string(i) + ", " + std::to_string(side) + " pixels");
          ASSERT_EQ(BandPath(FrameState(states[i]), side, work), WholeFramePath(states[i], side));
          ++frames;
        }
      }
      // The last state, which for the larger step is the most crowded.
      ASSERT_EQ(BandPath(FrameState(states.back()), 333, work), WholeFramePath(states.back(), 333));
    }
  }
  EXPECT_GE(frames, 60);
}

// Each thread that codes frames keeps its working memory from frame to
// frame, and which frames a thread gets depends on timing: a frame's bytes must not depend
// on the frames coded before it with the same memory.
TEST(FrameCodingTest, AFrameDoesNotDependOnTheFramesCodedBeforeIt) {
  RunContext run(7);
  std::vector<Ecosystem> states = SimulateEcosystem(InitializeEcosystem(run.random), run, 240, 0.5);
  ASSERT_EQ(states.size(), 240u);
  for (int64_t side : {48, 333}) {
    std::vector<Bytes> alone;
    for (const Ecosystem& state : states) {
      FrameWorkspace fresh;
      alone.push_back(BandPath(FrameState(state), side, fresh));
    }
    // Orders a worker may meet: strides of 1 to 4 frames forwards,
    // backwards, and scattered.
    std::vector<std::vector<size_t>> orders(6);
    for (size_t i = 0; i < states.size(); ++i) {
      for (size_t stride = 1; stride <= 4; ++stride) orders[stride - 1].push_back(i * stride % states.size());
      orders[4].push_back(states.size() - 1 - i);
      orders[5].push_back(i * 97 % states.size());
    }
    for (const std::vector<size_t>& order : orders) {
      FrameWorkspace kept;
      for (size_t i : order) {
        ASSERT_EQ(BandPath(FrameState(states[i]), side, kept), alone[i]) << "state " << i << ", " << side << " px";
      }
    }
  }
}

TEST(FrameCodingTest, TheSinkIsDrainedAfterEveryBand) {
  RunContext run(4);
  const FrameState state(SimulateEcosystem(InitializeEcosystem(run.random), run, 1, 0.5).front());
  FrameWorkspace work;
  for (int64_t side : {1, 333, 1000}) {
    int bands = 0;
    BandPath(state, side, work, &bands);
    const int64_t rows = canvas::BandRows(side);
    EXPECT_EQ(bands, (side + rows - 1) / rows) << side;
  }
  // A drain that fails stops the coding at once.
  Bytes bytes;
  int drains = 0;
  gifhelper::GifSink failing{bytes, [&drains] {
                               ++drains;
                               return false;
                             }};
  std::string error;
  EXPECT_TRUE(CodeFrame(state, WithWidth(1000), {}, work, failing, &error)) << error;
  EXPECT_EQ(drains, 1);
}

TEST(FrameCodingTest, FramesTheFormatCannotHoldAreRefusedBeforeAnyByte) {
  RunContext run(4);
  const FrameState state(SimulateEcosystem(InitializeEcosystem(run.random), run, 1, 0.5).front());
  FrameWorkspace work;
  Bytes bytes;
  gifhelper::GifSink sink{bytes, {}};
  std::string error;
  EXPECT_FALSE(CodeFrame(state, WithWidth(65536), {}, work, sink, &error));
  EXPECT_EQ(error, "is 65536 x 65536 pixels, more than the 65535 x 65535 a GIF can hold");
  EXPECT_TRUE(bytes.empty());
}

// What coding needs grows with the width only: the largest frame the
// arguments accept needs a few megabytes, not the 21 GB of its raster.
TEST(FrameCodingTest, MemoryNeededGrowsWithTheWidthOnly) {
  EXPECT_LT(FrameCodingBytes(65535), 16e6);
  EXPECT_GT(FrameCodingBytes(65535), 65535.0 * 9);
  EXPECT_LT(FrameCodingBytes(2000), FrameCodingBytes(65535));
}

}  // namespace
}  // namespace ecosim
