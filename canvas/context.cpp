#include "canvas/context.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace canvas {
namespace {

// The fill buffers of the last context let go of, for the next one: every
// frame comes with a new canvas and context, and growing the buffers afresh
// for each would cost allocations and a pass of zeroes over the cells, which
// every fill leaves all zero anyway. Taken and given back under a lock, as
// frames are drawn on several threads at once. Never freed, so that
// contexts let go of during the program's exit still find it.
struct SpareFillBuffers {
  std::mutex mutex;
  Rasterizer rasterizer;
};

SpareFillBuffers& Spare() {
  static auto* spare = new SpareFillBuffers;
  return *spare;
}

Rasterizer TakeSpareRasterizer() {
  std::lock_guard lock(Spare().mutex);
  return std::exchange(Spare().rasterizer, {});
}

}  // namespace

Context::Context(std::shared_ptr<Image> target)
    : image_(std::move(target)), rasterizer_(TakeSpareRasterizer()) {}

Context::~Context() {
  rasterizer_.edges.clear();  // left over only where a fill was cut short
  Rasterizer dropped;  // freed outside the lock
  std::lock_guard lock(Spare().mutex);
  dropped = std::exchange(Spare().rasterizer, std::move(rasterizer_));
}

void Context::Clear() { ClearRect(0, 0, image_->width, image_->height); }

void Context::ClearRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  int64_t left = std::max<int64_t>(std::min(x1, x2), 0);
  int64_t right = std::min(std::max(x1, x2), image_->width);
  int64_t top = std::max<int64_t>(std::min(y1, y2), 0);
  int64_t bottom = std::min(std::max(y1, y2), image_->height);
  if (left >= right || top >= bottom) return;
  Color c = Premultiplied(fill_);
  uint8_t* pixels = image_->pixels.data();
  if (left == 0 && right == image_->width) {
    // Whole rows lie back to back: one run is faster than many.
    FillPixels(pixels + top * image_->width * 4, (bottom - top) * image_->width, c);
    return;
  }
  for (int64_t y = top; y < bottom; ++y) FillPixels(pixels + (y * image_->width + left) * 4, right - left, c);
}

void Context::StartSubPath(Point p) {
  subPathStarts_.push_back(points_.size());
  points_.push_back(p);
  subPathOpen_ = true;
}

void Context::Append(Point p) {
  if (points_.empty()) {
    StartSubPath(p);
    return;
  }
  if (!subPathOpen_) StartSubPath(points_.back());
  points_.push_back(p);
}

void Context::MoveTo(double x, double y) {
  nonFinite_ = nonFinite_ || !std::isfinite(x) || !std::isfinite(y);
  StartSubPath({x, y});
}

void Context::LineTo(double x, double y) {
  nonFinite_ = nonFinite_ || !std::isfinite(x) || !std::isfinite(y);
  Append({x, y});
}

void Context::ArcTo(const Arc& arc) {
  Point start = ArcPoint(arc, arc.start);
  Point end = ArcPoint(arc, arc.start + arc.sweep);
  bool finite = std::isfinite(start.x) && std::isfinite(start.y) && std::isfinite(end.x) &&
                std::isfinite(end.y) && std::isfinite(arc.rx) && std::isfinite(arc.ry) &&
                std::isfinite(arc.sweep);
  if (!finite) {
    // Nothing of this path will be painted; keep only the current point.
    nonFinite_ = true;
    Append(end);
    return;
  }
  Append(start);
  FlattenArc(arc, image_->width, image_->height, points_);
}

void Context::Close() { subPathOpen_ = false; }

void Context::Fill() {
  if (!nonFinite_) {
    for (size_t s = 0; s < subPathStarts_.size(); ++s) {
      size_t begin = subPathStarts_[s];
      size_t end = s + 1 < subPathStarts_.size() ? subPathStarts_[s + 1] : points_.size();
      for (size_t i = begin; i < end; ++i) {
        Point next = i + 1 < end ? points_[i + 1] : points_[begin];
        AddEdge(rasterizer_, points_[i], next, image_->width, image_->height);
      }
    }
    FillEvenOdd(rasterizer_, *image_, fill_);
  }
  points_.clear();
  subPathStarts_.clear();
  subPathOpen_ = false;
  nonFinite_ = false;
}

}  // namespace canvas
