/*
 * Turns a frame's RGBA rows into palette indices and then LZW codes, appended to the caller's
 * bytes. BeginFrame comes first, as it starts the code stream and stores the width from which
 * CodeBand works out its pixel count. CodeFrameInBands runs the whole sequence, with a drain after
 * each band.
 */
#include "gifhelper/band_coder.h"

#include <algorithm>

#include "canvas/recording.h"
#include "gifhelper/gif_blocks.h"
#include "gifhelper/palette.h"

namespace gifhelper {

bool BeginFrame(BandCoder& coder, int64_t width, int64_t height, uint16_t delayHundredths,
                std::vector<uint8_t>& out, std::string* error) {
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

void CodeBand(BandCoder& coder, const uint8_t* rgba, int64_t rows, std::vector<uint8_t>& out) {
  const size_t count = static_cast<size_t>(coder.width) * static_cast<size_t>(rows);
  if (coder.indices.size() < count) coder.indices.resize(count);
  ReduceToPalette(rgba, count, coder.indices.data());
  LzwEncode(coder.lzw, coder.indices.data(), count, out);
}

void EndFrame(BandCoder& coder, std::vector<uint8_t>& out) { LzwEnd(coder.lzw, out); }

bool CodeFrameInBands(BandCoder& coder, int64_t width, int64_t height, uint16_t delayHundredths,
                      const BandPixels& band, GifSink& sink, std::string* error) {
  if (!BeginFrame(coder, width, height, delayHundredths, sink.bytes, error)) return false;
  const int64_t bandRows = canvas::BandRows(width);
  for (int64_t top = 0; top < height; top += bandRows) {
    // The last band takes what is left: 40 rows in bands of 16 give 16, 16 and 8.
    const int64_t rows = std::min(bandRows, height - top);
    CodeBand(coder, band(top, rows), rows, sink.bytes);
    // True though the frame is unfinished, because `*error` is not set here.
    if (!sink.Drain()) return true;
  }
  EndFrame(coder, sink.bytes);
  return true;
}

}  // namespace gifhelper
