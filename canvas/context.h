// The drawing context of one canvas: the current path, the colours, and the
// clear and fill operations. Each operation is recorded; a context bound to a
// raster paints it there at once, a recording context keeps it to be painted
// later, band by band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/arc.h"
#include "canvas/canvas.h"
#include "canvas/rasterizer.h"
#include "canvas/recording.h"

namespace canvas {

class Context {
 public:
  // A context for a frame of w x h pixels (a negative size counts as 0) that
  // paints `target`, of that size, or records when `target` is null.
  Context(int64_t w, int64_t h, std::shared_ptr<Image> target);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void SetFillColor(Color c) { fill_ = c; }
  // The drawing state has always held a stroke colour, set with the fill
  // colour on every new canvas; it stays with that state, but the canvas
  // only fills, so nothing reads it.
  void SetStrokeColor(Color c) { stroke_ = c; }
  Color FillColor() const { return fill_; }

  // Paints the whole frame, or the rectangle between the two corners (right
  // and bottom edges excluded), with the fill colour, replacing every channel.
  void Clear();
  void ClearRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2);

  void MoveTo(double x, double y);
  // On an empty path, a move-to.
  void LineTo(double x, double y);
  // Joined to the path by a line to its start point, or starting the path.
  void ArcTo(const Arc& arc);
  // Ends the current sub-path; the current point stays where it is, and a
  // further line or arc starts a new sub-path there.
  void Close();
  // Fills the path under the even-odd rule (every sub-path taken as closed)
  // and empties it. A path holding a coordinate that is not finite paints
  // nothing.
  void Fill();

  // The operations recorded so far, taken out of the context.
  Recording TakeRecording();

 private:
  void StartSubPath(Point p);
  void Append(Point p);
  // Paints what was recorded into the raster, when there is one.
  void PaintRecorded();

  std::shared_ptr<Image> image_;  // null while recording
  Recording recording_;
  Color fill_;
  Color stroke_;
  std::vector<Point> points_;
  std::vector<size_t> subPathStarts_;  // index into points_ of each sub-path's first point
  bool subPathOpen_ = false;
  bool nonFinite_ = false;
  BandMemory memory_;  // the fills' working memory
};

}  // namespace canvas
