// GIF's variable-length LZW, for a minimum code size of 8.
//
// The coder keeps a dictionary of strings of pixel indices. Codes 0-255 are
// the single bytes, 256 is the clear code, 257 the end of information, and
// new strings get codes from 258 upwards. Reading the pixels, it extends the
// current string while string + next pixel is in the dictionary; when it is
// not, it emits the current string's code, adds string + pixel under the next
// free code, and starts a new string at that pixel. The decoder rebuilds the
// same dictionary one step behind, so every code is written just wide enough
// for the decoder to read it: 9 bits at first, one more whenever the next
// code to be assigned reaches 2^width, at most 12. When the next code would
// be 4095 the coder instead emits a clear code (12 bits wide) and starts over
// with an empty dictionary and 9-bit codes, so 4095 is never assigned. The
// stream opens with a clear code and closes with the end code.
//
// Codes are packed least significant bit first into bytes, the last byte
// filled with zero bits, and the bytes are cut into data sub-blocks: a count
// byte (at most 255) and that many bytes, closed by a zero-length block.
//
// For speed the dictionary is a flat array indexed by prefix code * 256 +
// pixel, so a look-up is one load; a generation number in each entry makes
// restarting the dictionary free. Bits collect in a 64-bit word and leave it
// four bytes at a time.
#include "gifhelper/lzw.h"

#include <cstring>

namespace gifhelper {

namespace {

constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFreeCode = 258;
constexpr uint32_t kLastCodeLimit = 4095;  // never assigned: clear instead
constexpr uint32_t kFirstCodeWidth = 9;
constexpr uint32_t kMaxCodeWidth = 12;
constexpr uint32_t kCodeBits = 12;
constexpr uint32_t kMaxGeneration = (uint32_t{1} << (32 - kCodeBits)) - 1;
constexpr uint32_t kSubBlockSize = 255;

void StartTable(LzwEncoder& lzw) {
  if (lzw.generation == kMaxGeneration || lzw.children.empty()) {
    lzw.children.assign(size_t{4096} * 256, 0);
    lzw.generation = 0;
  }
  ++lzw.generation;
  lzw.nextCode = kFirstFreeCode;
  lzw.codeWidth = kFirstCodeWidth;
}

void AppendSubBlock(std::vector<uint8_t>& out, const uint8_t* bytes, uint32_t length) {
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), bytes, bytes + length);
}

// Moves the four oldest pending bytes into the sub-block, handing the block on
// when it is full.
void SpillWord(LzwEncoder& lzw, std::vector<uint8_t>& out) {
  const uint32_t word = static_cast<uint32_t>(lzw.bits);
  for (uint32_t i = 0; i < 4; ++i) lzw.block[lzw.blockLength + i] = static_cast<uint8_t>(word >> (8 * i));
  lzw.blockLength += 4;
  lzw.bits >>= 32;
  lzw.bitCount -= 32;
  if (lzw.blockLength >= kSubBlockSize) {
    AppendSubBlock(out, lzw.block, kSubBlockSize);
    lzw.blockLength -= kSubBlockSize;
    std::memmove(lzw.block, lzw.block + kSubBlockSize, lzw.blockLength);
  }
}

// Writes `code` at the current width, then widens the codes when the next
// code to be assigned no longer fits.
void Emit(LzwEncoder& lzw, uint32_t code, std::vector<uint8_t>& out) {
  lzw.bits |= uint64_t{code} << lzw.bitCount;
  lzw.bitCount += lzw.codeWidth;
  if (lzw.bitCount >= 32) SpillWord(lzw, out);
  if (lzw.nextCode >= (uint32_t{1} << lzw.codeWidth) && lzw.codeWidth < kMaxCodeWidth) ++lzw.codeWidth;
}

}  // namespace

void LzwBegin(LzwEncoder& lzw) {
  StartTable(lzw);
  lzw.bits = kClearCode;
  lzw.bitCount = kFirstCodeWidth;
  lzw.blockLength = 0;
  lzw.hasPrefix = false;
}

void LzwEncode(LzwEncoder& lzw, const uint8_t* pixels, size_t count, std::vector<uint8_t>& out) {
  const uint8_t* p = pixels;
  const uint8_t* const end = pixels + count;
  if (p == end) return;
  if (!lzw.hasPrefix) {
    lzw.prefix = *p++;
    lzw.hasPrefix = true;
  }
  uint32_t* const children = lzw.children.data();
  uint32_t prefix = lzw.prefix;
  uint32_t generation = lzw.generation;
  while (p != end) {
    const uint32_t pixel = *p++;
    uint32_t& child = children[prefix << 8 | pixel];
    if (child >> kCodeBits == generation) {
      prefix = child & ((uint32_t{1} << kCodeBits) - 1);
      continue;
    }
    Emit(lzw, prefix, out);
    if (lzw.nextCode == kLastCodeLimit) {
      Emit(lzw, kClearCode, out);
      StartTable(lzw);
      generation = lzw.generation;
    } else {
      child = generation << kCodeBits | lzw.nextCode++;
    }
    prefix = pixel;
  }
  lzw.prefix = prefix;
}

void LzwEnd(LzwEncoder& lzw, std::vector<uint8_t>& out) {
  if (lzw.hasPrefix) Emit(lzw, lzw.prefix, out);
  Emit(lzw, kEndCode, out);
  while (lzw.bitCount > 0) {
    lzw.block[lzw.blockLength++] = static_cast<uint8_t>(lzw.bits);
    lzw.bits >>= 8;
    lzw.bitCount = lzw.bitCount > 8 ? lzw.bitCount - 8 : 0;
    if (lzw.blockLength == kSubBlockSize) {
      AppendSubBlock(out, lzw.block, kSubBlockSize);
      lzw.blockLength = 0;
    }
  }
  if (lzw.blockLength > 0) AppendSubBlock(out, lzw.block, lzw.blockLength);
  out.push_back(0);
  lzw.hasPrefix = false;
}

}  // namespace gifhelper
