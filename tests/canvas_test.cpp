#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "canvas/arc.h"
#include "canvas/canvas.h"
#include "canvas/context.h"

namespace canvas {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr Color kTransparent{0, 0, 0, 0};
constexpr Color kWhite{255, 255, 255, 255};

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

Rgba PixelAt(const Canvas& c, int64_t x, int64_t y) {
  const uint8_t* p = c.img->pixels.data() + (y * c.img->width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A canvas cleared to transparent black, painting in opaque white, so that
// each pixel's alpha after a fill is its coverage.
Canvas CoverageCanvas(int64_t w, int64_t h) {
  Canvas c = CreateNewCanvas(w, h);
  c.SetFillColor(kTransparent);
  c.ClearRect(0, 0, w, h);
  c.SetFillColor(kWhite);
  return c;
}

double TotalCoverage(const Canvas& c) {
  double sum = 0;
  for (size_t i = 3; i < c.img->pixels.size(); i += 4) sum += c.img->pixels[i] / 255.0;
  return sum;
}

void Polygon(Canvas& c, const std::vector<Point>& points) {
  c.MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) c.LineTo(points[i].x, points[i].y);
}

void Rectangle(Canvas& c, double x0, double y0, double x1, double y1) {
  Polygon(c, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Shoelace area of the polygon clipped to the box [x0, x1] x [y0, y1]
// (Sutherland-Hodgman).
double ClippedArea(std::vector<Point> poly, double x0, double y0, double x1, double y1) {
  auto clip = [&poly](auto inside, auto cross) {
    std::vector<Point> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      Point a = poly[i], b = poly[(i + 1) % poly.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) out.push_back(cross(a, b));
    }
    poly = out;
  };
  auto atX = [](double x) {
    return [x](Point a, Point b) { return Point{x, a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x)}; };
  };
  auto atY = [](double y) {
    return [y](Point a, Point b) { return Point{a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y), y}; };
  };
  clip([x0](Point p) { return p.x >= x0; }, atX(x0));
  clip([x1](Point p) { return p.x <= x1; }, atX(x1));
  clip([y0](Point p) { return p.y >= y0; }, atY(y0));
  clip([y1](Point p) { return p.y <= y1; }, atY(y1));
  double twice = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    Point a = poly[i], b = poly[(i + 1) % poly.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::abs(twice) / 2;
}

TEST(CanvasTest, NewCanvasIsOpaqueWhiteAndFillsBlack) {
  Canvas c = CreateNewCanvas(3, 2);
  EXPECT_EQ(c.width, 3);
  EXPECT_EQ(c.height, 2);
  ASSERT_EQ(c.img->pixels.size(), 24u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(c, x, y), (Rgba{255, 255, 255, 255}));
  Rectangle(c, 0, 0, 3, 2);
  c.Fill();
  EXPECT_EQ(PixelAt(c, 1, 1), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(c.GetImage(), c.img);
}

TEST(CanvasTest, FilledCanvasIsANewCanvasClearedToItsColour) {
  const Color background{74, 106, 125, 200};
  Canvas expected = CreateNewCanvas(5, 3);
  expected.SetFillColor(background);
  expected.ClearRect(0, 0, 5, 3);
  Canvas filled = CreateFilledCanvas(5, 3, background);
  EXPECT_EQ(filled.img->pixels, expected.img->pixels);
  EXPECT_EQ(filled.width, 5);
  EXPECT_EQ(filled.height, 3);
  Color fill = filled.gc->FillColor();
  EXPECT_EQ((Rgba{fill.R, fill.G, fill.B, fill.A}), (Rgba{74, 106, 125, 200}));
}

TEST(CanvasTest, RecycledRastersStartWhite) {
  // A raster let go of lends its memory to the next one of its size.
  for (int i = 0; i < 2; ++i) {
    Canvas c = CreateNewCanvas(4, 4);
    EXPECT_EQ(PixelAt(c, 3, 3), (Rgba{255, 255, 255, 255}));
    c.SetFillColor(MakeColor(1, 2, 3));
    c.ClearRect(0, 0, 4, 4);
  }
}

TEST(CanvasTest, EmptyAndNegativeSizesGiveEmptyRasters) {
  for (auto [w, h] : {std::pair<int64_t, int64_t>{0, 0}, {0, 5}, {-3, 4}, {-1, -1}}) {
    Canvas c = CreateNewCanvas(w, h);
    EXPECT_EQ(c.width, w);
    EXPECT_TRUE(c.img->pixels.empty());
    c.Circle(0, 0, 10);
    c.Fill();
    c.ClearRect(-5, -5, 5, 5);
  }
}

TEST(CanvasTest, RasterTooLargeForMemoryThrowsBadAlloc) {
  EXPECT_THROW(CreateNewCanvas(int64_t{1} << 40, int64_t{1} << 40), std::bad_alloc);
}

TEST(CanvasTest, ClearRectTakesCornersInAnyOrderWithExclusiveFarEdges) {
  Canvas c = CreateNewCanvas(8, 8);
  c.SetFillColor(MakeColor(10, 20, 30));
  c.ClearRect(5, 5, 2, 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 4;
      EXPECT_EQ(PixelAt(c, x, y), inside ? (Rgba{10, 20, 30, 255}) : (Rgba{255, 255, 255, 255})) << x << "," << y;
    }
}

TEST(CanvasTest, LargeClearsSetEveryPixel) {
  // Whole rows in one run, and a rectangle of partial rows, both far larger
  // than the pieces a fill works in.
  Canvas c = CreateNewCanvas(301, 97);
  c.SetFillColor(MakeColor(10, 20, 30));
  c.ClearRect(0, 0, 301, 97);
  c.SetFillColor(MakeColor(40, 50, 60));
  c.ClearRect(3, 1, 299, 96);
  for (int y = 0; y < 97; ++y)
    for (int x = 0; x < 301; ++x) {
      bool inner = x >= 3 && x < 299 && y >= 1 && y < 96;
      ASSERT_EQ(PixelAt(c, x, y), inner ? (Rgba{40, 50, 60, 255}) : (Rgba{10, 20, 30, 255})) << x << "," << y;
    }
}

TEST(CanvasTest, ClearRectPastTheRasterPaintsOnlyItsInsidePart) {
  Canvas c = CreateNewCanvas(4, 3);
  c.ClearRect(2, -100, 1000, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(c, x, y).r, (x >= 2 && y < 2) ? 0 : 255) << x << "," << y;
  c.ClearRect(INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX);
  EXPECT_EQ(PixelAt(c, 0, 2), (Rgba{0, 0, 0, 255}));
}

TEST(CanvasTest, ClearRectReplacesAlphaAndOpaqueFillNeverLowersIt) {
  Canvas c = CreateNewCanvas(20, 20);
  c.SetFillColor({255, 0, 0, 128});
  c.ClearRect(0, 0, 20, 20);
  EXPECT_EQ(PixelAt(c, 3, 3), (Rgba{128, 0, 0, 128}));  // stored premultiplied
  c.SetFillColor(MakeColor(0, 0, 255));
  c.Circle(10, 10, 6.3);
  c.Fill();
  EXPECT_EQ(PixelAt(c, 10, 10), (Rgba{0, 0, 255, 255}));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_GE(PixelAt(c, x, y).a, 128);
}

TEST(CanvasTest, FillsThatPaintNothing) {
  struct Case {
    const char* name;
    void (*build)(Canvas&);
  };
  const Case cases[] = {
      {"empty path", [](Canvas&) {}},
      {"zero radius circle", [](Canvas& c) { c.Circle(5, 5, 0); }},
      {"single point", [](Canvas& c) { c.MoveTo(3, 3); }},
      {"line there and back", [](Canvas& c) { Polygon(c, {{1, 1}, {8, 7}, {1, 1}}); }},
      {"NaN point", [](Canvas& c) { Polygon(c, {{1, 1}, {8, 1}, {8, NAN}, {1, 8}}); }},
      {"infinite point beside a good square",
       [](Canvas& c) {
         Rectangle(c, 1, 1, 5, 5);
         Polygon(c, {{1, 1}, {INFINITY, 1}, {1, 8}});
       }},
      {"infinite radius", [](Canvas& c) { c.Circle(5, 5, INFINITY); }},
      {"NaN radius", [](Canvas& c) { c.Circle(5, 5, NAN); }},
      {"NaN centre", [](Canvas& c) { c.Circle(NAN, 5, 3); }},
      {"circle whose far side lies past the largest double",
       [](Canvas& c) { c.Circle(std::numeric_limits<double>::max(), 1e300, -1e300); }},
      {"entirely left", [](Canvas& c) { Rectangle(c, -9, 1, -2, 8); }},
      {"entirely right", [](Canvas& c) { Rectangle(c, 11, 1, 1e300, 8); }},
      {"entirely below", [](Canvas& c) { Rectangle(c, 1, 10, 8, 1e300); }},
      {"huge, entirely above", [](Canvas& c) { Rectangle(c, -1e300, -1e300, 1e300, -1); }},
  };
  for (const Case& k : cases) {
    Canvas c = CreateNewCanvas(10, 10);
    k.build(c);
    c.Fill();
    std::vector<uint8_t> before = c.img->pixels;
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](uint8_t v) { return v == 255; })) << k.name;
    // The next path paints normally.
    Rectangle(c, 0, 0, 10, 10);
    c.Fill();
    EXPECT_EQ(PixelAt(c, 4, 4), (Rgba{0, 0, 0, 255})) << k.name;
  }
}

