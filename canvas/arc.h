// Flattening of elliptical arcs into chains of straight chords.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/rasterizer.h"

namespace canvas {

struct Arc {
  Point centre;
  double rx = 0;
  double ry = 0;
  double start = 0;  // angle of the first point, radians
  double sweep = 0;  // signed; negative runs towards smaller angles
};

// The arc's point at `angle`.
Point ArcPoint(const Arc& arc, double angle);

// Appends the chord ends of `arc` after its start point, the last one its
// exact end point. All arguments finite. Chords near a raster of the given
// size stray at most 1/8 pixel from the arc.
void FlattenArc(const Arc& arc, int64_t width, int64_t height, std::vector<Point>& out);

}  // namespace canvas
