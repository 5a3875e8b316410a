#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <thread>

#include <random>
#include <stdexcept>
#include <vector>

#include "gifhelper/gif.h"
#include "gifhelper/palette.h"

namespace {

using canvas::Color;

canvas::Image MakeImage(int64_t width, int64_t height, const std::vector<Color>& pixels) {
  canvas::Image img{width, height, {}};
  for (Color c : pixels) img.pixels.insert(img.pixels.end(), {c.R, c.G, c.B, c.A});
  return img;
}

TEST(WebSafePaletteTest, EntriesAreTheSixLevelsOfEachComponent) {
  const std::vector<Color>& palette = gifhelper::WebSafePalette();
  ASSERT_EQ(palette.size(), 216u);
  struct {
    size_t index;
    Color color;
  } cases[] = {{0, {0, 0, 0, 255}},   {5, {0, 0, 255, 255}},     {6, {0, 51, 0, 255}},
               {36, {51, 0, 0, 255}}, {215, {255, 255, 255, 255}}, {108, {153, 0, 0, 255}}};
  for (const auto& c : cases) {
    EXPECT_EQ(gifhelper::ColorKey(palette[c.index]), gifhelper::ColorKey(c.color)) << c.index;
  }
}

// The colours of the weather backgrounds and the lake.
TEST(NearestPaletteIndexTest, SceneColours) {
  struct {
    Color color;
    uint8_t index;
  } cases[] = {{{159, 0, 0, 255}, 108},  {{64, 164, 223, 255}, 58}, {{74, 106, 125, 255}, 50},
               {{253, 112, 43, 255}, 193}, {{0, 0, 164, 255}, 3},    {{100, 100, 100, 255}, 86},
               {{0, 0, 0, 0}, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(gifhelper::NearestPaletteIndex(gifhelper::WebSafePalette(), c.color), c.index)
        << int(c.color.R) << "," << int(c.color.G) << "," << int(c.color.B) << "," << int(c.color.A);
  }
}

// Opaque colours go to the nearest level of each component; the levels are
// 51 apart, so 25 rounds down and 26 rounds up.
TEST(NearestPaletteIndexTest, OpaqueColoursTakeTheNearestLevelOfEachComponent) {
  auto level = [](int v) { return (v + 25) / 51; };
  for (int v = 0; v < 256; ++v) {
    Color c{uint8_t(v), uint8_t(255 - v), uint8_t(v * 7 % 256), 255};
    int expected = 36 * level(c.R) + 6 * level(c.G) + level(c.B);
    EXPECT_EQ(gifhelper::NearestPaletteIndex(gifhelper::WebSafePalette(), c), expected) << v;
  }
}

// The metric is on 16-bit components (v * 257), each term floor(d^2 / 4),
// alpha included, and the lower index wins a tie.
TEST(NearestPaletteIndexTest, MetricAndTies) {
  const std::vector<Color> palette = {
      {10, 0, 0, 255}, {0, 0, 0, 0}, {12, 0, 0, 255}, {12, 0, 0, 255}, {20, 0, 0, 200}};
  struct {
    Color color;
    uint8_t index;
  } cases[] = {
      {{11, 0, 0, 255}, 0},  // equally far from entries 0 and 2
      {{12, 0, 0, 255}, 2},  // exact: the first of the two equal entries
      {{17, 0, 0, 255}, 2},  // without alpha, entry 4 would be nearer
      {{5, 0, 0, 10}, 1},    // near transparent black by alpha
  };
  for (const auto& c : cases) EXPECT_EQ(gifhelper::NearestPaletteIndex(palette, c.color), c.index);
}

TEST(ImageToPalettedTest, KeepsBoundsAndPaletteAndMapsEveryPixel) {
  canvas::Image img = MakeImage(3, 2,
                                {{159, 0, 0, 255}, {159, 0, 0, 255}, {64, 164, 223, 255},
                                 {64, 164, 223, 255}, {0, 0, 0, 0}, {159, 0, 0, 255}});
  gifhelper::PalettedImage out = gifhelper::ImageToPaletted(img);
  EXPECT_EQ(out.minX, 0);
  EXPECT_EQ(out.minY, 0);
  EXPECT_EQ(out.width, 3);
  EXPECT_EQ(out.height, 2);
  EXPECT_EQ(out.stride, 3);
  EXPECT_EQ(out.palette.size(), 216u);
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{108, 108, 58, 58, 0, 108}));
  EXPECT_EQ(gifhelper::FindColorIndex(gifhelper::mapOfColorIndices, gifhelper::ColorKey({64, 164, 223, 255})),
            58);
}

