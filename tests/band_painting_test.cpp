// A recorded frame painted a band of rows at a time must be, bit for bit,
// the frame a canvas paints whole: for every band height, so that band
// borders fall on every row a shape can straddle, and with the band's memory
// left holding the previous band's pixels, as the program leaves it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/recording.h"

namespace canvas {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr Color kBackground{159, 0, 0, 255};

void Polygon(Canvas& c, const std::vector<Point>& points) {
  c.MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) c.LineTo(points[i].x, points[i].y);
}

void Rectangle(Canvas& c, double x0, double y0, double x1, double y1) {
  Polygon(c, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

struct Scene {
  std::string name;
  int64_t width;
  int64_t height;
  std::function<void(Canvas&)> draw;
};

// The recorded frame painted in bands of `bandRows` rows into one band's
// memory, the rows copied out after each band.
std::vector<uint8_t> PaintInBands(const Recording& frame, int64_t bandRows) {
  BandMemory memory;
  std::vector<uint8_t> out;
  for (int64_t top = 0; top < frame.height; top += bandRows) {
    const Band band = PaintNextBand(frame, top, std::min(bandRows, frame.height - top), memory);
    out.insert(out.end(), band.pixels, band.pixels + frame.width * band.rows * 4);
  }
  return out;
}

void ExpectBandsPaintTheWholeFrame(const Scene& scene) {
  SCOPED_TRACE(scene.name);
  Canvas whole = CreateFilledCanvas(scene.width, scene.height, kBackground);
  scene.draw(whole);
  Canvas recording = CreateRecordingCanvas(scene.width, scene.height, kBackground);
  scene.draw(recording);
  EXPECT_EQ(recording.GetImage(), nullptr);
  const Recording frame = recording.TakeRecording();
  EXPECT_EQ(PaintRecording(frame)->pixels, whole.img->pixels);
  for (int64_t bandRows = 1; bandRows <= scene.height + 1; ++bandRows) {
    ASSERT_EQ(PaintInBands(frame, bandRows), whole.img->pixels) << "bands of " << bandRows << " rows";
  }
}

TEST(BandPaintingTest, BandsOfEveryHeightPaintTheWholeFrame) {
  const Scene scenes[] = {
      {"a slanted triangle over many rows, corners between subpixels", 23, 29,
       [](Canvas& c) {
         c.SetFillColor(MakeColor(64, 164, 223));
         Polygon(c, {{2.3, 1.17}, {21.9, 13.71}, {6.05, 27.4}});
         c.Fill();
       }},
      {"rectangles exactly one band of 8 rows high, on and off the rows", 20, 32,
       [](Canvas& c) {
         c.SetFillColor(MakeColor(255, 200, 200));
         Rectangle(c, 2, 8, 9, 16);
         c.Fill();
         c.SetFillColor(MakeColor(200, 255, 200));
         Rectangle(c, 11.25, 8.5, 18.75, 16.5);
         c.Fill();
       }},
      {"shapes inside a single row and a single pixel", 17, 13,
       [](Canvas& c) {
         Rectangle(c, 3.2, 5.1, 9.7, 5.9);
         c.Fill();
         c.SetFillColor(MakeColor(255, 255, 0));
         c.Circle(12.5, 9.5, 0.3);
         c.Fill();
       }},
      {"discs clipped by every border, and one covering the frame", 31, 19,
       [](Canvas& c) {
         c.SetFillColor(MakeColor(200, 200, 255));
         c.Circle(15.5, 9.5, 60);
         c.Fill();
         c.SetFillColor(MakeColor(100, 100, 100));
         for (auto [x, y] : {std::pair{0.0, 0.0}, {31.0, 19.0}, {-3.5, 10.2}, {16.0, 22.0}}) {
           c.Circle(x, y, 6.4);
           c.Fill();
         }
       }},
      {"a self-crossing star, wound twice in its middle", 40, 37,
       [](Canvas& c) {
         c.SetFillColor(MakeColor(255, 255, 0));
         c.MoveTo(20, 2);
         for (int i = 1; i <= 5; ++i) {
           double a = -kPi / 2 + i * 4 * kPi / 5;
           c.LineTo(20 + 18 * std::cos(a), 19.5 + 18 * std::sin(a));
         }
         c.Fill();
       }},
      {"clears of part of the frame, and translucent fills over them", 21, 26,
       [](Canvas& c) {
         c.SetFillColor(MakeColor(0, 0, 164));
         c.ClearRect(4, 3, 17, 22);
         c.SetFillColor({255, 255, 255, 128});
         Polygon(c, {{-4, 7.3}, {30, 11.1}, {10.4, 25.8}});
         c.Fill();
         c.ClearRect(0, 12, 21, 14);
       }},
      {"edges far outside, clipped to the borders", 15, 22,
       [](Canvas& c) {
         c.SetFillColor(MakeColor(100, 100, 100));
         Polygon(c, {{7.5, -1e6}, {-2e6, 4e6}, {3e6, 1e7}});
         c.Fill();
         c.SetFillColor(MakeColor(200, 200, 255));
         Polygon(c, {{-1e9, 10.5}, {1e9, 10.5}, {1e9, 11.25}, {-1e9, 11.25}});
         c.Fill();
       }},
      {"paths round the whole frame: once hides what is under it, twice paints nothing", 13, 11,
       [](Canvas& c) {
         c.Circle(6, 5, 40);
         c.Fill();
         c.SetFillColor(MakeColor(255, 255, 0));
         c.Circle(6, 5, 100);
         c.Circle(7, 5, 120);
         c.Fill();
         c.SetFillColor(MakeColor(255, 200, 200));
         Polygon(c, {{-50, -50}, {60, -50}, {60, 8.5}, {-50, 8.5}});
         c.Fill();
       }},
      {"a frame one pixel high", 9, 1,
       [](Canvas& c) {
         c.Circle(4.2, 0.6, 2.1);
         c.Fill();
       }},
      {"a frame one pixel wide", 1, 12,
       [](Canvas& c) {
         Polygon(c, {{0.5, 1.5}, {3, 9.25}, {-1, 6}});
         c.Fill();
       }},
      {"a frame of one pixel", 1, 1,
       [](Canvas& c) {
         c.Circle(0.5, 0.5, 0.4);
         c.Fill();
       }},
      {"a frame of no pixels", 0, 0,
       [](Canvas& c) {
         c.Circle(0, 0, 5);
         c.Fill();
       }},
  };
  for (const Scene& scene : scenes) ExpectBandsPaintTheWholeFrame(scene);
}

// The program keeps one band's memory, and what its painting knows of it,
// from band to band and from frame to frame, painting back only the
// background where the last band's shapes were. Frames one after another,
// with shapes in other places, another background, and shapes hiding whole
// bands, must each still come out whole; and so must each of two frames
// painted band by band in turn into one buffer of the caller's, each with a
// memory of its own, neither knowing what the other left there.
TEST(BandPaintingTest, MemoryKeptFromFrameToFramePaintsEachFrameWhole) {
  constexpr int64_t kWidth = 24, kHeight = 20;
  constexpr Color kOtherBackground{0, 0, 164, 255};
  auto frame = [](Color background, const std::function<void(Canvas&)>& draw) {
    Canvas c = CreateRecordingCanvas(kWidth, kHeight, background);
    draw(c);
    return c.TakeRecording();
  };
  const Recording frames[] = {
      frame(kBackground,
            [](Canvas& c) {
              c.SetFillColor(MakeColor(255, 200, 200));
              c.Circle(5.3, 4.7, 3.2);
              c.Fill();
              Rectangle(c, 14.5, 15.25, 23, 20);
              c.Fill();
            }),
      frame(kBackground,
            [](Canvas& c) {
              c.SetFillColor(MakeColor(200, 255, 200));
              Polygon(c, {{18, 1.5}, {22.6, 9.2}, {12.1, 7.7}});
              c.Fill();
              c.SetFillColor(MakeColor(0, 0, 164));
              c.ClearRect(2, 12, 9, 19);
            }),
      frame(kOtherBackground,
            [](Canvas& c) {
              c.SetFillColor(MakeColor(100, 100, 100));
              c.Circle(12, 10, 4.5);
              c.Fill();
            }),
      frame(kBackground,
            [](Canvas& c) {
              c.SetFillColor(MakeColor(255, 255, 0));
              c.Circle(12, 10, 80);  // hides every band
              c.Fill();
              c.SetFillColor(MakeColor(200, 200, 255));
              c.Circle(3, 17, 2.5);
              c.Fill();
            }),
      frame(kBackground, [](Canvas&) {}),
      frame(kBackground,
            [](Canvas& c) {
              c.SetFillColor({255, 255, 255, 128});
              Polygon(c, {{-3, 2.2}, {27, 6.9}, {9.4, 21}});
              c.Fill();
            }),
  };
  for (int64_t bandRows = 1; bandRows <= kHeight + 1; ++bandRows) {
    BandMemory memory;
    // Every frame twice, in order and in reverse.
    for (size_t n = 0; n < 2 * std::size(frames); ++n) {
      const size_t k = n < std::size(frames) ? n : 2 * std::size(frames) - 1 - n;
      const Recording& recording = frames[k];
      std::vector<uint8_t> out;
      for (int64_t top = 0; top < kHeight; top += bandRows) {
        const Band band = PaintNextBand(recording, top, std::min(bandRows, kHeight - top), memory);
        out.insert(out.end(), band.pixels, band.pixels + kWidth * band.rows * 4);
      }
      ASSERT_EQ(out, PaintRecording(recording)->pixels) << "frame " << k << ", bands of " << bandRows << " rows";
    }
    // Each pair of frames in turn, band by band, into one shared buffer.
    std::vector<uint8_t> shared(kWidth * bandRows * 4, 0xAB);
    for (size_t a = 0; a < std::size(frames); ++a) {
      for (size_t b = 0; b < std::size(frames); ++b) {
        BandMemory memories[2];
        std::vector<uint8_t> out[2];
        for (int64_t top = 0; top < kHeight; top += bandRows) {
          for (int i = 0; i < 2; ++i) {
            const int64_t rows = std::min(bandRows, kHeight - top);
            PaintBand(frames[i == 0 ? a : b], {shared.data(), kWidth, top, rows}, memories[i]);
            out[i].insert(out[i].end(), shared.begin(), shared.begin() + kWidth * rows * 4);
          }
        }
        ASSERT_EQ(out[0], PaintRecording(frames[a])->pixels) << "frames " << a << ", " << b << ", " << bandRows;
        ASSERT_EQ(out[1], PaintRecording(frames[b])->pixels) << "frames " << a << ", " << b << ", " << bandRows;
      }
    }
  }
}

TEST(BandPaintingTest, ARecordingCanvasPaintsNothingUntilPainted) {
  Canvas c = CreateRecordingCanvas(6, 4, kBackground);
  c.Circle(3, 2, 1.5);
  c.Fill();
  c.Circle(3, -300, 1.5);  // wholly above the frame: nothing to paint, nothing kept
  c.Fill();
  Recording first = c.TakeRecording();
  EXPECT_EQ(first.width, 6);
  EXPECT_EQ(first.height, 4);
  ASSERT_EQ(first.ops.size(), 2u);
  EXPECT_EQ(first.ops[0].kind, PaintOp::Kind::Clear);
  EXPECT_EQ(first.ops[1].kind, PaintOp::Kind::Fill);
  // What was taken is gone; the canvas records on from nothing.
  Recording second = c.TakeRecording();
  EXPECT_EQ(second.width, 6);
  EXPECT_TRUE(second.ops.empty());
  EXPECT_TRUE(second.edges.empty());
}

TEST(BandPaintingTest, BandsStayWithinTheirShareOfTheCache) {
  for (int64_t width : {int64_t{0}, int64_t{1}, int64_t{400}, int64_t{2000}, int64_t{32768}, int64_t{65535}}) {
    const int64_t rows = BandRows(width);
    EXPECT_GE(rows, 1) << width;
    EXPECT_LE(rows * width * 4, std::max<int64_t>(128 * 1024, width * 4)) << width;
  }
}

}  // namespace
}  // namespace canvas
