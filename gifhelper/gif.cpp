#include "gifhelper/gif.h"

#include <string>

#include "gifhelper/gif_blocks.h"
#include "gifhelper/lzw.h"
#include "gifhelper/output_file.h"
#include "gifhelper/palette.h"

namespace gifhelper {

namespace {


std::string SizeText(const canvas::Image& img) {
  return std::to_string(img.width) + " x " + std::to_string(img.height) + " pixels";
}

// Why frame `index` cannot be written, or "" when it can.
std::string FrameProblem(const canvas::Image* img, int64_t index) {
  const std::string frame = "frame " + std::to_string(index);
  if (img == nullptr) return frame + " was not made";
  if (!HoldsAllPixels(*img)) {
    return frame + " of " + SizeText(*img) + " holds " + std::to_string(img->pixels.size()) +
           " bytes of RGBA, not 4 per pixel";
  }
  if (img->width > kMaxFrameSide || img->height > kMaxFrameSide) {
    return frame + " is " + SizeText(*img) + ", more than the 65535 x 65535 a GIF can hold";
  }
  return "";
}

// Asks for the frames one at a time, converting and coding each before the
// next is made. Stops at the first failure, which is left in `file.error`.
void WriteAnimation(OutputFile& file, const FrameSource& frames) {
  if (!frames.frame) {
    file.error = "no frames can be made";
    return;
  }
  LzwEncoder lzw;
  PalettedImage paletted;
  for (int64_t i = 0; i < frames.count && file.error.empty(); ++i) {
    std::shared_ptr<const canvas::Image> img = frames.frame(i);
    file.error = FrameProblem(img.get(), i);
    if (!file.error.empty()) return;
    ImageToPaletted(*img, paletted, mapOfColorIndices);
    img.reset();
    if (i == 0) {
      WriteHeader(file, static_cast<uint16_t>(paletted.width), static_cast<uint16_t>(paletted.height));
      if (frames.count >= 2) WriteLoopingExtension(file, kLoopCount);
    }
    WriteFrame(file, paletted, kFrameDelayHundredths, lzw);
  }
  WriteTrailer(file);
}

}  // namespace

bool WriteGif(OutputFile& file, const FrameSource& frames) {
  if (frames.count > 0) WriteAnimation(file, frames);
  return file.error.empty() && CloseOutputFile(file);
}

GifResult ImagesToGIF(const FrameSource& frames, const std::string& filename) {
  OutputFile file;
  if (!CreateOutputFile(file, filename + kOutGifSuffix)) return {GifStatus::CannotCreate, file.error};
  if (!WriteGif(file, frames) || !CommitOutputFile(file)) return {GifStatus::WriteFailed, file.error};
  return {};
}

GifResult ImagesToGIF(const std::vector<canvas::Image>& imglist, const std::string& filename) {
  FrameSource source;
  source.count = static_cast<int64_t>(imglist.size());
  source.frame = [&imglist](int64_t index) {
    // Shares nothing: the list keeps its images.
    return std::shared_ptr<const canvas::Image>(std::shared_ptr<void>(), &imglist[static_cast<size_t>(index)]);
  };
  return ImagesToGIF(source, filename);
}

}  // namespace gifhelper
