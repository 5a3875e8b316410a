#include "simulation/frames/glyphs.h"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "numerics/elementary.h"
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

// The corners of a glyph of radius 1 centred on the origin: every glyph of a
// kind turns through the same angles, so their cosines and sines are worked
// out once (by the same expressions, so to the same bits).
struct UnitCorner {
  double cos;
  double sin;
};

UnitCorner UnitCornerAt(double angle) {
  const SineAndCosine unit = SineCosine(angle);
  return {unit.cosine, unit.sine};
}

// The star's inner and outer corners in turn, the first inner one after the
// point straight up; the angles are formed exactly in this order so that the
// last point lands where the rounding puts it.
const std::array<UnitCorner, 10>& StarCorners() {
  static const std::array<UnitCorner, 10> corners = [] {
    std::array<UnitCorner, 10> unit;
    for (int i = 1; i <= 5; ++i) {
      double angle = static_cast<double>(2 * i - 1) * kPi / 5 - kPi / 2;
      unit[2 * i - 2] = UnitCornerAt(angle);
      angle = static_cast<double>(2 * i) * kPi / 5 - kPi / 2;
      unit[2 * i - 1] = UnitCornerAt(angle);
    }
    return unit;
  }();
  return corners;
}

// The hexagon's corners after the first, at (r, 0).
const std::array<UnitCorner, 6>& HexagonCorners() {
  static const std::array<UnitCorner, 6> corners = [] {
    std::array<UnitCorner, 6> unit;
    for (int i = 1; i <= 6; ++i) {
      double a = static_cast<double>(i * 2) * kPi / 6;
      unit[i - 1] = UnitCornerAt(a);
    }
    return unit;
  }();
  return corners;
}

// Five points, the first straight up, inner corners 0.6 and outer ones 1.5
// times three times the radius from the centre.
void TraceStar(canvas::Canvas& c, double cx, double cy, double r) {
  double humanSizeMultiplier = 3.0;
  double s = humanSizeMultiplier * r;
  double outerRadius = 1.5 * s;
  double innerRadius = 0.6 * s;
  c.MoveTo(cx, cy - outerRadius);
  const std::array<UnitCorner, 10>& corners = StarCorners();
  for (size_t i = 0; i < corners.size(); ++i) {
    double radius = i % 2 == 0 ? innerRadius : outerRadius;
    c.LineTo(cx + radius * corners[i].cos, cy + radius * corners[i].sin);
  }
}

void TraceHexagon(canvas::Canvas& c, double cx, double cy, double r) {
  c.MoveTo(cx + r, cy);
  for (const UnitCorner& corner : HexagonCorners()) c.LineTo(cx + r * corner.cos, cy + r * corner.sin);
}

// Where a glyph lands: its centre and radius in frame pixels.
struct Placement {
  double canvasX;
  double canvasY;
  double radius;
};

Placement PlaceGlyph(const FamilyGlyph& f, Config config, double ecosystemWidth) {
  return {ToPixels(f.Position.x, ecosystemWidth, config), ToPixels(f.Position.y, ecosystemWidth, config),
          0.8 * std::sqrt(static_cast<double>(f.Size))};
}

// The largest disc inside each glyph, as an offset of its centre below the
// glyph's centre and a radius, both in units of the glyph's radius r.
struct InscribedDisc {
  double centreBelow;
  double radius;
};

InscribedDisc InscribedDiscOf(GlyphShape shape) {
  // Triangle of base 2r and height 2r: inradius = area / semiperimeter.
  const double triangleInradius = 2 / (1 + std::sqrt(5.0));
  switch (shape) {
    case GlyphShape::Triangle: return {1 - triangleInradius, triangleInradius};
    // Diamond of half-diagonals 0.7r and r.
    case GlyphShape::Diamond: return {0, 0.7 / std::sqrt(1.49)};
    // The star holds the pentagon of its inner corners (1.8r from the centre).
    case GlyphShape::Star: return {0, 1.8 * SineCosine(kPi / 5).cosine};
    case GlyphShape::Hexagon: return {0, std::sqrt(3.0) / 2};
    case GlyphShape::Disc: break;
  }
  return {0, 1};
}

}  // namespace

Look LookOf(const std::string& name) {
  const std::optional<SpeciesId> id = SpeciesNamed(name);
  return id ? LookOf(*id) : Look::Unknown;
}

canvas::Color ColorOf(Look look) {
  if (look >= Look::Unknown) return canvas::MakeColor(255, 255, 255);
  const SpeciesColour colour = kSpecies[static_cast<size_t>(look)].colour;
  return canvas::MakeColor(colour.red, colour.green, colour.blue);
}

GlyphShape ShapeOf(Look look) {
  return look >= Look::Unknown ? GlyphShape::Disc : kSpecies[static_cast<size_t>(look)].glyph;
}

canvas::Color GetColorForSpecies(const std::string& name) { return ColorOf(LookOf(name)); }

void DrawGlyphShape(canvas::Canvas& c, Look look, double cx, double cy, double r) {
  switch (ShapeOf(look)) {
    case GlyphShape::Triangle: TraceTriangle(c, cx, cy, r); break;
    case GlyphShape::Diamond: TraceDiamond(c, cx, cy, r); break;
    case GlyphShape::Star: TraceStar(c, cx, cy, r); break;
    case GlyphShape::Hexagon: TraceHexagon(c, cx, cy, r); break;
    case GlyphShape::Disc: c.Circle(cx, cy, r); break;
  }
  c.Fill();
}

void DrawFamily(canvas::Canvas& c, const FamilyGlyph& f, Config config, double ecosystemWidth) {
  auto [canvasX, canvasY, radius] = PlaceGlyph(f, config, ecosystemWidth);
  canvas::Color speciesColor = ColorOf(f.look);
  c.SetFillColor(canvas::MakeColor(speciesColor.R, speciesColor.G, speciesColor.B));
  DrawGlyphShape(c, f.look, canvasX, canvasY, radius);
}

bool GlyphCoversFrame(const FamilyGlyph& f, Config config, double ecosystemWidth) {
  auto [canvasX, canvasY, radius] = PlaceGlyph(f, config, ecosystemWidth);
  InscribedDisc disc = InscribedDiscOf(ShapeOf(f.look));
  double centreY = canvasY + disc.centreBelow * radius;
  // The margin takes in the 1/64-pixel rounding of the outline and the
  // chords that stand for arcs, which stray further inside on huge discs.
  double reach = disc.radius * radius - 1 - 1e-6 * radius;
  double side = static_cast<double>(config.CanvasWidth);
  // Some corner lies at least half the diagonal, more than half a side,
  // from any point: most glyphs are answered here, without a square root.
  if (!(reach >= side / 2)) return false;
  for (double cornerX : {0.0, side}) {
    for (double cornerY : {0.0, side}) {
      // Written so that a NaN anywhere answers false.
      if (!(Hypotenuse(cornerX - canvasX, cornerY - centreY) <= reach)) return false;
    }
  }
  return true;
}

}  // namespace ecosim
