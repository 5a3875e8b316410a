// A frame's painting kept as a list of operations, so that the frame can be
// painted a band of rows at a time into memory that does not grow with its
// height. The algorithm is described at the top of recording.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/rasterizer.h"

namespace canvas {

// One clear or fill, in the order painted.
struct PaintOp {
  enum class Kind : uint8_t { Clear, Fill };
  Kind kind = Kind::Clear;
  Color color;
  // Clear: the pixels [left, right) x [top, bottom), already clipped to the
  // frame. Fill: the box of its edges, in 1/64 pixel.
  EdgeBox box;
  size_t firstEdge = 0;  // Fill: its edges are [firstEdge, endEdge) of the recording's
  size_t endEdge = 0;
};

struct Recording {
  int64_t width = 0;  // the frame's size, never negative
  int64_t height = 0;
  std::vector<FixedEdge> edges;  // every fill's edges, clipped to the frame
  std::vector<PaintOp> ops;
};

// The rows of a band for a frame `width` pixels wide: as many as keep the
// band's RGBA pixels within a part of the second-level cache, at least one.
int64_t BandRows(int64_t width);

// Paints the band's rows of the recorded frame, every operation in order, as
// painting the whole frame at once would leave them. `band.width` is the
// recording's width. `cells` is working memory for the fills, kept between
// calls so that painting allocates nothing once it has grown.
void PaintBand(const Recording& recording, const Band& band, std::vector<uint32_t>& cells);

// A new raster of the recorded frame, painted band by band.
std::shared_ptr<Image> PaintRecording(const Recording& recording);

}  // namespace canvas