TEST(CanvasTest, PartlyCoveredPixelsTakeTheirAreaAsAlpha) {
  struct Case {
    double x0, y0, x1, y1;
    int x, y;
    double coverage;
  };
  const Case cases[] = {
      {1.25, 1.5, 3.75, 2.5, 1, 1, 0.75 * 0.5},
      {1.25, 1.5, 3.75, 2.5, 2, 1, 0.5},
      {1.25, 1.5, 3.75, 2.5, 3, 2, 0.75 * 0.5},
      {1.25, 1.5, 3.75, 2.5, 2, 2, 0.5},
      {0.5, 0.5, 9.5, 9.5, 0, 0, 0.25},
      {0.5, 0.5, 9.5, 9.5, 9, 5, 0.5},
      {0.5, 0.5, 9.5, 9.5, 4, 4, 1},
      {2, 2, 2.015625, 8, 2, 5, 1.0 / 64},  // narrowest sliver the grid resolves
  };
  for (const Case& k : cases) {
    Canvas c = CoverageCanvas(10, 10);
    Rectangle(c, k.x0, k.y0, k.x1, k.y1);
    c.Fill();
    EXPECT_EQ(PixelAt(c, k.x, k.y).a, std::lround(k.coverage * 255)) << k.x << "," << k.y;
  }
}

