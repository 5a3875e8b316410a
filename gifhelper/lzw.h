// The variable-length LZW coder of GIF image data, for 8-bit pixel indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace gifhelper {

// The part of the coder's state that changes with every code. The coder
// works on a local copy, which the compiler can keep in registers.
struct LzwCodeState {
  uint32_t nextCode = 0;
  uint32_t codeWidth = 0;
  uint64_t bits = 0;  // pending output bits, the oldest in the lowest place
  uint32_t bitCount = 0;
};

// A table that starts as zeros and costs nothing until written: its pages
// come from the system already zeroed and are mapped only where touched, so
// a small image does not pay for the whole of the coder's large tables.
struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};
using ZeroedCodes = std::unique_ptr<uint16_t[], FreeMemory>;

// The coder's state for one image's code stream, meant to be kept for many
// images. Its two code tables (children and runCodes) span 2 MiB each, made
// on first use; only the pages written are ever mapped.
struct LzwEncoder {
  // children[prefix << 8 | byte] holds the code of that string, 0 when it
  // is not in the dictionary; filledSlots lists the slots set since the
  // dictionary was last emptied, so emptying it costs one store per code.
  ZeroedCodes children;
  std::vector<uint32_t> filledSlots;
  uint32_t prefix = 0;  // code of the string matched so far
  bool hasPrefix = false;
  LzwCodeState codes;
  uint8_t block[256 + 8] = {};  // the data sub-block being filled
  uint32_t blockLength = 0;
  // Strings that are one byte repeated, so that a run of equal pixels is
  // matched without a look-up per pixel: runLength[code] is k when the
  // code's string is k copies of runByte[code], else 0; longestRun[b] is the
  // longest such string of b in the dictionary, and runCodes[k * 256 + b]
  // the code of each, for k up to that.
  uint16_t runLength[4096] = {};
  uint8_t runByte[4096] = {};
  uint16_t longestRun[256] = {};
  ZeroedCodes runCodes;
};

// Begins an image: resets the coder and writes the initial clear code.
void LzwBegin(LzwEncoder& lzw);

// Codes the next `count` pixel indices of the image. Full data sub-blocks
// are appended to `out` as they complete.
void LzwEncode(LzwEncoder& lzw, const uint8_t* pixels, size_t count, std::vector<uint8_t>& out);

// Ends the image: appends the rest of the code stream, its last sub-block and
// the zero-length block that closes the image data.
void LzwEnd(LzwEncoder& lzw, std::vector<uint8_t>& out);

}  // namespace gifhelper
