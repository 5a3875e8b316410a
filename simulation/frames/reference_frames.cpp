/*
 * Walks the states in index order and moves each selected raster out of DrawToCanvas's temporary
 * result into the vector; a frequency of 0 returns it empty.
 */
#include "simulation/frames/reference_frames.h"

namespace ecosim {

std::vector<canvas::Image> AnimateSystem(const std::vector<FrameState>& timePoints, Config config,
                                         int64_t drawingFrequency) {
  std::vector<canvas::Image> frames;
  for (int64_t i = 0; i < static_cast<int64_t>(timePoints.size()); ++i) {
    if (IsDrawnState(i, drawingFrequency)) frames.push_back(std::move(*DrawToCanvas(timePoints[static_cast<size_t>(i)], config)));
  }
  return frames;
}

}  // namespace ecosim