TEST(CanvasTest, SlantedEdgesCoverTheirExactArea) {
  // A triangle whose hypotenuse cuts pixels diagonally: the pixels on the
  // diagonal are half covered, those below it full, those above it empty.
  Canvas c = CoverageCanvas(8, 8);
  Polygon(c, {{0, 0}, {8, 8}, {0, 8}});
  c.Fill();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(c, x, y).a, x < y ? 255 : x == y ? 128 : 0) << x << "," << y;
}

TEST(CanvasTest, RandomTrianglesCoverTheExactAreaOfEachPixel) {
  // Corners on the 1/64 grid, so that only the rounding of the alpha and of
  // the points where edges cross pixel borders to 1/64 remain (the latter
  // can shift up to 1/64 of a pixel's area for each edge through a pixel);
  // triangles reach far past every border.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> coord(-30 * 64, 60 * 64);
  auto corner = [&] { return Point{coord(rng) / 64.0, coord(rng) / 64.0}; };
  for (int i = 0; i < 300; ++i) {
    std::vector<Point> tri = {corner(), corner(), corner()};
    Canvas c = CoverageCanvas(31, 23);
    Polygon(c, tri);
    c.Fill();
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 31; ++x) {
        double exact = ClippedArea(tri, x, y, x + 1, y + 1);
        ASSERT_NEAR(PixelAt(c, x, y).a / 255.0, exact, 0.5 / 255 + 2.0 / 64) << "triangle " << i << " " << x << "," << y;
      }
  }
}

