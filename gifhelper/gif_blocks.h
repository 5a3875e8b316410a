// The blocks of a GIF89a file, each appended to a byte buffer where its bytes
// are named.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "canvas/canvas.h"
#include "gifhelper/lzw.h"
#include "gifhelper/palette.h"

namespace gifhelper {

// Where coded bytes go: appended to `bytes`, and handed on by Drain() after
// each band (a file writes them out there; a memory buffer keeps them).
struct GifSink {
  std::vector<uint8_t>& bytes;
  // False once nothing more can be written, so that coding stops; empty
  // keeps every byte in `bytes`.
  std::function<bool()> drain;

  bool Drain() const { return !drain || drain(); }
};

inline constexpr int64_t kMaxFrameSide = 65535;  // the format's 16-bit fields

// How the animation plays: every frame's delay, written into the graphic
// control extensions, and the loop count (0 loops for ever) of the
// NETSCAPE2.0 extension, written when there are two frames or more. The
// defaults are what the program always wrote.
struct GifTiming {
  uint16_t delayHundredths = 1;
  uint16_t loopCount = 10;
};

// Header and logical screen descriptor: no global colour table, background
// index 0, no aspect ratio.
void WriteHeader(std::vector<uint8_t>& out, uint16_t screenWidth, uint16_t screenHeight);

// The NETSCAPE2.0 application extension that makes an animation loop.
void WriteLoopingExtension(std::vector<uint8_t>& out, uint16_t loopCount);

// What a frame's blocks before its image data say. The frame must fit the
// format: origin and far corner within 0..65535 and a palette of 1 to 256
// colours.
struct FrameHead {
  int64_t minX = 0;
  int64_t minY = 0;
  int64_t width = 0;
  int64_t height = 0;
  const std::vector<canvas::Color>* palette = nullptr;
  uint16_t delayHundredths = 0;
};

// Graphic control extension, image descriptor, local colour table (the
// palette padded with black to the next power of two, at least 2) and the
// LZW minimum code size that opens the image data.
void WriteFrameHead(std::vector<uint8_t>& out, const FrameHead& frame);

void WriteTrailer(std::vector<uint8_t>& out);

}  // namespace gifhelper
