#include "simulation/program/frame_coding.h"

#include <algorithm>

#include "canvas/recording.h"

namespace ecosim {

bool CodeFrame(const FrameState& state, Config config, const FrameStyle& style, FrameWorkspace& work,
               gifhelper::GifSink& sink, std::string* err) {
  const int64_t side = std::max<int64_t>(config.CanvasWidth, 0);
  if (!gifhelper::BeginFrame(work.gif, side, side, style.delayHundredths, sink.bytes, err)) return false;
  const canvas::Recording frame = RecordFrame(state, config, style.label);
  const int64_t bandRows = canvas::BandRows(side);
  for (int64_t top = 0; top < side; top += bandRows) {
    const canvas::Band band = canvas::PaintNextBand(frame, top, std::min(bandRows, side - top), work.painting);
    gifhelper::CodeBand(work.gif, band.pixels, band.rows, sink.bytes);
    if (!sink.Drain()) return true;
  }
  gifhelper::EndFrame(work.gif, sink.bytes);
  return true;
}

double FrameCodingBytes(int64_t canvasWidth) {
  const double width = static_cast<double>(std::max<int64_t>(canvasWidth, 0));
  const double rows = static_cast<double>(canvas::BandRows(canvasWidth));
  constexpr double kLzwCoder = sizeof(gifhelper::LzwEncoder);  // its tables are in the struct
  // RGBA, indices, and cells as wide as the frame and two more.
  return rows * (width * 4 + width + (width + 2) * 4) + kLzwCoder;
}

}  // namespace ecosim