TEST(CanvasTest, DiscCoversItsAreaAndFullPixelsTakeTheExactColour) {
  for (double r : {0.8, 3.3, 10.3, 57.9}) {
    Canvas c = CoverageCanvas(130, 130);
    c.SetFillColor(MakeColor(200, 100, 50));
    c.Circle(64.4, 63.7, r);
    c.Fill();
    // Chords lie inside the arc, at most 1/8 pixel from it: the polygon
    // loses at most 2/3 * perimeter * 1/8 of the disc.
    double area = kPi * r * r;
    double perimeter = 2 * kPi * r;
    double total = TotalCoverage(c);
    EXPECT_LE(total, area + 0.5) << r;
    EXPECT_GE(total, area - perimeter / 12 - 0.5) << r;
    const Rgba centre = PixelAt(c, 64, 63);
    if (r > 1) {
      EXPECT_EQ(centre, (Rgba{200, 100, 50, 255})) << r;
    } else {
      // A disc smaller than the pixel covers it in part: on transparent
      // black that leaves the colour scaled by the coverage, premultiplied.
      EXPECT_GT(centre.a, 0) << r;
      EXPECT_LT(centre.a, 255) << r;
      const auto scaled = [&](double v) { return static_cast<int>(std::lround(v * centre.a / 255)); };
      EXPECT_EQ(centre, (Rgba{scaled(200), scaled(100), scaled(50), centre.a})) << r;
    }
  }
}

TEST(CanvasTest, FullyCoveredPixelsOverAnotherColourTakeTheFillColourExactly) {
  Canvas c = CreateNewCanvas(40, 40);
  c.SetFillColor(MakeColor(159, 0, 0));
  c.ClearRect(0, 0, 40, 40);
  c.SetFillColor(MakeColor(64, 164, 223));
  c.Circle(20, 20, 15.5);
  c.Fill();
  EXPECT_EQ(PixelAt(c, 20, 20), (Rgba{64, 164, 223, 255}));
  EXPECT_EQ(PixelAt(c, 1, 1), (Rgba{159, 0, 0, 255}));
  Rgba edge = PixelAt(c, 35, 20);  // the rim: a blend of both colours
  EXPECT_GT(edge.r, 64);
  EXPECT_LT(edge.r, 159);
  EXPECT_EQ(edge.a, 255);
}

TEST(CanvasTest, EdgePixelsBlendOverEachPixelWithItsOwnCoverage) {
  // A slope of 1/8 pixel per pixel over a row of pixels of different
  // colours: pixel k of the row is covered (k + 1/2) / 8, exactly, and each
  // channel becomes source-over rounded once. Shifted and cut at the right
  // border, so that the pixels blended together in groups start and end
  // everywhere.
  const Color fill = MakeColor(200, 60, 120);
  for (int shift = 0; shift < 4; ++shift) {
    for (int64_t width : {8 + shift, 9 + shift, 13 + shift}) {
      Canvas c = CreateNewCanvas(width, 3);
      std::vector<Rgba> before;
      for (int64_t x = 0; x < width; ++x) {
        const Color old = MakeColor(static_cast<uint8_t>(17 * x), static_cast<uint8_t>(255 - 13 * x), 40);
        c.SetFillColor(old);
        c.ClearRect(x, 1, x + 1, 2);
        before.push_back({old.R, old.G, old.B, 255});
      }
      c.SetFillColor(fill);
      Polygon(c, {{shift + 0.0, 2}, {shift + 8.0, 1}, {shift + 8.0, 2}});
      c.Fill();
      for (int64_t x = 0; x < width; ++x) {
        const int64_t k = x - shift;
        const int alpha = k < 0 || k >= 8 ? 0 : static_cast<int>(std::lround((k + 0.5) / 8 * 255));
        auto blend = [alpha](int src, int old) {
          return static_cast<int>(std::lround((src * alpha + old * (255 - alpha)) / 255.0));
        };
        const Rgba& old = before[static_cast<size_t>(x)];
        EXPECT_EQ(PixelAt(c, x, 1), (Rgba{blend(fill.R, old.r), blend(fill.G, old.g), blend(fill.B, old.b), 255}))
            << "shift " << shift << ", width " << width << ", pixel " << x;
      }
    }
  }
}

