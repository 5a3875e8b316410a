// A GIF reader that accepts exactly the files the writer promises and
// nothing looser: every fixed byte of the layout, the web-safe colour table of
// each frame, full 255-byte data sub-blocks but the last, and an LZW stream
// that starts with a clear code, never defines code 4095, ends with the
// end-of-information code in zero-filled bits and decodes to exactly one
// index per pixel. Written apart from the writer, so that the two do not share
// a misreading of the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct StrictGifFrame {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> indices;  // one per pixel, rows from the top
};

struct StrictGif {
  std::string error;  // empty when the file is as promised
  int64_t screenWidth = 0;
  int64_t screenHeight = 0;
  bool loops = false;  // carries the NETSCAPE2.0 loop count of 10
  std::vector<StrictGifFrame> frames;
};

StrictGif ReadStrictGif(const std::vector<uint8_t>& bytes);

}  // namespace fuzz
