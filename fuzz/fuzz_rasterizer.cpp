// Draws arbitrary paths on canvases of arbitrary small size. The input is a
// canvas size followed by commands (move-to, line-to, circle, rectangle,
// fill, clear rectangle, fill colour) whose numbers range from pixel
// positions near the raster to the extremes of a double and of a 64-bit
// integer, infinities and NaN included. Besides running clean under the
// sanitizers and staying fast, every command is checked against what it may
// do to the raster:
//   - a fill changes no pixel outside the bounding box of its path (plus a
//     pixel for rounding), never lowers alpha when its colour is opaque, and
//     changes nothing at all when the path holds a non-finite point;
//   - a lone rectangle with whole-number corners, near or far, paints the
//     pixels inside it exactly in an opaque colour and no others;
//   - a clear rectangle sets exactly the pixels of its rectangle, clipped to
//     the raster, to the fill colour and leaves every other pixel alone;
//   - the same commands on a recording canvas, painted afterwards in bands
//     of a height the input picks, give the raster bit for bit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/recording.h"
#include "fuzz/byte_reader.h"
#include "fuzz/require.h"

namespace {

using canvas::Color;
using canvas::Image;
using fuzz::ByteReader;
using fuzz::Require;

constexpr int kMaxCommands = 64;  // keeps every input fast
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDoubleMax = std::numeric_limits<double>::max();

// Where conversions and sums run out of range: infinities, NaN, the extremes
// of a double, and values around 2^57 and 2^63, where 1/64-pixel fixed point
// and 64-bit integers overflow.
constexpr double kSpecialReals[] = {
    kInf, -kInf, std::numeric_limits<double>::quiet_NaN(), kDoubleMax, -kDoubleMax, 1e300, -1e300,
    0x1p57, -0x1p57, 0x1p63, -0x1p63, 1e10, -1e10, std::numeric_limits<double>::denorm_min(), -0.0};

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kSpecialIntegers[] = {kInt64Min, kInt64Max, kInt64Min + 1, kInt64Max - 1,
                                        kInt64Max / 4, kInt64Min / 4, int64_t{1} << 32, -(int64_t{1} << 32)};

double Real(ByteReader& in) {
  switch (in.Byte() % 6) {
    case 0: return in.RawDouble();
    case 1: return kSpecialReals[in.Byte() % std::size(kSpecialReals)];
    case 2: return std::ldexp(in.Int16(), in.Byte());  // large but finite
    case 3: return in.Byte() - 16.0;                   // whole pixels
    default: return in.Int16() / 64.0;                 // 1/64 pixel steps around the raster
  }
}

int64_t Integer(ByteReader& in) {
  switch (in.Byte() % 4) {
    case 0: return static_cast<int64_t>(in.Bits(8));
    case 1: return kSpecialIntegers[in.Byte() % std::size(kSpecialIntegers)];
    default: return int64_t{in.Byte()} - 16;
  }
}

// -8 to 256: negative sizes count as empty rasters.
int64_t Side(ByteReader& in) { return static_cast<int64_t>(in.Bits(2) % 265) - 8; }

Color AnyColor(ByteReader& in) {
  Color c{in.Byte(), in.Byte(), in.Byte(), in.Byte()};
  // Half the colours opaque, like every colour the program paints with.
  if (c.A < 128) c.A = 255;
  return c;
}

// What the harness knows of the path built since the last fill.
struct PathRecord {
  bool nonFinite = false;
  double minX = kInf, minY = kInf, maxX = -kInf, maxY = -kInf;
};

void IncludeBox(PathRecord& path, double x0, double y0, double x1, double y1) {
  path.minX = std::min(path.minX, x0);
  path.minY = std::min(path.minY, y0);
  path.maxX = std::max(path.maxX, x1);
  path.maxY = std::max(path.maxY, y1);
}

void IncludePoint(PathRecord& path, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    path.nonFinite = true;
    return;
  }
  IncludeBox(path, x, y, x, y);
}

// A circle's first point is (cx + r, cy); a circle whose first point
// overflows holds a non-finite point as surely as one with an infinite radius.
void IncludeCircle(PathRecord& path, double cx, double cy, double r) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || !std::isfinite(cx + r)) {
    path.nonFinite = true;
    return;
  }
  double reach = std::abs(r);
  IncludeBox(path, cx - reach, cy - reach, cx + reach, cy + reach);
}

const uint8_t* PixelAt(const Image& image, int64_t x, int64_t y) {
  return image.pixels.data() + (y * image.width + x) * 4;
}

