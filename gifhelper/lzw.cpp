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
// pixel, so a look-up is one load; restarting it clears only the slots that
// were filled. Bits collect in a 64-bit word and leave it
// four bytes at a time.
//
// Runs of one pixel value, the bulk of a drawn frame, skip the per-pixel
// look-ups. The strings b, bb, bbb, ... of a byte b enter the dictionary in
// order of length, so those present are exactly b^1 to b^M for some M, and
// their codes are kept in a table by length. Matching b^k against a run of
// r more b's therefore ends at b^(k+r) when k + r <= M; otherwise it ends at
// b^M, misses on the next b, and starts again from that b with k = 1. The
// coder measures the run once and takes these steps directly, emitting
// exactly the codes the pixel-by-pixel loop would.
#include "gifhelper/lzw.h"

#include <bit>
#include <cstring>
#include <new>

namespace gifhelper {

namespace {

constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFreeCode = 258;
constexpr uint32_t kLastCodeLimit = 4095;  // never assigned: clear instead
constexpr uint32_t kFirstCodeWidth = 9;
constexpr uint32_t kMaxCodeWidth = 12;
constexpr uint32_t kSubBlockSize = 255;
constexpr size_t kMaxRun = 4096;  // no string is longer than the codes there are

// A table of `count` codes, all 0, straight from the system (see ZeroedCodes).
ZeroedCodes AllocateZeroedCodes(size_t count) {
  ZeroedCodes codes(static_cast<uint16_t*>(std::calloc(count, sizeof(uint16_t))));
  if (!codes) throw std::bad_alloc();
  return codes;
}

// Makes the two tables and sets up the single bytes, which every dictionary
// holds under their own codes as runs of length 1.
void FirstUse(LzwEncoder& lzw) {
  lzw.children = AllocateZeroedCodes(size_t{4096} * 256);
  lzw.filledSlots.reserve(4096);
  lzw.runCodes = AllocateZeroedCodes(kMaxRun * 256);
  for (uint32_t b = 0; b < 256; ++b) {
    lzw.runLength[b] = 1;
    lzw.runByte[b] = static_cast<uint8_t>(b);
    lzw.runCodes[1 * 256 + b] = static_cast<uint16_t>(b);
  }
}

void StartTable(LzwEncoder& lzw, LzwCodeState& s) {
  if (!lzw.children) FirstUse(lzw);
  for (uint32_t slot : lzw.filledSlots) lzw.children[slot] = 0;
  lzw.filledSlots.clear();
  for (uint16_t& longest : lzw.longestRun) longest = 1;
  s.nextCode = kFirstFreeCode;
  s.codeWidth = kFirstCodeWidth;
}

void AppendSubBlock(std::vector<uint8_t>& out, const uint8_t* bytes, uint32_t length) {
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), bytes, bytes + length);
}

// Moves the four oldest pending bytes into the sub-block, handing the block on
// when it is full.
void SpillWord(LzwEncoder& lzw, LzwCodeState& s, std::vector<uint8_t>& out) {
  const uint32_t word = static_cast<uint32_t>(s.bits);
  for (uint32_t i = 0; i < 4; ++i) lzw.block[lzw.blockLength + i] = static_cast<uint8_t>(word >> (8 * i));
  lzw.blockLength += 4;
  s.bits >>= 32;
  s.bitCount -= 32;
  if (lzw.blockLength >= kSubBlockSize) {
    AppendSubBlock(out, lzw.block, kSubBlockSize);
    lzw.blockLength -= kSubBlockSize;
    std::memmove(lzw.block, lzw.block + kSubBlockSize, lzw.blockLength);
  }
}

// Writes `code` at the current width, then widens the codes when the next
// code to be assigned no longer fits.
void Emit(LzwEncoder& lzw, LzwCodeState& s, uint32_t code, std::vector<uint8_t>& out) {
  s.bits |= uint64_t{code} << s.bitCount;
  s.bitCount += s.codeWidth;
  if (s.bitCount >= 32) SpillWord(lzw, s, out);
  if (s.nextCode >= (uint32_t{1} << s.codeWidth) && s.codeWidth < kMaxCodeWidth) ++s.codeWidth;
}

