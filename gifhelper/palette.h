// Reduction of RGBA frames to the web-safe palette. Every colour met is
// remembered for the whole process in `mapOfColorIndices`, so the palette is
// searched once per colour per run, not once per pixel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "canvas/canvas.h"
#include "gifhelper/gif.h"

namespace gifhelper {

// A colour as one number: its four bytes R, G, B, A as they lie in memory.
uint32_t ColorKey(canvas::Color c);

// An open-addressing hash table from colour key to palette index, at most
// half full. Each slot is 0 when empty, else bit 40 | index << 32 | key.
//
// Frames are reduced on several threads at once, all sharing the
// process-wide table, so it is safe to share: a look-up takes no lock (it
// is on every run of pixels), an insertion takes `insertion`. A slot, once
// filled, never changes, and a table that must grow is copied into a new
// slot array that replaces it; the old arrays are kept until the table
// goes (together smaller than the current one), so a look-up that began on
// one still reads valid slots, and at worst misses a colour inserted since,
// which it then looks up again under the lock.
struct ColorIndexTable {
  struct Slots {
    explicit Slots(size_t n) : slot(n) {}
    std::vector<std::atomic<uint64_t>> slot;
  };
  std::atomic<const Slots*> current = nullptr;
  std::vector<std::unique_ptr<Slots>> arrays;  // every array made, the current one last
  int64_t count = 0;                           // guarded by `insertion`
  std::mutex insertion;
};

// The process-wide table: created empty at start, only ever grows.
extern ColorIndexTable mapOfColorIndices;

std::optional<uint8_t> FindColorIndex(const ColorIndexTable& table, uint32_t colorKey);
// Stores `index` under `colorKey` unless the key is present already, in
// which case the stored index stays.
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
