/*
 * Builds an animation by appending to the file's pending buffer, asking for a write-out only after
 * frame data, so the header and trailer wait there for a later write.
 */
#include "gifhelper/gif_animation.h"

namespace gifhelper {

void BeginAnimation(files::OutputFile& file, int64_t screenWidth, int64_t screenHeight, int64_t frames,
                    uint16_t loopCount) {
  WriteHeader(file.pending, static_cast<uint16_t>(screenWidth), static_cast<uint16_t>(screenHeight));
  if (frames >= 2) WriteLoopingExtension(file.pending, loopCount);
}

GifSink FrameSinkOf(files::OutputFile& file) {
  // The sink refers to `file` and its buffer, so `file` must outlive it.
  return {file.pending, [&file] {
            files::WriteOutWhenFull(file);
            return file.error.empty();
          }};
}

bool AppendFrame(files::OutputFile& file, const std::vector<uint8_t>& codedFrame) {
  file.pending.insert(file.pending.end(), codedFrame.begin(), codedFrame.end());
  files::WriteOutWhenFull(file);
  return file.error.empty();
}

void EndAnimation(files::OutputFile& file) { WriteTrailer(file.pending); }

}  // namespace gifhelper