// The string of `prefix` followed by `pixel` is not in the dictionary: emit
// the prefix and add the string, or start over when the codes are used up.
void Miss(LzwEncoder& lzw, LzwCodeState& s, uint32_t prefix, uint32_t pixel, std::vector<uint8_t>& out) {
  Emit(lzw, s, prefix, out);
  if (s.nextCode == kLastCodeLimit) {
    Emit(lzw, s, kClearCode, out);
    StartTable(lzw, s);
    return;
  }
  const uint32_t code = s.nextCode++;
  const uint32_t slot = prefix << 8 | pixel;
  lzw.children[slot] = static_cast<uint16_t>(code);
  lzw.filledSlots.push_back(slot);
  const bool extendsRun = lzw.runLength[prefix] != 0 && lzw.runByte[prefix] == pixel;
  const uint32_t length = extendsRun ? lzw.runLength[prefix] + 1u : 0u;
  lzw.runLength[code] = static_cast<uint16_t>(length);
  lzw.runByte[code] = static_cast<uint8_t>(pixel);
  if (extendsRun) {
    lzw.longestRun[pixel] = static_cast<uint16_t>(length);
    lzw.runCodes[length * 256 + pixel] = static_cast<uint16_t>(code);
  }
}

// How many bytes from `p` on, before `end`, equal `b`.
size_t RunLengthOf(const uint8_t* p, const uint8_t* end, uint8_t b) {
  const uint64_t pattern = 0x0101010101010101ull * b;
  const uint8_t* q = p;
  while (end - q >= 8) {
    uint64_t word;
    std::memcpy(&word, q, 8);
    const uint64_t differ = word ^ pattern;
    if (differ != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ);
      return static_cast<size_t>(q - p) + static_cast<size_t>(bit / 8);
    }
    q += 8;
  }
  while (q != end && *q == b) ++q;
  return static_cast<size_t>(q - p);
}

// `prefix` is b^k and the pixel at `p` is b: matches the whole run of b's,
// as explained at the top. Returns where the run ends.
const uint8_t* MatchRun(LzwEncoder& lzw, LzwCodeState& s, uint32_t& prefix, const uint8_t* p, const uint8_t* end,
                        std::vector<uint8_t>& out) {
  const uint8_t b = lzw.runByte[prefix];
  size_t k = lzw.runLength[prefix];
  size_t r = RunLengthOf(p, end, b);
  const uint8_t* const runEnd = p + r;
  while (k + r > lzw.longestRun[b]) {
    const size_t longest = lzw.longestRun[b];
    r -= longest - k + 1;  // matched up to b^longest, then missed on one more b
    const uint32_t matched = lzw.runCodes[longest * 256 + b];
    Miss(lzw, s, matched, b, out);
    k = 1;
  }
  prefix = lzw.runCodes[(k + r) * 256 + b];
  return runEnd;
}

}  // namespace

void LzwBegin(LzwEncoder& lzw) {
  StartTable(lzw, lzw.codes);
  lzw.codes.bits = kClearCode;
  lzw.codes.bitCount = kFirstCodeWidth;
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
  uint32_t prefix = lzw.prefix;
  LzwCodeState s = lzw.codes;
  // Each pass starts a string (at the start or after a miss): a run when the
  // next pixel repeats the string's byte, then pixel by pixel to the next miss.
  for (;;) {
    if (p != end && lzw.runLength[prefix] != 0 && *p == lzw.runByte[prefix]) p = MatchRun(lzw, s, prefix, p, end, out);
    const uint16_t* const children = lzw.children.get();
    for (;;) {
      if (p == end) {
        lzw.prefix = prefix;
        lzw.codes = s;
        return;
      }
      const uint32_t pixel = *p++;
      const uint32_t child = children[prefix << 8 | pixel];
      if (child != 0) {
        prefix = child;
        continue;
      }
      Miss(lzw, s, prefix, pixel, out);
      prefix = pixel;
      break;
    }
  }
}

void LzwEnd(LzwEncoder& lzw, std::vector<uint8_t>& out) {
  LzwCodeState& s = lzw.codes;
  if (lzw.hasPrefix) Emit(lzw, s, lzw.prefix, out);
  Emit(lzw, s, kEndCode, out);
  while (s.bitCount > 0) {
    lzw.block[lzw.blockLength++] = static_cast<uint8_t>(s.bits);
    s.bits >>= 8;
    s.bitCount = s.bitCount > 8 ? s.bitCount - 8 : 0;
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
