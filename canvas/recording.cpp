// Painting a recorded frame a band of rows at a time.
//
// A clear paints the band's rows of its rectangle; a fill runs the
// rasterizer over the band's rows of its outline, whose edges were clipped to
// the whole frame when they were recorded. Each row of a fill depends only on
// those edges and on the row itself (see rasterizer.cpp), and each pixel
// only on the operations before it, painted in the same order, so a frame
// painted in bands of any height is bit for bit the frame painted whole.
//
//     frame rows   0 +-----------+
//                    |   band 0  |   one band's memory, painted with every
//                    +-----------+   operation that reaches its rows,
//                    |   band 1  |   handed on, then painted over by the
//                    +-----------+   next band
//                    |    ...    |
//
// A band is sized to stay in the second-level cache together with the
// palette indices and the coder that follow it, so the pixels are drawn,
// reduced and coded while they are still there.
//
// Painting the background back: a band starts at the last operation that
// paints all of it opaque, usually the frame's background. The band's memory
// already holds that colour wherever the last band (of this frame or the
// one before) painted nothing over it, so BandMemory keeps the boxes of what
// was painted and only those are painted back. A frame of small glyphs then
// writes little more than its glyphs rather than every pixel twice. The
// pixels stay exactly what a full clear gives because the band's pixels
// belong to BandMemory and only PaintNextBand writes them (the coder only
// reads them); a band of the caller's pixels (PaintBand) is painted whole.
#include "canvas/recording.h"

#include <algorithm>
#include <optional>

