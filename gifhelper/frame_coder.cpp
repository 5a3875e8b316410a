/*
 * Codes a frame's rows, batch by batch, through palette indices into one LZW stream that the coder
 * keeps open between calls.
 */
#include "gifhelper/frame_coder.h"

#include "gifhelper/gif_blocks.h"
#include "gifhelper/palette.h"

namespace gifhelper {

bool BeginFrame(FrameCoder& coder, int64_t width, int64_t height, uint16_t delayHundredths,
                std::vector<uint8_t>& out, std::string* error) {
  // Checked before anything is appended, so a refused frame leaves `out` and the coder unchanged.
  if (width > kMaxFrameSide || height > kMaxFrameSide) {
    *error = "is " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels, more than the 65535 x 65535 a GIF can hold";
    return false;
  }
  WriteFrameHead(out, {0, 0, width, height, &WebSafePalette(), delayHundredths});
  LzwBegin(coder.lzw);
  coder.width = width;
  return true;
}

void CodeBand(FrameCoder& coder, const uint8_t* rgba, int64_t rows, std::vector<uint8_t>& out) {
  const size_t count = static_cast<size_t>(coder.width) * static_cast<size_t>(rows);
  // Only grows: a smaller batch overwrites the first `count` entries, and older ones beyond them
  // are not coded.
  if (coder.indices.size() < count) coder.indices.resize(count);
  ReduceToPalette(rgba, count, coder.indices.data());
  LzwEncode(coder.lzw, coder.indices.data(), count, out);
}

void EndFrame(FrameCoder& coder, std::vector<uint8_t>& out) { LzwEnd(coder.lzw, out); }

}  // namespace gifhelper
