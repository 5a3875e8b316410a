/*
 * Turns one family into a single filled shape. DrawFamily derives radius, colour and centre, then
 * chooses an outline by species name; the Trace functions only add to the canvas's path, and the
 * one Fill at the end paints it. Colour and shape are chosen by separate exact name comparisons,
 * so a new species with its own outline needs a branch in both.
 */
#include "simulation/glyphs.h"

#include <cmath>
#include <numbers>

namespace ecosim {
namespace {

constexpr double kPi = std::numbers::pi;

void TraceTriangle(canvas::Canvas& c, double cx, double cy, double r) {
  c.MoveTo(cx, cy - r);
  c.LineTo(cx - r, cy + r);
  c.LineTo(cx + r, cy + r);
  c.LineTo(cx, cy - r);
}

void TraceDiamond(canvas::Canvas& c, double cx, double cy, double r) {
  c.MoveTo(cx, cy - r);
  c.LineTo(cx - 0.7 * r, cy);
  c.LineTo(cx, cy + r);
  c.LineTo(cx + 0.7 * r, cy);
  c.LineTo(cx, cy - r);
}

// Five points, the first straight up; the angles are formed exactly in this
// order so that the last point lands where the rounding puts it.
void TraceStar(canvas::Canvas& c, double cx, double cy, double r) {
  // For r = 2, s is 6, the points lie 9 from the centre and the inner corners 3.6.
  double humanSizeMultiplier = 3.0;
  double s = humanSizeMultiplier * r;
  double outerRadius = 1.5 * s;
  double innerRadius = 0.6 * s;
  c.MoveTo(cx, cy - outerRadius);
  for (int i = 1; i <= 5; ++i) {
    // For i = 1 the angles are -54 and -18 degrees; i = 5 ends at 270, back at the top point.
    double angle = static_cast<double>(2 * i - 1) * kPi / 5 - kPi / 2;
    c.LineTo(cx + innerRadius * std::cos(angle), cy + innerRadius * std::sin(angle));
    angle = static_cast<double>(2 * i) * kPi / 5 - kPi / 2;
    c.LineTo(cx + outerRadius * std::cos(angle), cy + outerRadius * std::sin(angle));
  }
}

void TraceHexagon(canvas::Canvas& c, double cx, double cy, double r) {
  c.MoveTo(cx + r, cy);
  // Corners are 60 degrees apart, and i = 6 comes back to the start to close the outline.
  for (int i = 1; i <= 6; ++i) {
    double a = static_cast<double>(i * 2) * kPi / 6;
    c.LineTo(cx + r * std::cos(a), cy + r * std::sin(a));
  }
}

}  // namespace

canvas::Color GetColorForSpecies(const std::string& name) {
  if (name == "rabbit") return canvas::MakeColor(255, 200, 200);
  if (name == "sheep") return canvas::MakeColor(200, 255, 200);
  if (name == "deer") return canvas::MakeColor(200, 200, 255);
  if (name == "wolf") return canvas::MakeColor(100, 100, 100);
  if (name == "human") return canvas::MakeColor(255, 255, 0);
  return canvas::MakeColor(255, 255, 255);
}

void DrawFamily(canvas::Canvas& c, const Family& f, Config config, double ecosystemWidth) {
  // The square root makes area follow the head count: 100 heads give radius 8, 400 give 16.
  double radius = 0.8 * std::sqrt(static_cast<double>(f.Size));
  canvas::Color speciesColor = GetColorForSpecies(f.species.Name);
  c.SetFillColor(canvas::MakeColor(speciesColor.R, speciesColor.G, speciesColor.B));
  double canvasX = (f.Position.x / ecosystemWidth) * static_cast<double>(config.CanvasWidth);
  double canvasY = (f.Position.y / ecosystemWidth) * static_cast<double>(config.CanvasWidth);
  const std::string& name = f.species.Name;
  if (name == "wolf") {
    TraceTriangle(c, canvasX, canvasY, radius);
  } else if (name == "deer") {
    TraceDiamond(c, canvasX, canvasY, radius);
  } else if (name == "human") {
    TraceStar(c, canvasX, canvasY, radius);
  } else if (name == "sheep") {
    TraceHexagon(c, canvasX, canvasY, radius);
  } else {
    // "rabbit" shares the disc with unknown names and differs from them only in colour.
    c.Circle(canvasX, canvasY, radius);
  }
  c.Fill();
}

}  // namespace ecosim
