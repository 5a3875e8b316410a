// Walks the blocks of a GIF file without decoding its pixels: enough to count
// its frames and to see that every block is complete and the trailer is there.
#pragma once

#include <cstdint>
#include <string>

namespace ecosim_test {

struct GifSummary {
  bool wellFormed = false;
  int64_t width = 0;   // of the logical screen
  int64_t height = 0;
  int64_t frames = 0;
  bool loops = false;  // has the NETSCAPE2.0 application extension
};

inline GifSummary ReadGifBlocks(const std::string& bytes) {
  GifSummary gif;
  size_t at = 0;
  auto byte = [&](size_t offset) -> int { return static_cast<unsigned char>(bytes[offset]); };
  auto has = [&](size_t count) { return at + count <= bytes.size(); };
  // Data sub-blocks: a count byte, that many bytes, ..., then a zero byte.
  auto skipSubBlocks = [&]() {
    while (has(1)) {
      size_t count = static_cast<size_t>(byte(at++));
      if (count == 0) return true;
      if (!has(count)) return false;
      at += count;
    }
    return false;
  };
  if (!has(13) || bytes.compare(0, 6, "GIF89a") != 0) return gif;
  gif.width = byte(6) | byte(7) << 8;
  gif.height = byte(8) | byte(9) << 8;
  int screenFlags = byte(10);
  at = 13;
  if (screenFlags & 0x80) at += 3u << ((screenFlags & 7) + 1);
  while (has(1)) {
    int introducer = byte(at++);
    if (introducer == 0x3B) {
      gif.wellFormed = at == bytes.size();
      return gif;
    }
    if (introducer == 0x21) {
      if (!has(1)) return gif;
      int label = byte(at++);
      if (label == 0xFF && has(12) && bytes.compare(at + 1, 11, "NETSCAPE2.0") == 0) gif.loops = true;
      if (!skipSubBlocks()) return gif;
    } else if (introducer == 0x2C) {
      if (!has(10)) return gif;
      int imageFlags = byte(at + 8);
      at += 9;
      if (imageFlags & 0x80) at += 3u << ((imageFlags & 7) + 1);
      at += 1;  // LZW minimum code size
      if (!skipSubBlocks()) return gif;
      ++gif.frames;
    } else {
      return gif;
    }
  }
  return gif;
}

}  // namespace ecosim_test
