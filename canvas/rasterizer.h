// Exact-area, even-odd scan conversion of straight-edged outlines into an
// RGBA raster. The algorithm is described at the top of rasterizer.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "canvas/canvas.h"

namespace canvas {

struct Point {
  double x = 0;
  double y = 0;
};

constexpr int64_t kSubpixels = 64;  // fixed-point steps per pixel

// One outline edge after clipping, in 1/64 pixel units, inside the raster:
// 0 <= x <= 64 * width, 0 <= y <= 64 * height. Never horizontal.
struct FixedEdge {
  int64_t x0 = 0;
  int64_t y0 = 0;
  int64_t x1 = 0;
  int64_t y1 = 0;
};

// Rows [top, top + rows) of a frame `width` pixels wide, laid out as in an
// Image: pixel (x, top + i) starts at byte (i * width + x) * 4 of `pixels`.
// A whole raster is the band of all its rows.
struct Band {
  uint8_t* pixels = nullptr;
  int64_t width = 0;
  int64_t top = 0;
  int64_t rows = 0;
};

// The bounding box of an outline's edges, in 1/64 pixel.
struct EdgeBox {
  int64_t minX = 0;
  int64_t minY = 0;
  int64_t maxX = 0;
  int64_t maxY = 0;
};

// Clips the edge a -> b (coordinates that are not NaN; an infinite one counts
// as the largest double of its sign) to the frame of the given size and
// appends what matters of it for a fill to `edges`.
void AddEdge(std::vector<FixedEdge>& edges, Point a, Point b, int64_t width, int64_t height);

EdgeBox BoxOf(const FixedEdge* edges, size_t count);

// Lays `color` over the band's rows with each pixel's even-odd coverage of
// the outline `edges` (clipped to the band's frame, `box` their bounding
// box) as its alpha. Every pixel comes out as it does when the whole frame
// is filled at once, whichever rows the band holds. `cells` is working
// memory, left all zero for the next fill.
void FillEvenOdd(const FixedEdge* edges, size_t count, const EdgeBox& box, const Band& band, Color color,
                 std::vector<uint32_t>& cells);

// Whether that fill would paint every pixel of the band's rows opaque in
// `color`, so that nothing painted there before it shows: the band lies
// wholly inside the outline, whose edges in those rows all run along the
// frame's left or right border.
bool FillHidesBand(const FixedEdge* edges, size_t count, const EdgeBox& box, const Band& band, Color color);

// Sets `count` pixels from `pixels` on to `c`, as stored (R, G, B, A).
void FillPixels(uint8_t* pixels, int64_t count, Color c);

// The colour with R, G and B multiplied by its alpha, as the raster stores it.
Color Premultiplied(Color c);

}  // namespace canvas
