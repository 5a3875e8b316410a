#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canvas/context.h"
#include "simulation/frames/reference_frames.h"
#include "simulation/frames/glyphs.h"
#include "tests/model_fixtures.h"

namespace ecosim {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

constexpr Rgb kDry{159, 0, 0};
constexpr Rgb kLake{64, 164, 223};

Rgb PixelAt(const canvas::Image& img, int64_t x, int64_t y) {
  const uint8_t* p = img.pixels.data() + (y * img.width + x) * 4;
  return {p[0], p[1], p[2]};
}

using testing::MakeFamily;

Config WithWidth(int64_t width) { return {width, {255, 255, 255, 255}, {173, 216, 230, 0}}; }

Ecosystem World(Weather weather, std::vector<Family> families = {}) {
  Ecosystem e;
  e.width = 500;
  e.weather = weather;
  e.Lake = {75, 75, {250, 250}};
  e.Families = std::move(families);
  return e;
}

// A frame of 1000 pixels (two per world unit) with no lake, so that glyphs
// show against the plain "Dry" background.
canvas::Canvas DryCanvas() {
  canvas::Canvas c = canvas::CreateNewCanvas(1000, 1000);
  DrawWeatherBackground(c, Weather::Dry, WithWidth(1000));
  return c;
}

TEST(GlyphTest, SpeciesColoursMatchNamesExactly) {
  struct Case {
    std::string name;
    Rgb rgb;
  };
  const Case cases[] = {{"rabbit", {255, 200, 200}}, {"sheep", {200, 255, 200}}, {"deer", {200, 200, 255}},
                        {"wolf", {100, 100, 100}},   {"human", {255, 255, 0}},   {"Wolf", {255, 255, 255}},
                        {"", {255, 255, 255}},       {"wolf ", {255, 255, 255}}};
  for (const Case& k : cases) {
    canvas::Color c = GetColorForSpecies(k.name);
    EXPECT_EQ((Rgb{c.R, c.G, c.B}), k.rgb) << k.name;
  }
}

TEST(GlyphTest, EachSpeciesHasItsShape) {
  // Size 10000 gives a radius of 80 pixels; the family stands at the frame's
  // centre (500, 500). Each point lies wholly inside or outside the glyph
  // and tells its shape from the others.
  struct Case {
    std::string species;
    std::vector<std::pair<int, int>> inside, outside;
  };
  const Case cases[] = {
      {"wolf", {{0, 70}, {-70, 75}, {70, 75}, {0, -74}}, {{50, -50}, {-50, -50}, {0, 82}}},
      {"deer", {{0, 70}, {50, 0}, {-50, 0}, {0, -70}}, {{50, 40}, {-40, -40}, {0, 82}}},
      {"human", {{0, 0}, {0, -300}, {300, -100}, {-180, 220}}, {{0, 200}, {0, -365}, {100, -200}}},
      {"sheep", {{75, 0}, {-75, 0}, {0, 65}, {0, -65}}, {{0, 72}, {0, -72}, {-75, 20}}},
      {"rabbit", {{0, 75}, {55, 55}, {-75, 0}}, {{60, 60}, {0, 82}, {-82, 0}}},
      {"Wolf", {{0, 75}, {55, 55}}, {{60, 60}, {-70, 75}}},
  };
  for (const Case& k : cases) {
    canvas::Canvas c = DryCanvas();
    DrawFamily(c, MakeFamily(k.species, 10000, {250, 250}), WithWidth(1000), 500);
    canvas::Color col = GetColorForSpecies(k.species);
    Rgb glyph{col.R, col.G, col.B};
    for (auto [dx, dy] : k.inside) EXPECT_EQ(PixelAt(*c.img, 500 + dx, 500 + dy), glyph) << k.species << " " << dx << "," << dy;
    for (auto [dx, dy] : k.outside) EXPECT_EQ(PixelAt(*c.img, 500 + dx, 500 + dy), kDry) << k.species << " " << dx << "," << dy;
    EXPECT_EQ(c.gc->FillColor().A, 255);  // the glyph colour stays set, opaque
  }
}

TEST(GlyphTest, AFamilyOfOneIsABlendedDotSmallerThanTwoPixels) {
  canvas::Canvas c = DryCanvas();
  DrawFamily(c, MakeFamily("rabbit", 1, {100, 100.25}), WithWidth(1000), 500);  // centre (200, 200.5)
  Rgb centre = PixelAt(*c.img, 200, 200);
  EXPECT_NE(centre, kDry);
  EXPECT_NE(centre, (Rgb{255, 200, 200}));
  EXPECT_EQ(PixelAt(*c.img, 202, 200), kDry);
  EXPECT_EQ(PixelAt(*c.img, 198, 200), kDry);
}

TEST(GlyphTest, AStarOfAHundredReachesThirtySixPixels) {
  // Radius 8: points 36 pixels from the centre, inner corners 14.4.
  canvas::Canvas c = DryCanvas();
  DrawFamily(c, MakeFamily("human", 100, {250, 250}), WithWidth(1000), 500);
  const Rgb yellow{255, 255, 0};
  EXPECT_NE(PixelAt(*c.img, 500, 500 - 34), kDry);  // near the top point
  EXPECT_EQ(PixelAt(*c.img, 500, 500 - 38), kDry);  // beyond it
  EXPECT_EQ(PixelAt(*c.img, 500, 500 + 12), yellow);  // above the inner corner straight down
  EXPECT_EQ(PixelAt(*c.img, 500, 500 + 17), kDry);    // in the notch below it
}

TEST(GlyphTest, SizeDoesNotScaleWithTheFrameButPositionDoes) {
  for (int64_t width : {1000, 500}) {
    canvas::Canvas c = canvas::CreateNewCanvas(width, width);
    DrawWeatherBackground(c, Weather::Dry, WithWidth(width));
    DrawFamily(c, MakeFamily("rabbit", 100, {200, 200}), WithWidth(width), 500);  // radius 8
    int64_t cx = width * 2 / 5;
    EXPECT_EQ(PixelAt(*c.img, cx + 6, cx), (Rgb{255, 200, 200})) << width;
    EXPECT_EQ(PixelAt(*c.img, cx + 9, cx), kDry) << width;
  }
}

TEST(GlyphTest, AGlyphOnTheCornerShowsOnlyItsInsidePart) {
  canvas::Canvas c = canvas::CreateNewCanvas(100, 100);
  DrawWeatherBackground(c, Weather::Dry, WithWidth(100));
  DrawFamily(c, MakeFamily("sheep", 400, {0, 0}), WithWidth(100), 500);  // radius 16
  EXPECT_EQ(PixelAt(*c.img, 0, 0), (Rgb{200, 255, 200}));
  EXPECT_EQ(PixelAt(*c.img, 10, 5), (Rgb{200, 255, 200}));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(PixelAt(*c.img, 99, i), kDry) << i;
    EXPECT_EQ(PixelAt(*c.img, i, 99), kDry) << i;
  }
}