TEST(CanvasTest, EvenOddLeavesOverlapsUnpainted) {
  Canvas c = CreateNewCanvas(20, 20);
  Rectangle(c, 2, 2, 12, 12);
  Rectangle(c, 8, 8, 18, 18);  // overlaps [8, 12) x [8, 12)
  c.Fill();
  EXPECT_EQ(PixelAt(c, 4, 4).r, 0);
  EXPECT_EQ(PixelAt(c, 15, 15).r, 0);
  EXPECT_EQ(PixelAt(c, 9, 9).r, 255);
  EXPECT_EQ(PixelAt(c, 11, 11).r, 255);
  // A five-pointed star drawn as one self-crossing line: its centre is
  // wound twice and so stays unpainted, its points are painted.
  Canvas s = CreateNewCanvas(40, 40);
  s.MoveTo(20 + 18 * std::cos(-kPi / 2), 20 + 18 * std::sin(-kPi / 2));
  for (int i = 1; i <= 5; ++i) {
    double a = -kPi / 2 + i * 4 * kPi / 5;
    s.LineTo(20 + 18 * std::cos(a), 20 + 18 * std::sin(a));
  }
  s.Fill();
  EXPECT_EQ(PixelAt(s, 20, 21).r, 255);
  EXPECT_EQ(PixelAt(s, 20, 5).r, 0);
}

TEST(CanvasTest, ShapesCrossingTheBordersPaintOnlyTheirInsidePart) {
  Canvas c = CreateNewCanvas(10, 10);
  c.Circle(0, 0, 6);
  c.Fill();
  EXPECT_EQ(PixelAt(c, 0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(c, 3, 3), (Rgba{0, 0, 0, 255}));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(PixelAt(c, 9, i).r, 255) << i;  // nothing wraps to the far side
    EXPECT_EQ(PixelAt(c, i, 9).r, 255) << i;
  }
  Canvas d = CreateNewCanvas(10, 10);
  Rectangle(d, 5, 2, 15, 4);
  d.Fill();
  EXPECT_EQ(PixelAt(d, 9, 3).r, 0);
  EXPECT_EQ(PixelAt(d, 0, 3).r, 255);
  EXPECT_EQ(PixelAt(d, 4, 3).r, 255);
}

TEST(CanvasTest, HugeCoordinatesStillFillExactly) {
  // Triangles whose corners lie far outside, leaving only the rows below
  // y = 5 inside them, and a disc of a billion pixels whose top is at y = 5.
  struct Case {
    const char* name;
    void (*build)(Canvas&);
  };
  const Case cases[] = {
      {"1e12", [](Canvas& c) { Polygon(c, {{-1e12, 5}, {1e12, 5}, {0, 1e12}}); }},
      {"1e300", [](Canvas& c) { Polygon(c, {{-1e300, 5}, {1e300, 5}, {0, 1e300}}); }},
      {"largest doubles",
       [](Canvas& c) {
         double m = std::numeric_limits<double>::max();
         Polygon(c, {{-m, 5}, {m, 5}, {m, m}, {-m, m}});
       }},
      {"disc of radius 1e9", [](Canvas& c) { c.Circle(5, 1e9 + 5, 1e9); }},
  };
  for (const Case& k : cases) {
    Canvas c = CreateNewCanvas(10, 10);
    k.build(c);
    c.Fill();
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(PixelAt(c, x, 3).r, 255) << k.name << " x=" << x;
      EXPECT_EQ(PixelAt(c, x, 7).r, 0) << k.name << " x=" << x;
    }
  }
}

