#include "gifhelper/gif.h"

#include <string>

#include "gifhelper/gif_animation.h"

namespace gifhelper {

namespace {

// Codes one whole image band by band, as the frames of the program are
// coded, or says why it cannot be.
bool CodeImage(const canvas::Image& img, uint16_t delayHundredths, BandCoder& coder, GifSink& sink,
               std::string* error) {
  if (!HoldsAllPixels(img, error)) return false;
  const BandPixels rowsOfImage = [&img](int64_t top, int64_t) { return img.pixels.data() + top * img.width * 4; };
  return CodeFrameInBands(coder, img.width, img.height, delayHundredths, rowsOfImage, sink, error);
}

// Codes the frames one at a time into the file's buffer, which is written
// out after every band. Stops at the first failure, which is left in
// `file.error`.
void WriteAnimation(files::OutputFile& file, const CodedFrameSource& frames) {
  if (!frames.code) {
    file.error = "no frames can be made";
    return;
  }
  BeginAnimation(file, frames.screenWidth, frames.screenHeight, frames.count, frames.timing.loopCount);
  GifSink sink = FrameSinkOf(file);
  for (int64_t i = 0; i < frames.count && file.error.empty(); ++i) {
    std::string problem;
    if (!frames.code(i, sink, &problem)) {
      file.error = "frame " + std::to_string(i) + " " + problem;
      return;
    }
    sink.Drain();
  }
  EndAnimation(file);
}

// Writes the frames into `file`, which the caller has created, and closes
// it; an empty list leaves it empty. False, with `file.error` set, after a
// failure.
bool WriteGif(files::OutputFile& file, const CodedFrameSource& frames) {
  if (frames.count > 0) WriteAnimation(file, frames);
  return file.error.empty() && files::CloseOutputFile(file);
}

}  // namespace

bool CodedFramesToGIF(const CodedFrameSource& frames, const std::string& filename, std::string* error) {
  files::OutputFile file;
  if (files::CreateOutputFile(file, filename + kOutGifSuffix) && WriteGif(file, frames) &&
      files::CommitOutputFile(file)) {
    return true;
  }
  *error = file.error;
  return false;
}

bool ImagesToGIF(const std::vector<canvas::Image>& imglist, const std::string& filename, std::string* error,
                 GifTiming timing) {
  CodedFrameSource source;
  source.count = static_cast<int64_t>(imglist.size());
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

}  // namespace gifhelper
