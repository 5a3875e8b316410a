// The blocks of a GIF89a file, each written where its bytes are named.
#pragma once

#include <cstdint>

#include "gifhelper/gif.h"
#include "gifhelper/lzw.h"
#include "gifhelper/output_file.h"

namespace gifhelper {

// The animation's settings: it loops ten times, each frame shown 1/100 s.
inline constexpr uint16_t kLoopCount = 10;
inline constexpr uint16_t kFrameDelayHundredths = 1;
inline constexpr int64_t kMaxFrameSide = 65535;  // the format's 16-bit fields

// Header and logical screen descriptor: no global colour table, background
// index 0, no aspect ratio.
void WriteHeader(OutputFile& file, uint16_t screenWidth, uint16_t screenHeight);

// The NETSCAPE2.0 application extension that makes an animation loop.
void WriteLoopingExtension(OutputFile& file, uint16_t loopCount);

// One frame: graphic control extension, image descriptor, local colour table
// (the palette padded with black to the next power of two, at least 2) and
// the LZW image data, written out in buffer-sized pieces as it is coded.
// The frame must fit the format: origin and far corner within 0..65535, a
// palette of 1 to 256 colours, `stride` >= `width`, and every row's bytes
// present in `pixels`.
void WriteFrame(OutputFile& file, const PalettedImage& frame, uint16_t delayHundredths, LzwEncoder& lzw);

void WriteTrailer(OutputFile& file);

}  // namespace gifhelper