TEST(CanvasTest, AbsurdCirclesFinishAndCoverWhatTheyContain) {
  struct Case {
    double cx, cy, r;
    bool coversAll;  // else it paints nothing over the white of a new canvas
  };
  const Case cases[] = {
      {8, 8, 1e15, true},
      {8, 8, 1e300, true},
      {8, 8, std::numeric_limits<double>::max(), true},
      {1e300, -1e300, 1e300, false},
  };
  for (const Case& k : cases) {
    Canvas c = CreateNewCanvas(16, 16);
    c.SetFillColor(MakeColor(10, 20, 30));
    c.Circle(k.cx, k.cy, k.r);
    c.Fill();
    const Rgba expected = k.coversAll ? Rgba{10, 20, 30, 255} : Rgba{255, 255, 255, 255};  // as created
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(PixelAt(c, x, y), expected) << k.r << " at " << x << "," << y;
  }
  // The arc's points are the centre plus r times the unit vector, so a
  // negative radius traces the circle of its magnitude.
  Canvas negative = CoverageCanvas(16, 16);
  negative.Circle(8, 8, -5);
  negative.Fill();
  EXPECT_NEAR(TotalCoverage(negative), kPi * 25, 2 * kPi * 5 / 12 + 0.5);
  EXPECT_EQ(PixelAt(negative, 8, 8).a, 255);
  EXPECT_EQ(PixelAt(negative, 1, 1).a, 0);
}

// A translucent fill colour is laid over the old pixel with its alpha times
// the coverage: new = src * coverage + old * (1 - srcA * coverage), src
// premultiplied, each channel rounded once.
TEST(CanvasTest, TranslucentFillBlendsOverWhatIsThere) {
  Canvas c = CreateNewCanvas(4, 1);
  c.SetFillColor(MakeColor(0, 0, 255));
  c.ClearRect(0, 0, 4, 1);
  c.SetFillColor({255, 0, 0, 128});  // premultiplied (128, 0, 0, 128)
  Polygon(c, {{0.5, 0}, {3, 0}, {3, 1}, {0.5, 1}});  // half of pixel 0, all of 1 and 2
  c.Fill();
  // Full cover: blue keeps 1 - 128/255 of itself, 127.0 of 255.
  EXPECT_EQ(PixelAt(c, 1, 0), (Rgba{128, 0, 127, 255}));
  EXPECT_EQ(PixelAt(c, 2, 0), (Rgba{128, 0, 127, 255}));
  // Half cover (alpha 128): red 128 * 128/255 = 64.25, blue keeps
  // 1 - 128 * 128 / 65025 of 255, 190.75.
  EXPECT_EQ(PixelAt(c, 0, 0), (Rgba{64, 0, 191, 255}));
  EXPECT_EQ(PixelAt(c, 3, 0), (Rgba{0, 0, 255, 255}));
}

TEST(CanvasTest, RandomPathsOfAbsurdCoordinatesStayInTheRaster) {
  // Paths of extreme, tiny and border values in every mix: nothing may
  // write outside the raster (the sanitizer build watches), and an opaque
  // fill may only raise alpha.
  const double m = std::numeric_limits<double>::max();
  const double values[] = {0, 3.5, 7, 7.000001, -2.25, 5e-324, -1e-300, 1e10, -1e10, 1e300, -1e300, m, -m};
  std::mt19937 rng(777);
  auto pick = [&] { return values[rng() % std::size(values)]; };
  Canvas c = CreateNewCanvas(7, 5);
  c.SetFillColor({10, 20, 30, 40});
  c.ClearRect(0, 0, 7, 5);
  for (int path = 0; path < 3000; ++path) {
    std::vector<uint8_t> before = c.img->pixels;
    c.SetFillColor(MakeColor(static_cast<uint8_t>(rng()), 0, 255));
    for (int command = 0, n = 1 + static_cast<int>(rng() % 6); command < n; ++command) {
      switch (rng() % 3) {
        case 0: c.MoveTo(pick(), pick()); break;
        case 1: c.LineTo(pick(), pick()); break;
        default: c.Circle(pick(), pick(), pick()); break;
      }
    }
    c.Fill();
    ASSERT_EQ(c.img->pixels.size(), 7u * 5 * 4);
    for (size_t i = 3; i < before.size(); i += 4) ASSERT_GE(c.img->pixels[i], before[i]) << "path " << path;
  }
}