TEST(GlyphTest, LaterFamiliesPaintOverEarlierOnes) {
  Ecosystem e = World(Weather::Dry, {MakeFamily("wolf", 400, {100, 100}), MakeFamily("deer", 400, {100, 100})});
  std::shared_ptr<canvas::Image> img = DrawToCanvas(e, WithWidth(500));
  EXPECT_EQ(PixelAt(*img, 100, 100), (Rgb{200, 200, 255}));
  std::swap(e.Families[0], e.Families[1]);
  img = DrawToCanvas(e, WithWidth(500));
  EXPECT_EQ(PixelAt(*img, 100, 100), (Rgb{100, 100, 100}));
}

TEST(GlyphTest, AbsurdFamiliesPaintSafely) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Every glyph at the largest head count covers the whole frame.
  for (const char* species : {"wolf", "deer", "human", "sheep", "rabbit"}) {
    canvas::Canvas c = DryCanvas();
    DrawFamily(c, MakeFamily(species, INT64_MAX, {250, 250}), WithWidth(1000), 500);
    canvas::Color col = GetColorForSpecies(species);
    for (auto [x, y] : {std::pair{0, 0}, {999, 0}, {0, 999}, {999, 999}, {500, 500}}) {
      EXPECT_EQ(PixelAt(*c.img, x, y), (Rgb{col.R, col.G, col.B})) << species;
    }
  }
  // Positions that are not finite paint nothing; far ones nothing inside.
  for (auto [x, y] : {std::pair{nan, 250.0}, {250.0, inf}, {-inf, -inf}, {1e300, 1e300}, {-1e300, 250.0}}) {
    canvas::Canvas c = DryCanvas();
    for (const char* species : {"wolf", "deer", "human", "sheep", "rabbit"}) {
      DrawFamily(c, MakeFamily(species, INT64_MAX / 3, {x, y}), WithWidth(1000), 500);
    }
    EXPECT_EQ(PixelAt(*c.img, 500, 500), kDry) << x << "," << y;
  }
}

