/*
 * Turns images held whole in memory into GIF data by two separate routes. ImagesToGIF wraps the
 * list in a source whose callback checks one image by index and lets the band coder read its rows
 * in place. WriteFrame puts a single palette-indexed frame straight into a sink.
 */
#include "gifhelper/reference_gif.h"

#include "gifhelper/gif_animation.h"

namespace gifhelper {
namespace {

// Codes one whole image band by band, as the frames of the program are
// coded, or says why it cannot be.
bool CodeImage(const canvas::Image& img, uint16_t delayHundredths, BandCoder& coder, GifSink& sink,
               std::string* error) {
  // Must come first: rowsOfImage does unchecked pointer arithmetic on the pixel vector.
  if (!HoldsAllPixels(img, error)) return false;
  const BandPixels rowsOfImage = [&img](int64_t top, int64_t) { return img.pixels.data() + top * img.width * 4; };
  return CodeFrameInBands(coder, img.width, img.height, delayHundredths, rowsOfImage, sink, error);
}

}  // namespace

bool ImagesToGIF(const std::vector<canvas::Image>& imglist, const std::string& filename, std::string* error,
                 GifTiming timing) {
  CodedFrameSource source;
  source.count = static_cast<int64_t>(imglist.size());
  // front() needs a non-empty list; an empty one goes on with count 0.
  if (!imglist.empty()) {
    source.screenWidth = imglist.front().width;
    source.screenHeight = imglist.front().height;
  }
  BandCoder coder;
  source.timing = timing;
  source.code = [&imglist, &coder, timing](int64_t index, GifSink& sink, std::string* problem) {
    return CodeImage(imglist[static_cast<size_t>(index)], timing.delayHundredths, coder, sink, problem);
  };
  return CodedFramesToGIF(source, filename, error);
}

const PalettedImage& ImageToPaletted(const PalettedImage& img) { return img; }

void WriteFrame(GifSink& sink, const PalettedImage& frame, uint16_t delayHundredths, LzwEncoder& lzw) {
  WriteFrameHead(sink.bytes, {frame.minX, frame.minY, frame.width, frame.height, &frame.palette, delayHundredths});
  LzwBegin(lzw);
  const size_t width = static_cast<size_t>(frame.width);
  const size_t stride = static_cast<size_t>(frame.stride);
  for (int64_t y = 0; y < frame.height; ++y) {
    // Codes width bytes, skipping padding: with width 3 and stride 4, row 2 starts at byte 8.
    LzwEncode(lzw, frame.pixels.data() + static_cast<size_t>(y) * stride, width, sink.bytes);
    if (!sink.Drain()) return;
  }
  // What this adds to sink.bytes is left for the caller to drain.
  LzwEnd(lzw, sink.bytes);
}

}  // namespace gifhelper
