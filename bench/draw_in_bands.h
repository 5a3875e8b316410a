// A frame drawn as the program draws it, for the benchmarks: recorded, then
// painted a band of rows at a time into one band's memory, each band
// overwriting the last. With `forgetBands`, what the memory holds is
// forgotten before each band, which then paints its whole background.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "canvas/recording.h"
#include "simulation/frames/frames.h"

namespace bench {

inline void DrawInBands(const ecosim::FrameState& state, ecosim::Config config, canvas::BandMemory& memory,
                        bool forgetBands = false) {
  const int64_t side = config.CanvasWidth;
  const int64_t bandRows = canvas::BandRows(side);
  const canvas::Recording frame = ecosim::RecordFrame(state, config);
  for (int64_t top = 0; top < side; top += bandRows) {
    if (forgetBands) memory.rows = 0;
    canvas::PaintNextBand(frame, top, std::min(bandRows, side - top), memory);
  }
}

}  // namespace bench