TEST(FrameTest, BackgroundFollowsTheWeather) {
  struct Case {
    Weather weather;
    Rgb rgb;
  };
  const Case cases[] = {{Weather::None, kDry},  // before the first change
                        {Weather::Dry, kDry},
                        {Weather::Rainy, {74, 106, 125}},
                        {Weather::Sunny, {253, 112, 43}},
                        {Weather::Frozen, {0, 0, 164}}};
  for (const Case& k : cases) {
    std::shared_ptr<canvas::Image> img = DrawToCanvas(World(k.weather), WithWidth(400));
    const int shown = static_cast<int>(k.weather);
    EXPECT_EQ(PixelAt(*img, 0, 0), k.rgb) << shown;
    EXPECT_EQ(PixelAt(*img, 399, 399), k.rgb) << shown;
    for (size_t i = 3; i < img->pixels.size(); i += 4) ASSERT_EQ(img->pixels[i], 255);
  }
}

TEST(FrameTest, LakeIsADiscScaledToTheFrame) {
  // Width 400: centre (250, 250) and radius 75 become (200, 200) and 60.
  std::shared_ptr<canvas::Image> img = DrawToCanvas(World(Weather::None), WithWidth(400));
  ASSERT_EQ(img->width, 400);
  ASSERT_EQ(img->height, 400);
  for (auto [x, y] : {std::pair{200, 200}, {258, 200}, {141, 200}, {200, 141}, {200, 258}}) {
    EXPECT_EQ(PixelAt(*img, x, y), kLake) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{261, 200}, {138, 200}, {200, 138}, {200, 261}, {245, 245}}) {
    EXPECT_EQ(PixelAt(*img, x, y), kDry) << x << "," << y;
  }
}

