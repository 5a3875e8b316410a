// Reads a fuzz input as a stream of small decisions. Past the end every read
// gives zero, so any input, however short, decodes to something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

struct ByteReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;

  bool AtEnd() const { return at >= size; }

  uint8_t Byte() { return at < size ? data[at++] : 0; }

  // `count` bytes, little-endian, count <= 8.
  uint64_t Bits(int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint64_t{Byte()} << (8 * i);
    return value;
  }

  int16_t Int16() { return static_cast<int16_t>(Bits(2)); }

  // Any bit pattern: NaN, infinities, subnormals and the largest values too.
  double RawDouble() {
    uint64_t bits = Bits(8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

}  // namespace fuzz
