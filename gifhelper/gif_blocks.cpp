/*
 * Turns the fixed-layout parts of a GIF into bytes at the end of the caller's buffer, keeping no
 * state between calls, so the order of the calls is the order in the file. Each frame head must be
 * followed directly by that frame's LZW sub-blocks, and the trailer comes last. Ranges are not
 * checked here: sizes and palettes must already fit their fields.
 */
#include "gifhelper/gif_blocks.h"

namespace gifhelper {

namespace {

void Put8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

void PutLE16(std::vector<uint8_t>& out, uint16_t value) {
  Put8(out, static_cast<uint8_t>(value & 0xFF));
  Put8(out, static_cast<uint8_t>(value >> 8));
}

void PutBytes(std::vector<uint8_t>& out, const void* bytes, size_t count) {
  const uint8_t* first = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), first, first + count);
}

constexpr char kSignatureAndVersion[] = "GIF89a";
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kApplicationExtensionLabel = 0xFF;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kBlockTerminator = 0x00;

constexpr uint8_t kNoGlobalColorTable = 0x00;
constexpr uint8_t kBackgroundColorIndex = 0;
constexpr uint8_t kNoAspectRatio = 0;

constexpr uint8_t kApplicationBlockSize = 11;
constexpr char kNetscapeIdentifier[] = "NETSCAPE2.0";
constexpr uint8_t kLoopSubBlockSize = 3;
constexpr uint8_t kLoopSubBlockId = 1;

constexpr uint8_t kGraphicControlBlockSize = 4;
constexpr uint8_t kNoDisposalNoInputNoTransparency = 0x00;
constexpr uint8_t kTransparentColorIndex = 0;

constexpr uint8_t kLocalColorTablePresent = 0x80;  // not interlaced, not sorted
constexpr uint8_t kLzwMinimumCodeSize = 8;

// The colour table size field k: the table holds 2^(k + 1) entries.
uint8_t ColorTableSizeField(size_t paletteSize) {
  // For 216 colours the loop stops at 7, since 2 << 6 is 128 and 2 << 7 is 256; one or two colours
  // give 0.
  uint8_t field = 0;
  while ((size_t{2} << field) < paletteSize) ++field;
  return field;
}

void WriteColorTable(std::vector<uint8_t>& out, const std::vector<canvas::Color>& palette, uint8_t sizeField) {
  for (const canvas::Color& c : palette) {
    Put8(out, c.R);
    Put8(out, c.G);
    Put8(out, c.B);
  }
  const size_t entries = size_t{2} << sizeField;
  // With 216 colours this adds 40 black entries, 120 bytes. `sizeField` must come from this
  // palette: with more colours than entries the unsigned subtraction would wrap.
  out.resize(out.size() + 3 * (entries - palette.size()), 0);
}

}  // namespace

void WriteHeader(std::vector<uint8_t>& out, uint16_t screenWidth, uint16_t screenHeight) {
  // The array ends in a NUL that must not reach the file, hence the minus 1.
  PutBytes(out, kSignatureAndVersion, sizeof kSignatureAndVersion - 1);
  PutLE16(out, screenWidth);
  PutLE16(out, screenHeight);
  Put8(out, kNoGlobalColorTable);
  Put8(out, kBackgroundColorIndex);
  Put8(out, kNoAspectRatio);
}

void WriteLoopingExtension(std::vector<uint8_t>& out, uint16_t loopCount) {
  Put8(out, kExtensionIntroducer);
  Put8(out, kApplicationExtensionLabel);
  Put8(out, kApplicationBlockSize);
  PutBytes(out, kNetscapeIdentifier, kApplicationBlockSize);
  Put8(out, kLoopSubBlockSize);
  Put8(out, kLoopSubBlockId);
  PutLE16(out, loopCount);
  Put8(out, kBlockTerminator);
}

void WriteFrameHead(std::vector<uint8_t>& out, const FrameHead& frame) {
  Put8(out, kExtensionIntroducer);
  Put8(out, kGraphicControlLabel);
  // Counts the flags, the two delay bytes and the colour index, but not the terminator.
  Put8(out, kGraphicControlBlockSize);
  Put8(out, kNoDisposalNoInputNoTransparency);
  PutLE16(out, frame.delayHundredths);
  Put8(out, kTransparentColorIndex);
  Put8(out, kBlockTerminator);

  const uint8_t sizeField = ColorTableSizeField(frame.palette->size());
  Put8(out, kImageSeparator);
  PutLE16(out, static_cast<uint16_t>(frame.minX));
  PutLE16(out, static_cast<uint16_t>(frame.minY));
  PutLE16(out, static_cast<uint16_t>(frame.width));
  PutLE16(out, static_cast<uint16_t>(frame.height));
  // The descriptor and the table share one size field, because a reader finds the end of the table
  // from it: 216 colours give 0x87 and 768 bytes.
  Put8(out, kLocalColorTablePresent | sizeField);
  WriteColorTable(out, *frame.palette, sizeField);
  // Stays 8 even for a small palette, to match the LZW coder, whose clear code is 256.
  Put8(out, kLzwMinimumCodeSize);
}

void WriteTrailer(std::vector<uint8_t>& out) { Put8(out, kTrailer); }

}  // namespace gifhelper
