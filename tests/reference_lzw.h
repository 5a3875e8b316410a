// A plain GIF LZW coder, written for clarity rather than speed, that the
// tests hold the real coder to: same pixels in, same bytes out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace reference {

struct Code {
  int value;
  int width;
};

// The codes of the image data for minimum code size 8, with their widths.
inline std::vector<Code> LzwCodes(const std::vector<uint8_t>& pixels) {
  std::vector<Code> codes;
  std::map<std::pair<int, int>, int> dictionary;  // (prefix code, pixel) -> code
  int nextCode = 258;
  int width = 9;
  auto emit = [&](int code) {
    codes.push_back({code, width});
    if (nextCode >= (1 << width) && width < 12) ++width;
  };
  emit(256);
  int prefix = -1;
  for (uint8_t pixel : pixels) {
    if (prefix < 0) {
      prefix = pixel;
      continue;
    }
    auto found = dictionary.find({prefix, pixel});
    if (found != dictionary.end()) {
      prefix = found->second;
      continue;
    }
    emit(prefix);
    if (nextCode == 4095) {
      emit(256);
      dictionary.clear();
      nextCode = 258;
      width = 9;
    } else {
      dictionary[{prefix, pixel}] = nextCode++;
    }
    prefix = pixel;
  }
  if (prefix >= 0) emit(prefix);
  emit(257);
  return codes;
}

// The codes packed least significant bit first, cut into sub-blocks and
// closed by a zero-length block.
inline std::vector<uint8_t> LzwImageData(const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> packed;
  int bitIndex = 0;
  for (Code code : LzwCodes(pixels)) {
    for (int bit = 0; bit < code.width; ++bit, ++bitIndex) {
      if (bitIndex % 8 == 0) packed.push_back(0);
      if ((code.value >> bit) & 1) packed.back() |= static_cast<uint8_t>(1 << (bitIndex % 8));
    }
  }
  std::vector<uint8_t> data;
  for (size_t start = 0; start < packed.size(); start += 255) {
    size_t length = std::min<size_t>(255, packed.size() - start);
    data.push_back(static_cast<uint8_t>(length));
    data.insert(data.end(), packed.begin() + static_cast<long>(start),
                packed.begin() + static_cast<long>(start + length));
  }
  data.push_back(0);
  return data;
}

}  // namespace reference
