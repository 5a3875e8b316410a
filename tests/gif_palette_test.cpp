#include <gtest/gtest.h>

#include <algorithm>


#include <random>
#include <string>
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
    const Color entry = palette[c.index];
    EXPECT_EQ(std::vector<int>({entry.R, entry.G, entry.B, entry.A}),
              std::vector<int>({c.color.R, c.color.G, c.color.B, c.color.A}))
        << c.index;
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
  gifhelper::PalettedImage out;
  std::string error;
  ASSERT_TRUE(gifhelper::ImageToPaletted(img, out, &error)) << error;
  EXPECT_EQ(out.minX, 0);
  EXPECT_EQ(out.minY, 0);
  EXPECT_EQ(out.width, 3);
  EXPECT_EQ(out.height, 2);
  EXPECT_EQ(out.stride, 3);
  EXPECT_EQ(out.palette.size(), 216u);
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{108, 108, 58, 58, 0, 108}));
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
    gifhelper::PalettedImage out;
    std::string error;
    ASSERT_TRUE(gifhelper::ImageToPaletted(MakeImage(width, height, pixels), out, &error)) << error;
    for (size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(out.pixels[i], gifhelper::NearestPaletteIndex(gifhelper::WebSafePalette(), pixels[i])) << i;
    }
  }
}

TEST(ImageToPalettedTest, ZeroSizedImages) {
  for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
    gifhelper::PalettedImage out;
    std::string error;
    ASSERT_TRUE(gifhelper::ImageToPaletted(canvas::Image{w, h, {}}, out, &error)) << error;
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    EXPECT_TRUE(out.pixels.empty());
  }
}

// Refused with the reason, and the image written into is left as it was.
TEST(ImageToPalettedTest, RefusesAnImageWhoseBytesDoNotMatchItsSize) {
  const struct {
    canvas::Image image;
    const char* error;
  } cases[] = {
      {{2, 2, std::vector<uint8_t>(15)}, "an image of 2 x 2 pixels holds 15 bytes of RGBA, not 4 per pixel"},
      {{2, 2, std::vector<uint8_t>(20)}, "an image of 2 x 2 pixels holds 20 bytes of RGBA, not 4 per pixel"},
      {{-2, -2, std::vector<uint8_t>(16)}, "an image of -2 x -2 pixels holds 16 bytes of RGBA, not 4 per pixel"},
      {{0, 3, std::vector<uint8_t>(4)}, "an image of 0 x 3 pixels holds 4 bytes of RGBA, not 4 per pixel"},
  };
  for (const auto& c : cases) {
    gifhelper::PalettedImage out;
    out.width = 7;
    out.pixels = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(gifhelper::ImageToPaletted(c.image, out, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(out.width, 7);
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{1, 2, 3}));
  }
}

// The index computed one component at a time is the nearest-colour rule's:
// the search over the 216 entries agrees on every value of each component
// with every alpha, the other two components taking values off the levels
// and on them; the rule's distance is a sum of one term per component, so
// agreeing component by component is agreeing on every colour.
TEST(WebSafeIndexTest, IsTheNearestEntryForEveryValueOfEachComponentAndAlpha) {
  const std::vector<Color>& palette = gifhelper::WebSafePalette();
  const uint8_t others[][2] = {{0, 0}, {25, 26}, {77, 204}, {128, 255}, {230, 229}};
  for (int component = 0; component < 3; ++component) {
    for (int v = 0; v < 256; ++v) {
      for (int alpha = 0; alpha < 256; alpha += (v % 5 == 0 ? 1 : 51)) {
        for (const auto& other : others) {
          uint8_t rgb[3] = {other[0], other[1], other[0]};
          rgb[component] = static_cast<uint8_t>(v);
          rgb[(component + 1) % 3] = other[1];
          const Color c{rgb[0], rgb[1], rgb[2], static_cast<uint8_t>(alpha)};
          ASSERT_EQ(gifhelper::WebSafeIndex(c), gifhelper::NearestPaletteIndex(palette, c))
              << int(c.R) << "," << int(c.G) << "," << int(c.B) << "," << int(c.A);
        }
      }
    }
  }
}

// Every RGB colour, each with another alpha, reduced in one run of pixels:
// the index is 36 L[r] + 6 L[g] + L[b] with L[v] = (v + 25) / 51, the
// nearest of the six levels 51 apart.
TEST(WebSafeIndexTest, ReducesEveryRgbColourToItsNearestLevels) {
  auto level = [](uint32_t v) { return (v + 25) / 51; };
  constexpr size_t kColours = size_t{1} << 24;
  std::vector<uint8_t> rgba(kColours * 4);
  for (uint32_t rgb = 0; rgb < kColours; ++rgb) {
    const uint8_t pixel[4] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), uint8_t(rgb * 2654435761u >> 24)};
    std::copy(pixel, pixel + 4, rgba.begin() + 4 * rgb);
  }
  std::vector<uint8_t> indices(kColours);
  gifhelper::ReduceToPalette(rgba.data(), kColours, indices.data());
  for (uint32_t rgb = 0; rgb < kColours; ++rgb) {
    const uint32_t expected = 36 * level(rgb >> 16) + 6 * level((rgb >> 8) & 255) + level(rgb & 255);
    if (indices[rgb] != expected) FAIL() << "colour " << std::hex << rgb << ": " << int(indices[rgb]);
  }
}

}  // namespace