// Long runs take the run path, colour changes at every offset take the
// other; both must agree with a pixel-by-pixel conversion.
TEST(ImageToPalettedTest, AgreesWithTheSearchOnRunsAndNoise) {
  std::mt19937 rng(11);
  const Color few[] = {{10, 200, 30, 255}, {250, 250, 250, 255}, {0, 0, 0, 0}, {77, 1, 180, 128}};
  for (int trial = 0; trial < 20; ++trial) {
    const int width = 1 + int(rng() % 40), height = 1 + int(rng() % 5);
    std::vector<Color> pixels;
    while (pixels.size() < size_t(width * height)) {
      Color c = trial % 2 ? Color{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())} : few[rng() % 4];
      pixels.insert(pixels.end(), 1 + rng() % 9, c);
    }
    pixels.resize(size_t(width * height));
    gifhelper::ColorIndexTable table;
    gifhelper::PalettedImage out;
    gifhelper::ImageToPaletted(MakeImage(width, height, pixels), out, table);
    for (size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(out.pixels[i], gifhelper::NearestPaletteIndex(gifhelper::WebSafePalette(), pixels[i])) << i;
    }
  }
}

// A colour met before is taken from the table, not searched again: a planted
// entry shows which path was taken.
TEST(ImageToPalettedTest, KnownColoursComeFromTheTable) {
  gifhelper::ColorIndexTable table;
  const Color planted{1, 2, 3, 255};
  gifhelper::InsertColorIndex(table, gifhelper::ColorKey(planted), 200);
  gifhelper::PalettedImage out;
  gifhelper::ImageToPaletted(MakeImage(2, 1, {{255, 255, 255, 255}, planted}), out, table);
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{215, 200}));
  EXPECT_EQ(table.count, 2);
}

TEST(ImageToPalettedTest, ZeroSizedImages) {
  for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
    gifhelper::PalettedImage out = gifhelper::ImageToPaletted(canvas::Image{w, h, {}});
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    EXPECT_TRUE(out.pixels.empty());
  }
}

TEST(ImageToPalettedTest, RefusesAnImageWhoseBytesDoNotMatchItsSize) {
  EXPECT_THROW(gifhelper::ImageToPaletted(canvas::Image{2, 2, std::vector<uint8_t>(15)}), std::invalid_argument);
  EXPECT_THROW(gifhelper::ImageToPaletted(canvas::Image{-2, -2, std::vector<uint8_t>(16)}), std::invalid_argument);
}

TEST(ColorIndexTableTest, HoldsManyColoursThroughGrowth) {
  gifhelper::ColorIndexTable table;
  for (uint32_t key = 0; key < 100000; ++key) gifhelper::InsertColorIndex(table, key * 2654435761u, uint8_t(key));
  EXPECT_EQ(table.count, 100000);
  for (uint32_t key = 0; key < 100000; ++key) {
    ASSERT_EQ(gifhelper::FindColorIndex(table, key * 2654435761u), uint8_t(key));
  }
  EXPECT_FALSE(gifhelper::FindColorIndex(table, 12345u * 2654435761u + 1).has_value());
}

// Frames are reduced on several threads sharing the process-wide table:
// colours inserted by one thread while another looks them up, through the
// table's growth, are all found with their index (and ThreadSanitizer
// watches the look-ups that take no lock).
TEST(ColorIndexTableTest, ThreadsShareOneTableThroughGrowth) {
  gifhelper::ColorIndexTable table;
  constexpr uint32_t kKeys = 20000;
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&table, t] {
      // Every thread inserts every key, from its own starting point, and
      // then finds what it inserted.
      for (uint32_t i = 0; i < kKeys; ++i) {
        const uint32_t key = ((i + static_cast<uint32_t>(t) * 5000) % kKeys) * 2654435761u;
        if (!gifhelper::FindColorIndex(table, key)) gifhelper::InsertColorIndex(table, key, uint8_t(key % 251));
        ASSERT_EQ(gifhelper::FindColorIndex(table, key), uint8_t(key % 251));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(table.count, kKeys);
}

// A look-up racing an insertion must not answer with the index of the
// colour being inserted into the slot where its own search ended: it finds
// its own colour's index or nothing.
TEST(ColorIndexTableTest, ALookUpNeverAnswersWithAnotherColoursIndex) {
  constexpr uint32_t kKeys = 1 << 16;
  const auto keyOf = [](uint32_t i) { return i * 2654435761u; };
  const auto indexOf = [](uint32_t i) { return uint8_t(i % 251); };
  for (int round = 0; round < 20; ++round) {
    gifhelper::ColorIndexTable table;
    std::atomic<uint32_t> inserted = 0;
    std::thread writer([&] {
      for (uint32_t i = 0; i < kKeys; ++i) {
        gifhelper::InsertColorIndex(table, keyOf(i), indexOf(i));
        inserted.store(i + 1, std::memory_order_release);
      }
    });
    int64_t wrong = 0;
    // Looks up the colours about to be inserted, absent until the writer
    // gets there, while the writer fills the slots their searches end at.
    while (inserted.load(std::memory_order_acquire) < kKeys) {
      const uint32_t next = inserted.load(std::memory_order_acquire);
      for (uint32_t i = next; i < std::min(next + 64, kKeys); ++i) {
        const std::optional<uint8_t> found = gifhelper::FindColorIndex(table, keyOf(i));
        if (found && *found != indexOf(i)) ++wrong;
      }
    }
    writer.join();
    ASSERT_EQ(wrong, 0) << "round " << round;
  }
}

}  // namespace
