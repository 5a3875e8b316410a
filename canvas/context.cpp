/*
 * Gathers path points until Fill turns them into clipped edges, and queues fills and clears in one
 * recording. With a raster attached, PaintRecorded replays and empties that recording after each
 * operation; without one it grows until TakeRecording. The frame size lives in the recording and
 * bounds arcs, edges and clears.
 */
#include "canvas/context.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace canvas {

Context::Context(int64_t w, int64_t h, std::shared_ptr<Image> target) : image_(std::move(target)) {
  recording_.width = std::max<int64_t>(w, 0);
  recording_.height = std::max<int64_t>(h, 0);
}

Recording Context::TakeRecording() {
  Recording taken = std::move(recording_);
  recording_ = {};
  // The reset drops the frame size, which later clipping reads, so it is put back.
  recording_.width = taken.width;
  recording_.height = taken.height;
  return taken;
}

void Context::PaintRecorded() {
  if (!image_) return;
  PaintBand(recording_, {image_->pixels.data(), image_->width, 0, image_->height}, memory_);
  recording_.edges.clear();
  recording_.ops.clear();
}

void Context::Clear() { ClearRect(0, 0, recording_.width, recording_.height); }

void Context::ClearRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  // Corners may come in any order: (10, 5) and (-3, 2) on an 8 x 8 frame give columns 0 to 7 and
  // rows 2 to 4.
  int64_t left = std::max<int64_t>(std::min(x1, x2), 0);
  int64_t right = std::min(std::max(x1, x2), recording_.width);
  int64_t top = std::max<int64_t>(std::min(y1, y2), 0);
  int64_t bottom = std::min(std::max(y1, y2), recording_.height);
  if (left >= right || top >= bottom) return;
  recording_.ops.push_back({PaintOp::Kind::Clear, fill_, {left, top, right, bottom}, 0, 0});
  PaintRecorded();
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
  // After Close the last point is repeated as the first of a new sub-path, so the closed one keeps
  // its own range of points.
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
  FlattenArc(arc, recording_.width, recording_.height, points_);
}

void Context::Close() { subPathOpen_ = false; }

void Context::Fill() {
  if (!nonFinite_) {
    std::vector<FixedEdge>& edges = recording_.edges;
    // While recording, edges of earlier fills stay in the list, so this fill's begin here.
    const size_t firstEdge = edges.size();
    for (size_t s = 0; s < subPathStarts_.size(); ++s) {
      size_t begin = subPathStarts_[s];
      // With starts {0, 3} and 7 points, the sub-paths are points 0 to 2 and 3 to 6; the last
      // point of each joins back to its first.
      size_t end = s + 1 < subPathStarts_.size() ? subPathStarts_[s + 1] : points_.size();
      for (size_t i = begin; i < end; ++i) {
        Point next = i + 1 < end ? points_[i + 1] : points_[begin];
        AddEdge(edges, points_[i], next, recording_.width, recording_.height);
      }
    }
    // A fill whose outline lies wholly outside the frame paints nothing.
    if (edges.size() > firstEdge) {
      EdgeBox box = BoxOf(edges.data() + firstEdge, edges.size() - firstEdge);
      recording_.ops.push_back({PaintOp::Kind::Fill, fill_, box, firstEdge, edges.size()});
      PaintRecorded();
    }
  }
  // The path is dropped even when nothing was painted, so a non-finite coordinate spoils only its
  // own path.
  points_.clear();
  subPathStarts_.clear();
  subPathOpen_ = false;
  nonFinite_ = false;
}

}  // namespace canvas
