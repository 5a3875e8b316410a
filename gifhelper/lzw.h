// The variable-length LZW coder of GIF image data, for 8-bit pixel indices.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The number of slots of each of the coder's hash tables: a power of two
// more than twice the 3837 codes a dictionary can add, so that the tables
// are never half full and a search seldom goes past where it starts.
constexpr uint32_t kLzwSlots = 8192;

// The coder's state for one image's code stream, meant to be kept for many
// images. All of it (61 KiB) is in the struct, small enough to stay in
// the processor's nearest caches while it codes; lzw.cpp explains the tables.
struct LzwEncoder {
  // The dictionary: each slot holds a string's key (its prefix code and
  // last byte, plus one) above its 12-bit code, 0 when empty.
  alignas(64) uint32_t children[kLzwSlots] = {};
  uint32_t prefix = 0;  // code of the string matched so far
  bool hasPrefix = false;
  LzwCodeState codes;
  uint8_t block[256 + 8] = {};  // the data sub-block being filled
  uint32_t blockLength = 0;
  // Strings that are one byte repeated, so that a run of equal pixels is
  // matched without a look-up per pixel: runLength[code] is k when the
  // code's string is k copies of runByte[code], else 0; longestRun[b] is the
  // code of the longest such string of b in the dictionary, and runCodes
  // finds the code of each shorter one (0 in an empty slot).
  uint16_t runLength[4096] = {};
  uint8_t runByte[4096] = {};
  uint16_t longestRun[256] = {};
  uint16_t runCodes[kLzwSlots] = {};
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