TEST(CanvasTest, LineToAfterFillStartsAfresh) {
  Canvas c = CreateNewCanvas(10, 10);
  c.MoveTo(10, 10);
  c.Fill();
  Polygon(c, {{0, 0}, {4, 0}, {0, 4}});
  c.Fill();
  EXPECT_EQ(PixelAt(c, 0, 0).r, 0);
  EXPECT_EQ(PixelAt(c, 7, 8).r, 255);  // would be inside if joined to (10, 10)
}

TEST(CanvasTest, CircleOnANonEmptyPathIsJoinedToIt) {
  // The path runs (2,2) -> (2,18) -> (14,10) -> round the circle -> back to
  // (2,2): a triangle and a disc, their overlap unpainted.
  Canvas c = CreateNewCanvas(20, 20);
  c.MoveTo(2, 2);
  c.LineTo(2, 18);
  c.Circle(10, 10, 4);
  c.Fill();
  EXPECT_EQ(PixelAt(c, 4, 10).r, 0);    // triangle only
  EXPECT_EQ(PixelAt(c, 10, 10).r, 255);  // triangle and disc
  EXPECT_EQ(PixelAt(c, 11, 7).r, 0);     // disc only
}

TEST(CanvasTest, ShapesTallerThanOneBandFillEvenly) {
  Canvas c = CoverageCanvas(1000, 700);
  Rectangle(c, 0.5, 0.5, 999.5, 699.5);
  c.Fill();
  for (int y = 1; y < 699; y += 7) {
    EXPECT_EQ(PixelAt(c, 500, y).a, 255) << y;
    EXPECT_EQ(PixelAt(c, 0, y).a, 128) << y;
  }
  EXPECT_EQ(PixelAt(c, 500, 699).a, 128);
}

TEST(ArcTest, ChordsStayWithinAnEighthPixelAndEndExactly) {
  for (double r : {0.5, 4.0, 60.0, 2000.0}) {
    Arc arc{{100, 100}, r, r, 0.3, -2 * kPi};
    std::vector<Point> points = {ArcPoint(arc, arc.start)};
    FlattenArc(arc, 200, 200, points);
    Point end = ArcPoint(arc, arc.start + arc.sweep);
    EXPECT_EQ(points.back().x, end.x);
    EXPECT_EQ(points.back().y, end.y);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      Point mid{(points[i].x + points[i + 1].x) / 2, (points[i].y + points[i + 1].y) / 2};
      bool nearRaster = mid.x > -2 && mid.x < 202 && mid.y > -2 && mid.y < 202;
      if (nearRaster) {
        EXPECT_LE(r - std::hypot(mid.x - 100, mid.y - 100), 0.125 + 1e-9) << r;
      }
    }
  }
}

TEST(ArcTest, HugeCirclesNeedFewChordsNearASmallRaster) {
  // A radius of 2.4e9 pixels, as the glyph of the largest possible family.
  Arc arc{{200, 2.4e9 + 50}, 2.4e9, 2.4e9, 0, -2 * kPi};
  std::vector<Point> points;
  FlattenArc(arc, 400, 400, points);
  EXPECT_LT(points.size(), 200u);
  // Regression: twice the largest radius overflowed, and the circle took
  // the full million chords.
  double m = std::numeric_limits<double>::max();
  Arc largest{{0, 0}, m, m, 0, -2 * kPi};
  points.clear();
  FlattenArc(largest, 400, 400, points);
  EXPECT_LT(points.size(), 200u);
  Arc endless{{0, 0}, 1e300, 1e300, 0, 1e300};
  points.clear();
  FlattenArc(endless, 400, 400, points);
  EXPECT_LE(points.size(), (1u << 17) + 1);
}

}  // namespace
}  // namespace canvas
