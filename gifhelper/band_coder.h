// One frame coded into its GIF blocks a band of rows at a time: each band of
// RGBA pixels is reduced to the web-safe palette and handed to the LZW coder,
// whose code stream runs on across bands, so a frame of any height needs
// memory for one band only. The bytes are those of the frame coded whole.
//
// A coder keeps its working memory from frame to frame and shares nothing,
// so coders of their own can run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gifhelper/gif_blocks.h"
#include "gifhelper/lzw.h"

namespace gifhelper {

// The working memory of coding frames one after another: the LZW coder and
// one band's palette indices.
struct BandCoder {
  LzwEncoder lzw;
  std::vector<uint8_t> indices;
  int64_t width = 0;  // of the frame being coded
};

// Appends the blocks that open a frame of width x height pixels shown for
// the animation's delay, in the web-safe palette, and starts its code
// stream. False, appending nothing, with `*error` set to why the format
// cannot hold the frame ("is 70000 x 10 pixels, more than the 65535 x 65535
// a GIF can hold").
bool BeginFrame(BandCoder& coder, int64_t width, int64_t height, uint16_t delayHundredths,
                std::vector<uint8_t>& out, std::string* error);

// Codes the next `rows` rows of the frame, given as RGBA (rows * width * 4
// bytes).
void CodeBand(BandCoder& coder, const uint8_t* rgba, int64_t rows, std::vector<uint8_t>& out);

// Ends the frame's code stream and image data.
void EndFrame(BandCoder& coder, std::vector<uint8_t>& out);

// The RGBA pixels of rows [top, top + rows) of a frame, valid until the next
// call.
using BandPixels = std::function<const uint8_t*(int64_t top, int64_t rows)>;

// Codes a whole frame in bands of canvas::BandRows(width) rows, from the
// top: BeginFrame, each band's pixels from `band` coded and `sink` drained
// after it, EndFrame. False, appending nothing, with `*error` set as
// BeginFrame sets it, when the format cannot hold the frame. A drain that
// fails stops the coding at once; that failure is the sink's to report.
bool CodeFrameInBands(BandCoder& coder, int64_t width, int64_t height, uint16_t delayHundredths,
                      const BandPixels& band, GifSink& sink, std::string* error);

}  // namespace gifhelper
