// Reduction of RGBA frames to the 216-colour web-safe palette.
//
// The palette is every combination of six levels, 0, 51, ..., 255, of red,
// green and blue, fully opaque. The nearest entry to a colour, by the sum of
// squared component differences (alpha included), is found one component at
// a time: the alpha term is the same for every entry, since all are opaque,
// and each other term depends on one component's level alone, so the
// nearest entry takes the nearest level L[v] = (v + 25) / 51 of each
// component (no value lies midway between two levels, which are an odd 51
// apart), and its index is 36 L[r] + 6 L[g] + L[b]. The index is so
// computed from the colour, with no table of colours met, and reducing a
// frame is a pure function of its pixels: coders on any number of threads
// share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas/canvas.h"

namespace gifhelper {

// One byte per pixel, each an index into `palette`; rows from the top, each
// row from the left, `stride` bytes apart.
struct PalettedImage {
  int64_t minX = 0;
  int64_t minY = 0;
  int64_t width = 0;
  int64_t height = 0;
  int64_t stride = 0;
  std::vector<canvas::Color> palette;
  std::vector<uint8_t> pixels;
};

// The 216 web-safe colours: entry 36r + 6g + b is (51r, 51g, 51b, 255).
const std::vector<canvas::Color>& WebSafePalette();

// The index in WebSafePalette() of the entry nearest to `c`, as
// NearestPaletteIndex finds it.
uint8_t WebSafeIndex(canvas::Color c);

// The entry of `palette` nearest to `c`: components widened to 16 bits
// (v * 257), distance the sum of floor(d * d / 4) over R, G, B and A, the
// lower index on ties. `palette` holds 1 to 256 colours. The rule that
// WebSafeIndex computes component by component for the web-safe palette.
uint8_t NearestPaletteIndex(const std::vector<canvas::Color>& palette, canvas::Color c);

// Writes the web-safe palette index of each of `count` RGBA pixels to
// `indices`. Runs of rows, bands of a frame or a whole image alike: the
// index of a pixel depends on its colour alone.
void ReduceToPalette(const uint8_t* rgba, size_t count, uint8_t* indices);

// Whether the pixel bytes of `img` are exactly its width * height * 4.
// False, with `*error` set to what the image holds instead ("of 2 x 2
// pixels holds 15 bytes of RGBA, not 4 per pixel", to follow the image's
// name), when they are not.
bool HoldsAllPixels(const canvas::Image& img, std::string* error);

// Converts `img` into `out` in the web-safe palette, reusing the storage of
// `out`. False, with `*error` set ("an image of 2 x 2 pixels holds ...")
// and `out` untouched, when `img` does not hold all its pixels.
bool ImageToPaletted(const canvas::Image& img, PalettedImage& out, std::string* error);

}  // namespace gifhelper