TEST(FrameTest, FrameIsTheLayersPaintedInOrder) {
  // DrawToCanvas makes its background in one pass and leaves out the layers
  // that a glyph covering the whole frame hides; the frame must equal the
  // one painted white, then background, lake and families step by step.
  const int64_t huge = int64_t{1} << 40;  // glyph radius about 840,000 pixels
  const std::vector<std::vector<Family>> worlds = {
      {MakeFamily("human", 90, {240, 260}), MakeFamily("wolf", 60, {250, 250}), MakeFamily("sheep", 30, {10, 490})},
      // Each glyph covers the frame and hides what came before it.
      {MakeFamily("sheep", 30, {10, 490}), MakeFamily("wolf", huge, {250, 250}), MakeFamily("deer", 40, {100, 100})},
      {MakeFamily("rabbit", huge, {0, 0}), MakeFamily("deer", huge, {500, 500}), MakeFamily("human", 90, {240, 260})},
      {MakeFamily("wolf", 20, {300, 300}), MakeFamily("sheep", huge, {-400, 900}), MakeFamily("human", huge, {1e4, 0})},
      // Glyphs that cover only part of the frame, or only just all of it.
      {MakeFamily("wolf", 60, {250, 250}), MakeFamily("rabbit", huge, {5e5, 250}), MakeFamily("deer", 3000000, {250, 250})},
      {MakeFamily("human", 90, {240, 260}), MakeFamily("rabbit", 78000, {250, 250}), MakeFamily("rabbit", 71000, {250, 250})},
      {MakeFamily("wolf", 60, {499, 499}), MakeFamily("rabbit", 69564, {250, 250})},  // short of the corners by a pixel
  };
  for (const std::vector<Family>& families : worlds) {
    Ecosystem e = World(Weather::Sunny, families);
    e.Lake.Radius = 41.3;
    Config config = WithWidth(300);
    canvas::Canvas c = canvas::CreateNewCanvas(300, 300);
    DrawWeatherBackground(c, e.weather, config);
    c.SetFillColor(canvas::MakeColor(64, 164, 223));
    c.Circle(250.0 / 500 * 300, 250.0 / 500 * 300, 41.3 / 500 * 300);
    c.Fill();
    for (const Family& f : e.Families) DrawFamily(c, f, config, 500);
    EXPECT_EQ(DrawToCanvas(e, config)->pixels, c.img->pixels) << "world " << (&families - worlds.data());
  }
}

// Plants show only when the frame state carries them, as discs of area
// proportional to their mass (radius 0.8 sqrt(mass) pixels, at most a
// fortieth of the frame), over the lake and under the families; an eaten
// plant shows nothing.
TEST(FrameTest, PlantsAreDiscsSizedByMassUnderTheFamilies) {
  constexpr Rgb kPlant{46, 139, 87};
  Ecosystem e = World(Weather::Dry, {MakeFamily("wolf", 400, {100, 400})});
  e.Lake.Radius = 0;
  e.Plants = {{{100, 100}, 100}, {{400, 100}, 0}, {{400, 400}, 1e12}, {{100, 400}, 100}};
  const Config config = WithWidth(500);  // a pixel per world unit
  Ecosystem bare = e;
  bare.Plants.clear();
  EXPECT_EQ(DrawToCanvas(e, config)->pixels, DrawToCanvas(bare, config)->pixels);
  std::shared_ptr<canvas::Image> img = DrawToCanvas(FrameState(e, 0, true), config);
  // Mass 100: radius 8. Mass 1e12: radius 800,000, capped at 12.5.
  for (auto [x, y] : {std::pair{100, 100}, {106, 100}, {100, 93}, {400, 400}, {410, 400}, {400, 389}}) {
    EXPECT_EQ(PixelAt(*img, x, y), kPlant) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{109, 100}, {100, 90}, {400, 100}, {414, 400}, {400, 386}}) {
    EXPECT_EQ(PixelAt(*img, x, y), kDry) << x << "," << y;
  }
  EXPECT_EQ(PixelAt(*img, 100, 400), (Rgb{100, 100, 100})) << "the wolf's glyph covers its plant";
}

TEST(FrameTest, EmptyFramesHaveNoPixels) {
  for (int64_t width : {0, -5}) {
    std::shared_ptr<canvas::Image> img = DrawToCanvas(World(Weather::None, {MakeFamily("wolf", 50, {10, 10})}), WithWidth(width));
    EXPECT_EQ(img->width, 0);
    EXPECT_TRUE(img->pixels.empty());
  }
}

