// Reduction of RGBA frames to the web-safe palette. Every colour met is
// remembered for the whole process in `mapOfColorIndices`, so the palette is
// searched once per colour per run, not once per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "canvas/canvas.h"
#include "gifhelper/gif.h"

namespace gifhelper {

// A colour as one number: its four bytes R, G, B, A as they lie in memory.
uint32_t ColorKey(canvas::Color c);

// An open-addressing hash table from colour key to palette index, at most
// half full. Each slot is 0 when empty, else bit 40 | index << 32 | key.
struct ColorIndexTable {
  std::vector<uint64_t> slots;
  int64_t count = 0;
};

// The process-wide table: created empty at start, only ever grows.
extern ColorIndexTable mapOfColorIndices;

std::optional<uint8_t> FindColorIndex(const ColorIndexTable& table, uint32_t colorKey);
void InsertColorIndex(ColorIndexTable& table, uint32_t colorKey, uint8_t index);

// The entry of `palette` nearest to `c`: components widened to 16 bits
// (v * 257), distance the sum of floor(d * d / 4) over R, G, B and A, the
// lower index on ties. `palette` holds 1 to 256 colours.
uint8_t NearestPaletteIndex(const std::vector<canvas::Color>& palette, canvas::Color c);

// Whether the pixel bytes of `img` are exactly its width * height * 4.
bool HoldsAllPixels(const canvas::Image& img);

// Writes the web-safe palette index of each of `count` RGBA pixels to
// `indices`, with `table` as the colour cache. Runs of rows, bands of a frame
// or a whole image alike: the index of a pixel depends on its colour alone.
void ReduceToPalette(const uint8_t* rgba, size_t count, uint8_t* indices, ColorIndexTable& table);

// Converts `img` into `out` in the web-safe palette, reusing the storage of
// `out`, with `table` as the colour cache. `img` must hold width * height
// pixels.
void ImageToPaletted(const canvas::Image& img, PalettedImage& out, ColorIndexTable& table);

}  // namespace gifhelper
