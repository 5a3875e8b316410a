#include "simulation/program/frame_coding.h"

#include <utility>

#include "gifhelper/gif_blocks.h"
#include "gifhelper/output_file.h"

namespace ecosim {

std::string CodeFrame(const FrameState& state, Config config, FrameCoding& work, gifhelper::ColorIndexTable& colors,
                      CodedFrame& out) {
  {
    std::shared_ptr<canvas::Image> img = DrawToCanvas(state, config);
    if (img->width > gifhelper::kMaxFrameSide || img->height > gifhelper::kMaxFrameSide) {
      return "is " + std::to_string(img->width) + " x " + std::to_string(img->height) +
             " pixels, more than the 65535 x 65535 a GIF can hold";
    }
    gifhelper::ImageToPaletted(*img, work.paletted, colors);
  }  // the raster goes back to be reused before the coding
  gifhelper::OutputFile memory;  // no descriptor: keeps its bytes
  memory.pending = std::move(out.bytes);
  memory.pending.clear();
  gifhelper::WriteFrame(memory, work.paletted, gifhelper::kFrameDelayHundredths, work.lzw);
  out.bytes = std::move(memory.pending);
  out.width = work.paletted.width;
  out.height = work.paletted.height;
  return "";
}

}  // namespace ecosim
