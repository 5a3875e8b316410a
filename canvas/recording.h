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

// A rectangle of a band's pixels: columns [left, right), rows [top, bottom)
// counted from the band's first row.
struct PixelBox {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
};

// The working memory of painting bands, kept from one band to the next: the
// fills' cells, and a band's pixels of its own with what the last painting
// left there. A frame's bands mostly hold its background, with a few shapes
// painted over it; knowing where those shapes lie, the next band need only
// paint its background back there rather than over every pixel.
struct BandMemory {
  std::vector<uint32_t> cells;
  // The pixels PaintNextBand paints, which nothing else writes; their width
  // and the rows known, all `background` but within the boxes of `painted`
  // (0 when nothing is known: set it so to forget them).
  std::vector<uint8_t> band;
  int64_t width = 0;
  int64_t rows = 0;
  Color background;  // as stored, premultiplied
  std::vector<PixelBox> painted;
};

// Paints rows [top, top + rows) of the recorded frame, every operation in
// order, as painting the whole frame at once would leave them, into the
// memory's own band, and returns that band; its pixels stay valid until the
// next call. Only what the last painting left there over the background is
// painted back, whichever frame it was of: the pixels belong to the memory,
// so nothing else can have changed them. Allocates nothing once the memory
// has grown.
Band PaintNextBand(const Recording& recording, int64_t top, int64_t rows, BandMemory& memory);

// The same into the caller's pixels, `band.width` the recording's width:
// every pixel of the band is painted, whatever it held, and `memory` serves
// for its cells only.
void PaintBand(const Recording& recording, const Band& band, BandMemory& memory);

// A new raster of the recorded frame, painted band by band.
std::shared_ptr<Image> PaintRecording(const Recording& recording);

}  // namespace canvas
