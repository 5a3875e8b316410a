// The animated GIF writer: reduces RGBA frames to the 216-colour web-safe
// palette and writes them as one animated GIF89a file, one frame at a time.
// (The whole-image forms, which the tests use, are in reference_gif.h.)
//
// A function of this library that can fail returns false and says why in
// its `std::string* error`, or, when it writes a files::OutputFile, in the
// file's `error`, which keeps the first failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "files/output_file.h"
#include "gifhelper/band_coder.h"
#include "gifhelper/palette.h"

namespace gifhelper {

// The frames of one animation, each coded when the writer comes to it, so
// that the writer holds no more than one band and the file's buffer.
struct CodedFrameSource {
  int64_t count = 0;
  // The logical screen: the size of the first frame.
  int64_t screenWidth = 0;
  int64_t screenHeight = 0;
  // Appends frame `index`'s blocks, from its graphic control extension to the
  // end of its image data (BeginFrame, CodeBand, EndFrame), to `sink`,
  // draining it after each band. False, with `*error` set to why the frame
  // cannot be written ("is 70000 x 10 pixels, ..."), when it cannot; after a
  // failed drain it may stop early, and the writer then reports the drain's
  // failure.
  std::function<bool(int64_t index, GifSink& sink, std::string* error)> code;
  // The loop count is the writer's to write; the coder writes the delay.
  GifTiming timing;
};

inline constexpr const char* kOutGifSuffix = ".out.gif";

// Writes the frames to the file named `filename` + ".out.gif", created
// before the first frame is coded and put in place only once complete (see
// files::OutputFile). An empty list leaves it empty. After a failure, or an
// exception from `frames.code` (which passes through), the previous file of
// that name is left as it was. Prints nothing. False, with `*error` set,
// when the file cannot be created or written: the system's text ("No space
// left on device"), or which frame could not be written and why (a side
// over 65535 pixels, an image whose pixel bytes do not match its size).
bool CodedFramesToGIF(const CodedFrameSource& frames, const std::string& filename, std::string* error);

}  // namespace gifhelper
