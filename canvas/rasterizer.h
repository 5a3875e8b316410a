// Exact-area, even-odd scan conversion of straight-edged outlines into an
// RGBA raster. The algorithm is described at the top of rasterizer.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/canvas.h"

namespace canvas {

struct Point {
  double x = 0;
  double y = 0;
};

// One outline edge after clipping, in 1/64 pixel units, inside the raster:
// 0 <= x <= 64 * width, 0 <= y <= 64 * height. Never horizontal.
struct FixedEdge {
  int64_t x0 = 0;
  int64_t y0 = 0;
  int64_t x1 = 0;
  int64_t y1 = 0;
};

// The edges of the outline being filled, and the accumulation cells that a
// fill works in. Both are kept between fills so that a fill allocates
// nothing once the buffers have grown.
struct Rasterizer {
  std::vector<FixedEdge> edges;
  std::vector<uint32_t> cells;
};

// Clips the edge a -> b (finite coordinates) to the raster of the given size
// and keeps what matters of it for the fill.
void AddEdge(Rasterizer& r, Point a, Point b, int64_t width, int64_t height);

// Lays `color` over `image` with each pixel's even-odd coverage of the edges
// added since the last fill as its alpha, then forgets the edges.
void FillEvenOdd(Rasterizer& r, Image& image, Color color);

// Sets `count` pixels from `pixels` on to `c`, as stored (R, G, B, A).
void FillPixels(uint8_t* pixels, int64_t count, Color c);

// The colour with R, G and B multiplied by its alpha, as the raster stores it.
Color Premultiplied(Color c);

}  // namespace canvas
