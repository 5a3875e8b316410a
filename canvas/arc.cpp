// Arc flattening with chords whose length follows their distance from the
// raster.
//
// Near the raster a chord spans the angle at which its sagitta, the largest
// gap between chord and arc, is 1/8 pixel: for radius r that is
// 2 * acos(1 - (1/8) / r). Away from the raster the exact shape of the arc
// cannot change any pixel: if a piece of arc starts at distance d from the
// raster and is at most d/2 long, the piece and its chord (which lies in the
// piece's convex hull) both stay outside the raster, and a fill clips both
// to the same border edges. So a step may grow to an arc length of d/2, and a
// circle with a radius of a billion pixels crossing a small frame needs a few
// hundred chords rather than hundreds of thousands.
//
// However long the arc (a sweep of many turns, a radius near the largest
// double), it is never cut into more than kMaxChords (131072) chords. A fine
// chord of radius r is about sqrt(r) pixels long, so a whole circle near the
// raster needs about 2 * pi * sqrt(r) of them: only one of a radius beyond
// 4e8 pixels, which no raster in memory is large enough to hold, or a sweep
// of many turns, gets chords that stray more than 1/8 pixel.
#include "canvas/arc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numerics/elementary.h"

namespace canvas {
namespace {

constexpr double kTolerance = 1.0 / 8;
constexpr double kMaxChords = 1 << 17;
constexpr double kQuarterTurn = std::numbers::pi / 2;

// The angle of a chord that strays kTolerance from an arc of radius r:
// 2 * acos(1 - t) with t = kTolerance / r, written as 4 * asin(sqrt(t / 2)),
// which stays accurate where 1 - t rounds to 1.
double FineStep(double r) {
  if (r <= kTolerance) return kQuarterTurn;
  return std::min(kQuarterTurn, 4 * ecosim::ArcSine(std::sqrt(kTolerance / r / 2)));
}

// A lower bound of the distance from p to the raster, grown by one pixel on
// every side so that anti-aliased border pixels count as near.
double DistanceFromRaster(Point p, double width, double height) {
  double dx = std::max({-1 - p.x, p.x - width - 1, 0.0});
  double dy = std::max({-1 - p.y, p.y - height - 1, 0.0});
  return std::max(dx, dy);
}

}  // namespace

Point ArcPoint(const Arc& arc, double angle) {
  const ecosim::SineAndCosine unit = ecosim::SineCosine(angle);
  return {arc.centre.x + arc.rx * unit.cosine, arc.centre.y + arc.ry * unit.sine};
}

void FlattenArc(const Arc& arc, int64_t width, int64_t height, std::vector<Point>& out) {
  double r = std::max(std::abs(arc.rx), std::abs(arc.ry));
  double remaining = std::abs(arc.sweep);
  double direction = arc.sweep < 0 ? -1 : 1;
  double minStep = std::max(FineStep(r), remaining / kMaxChords);
  double w = static_cast<double>(width);
  double h = static_cast<double>(height);
  // The unit vector of the current angle, turned by a rotation that is
  // worked out again only when the step changes: near the raster every step
  // is the same, and a rotation costs far less than a cosine and a sine.
  const ecosim::SineAndCosine start = ecosim::SineCosine(arc.start);
  double cosine = start.cosine, sine = start.sine;
  double lastStep = 0, turnCos = 1, turnSin = 0;
  Point p = {arc.centre.x + arc.rx * cosine, arc.centre.y + arc.ry * sine};  // ArcPoint(arc, arc.start)
  while (remaining > 0) {
    double farStep = r > 0 ? DistanceFromRaster(p, w, h) / r / 2 : 0;  // 2 * r may overflow
    double step = std::max(minStep, std::min(farStep, kQuarterTurn));
    if (step >= remaining) break;
    if (step != lastStep) {
      lastStep = step;
      const ecosim::SineAndCosine turn = ecosim::SineCosine(step);
      turnCos = turn.cosine;
      turnSin = direction * turn.sine;
    }
    double turned = cosine * turnCos - sine * turnSin;
    sine = sine * turnCos + cosine * turnSin;
    cosine = turned;
    remaining -= step;
    p = {arc.centre.x + arc.rx * cosine, arc.centre.y + arc.ry * sine};
    out.push_back(p);
  }
  if (arc.sweep != 0) out.push_back(ArcPoint(arc, arc.start + arc.sweep));
}

}  // namespace canvas
