#include "gifhelper/palette.h"

#include <cstring>
#include <string>

namespace gifhelper {

namespace {

uint32_t LoadColorKey(const uint8_t* rgba) {
  uint32_t key;
  std::memcpy(&key, rgba, sizeof key);
  return key;
}

// Each component's part of the palette index: 36, 6 and 1 times the level
// nearest to the value, L[v] = (v + 25) / 51 (see palette.h). The index is
// computed from the colour, not cached in a table of colours met
// (mapOfColorIndices), so that nothing is shared between threads.
struct LevelTerms {
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
};

constexpr LevelTerms MakeLevelTerms() {
  LevelTerms terms{};
  for (int v = 0; v < 256; ++v) {
    const int level = (v + 25) / 51;
    terms.red[v] = static_cast<uint8_t>(36 * level);
    terms.green[v] = static_cast<uint8_t>(6 * level);
    terms.blue[v] = static_cast<uint8_t>(level);
  }
  return terms;
}

constexpr LevelTerms kLevelTerms = MakeLevelTerms();

uint8_t IndexOfKey(uint32_t key) {
  uint8_t rgba[4];
  std::memcpy(rgba, &key, sizeof key);
  return static_cast<uint8_t>(kLevelTerms.red[rgba[0]] + kLevelTerms.green[rgba[1]] + kLevelTerms.blue[rgba[2]]);
}

uint32_t Widen(uint8_t v) { return uint32_t{v} * 257; }

// The square of a difference of 16-bit components reaches almost 2^32; a
// quarter of it lets the four components' terms add up within 32 bits.
uint32_t QuarterSquaredDistance(uint8_t a, uint8_t b) {
  uint32_t d = a > b ? Widen(a) - Widen(b) : Widen(b) - Widen(a);
  return d * d / 4;
}

uint32_t ColorDistance(canvas::Color a, canvas::Color b) {
  return QuarterSquaredDistance(a.R, b.R) + QuarterSquaredDistance(a.G, b.G) +
         QuarterSquaredDistance(a.B, b.B) + QuarterSquaredDistance(a.A, b.A);
}

// Four pixels at once, as one vector register where the machine has them.
typedef uint32_t FourPixels __attribute__((vector_size(16)));

// Writes `index` for the pixels of colour `key` from `i` on and returns the
// first pixel of another colour. Frames are mostly flat, so once a run has
// started it is checked sixteen pixels at a time.
size_t SkipRun(const uint8_t* rgba, size_t i, size_t count, uint32_t key, uint8_t* indices, uint8_t index) {
  if (i == count || LoadColorKey(rgba + 4 * i) != key) return i;
  constexpr size_t kBlock = 16;
  const FourPixels keys = {key, key, key, key};
  while (count - i >= kBlock) {
    FourPixels differ = {0, 0, 0, 0};
    for (size_t j = 0; j < kBlock; j += 4) {
      FourPixels four;
      std::memcpy(&four, rgba + 4 * (i + j), sizeof four);
      differ |= four ^ keys;
    }
    uint64_t halves[2];
    std::memcpy(halves, &differ, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
    std::memset(indices + i, index, kBlock);
    i += kBlock;
  }
  while (i < count && LoadColorKey(rgba + 4 * i) == key) indices[i++] = index;
  return i;
}

}  // namespace

uint8_t WebSafeIndex(canvas::Color c) {
  const uint8_t rgba[4] = {c.R, c.G, c.B, c.A};
  return IndexOfKey(LoadColorKey(rgba));
}

uint8_t NearestPaletteIndex(const std::vector<canvas::Color>& palette, canvas::Color c) {
  size_t best = 0;
  uint32_t bestDistance = UINT32_MAX;
  for (size_t i = 0; i < palette.size(); ++i) {
    uint32_t distance = ColorDistance(palette[i], c);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
      if (distance == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

const std::vector<canvas::Color>& WebSafePalette() {
  static const std::vector<canvas::Color> palette = [] {
    std::vector<canvas::Color> colors;
    for (int r = 0; r < 6; ++r) {
      for (int g = 0; g < 6; ++g) {
        for (int b = 0; b < 6; ++b) {
          colors.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                            static_cast<uint8_t>(51 * b), 255});
        }
      }
    }
    return colors;
  }();
  return palette;
}

bool ImageToPaletted(const canvas::Image& img, PalettedImage& out, std::string* error) {
  if (!HoldsAllPixels(img, error)) {
    *error = "an image " + *error;
    return false;
  }
  const std::vector<canvas::Color>& palette = WebSafePalette();
  out.minX = 0;
  out.minY = 0;
  out.width = img.width;
  out.height = img.height;
  out.stride = img.width;
  out.palette = palette;
  const size_t count = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
  out.pixels.resize(count);
  ReduceToPalette(img.pixels.data(), count, out.pixels.data());
  return true;
}

void ReduceToPalette(const uint8_t* rgba, size_t count, uint8_t* indices) {
  size_t i = 0;
  while (i < count) {
    const uint32_t key = LoadColorKey(rgba + 4 * i);
    const uint8_t index = IndexOfKey(key);
    indices[i] = index;
    i = SkipRun(rgba, i + 1, count, key, indices, index);
  }
}

bool HoldsAllPixels(const canvas::Image& img, std::string* error) {
  const uint64_t bytes = img.pixels.size();
  const uint64_t rowBytes = static_cast<uint64_t>(img.width) * 4;
  const bool empty = rowBytes == 0 || img.height == 0;
  const bool holds = img.width >= 0 && img.height >= 0 &&
                     (empty ? bytes == 0 : bytes % rowBytes == 0 && bytes / rowBytes == static_cast<uint64_t>(img.height));
  if (holds) return true;
  *error = "of " + std::to_string(img.width) + " x " + std::to_string(img.height) + " pixels holds " +
           std::to_string(bytes) + " bytes of RGBA, not 4 per pixel";
  return false;
}

}  // namespace gifhelper
