#include "gifhelper/gif_blocks.h"

namespace gifhelper {

namespace {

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
  uint8_t field = 0;
  while ((size_t{2} << field) < paletteSize) ++field;
  return field;
}

void WriteColorTable(OutputFile& file, const std::vector<canvas::Color>& palette, uint8_t sizeField) {
  for (const canvas::Color& c : palette) {
    Put8(file, c.R);
    Put8(file, c.G);
    Put8(file, c.B);
  }
  const size_t entries = size_t{2} << sizeField;
  file.pending.resize(file.pending.size() + 3 * (entries - palette.size()), 0);
}

void WriteImageData(OutputFile& file, const PalettedImage& frame, LzwEncoder& lzw) {
  Put8(file, kLzwMinimumCodeSize);
  LzwBegin(lzw);
  const size_t width = static_cast<size_t>(frame.width);
  const size_t stride = static_cast<size_t>(frame.stride);
  for (int64_t y = 0; y < frame.height && file.error.empty(); ++y) {
    LzwEncode(lzw, frame.pixels.data() + static_cast<size_t>(y) * stride, width, file.pending);
    WriteOutWhenFull(file);
  }
  LzwEnd(lzw, file.pending);
  WriteOutWhenFull(file);
}

}  // namespace

void WriteHeader(OutputFile& file, uint16_t screenWidth, uint16_t screenHeight) {
  PutBytes(file, kSignatureAndVersion, sizeof kSignatureAndVersion - 1);
  PutLE16(file, screenWidth);
  PutLE16(file, screenHeight);
  Put8(file, kNoGlobalColorTable);
  Put8(file, kBackgroundColorIndex);
  Put8(file, kNoAspectRatio);
}

void WriteLoopingExtension(OutputFile& file, uint16_t loopCount) {
  Put8(file, kExtensionIntroducer);
  Put8(file, kApplicationExtensionLabel);
  Put8(file, kApplicationBlockSize);
  PutBytes(file, kNetscapeIdentifier, kApplicationBlockSize);
  Put8(file, kLoopSubBlockSize);
  Put8(file, kLoopSubBlockId);
  PutLE16(file, loopCount);
  Put8(file, kBlockTerminator);
}

void WriteFrame(OutputFile& file, const PalettedImage& frame, uint16_t delayHundredths, LzwEncoder& lzw) {
  Put8(file, kExtensionIntroducer);
  Put8(file, kGraphicControlLabel);
  Put8(file, kGraphicControlBlockSize);
  Put8(file, kNoDisposalNoInputNoTransparency);
  PutLE16(file, delayHundredths);
  Put8(file, kTransparentColorIndex);
  Put8(file, kBlockTerminator);

  const uint8_t sizeField = ColorTableSizeField(frame.palette.size());
  Put8(file, kImageSeparator);
  PutLE16(file, static_cast<uint16_t>(frame.minX));
  PutLE16(file, static_cast<uint16_t>(frame.minY));
  PutLE16(file, static_cast<uint16_t>(frame.width));
  PutLE16(file, static_cast<uint16_t>(frame.height));
  Put8(file, kLocalColorTablePresent | sizeField);
  WriteColorTable(file, frame.palette, sizeField);

  WriteImageData(file, frame, lzw);
}

void WriteTrailer(OutputFile& file) { Put8(file, kTrailer); }

}  // namespace gifhelper
