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
// The dictionary is a hash table of 8192 32-bit slots (32 KiB), small
// enough to stay in the nearest caches, where a table indexed directly by
// prefix code * 256 + pixel (2 MiB) missed them wherever the runs break. A
// string is known by its prefix code (12 bits) and last pixel (8 bits); that
// key plus one (so never 0) sits in the upper 20 bits of a slot and the
// string's code in the lower 12, so one load both checks the key and yields
// the code, and an empty slot is 0. The slots are grouped in buckets of four
// (16 bytes). A key's search starts at the bucket given by its Fibonacci hash
// (the key times 2^32 / golden ratio, top 11 bits) and compares all four
// slots at once, without a branch: slot xor key-in-place is the code when
// the key matches and 4096 or more otherwise, so the smallest of the four
// tells both whether and what. A bucket fills from its first slot, so when
// the key is not there and the last slot is empty the search ends: a string
// that is missed goes in the first empty slot. Only when a bucket is full
// does the search step to the next one (wrapping at the end). A dictionary
// holds at most 3837 added strings, so the table is never more than 47% full;
// even then a search visits 1.04 buckets on average when it hits and 1.2 when
// it misses. Strings are never removed one by one: emptying the dictionary
// (every clear code, and each new image) zeroes the table, 32 KiB of stores,
// and is skipped when nothing was added. Bits collect in a 64-bit word and
// leave it four bytes at a time.
//
// Runs of one pixel value, the bulk of a drawn frame, skip the per-pixel
// look-ups. The strings b, bb, bbb, ... of a byte b enter the dictionary in
// order of length, so those present are exactly b^1 to b^M for some M. For
// each code the coder notes whether its string is such a run (its length and
// byte), for each byte the code of its longest run b^M, and a second hash
// table of 8192 16-bit slots (16 KiB) finds the code of b^k from (k, b),
// searched slot by slot from the hash of (k, b) taken as a key: a slot holds
// just the code, and the search compares (k, b) with that code's noted
// length and byte. It is emptied with the dictionary. Matching b^k against a run of r more b's ends at b^(k+r)
// when k + r <= M; otherwise it ends at b^M, misses on the next b, and starts
// again from that b with k = 1. The coder measures the run once and takes
// these steps directly, emitting exactly the codes the pixel-by-pixel loop
// would.
#include "gifhelper/lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace gifhelper {