namespace canvas {
namespace {

constexpr int64_t kBandBytes = 128 * 1024;  // RGBA bytes of a band, of a 1 MiB second-level cache

// Whether the operation can paint any of the band's rows: checked here, as
// most operations of a frame lie in other bands.
bool ReachesBand(const PaintOp& op, const Band& band) {
  const int64_t scale = op.kind == PaintOp::Kind::Clear ? 1 : kSubpixels;
  return op.box.minY < (band.top + band.rows) * scale && op.box.maxY > band.top * scale;
}

// Whether the operation's box spans every pixel of the band.
bool SpansBand(const PaintOp& op, const Band& band) {
  const int64_t scale = op.kind == PaintOp::Kind::Clear ? 1 : kSubpixels;
  return op.box.minX <= 0 && op.box.maxX >= band.width * scale && op.box.minY <= band.top * scale &&
         op.box.maxY >= (band.top + band.rows) * scale;
}

void PaintClear(const PaintOp& op, const Band& band) {
  int64_t top = std::max(op.box.minY, band.top);
  int64_t bottom = std::min(op.box.maxY, band.top + band.rows);
  if (top >= bottom) return;
  Color c = Premultiplied(op.color);
  uint8_t* rows = band.pixels + (top - band.top) * band.width * 4;
  if (op.box.minX == 0 && op.box.maxX == band.width) {
    // Whole rows lie back to back: one run is faster than many.
    FillPixels(rows, (bottom - top) * band.width, c);
    return;
  }
  for (int64_t y = top; y < bottom; ++y) {
    FillPixels(rows + ((y - top) * band.width + op.box.minX) * 4, op.box.maxX - op.box.minX, c);
  }
}

// The last operation that paints every pixel of the band opaque, hiding all
// operations before it there, or none. Frames of families grown larger than
// the frame are mostly glyphs that hide everything before them, band after
// band.
std::optional<size_t> LastHidingOp(const Recording& recording, const Band& band) {
  for (size_t i = recording.ops.size(); i-- > 0;) {
    const PaintOp& op = recording.ops[i];
    if (op.color.A != 255 || !SpansBand(op, band)) continue;
    if (op.kind == PaintOp::Kind::Clear ||
        FillHidesBand(recording.edges.data() + op.firstEdge, op.endEdge - op.firstEdge, op.box, band, op.color)) {
      return i;
    }
  }
  return std::nullopt;
}

bool SameColor(Color a, Color b) { return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A; }

// The pixels of the band that the operation may paint, within its box.
PixelBox PaintedBox(const PaintOp& op, const Band& band) {
  PixelBox box = op.kind == PaintOp::Kind::Clear
                     ? PixelBox{op.box.minX, op.box.minY, op.box.maxX, op.box.maxY}
                     : PixelBox{op.box.minX / kSubpixels, op.box.minY / kSubpixels, op.box.maxX / kSubpixels + 1,
                                (op.box.maxY + kSubpixels - 1) / kSubpixels};
  box.right = std::min(box.right, band.width);
  box.top = std::max(box.top, band.top) - band.top;
  box.bottom = std::min(box.bottom, band.top + band.rows) - band.top;
  return box;
}

// Paints the memory's background back over what it knows was painted over
// it in the band's rows, which then hold nothing but background. What was
// painted in rows of the memory below the band's stays known as painted.
void RestoreBackground(BandMemory& memory, const Band& band) {
  int64_t area = 0;
  for (const PixelBox& box : memory.painted) {
    area += (box.right - box.left) * std::max<int64_t>(std::min(box.bottom, band.rows) - box.top, 0);
  }
  if (area >= band.width * band.rows) {
    // Shapes over most of the band: one run is faster than many.
    FillPixels(band.pixels, band.width * band.rows, memory.background);
  } else {
    for (const PixelBox& box : memory.painted) {
      for (int64_t y = box.top; y < std::min(box.bottom, band.rows); ++y) {
        FillPixels(band.pixels + (y * band.width + box.left) * 4, box.right - box.left, memory.background);
      }
    }
  }
  for (PixelBox& box : memory.painted) box.top = std::max(box.top, band.rows);
  std::erase_if(memory.painted, [](const PixelBox& box) { return box.top >= box.bottom; });
}

// Paints the band; `known` says whether its pixels hold what the memory
// says the last painting left.
void PaintInto(const Recording& recording, const Band& band, BandMemory& memory, bool known) {
  const std::vector<PaintOp>& ops = recording.ops;
  const std::optional<size_t> hiding = LastHidingOp(recording, band);
  size_t first = 0;
  if (hiding) {
    // Its every pixel is its colour: the same as a clear of the band.
    const Color background = Premultiplied(ops[*hiding].color);
    if (known && memory.rows >= band.rows && SameColor(background, memory.background)) {
      RestoreBackground(memory, band);
    } else {
      FillPixels(band.pixels, band.width * band.rows, background);
      memory.painted.clear();
      memory.rows = band.rows;
    }
    memory.background = background;
    first = *hiding + 1;
  } else if (!known) {
    memory.rows = 0;  // nothing known of the band's pixels
  }
  for (size_t i = first; i < ops.size(); ++i) {
    const PaintOp& op = ops[i];
    if (!ReachesBand(op, band)) continue;
    if (op.kind == PaintOp::Kind::Clear) {
      PaintClear(op, band);
    } else {
      FillEvenOdd(recording.edges.data() + op.firstEdge, op.endEdge - op.firstEdge, op.box, band, op.color,
                  memory.cells);
    }
    memory.painted.push_back(PaintedBox(op, band));
  }
  memory.width = band.width;
}

}  // namespace

int64_t BandRows(int64_t width) { return std::max<int64_t>(1, kBandBytes / std::max<int64_t>(1, 4 * width)); }

Band PaintNextBand(const Recording& recording, int64_t top, int64_t rows, BandMemory& memory) {
  const size_t bytes = static_cast<size_t>(recording.width * rows * 4);
  if (memory.band.size() < bytes) memory.band.resize(bytes);  // keeps the pixels known
  const Band band{memory.band.data(), recording.width, top, rows};
  PaintInto(recording, band, memory, memory.rows > 0 && memory.width == recording.width);
  return band;
}

void PaintBand(const Recording& recording, const Band& band, BandMemory& memory) {
  PaintInto(recording, band, memory, false);
  memory.rows = 0;  // the pixels are the caller's
}

std::shared_ptr<Image> PaintRecording(const Recording& recording) {
  std::shared_ptr<Image> image = NewImage(recording.width, recording.height);
  BandMemory memory;
  const int64_t rows = BandRows(image->width);
  for (int64_t top = 0; top < image->height; top += rows) {
    Band band{image->pixels.data() + top * image->width * 4, image->width, top, std::min(rows, image->height - top)};
    PaintBand(recording, band, memory);
  }
  return image;
}

}  // namespace canvas
