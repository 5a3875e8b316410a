/*
 * Codes one frame into GIF blocks: the state is recorded as shapes once, and the band coder then
 * calls back for the pixels of each band it codes. Also bounds the memory this takes.
 */
#include "simulation/program/frame_coding.h"

#include <algorithm>

#include "canvas/recording.h"

namespace ecosim {

bool CodeFrame(const FrameState& state, Config config, const FrameStyle& style, FrameWorkspace& work,
               gifhelper::GifSink& sink, std::string* err) {
  const int64_t side = std::max<int64_t>(config.CanvasWidth, 0);
  const canvas::Recording frame = RecordFrame(state, config, style.label);
  const gifhelper::BandPixels painted = [&frame, &work](int64_t top, int64_t rows) {
    return canvas::PaintNextBand(frame, top, rows, work.painting).pixels;
  };
  return gifhelper::CodeFrameInBands(work.coder, side, side, style.delayHundredths, painted, sink, err);
}

double FrameCodingBytes(int64_t canvasWidth) {
  const double width = static_cast<double>(std::max<int64_t>(canvasWidth, 0));
  const double rows = static_cast<double>(canvas::BandRows(canvasWidth));
  // At width 100 a row takes 400 + 100 + 408 = 908 bytes, besides this fixed part.
  constexpr double kLzwCoder = sizeof(gifhelper::LzwEncoder);  // its tables are in the struct
  // RGBA, indices, and cells as wide as the frame and two more.
  return rows * (width * 4 + width + (width + 2) * 4) + kLzwCoder;
}

}  // namespace ecosim
