#include "gifhelper/gif.h"

#include <string>

#include "gifhelper/gif_animation.h"

namespace gifhelper {

namespace {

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

}  // namespace gifhelper