TEST(FrameTest, DrawnStatesAreEveryNthFromTheFirst) {
  struct Case {
    int64_t states, frequency;
    std::vector<int64_t> drawn;
  };
  const Case cases[] = {
      {11, 5, {0, 5, 10}},
      {11, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {11, -3, {0, 3, 6, 9}},
      {11, 11, {0}},
      {11, 1000, {0}},
      {11, INT64_MIN, {0}},
      {11, INT64_MAX, {0}},
      {11, 0, {}},
      {0, 5, {}},
  };
  for (const Case& k : cases) {
    std::vector<int64_t> drawn;
    for (int64_t i = 0; i < k.states; ++i)
      if (IsDrawnState(i, k.frequency)) drawn.push_back(i);
    EXPECT_EQ(drawn, k.drawn) << k.states << " states, frequency " << k.frequency;
  }
}

TEST(FrameTest, AnimationDrawsTheSelectedStates) {
  // Each state's weather tells which state a frame shows.
  const Weather weathers[] = {Weather::Dry, Weather::Rainy, Weather::Sunny, Weather::Frozen};
  const Rgb colours[] = {kDry, {74, 106, 125}, {253, 112, 43}, {0, 0, 164}};
  std::vector<FrameState> states;
  for (int i = 0; i < 11; ++i) states.push_back(World(weathers[i % 4]));
  std::vector<canvas::Image> frames = AnimateSystem(states, WithWidth(20), -5);
  ASSERT_EQ(frames.size(), 3u);
  const int shown[] = {0, 5, 10};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(frames[k].pixels, DrawToCanvas(states[shown[k]], WithWidth(20))->pixels) << k;
    EXPECT_EQ(PixelAt(frames[k], 0, 0), colours[shown[k] % 4]) << k;
  }
  EXPECT_EQ(AnimateSystem(states, WithWidth(20), 100).size(), 1u);
  EXPECT_EQ(AnimateSystem({}, WithWidth(20), 1).size(), 0u);
}

// The label grows with the frame, keeps to its box, and is left out where it
// would cover more than half the frame's side.
TEST(LabelTest, DrawsOnlyInsideItsBoxAndScalesWithTheFrame) {
  EXPECT_FALSE(PlaceLabel(120, 200).has_value());
  EXPECT_FALSE(PlaceLabel(0, 0).has_value());
  EXPECT_FALSE(PlaceLabel(200, std::numeric_limits<int64_t>::max()).has_value());  // 19 digits
  int64_t previousHeight = 0;
  for (int64_t width : {200, 450, 1000, 3000}) {
    SCOPED_TRACE(width);
    std::optional<LabelLayout> layout = PlaceLabel(width, 100000);
    ASSERT_TRUE(layout.has_value());
    EXPECT_GT(layout->height, previousHeight);
    previousHeight = layout->height;
    // A generation number longer than the box was made for is cut, not
    // drawn past it.
    FrameState state(World(Weather::Rainy, {MakeFamily("wolf", 10000, {20, 20}), MakeFamily("human", 50, {480, 480})}),
                     123456789012);
    std::shared_ptr<canvas::Image> plain = DrawToCanvas(state, WithWidth(width));
    std::shared_ptr<const canvas::Image> labelled =
        canvas::PaintRecording(RecordFrame(state, WithWidth(width), layout));
    int64_t white = 0;
    for (int64_t y = 0; y < width; ++y) {
      for (int64_t x = 0; x < width; ++x) {
        bool inside = x >= layout->x && x < layout->x + layout->width && y >= layout->y && y < layout->y + layout->height;
        if (inside) {
          white += PixelAt(*labelled, x, y) == Rgb{255, 255, 255};
          continue;
        }
        ASSERT_EQ(PixelAt(*labelled, x, y), PixelAt(*plain, x, y)) << x << "," << y;
      }
    }
    EXPECT_EQ(PixelAt(*labelled, layout->x, layout->y), (Rgb{51, 51, 51}));
    EXPECT_EQ(PixelAt(*labelled, layout->x + layout->width - 1, layout->y + layout->height - 1), (Rgb{51, 51, 51}));
    // "gen 123456", "Rainy" and the five names: well over a hundred font pixels.
    EXPECT_GT(white, 150 * layout->scale * layout->scale);
  }
}

}  // namespace
}  // namespace ecosim
