// One frame of the animation coded into its GIF blocks in memory: the state
// drawn, reduced to the web-safe palette and LZW coded. Coders share
// nothing but the colour cache, which is safe to share, so each thread can
// code frames with a FrameCoding of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gifhelper/gif.h"
#include "gifhelper/lzw.h"
#include "gifhelper/palette.h"
#include "simulation/frames/draw_config.h"
#include "simulation/frames/frames.h"

namespace ecosim {

// The working memory of coding frames one after another, kept from frame
// to frame: the LZW coder's tables and the paletted copy of the frame.
struct FrameCoding {
  gifhelper::LzwEncoder lzw;
  gifhelper::PalettedImage paletted;
};

// A frame's GIF blocks, from its graphic control extension to the end of
// its image data, and the frame's size, which the file's header repeats.
struct CodedFrame {
  std::vector<uint8_t> bytes;
  int64_t width = 0;
  int64_t height = 0;
};

// Codes the frame of `state`; the bytes are those the GIF writer writes for
// DrawToCanvas's frame. Returns "" or why the GIF cannot hold the frame.
std::string CodeFrame(const FrameState& state, Config config, FrameCoding& work, gifhelper::ColorIndexTable& colors,
                      CodedFrame& out);

}  // namespace ecosim