namespace {

constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFreeCode = 258;
constexpr uint32_t kLastCodeLimit = 4095;  // never assigned: clear instead
constexpr uint32_t kFirstCodeWidth = 9;
constexpr uint32_t kMaxCodeWidth = 12;
constexpr uint32_t kSubBlockSize = 255;
constexpr uint32_t kCodeBits = 12;
constexpr uint32_t kCodeMask = (uint32_t{1} << kCodeBits) - 1;
constexpr uint32_t kSlotMask = kLzwSlots - 1;
constexpr uint32_t kBucketSlots = 4;  // 16 bytes, four buckets to a cache line
constexpr int kBucketBits = std::countr_zero(kLzwSlots / kBucketSlots);
constexpr uint32_t kBucketMask = kLzwSlots / kBucketSlots - 1;
static_assert((kLzwSlots & kSlotMask) == 0 && kLzwSlots >= 2 * (kLastCodeLimit - kFirstFreeCode));

// The key of the string `prefix` + `pixel`, plus one so that no key is 0.
uint32_t KeyOf(uint32_t prefix, uint32_t pixel) { return (prefix << 8 | pixel) + 1; }

// The top `bits` bits of Fibonacci hashing (the key times 2^32 / golden
// ratio), which spreads keys that differ in low bits (the pixel) and in high
// bits (the prefix) alike.
uint32_t Hash(uint32_t key, int bits) { return (key * 0x9E3779B1u) >> (32 - bits); }

// The code of `key` in the bucket of `slots`, or 4096 or more when it is not
// there, found without a branch: a slot xor the key moved into place is the
// code when the key matches, and 4096 or more when it does not (or when the
// slot is empty, since no key is 0).
uint32_t MatchInBucket(const uint32_t* slots, uint32_t key) {
  const uint32_t placed = key << kCodeBits;
  uint32_t code = slots[0] ^ placed;
  for (uint32_t i = 1; i < kBucketSlots; ++i) code = std::min(code, slots[i] ^ placed);
  return code;
}

// The first bucket of the dictionary that holds `key`, with its code set in
// `code`, or else the first with an empty slot, where the key would go, with
// `code` set to 4096 or more. Buckets fill from their first slot, so one whose
// last slot is empty has room.
uint32_t FindBucket(const LzwEncoder& lzw, uint32_t key, uint32_t& code) {
  for (uint32_t bucket = Hash(key, kBucketBits);; bucket = (bucket + 1) & kBucketMask) {
    const uint32_t* slots = lzw.children + bucket * kBucketSlots;
    code = MatchInBucket(slots, key);
    if (code <= kCodeMask || slots[kBucketSlots - 1] == 0) return bucket;
  }
}

// The slot of runCodes that holds the code of `byte` repeated `length` times
// (length 2 or more), or the empty one where it would go.
uint32_t RunSlot(const LzwEncoder& lzw, uint32_t byte, uint32_t length) {
  for (uint32_t slot = Hash(KeyOf(length, byte), std::countr_zero(kLzwSlots));; slot = (slot + 1) & kSlotMask) {
    const uint32_t code = lzw.runCodes[slot];
    if (code == 0 || (lzw.runLength[code] == length && lzw.runByte[code] == byte)) return slot;
  }
}

// The code of `byte` repeated `length` times, a string in the dictionary.
uint32_t RunCode(const LzwEncoder& lzw, uint32_t byte, uint32_t length) {
  return length == 1 ? byte : lzw.runCodes[RunSlot(lzw, byte, length)];
}

// Empties the dictionary, leaving the single bytes, each the longest run of
// itself.
void StartTable(LzwEncoder& lzw, LzwCodeState& s) {
  if (s.nextCode > kFirstFreeCode) {
    std::memset(lzw.children, 0, sizeof lzw.children);
    std::memset(lzw.runCodes, 0, sizeof lzw.runCodes);
  }
  for (uint32_t b = 0; b < 256; ++b) lzw.longestRun[b] = static_cast<uint16_t>(b);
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
// code to be assigned no longer fits. Emit and Miss run for every code;
// inlined into the pixel loop, the code state stays in registers there (the
// compiler does not inline them on its own, the loop being large), which
// makes coding noise a third faster.
[[gnu::always_inline]] inline void Emit(LzwEncoder& lzw, LzwCodeState& s, uint32_t code, std::vector<uint8_t>& out) {
  s.bits |= uint64_t{code} << s.bitCount;
  s.bitCount += s.codeWidth;
  if (s.bitCount >= 32) SpillWord(lzw, s, out);
  if (s.nextCode >= (uint32_t{1} << s.codeWidth) && s.codeWidth < kMaxCodeWidth) ++s.codeWidth;
}

// Notes that the newly added `code` is `byte` repeated `length` times, the
// longest such run in the dictionary.
void AddRun(LzwEncoder& lzw, uint32_t code, uint32_t byte, uint32_t length) {
  lzw.runLength[code] = static_cast<uint16_t>(length);
  lzw.longestRun[byte] = static_cast<uint16_t>(code);
  lzw.runCodes[RunSlot(lzw, byte, length)] = static_cast<uint16_t>(code);
}

// The string of `prefix` followed by `pixel` is not in the dictionary, whose
// search for it ended at `bucket`: emit the prefix and add the string in the
// bucket's first empty slot, or start over when the codes are used up.
[[gnu::always_inline]] inline void Miss(LzwEncoder& lzw, LzwCodeState& s, uint32_t prefix, uint32_t pixel,
                                        uint32_t bucket, std::vector<uint8_t>& out) {
  Emit(lzw, s, prefix, out);
  if (s.nextCode == kLastCodeLimit) {
    Emit(lzw, s, kClearCode, out);
    StartTable(lzw, s);
    return;
  }
  const uint32_t code = s.nextCode++;
  uint32_t* slots = lzw.children + bucket * kBucketSlots;
  uint32_t filled = 0;  // counted without a branch: the slots fill in order
  for (uint32_t i = 0; i + 1 < kBucketSlots; ++i) filled += slots[i] != 0;
  slots[filled] = KeyOf(prefix, pixel) << kCodeBits | code;
  lzw.runByte[code] = static_cast<uint8_t>(pixel);
  if (lzw.runLength[prefix] != 0 && lzw.runByte[prefix] == pixel) {
    AddRun(lzw, code, pixel, lzw.runLength[prefix] + 1u);
  } else {
    lzw.runLength[code] = 0;
  }
}

// The eight bytes at `p` as one word, in the machine's byte order.
uint64_t WordAt(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// How many bytes from `p` on, before `end`, equal `b`. Long runs are
// skipped 32 bytes at a time, a branch per four words; the word that differs
// is then found 8 bytes at a time.
size_t RunLengthOf(const uint8_t* p, const uint8_t* end, uint8_t b) {
  const uint64_t pattern = 0x0101010101010101ull * b;
  const uint8_t* q = p;
  while (end - q >= 32) {
    if (((WordAt(q) ^ pattern) | (WordAt(q + 8) ^ pattern) | (WordAt(q + 16) ^ pattern) |
         (WordAt(q + 24) ^ pattern)) != 0) {
      break;
    }
    q += 32;
  }
  while (end - q >= 8) {
    const uint64_t differ = WordAt(q) ^ pattern;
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
  for (;;) {
    const uint32_t longestCode = lzw.longestRun[b];
    const size_t longest = lzw.runLength[longestCode];
    if (k + r <= longest) {
      prefix = k + r == longest ? longestCode : RunCode(lzw, b, static_cast<uint32_t>(k + r));
      return runEnd;
    }
    r -= longest - k + 1;  // matched up to b^longest, then missed on one more b
    uint32_t code;
    Miss(lzw, s, longestCode, b, FindBucket(lzw, KeyOf(longestCode, b), code), out);
    k = 1;
  }
}

}  // namespace

void LzwBegin(LzwEncoder& lzw) {
  // Every dictionary holds the single bytes under their own codes, as runs
  // of length 1.
  for (uint32_t b = 0; b < 256; ++b) {
    lzw.runLength[b] = 1;
    lzw.runByte[b] = static_cast<uint8_t>(b);
  }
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
    for (;;) {
      if (p == end) {
        lzw.prefix = prefix;
        lzw.codes = s;
        return;
      }
      const uint32_t pixel = *p++;
      uint32_t code;
      const uint32_t bucket = FindBucket(lzw, KeyOf(prefix, pixel), code);
      if (code <= kCodeMask) {
        prefix = code;
        continue;
      }
      Miss(lzw, s, prefix, pixel, bucket, out);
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