// Pixel (x, y) covers [x, x + 1] x [y, y + 1]; the outline is rounded to
// 1/64 pixel, so a margin of one pixel is ample.
bool NearPath(const PathRecord& path, int64_t x, int64_t y) {
  auto px = static_cast<double>(x);
  auto py = static_cast<double>(y);
  return px + 2 > path.minX && px - 1 < path.maxX && py + 2 > path.minY && py - 1 < path.maxY;
}

// Rows are compared whole first: most of a fill's raster stays as it was,
// and the per-pixel look is what makes a fuzz input slow.
bool RowUnchanged(const Image& before, const Image& after, int64_t y) {
  if (after.width == 0) return true;  // no bytes, and memcmp takes no null pointer
  return std::memcmp(PixelAt(before, 0, y), PixelAt(after, 0, y), static_cast<size_t>(after.width) * 4) == 0;
}

bool PixelUnchanged(const uint8_t* old, const uint8_t* now) {
  return old[0] == now[0] && old[1] == now[1] && old[2] == now[2] && old[3] == now[3];
}

FUZZ_NOT_COVERED void CheckFill(const Image& before, const Image& after, const PathRecord& path, Color fill) {
  for (int64_t y = 0; y < after.height; ++y) {
    if (RowUnchanged(before, after, y)) continue;
    for (int64_t x = 0; x < after.width; ++x) {
      const uint8_t* old = PixelAt(before, x, y);
      const uint8_t* now = PixelAt(after, x, y);
      if (PixelUnchanged(old, now)) continue;
      Require(!path.nonFinite, "a path with a non-finite point paints nothing");
      Require(NearPath(path, x, y), "a fill paints only within the bounds of its path");
      Require(fill.A != 255 || now[3] >= old[3], "an opaque fill never lowers a pixel's alpha");
    }
  }
}

bool InRange(int64_t v, int64_t a, int64_t b) { return v >= std::min(a, b) && v < std::max(a, b); }

FUZZ_NOT_COVERED void CheckClearRect(const Image& before, const Image& after, const int64_t (&corners)[4], Color fill) {
  const uint8_t* first = nullptr;
  for (int64_t y = 0; y < after.height; ++y) {
    bool rowInside = InRange(y, corners[1], corners[3]);
    if (!rowInside) {
      Require(RowUnchanged(before, after, y), "a clear rectangle paints only its rectangle");
      continue;
    }
    for (int64_t x = 0; x < after.width; ++x) {
      const uint8_t* now = PixelAt(after, x, y);
      if (!InRange(x, corners[0], corners[2])) {
        Require(PixelUnchanged(PixelAt(before, x, y), now), "a clear rectangle paints only its rectangle");
        continue;
      }
      if (first == nullptr) first = now;
      Require(PixelUnchanged(first, now), "a clear rectangle paints one colour");
      Require(now[3] == fill.A, "a clear rectangle replaces alpha with the fill colour's");
      Require(now[0] <= now[3] && now[1] <= now[3] && now[2] <= now[3], "the raster holds premultiplied colours");
      if (fill.A == 255) {
        Require(now[0] == fill.R && now[1] == fill.G && now[2] == fill.B, "a clear rectangle paints the fill colour");
      }
    }
  }
}

// A rectangle with whole-pixel corners covers each pixel fully or not at
// all, however far past the raster its corners lie.
FUZZ_NOT_COVERED void CheckRectangleFill(const Image& before, const Image& after, const double (&corners)[4],
                                         Color fill) {
  double left = std::min(corners[0], corners[2]), right = std::max(corners[0], corners[2]);
  double top = std::min(corners[1], corners[3]), bottom = std::max(corners[1], corners[3]);
  for (int64_t y = 0; y < after.height; ++y) {
    for (int64_t x = 0; x < after.width; ++x) {
      auto px = static_cast<double>(x);
      auto py = static_cast<double>(y);
      const uint8_t* now = PixelAt(after, x, y);
      if (px >= left && px + 1 <= right && py >= top && py + 1 <= bottom) {
        Require(fill.A != 255 || (now[0] == fill.R && now[1] == fill.G && now[2] == fill.B && now[3] == 255),
                "a pixel wholly inside an opaque fill takes exactly its colour");
      } else {
        Require(PixelUnchanged(PixelAt(before, x, y), now), "a pixel wholly outside a fill keeps its colour");
      }
    }
  }
}

FUZZ_NOT_COVERED void CheckNewCanvas(const canvas::Canvas& c) {
  const Image& image = *c.GetImage();
  Require(image.width >= 0 && image.height >= 0, "a raster has no negative side");
  Require(image.pixels.size() == static_cast<size_t>(image.width * image.height * 4),
          "a raster holds four bytes per pixel");
  for (uint8_t channel : image.pixels) Require(channel == 255, "a new canvas is opaque white");
}

struct Drawing {
  canvas::Canvas canvas;
  canvas::Canvas recording;  // given every command too, painted in bands at the end
  Image before;  // the raster before a command, kept to reuse its memory
  PathRecord path;
  Color fill{0, 0, 0, 255};
};

void FillPath(Drawing& d) {
  d.before = *d.canvas.GetImage();
  d.canvas.Fill();
  d.recording.Fill();
  CheckFill(d.before, *d.canvas.GetImage(), d.path, d.fill);
  d.path = {};
}

bool IsEmpty(const PathRecord& path) { return !path.nonFinite && path.minX > path.maxX; }

// Adds an axis-aligned rectangle with whole-number corners; on an empty path
// it is filled at once and held to the exact coverage of such a shape.
void AddRectangle(Drawing& d, ByteReader& in) {
  double corners[4];
  for (double& c : corners) c = static_cast<double>(Integer(in));
  bool alone = IsEmpty(d.path);
  IncludePoint(d.path, corners[0], corners[1]);
  IncludePoint(d.path, corners[2], corners[3]);
  for (canvas::Canvas* c : {&d.canvas, &d.recording}) {
    c->MoveTo(corners[0], corners[1]);
    c->LineTo(corners[2], corners[1]);
    c->LineTo(corners[2], corners[3]);
    c->LineTo(corners[0], corners[3]);
  }
  if (!alone) return;
  FillPath(d);
  CheckRectangleFill(d.before, *d.canvas.GetImage(), corners, d.fill);
}

void RunCommand(Drawing& d, ByteReader& in) {
  const Image& image = *d.canvas.GetImage();
  switch (in.Byte() % 8) {
    case 0: {
      double x = Real(in), y = Real(in);
      IncludePoint(d.path, x, y);
      d.canvas.MoveTo(x, y);
      d.recording.MoveTo(x, y);
      break;
    }
    case 1: {
      double cx = Real(in), cy = Real(in), r = Real(in);
      IncludeCircle(d.path, cx, cy, r);
      d.canvas.Circle(cx, cy, r);
      d.recording.Circle(cx, cy, r);
      break;
    }
    case 2:
      FillPath(d);
      break;
    case 3: {
      int64_t corners[4] = {Integer(in), Integer(in), Integer(in), Integer(in)};
      d.before = image;
      d.canvas.ClearRect(corners[0], corners[1], corners[2], corners[3]);
      d.recording.ClearRect(corners[0], corners[1], corners[2], corners[3]);
      CheckClearRect(d.before, image, corners, d.fill);
      break;
    }
    case 4:
      d.fill = AnyColor(in);
      d.canvas.SetFillColor(d.fill);
      d.recording.SetFillColor(d.fill);
      break;
    case 5:
      AddRectangle(d, in);
      break;
    default: {  // line-to, the commonest command of a real path
      double x = Real(in), y = Real(in);
      IncludePoint(d.path, x, y);
      d.canvas.LineTo(x, y);
      d.recording.LineTo(x, y);
      break;
    }
  }
}

// The recorded commands painted in bands of `bandRows` rows, into one band's
// memory that keeps the last band's pixels, against the raster.
void CheckBands(Drawing& d, int64_t bandRows) {
  const Image& image = *d.canvas.GetImage();
  const canvas::Recording frame = d.recording.TakeRecording();
  canvas::BandMemory memory;
  for (int64_t top = 0; top < frame.height; top += bandRows) {
    const int64_t rows = std::min(bandRows, frame.height - top);
    const canvas::Band band = canvas::PaintNextBand(frame, top, rows, memory);
    Require(std::equal(band.pixels, band.pixels + frame.width * rows * 4,
                       image.pixels.begin() + top * frame.width * 4),
            "a frame painted in bands is the frame painted whole");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in{data, size};
  int64_t width = Side(in);
  int64_t height = Side(in);
  Drawing d;
  d.canvas = canvas::CreateNewCanvas(width, height);
  d.recording = canvas::CreateRecordingCanvas(width, height, {255, 255, 255, 255});
  d.recording.SetFillColor({0, 0, 0, 255});
  CheckNewCanvas(d.canvas);
  // Band heights from the input's length, so that no byte changes meaning.
  const int64_t bandRows = 1 + static_cast<int64_t>(size % 16);
  for (int i = 0; i < kMaxCommands && !in.AtEnd(); ++i) RunCommand(d, in);
  CheckBands(d, bandRows);
  return 0;
}
