#include "gifhelper/palette.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace gifhelper {

ColorIndexTable mapOfColorIndices;

namespace {

constexpr uint64_t kSlotUsed = uint64_t{1} << 40;
constexpr size_t kFirstTableSize = 1024;

uint32_t LoadColorKey(const uint8_t* rgba) {
  uint32_t key;
  std::memcpy(&key, rgba, sizeof key);
  return key;
}

canvas::Color ColorOfKey(uint32_t key) {
  uint8_t rgba[4];
  std::memcpy(rgba, &key, sizeof key);
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Fibonacci hashing: the high half of the product mixes all bits of the key.
size_t HomeSlot(uint32_t key, size_t mask) {
  return static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// The slot that holds `key`, or the empty slot where it belongs.
size_t ProbeSlot(const ColorIndexTable::Slots& slots, uint32_t key) {
  const size_t mask = slots.slot.size() - 1;
  size_t i = HomeSlot(key, mask);
  for (;;) {
    const uint64_t slot = slots.slot[i].load(std::memory_order_acquire);
    if (slot == 0 || static_cast<uint32_t>(slot) == key) return i;
    i = (i + 1) & mask;
  }
}

std::optional<uint8_t> FindIn(const ColorIndexTable::Slots* slots, uint32_t key) {
  if (slots == nullptr) return std::nullopt;
  // The slot is read again, and another thread may have filled it with
  // another colour since the search found it empty: only a slot holding
  // this key answers.
  const uint64_t slot = slots->slot[ProbeSlot(*slots, key)].load(std::memory_order_acquire);
  if (slot == 0 || static_cast<uint32_t>(slot) != key) return std::nullopt;
  return static_cast<uint8_t>(slot >> 32);
}

// A slot array twice the size (or the first one) holding every key of the
// current one, then made current. Called under the insertion lock.
void Grow(ColorIndexTable& table) {
  const ColorIndexTable::Slots* old = table.current.load(std::memory_order_relaxed);
  auto grown = std::make_unique<ColorIndexTable::Slots>(old ? old->slot.size() * 2 : kFirstTableSize);
  if (old) {
    for (const std::atomic<uint64_t>& s : old->slot) {
      const uint64_t slot = s.load(std::memory_order_relaxed);
      if (slot != 0) grown->slot[ProbeSlot(*grown, static_cast<uint32_t>(slot))].store(slot, std::memory_order_relaxed);
    }
  }
  table.current.store(grown.get(), std::memory_order_release);
  table.arrays.push_back(std::move(grown));
}

// The palette index of a colour: from the table when it has been met before,
// else searched for once and remembered.
uint8_t IndexOfColor(ColorIndexTable& table, uint32_t key, const std::vector<canvas::Color>& palette) {
  if (std::optional<uint8_t> known = FindColorIndex(table, key)) return *known;
  const uint8_t index = NearestPaletteIndex(palette, ColorOfKey(key));
  InsertColorIndex(table, key, index);
  return index;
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

uint32_t ColorKey(canvas::Color c) {
  const uint8_t rgba[4] = {c.R, c.G, c.B, c.A};
  return LoadColorKey(rgba);
}

std::optional<uint8_t> FindColorIndex(const ColorIndexTable& table, uint32_t colorKey) {
  return FindIn(table.current.load(std::memory_order_acquire), colorKey);
}

void InsertColorIndex(ColorIndexTable& table, uint32_t colorKey, uint8_t index) {
  std::lock_guard lock(table.insertion);
  if (FindIn(table.current.load(std::memory_order_relaxed), colorKey)) return;
  if (static_cast<size_t>(table.count + 1) * 2 > (table.arrays.empty() ? 0 : table.arrays.back()->slot.size())) {
    Grow(table);
  }
  ColorIndexTable::Slots& slots = *table.arrays.back();
  slots.slot[ProbeSlot(slots, colorKey)].store(kSlotUsed | uint64_t{index} << 32 | colorKey, std::memory_order_release);
  ++table.count;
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

void ImageToPaletted(const canvas::Image& img, PalettedImage& out, ColorIndexTable& table) {
  const std::vector<canvas::Color>& palette = WebSafePalette();
  out.minX = 0;
  out.minY = 0;
  out.width = img.width;
  out.height = img.height;
  out.stride = img.width;
  out.palette = palette;
  const size_t count = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
  out.pixels.resize(count);
  ReduceToPalette(img.pixels.data(), count, out.pixels.data(), table);
}

void ReduceToPalette(const uint8_t* rgba, size_t count, uint8_t* indices, ColorIndexTable& table) {
  const std::vector<canvas::Color>& palette = WebSafePalette();
  // The colour of the previous pixel and its index carry on from row to row.
  size_t i = 0;
  while (i < count) {
    const uint32_t key = LoadColorKey(rgba + 4 * i);
    const uint8_t index = IndexOfColor(table, key, palette);
    indices[i] = index;
    i = SkipRun(rgba, i + 1, count, key, indices, index);
  }
}

bool HoldsAllPixels(const canvas::Image& img) {
  if (img.width < 0 || img.height < 0) return false;
  const uint64_t bytes = img.pixels.size();
  const uint64_t rowBytes = static_cast<uint64_t>(img.width) * 4;
  if (rowBytes == 0 || img.height == 0) return bytes == 0;
  return bytes % rowBytes == 0 && bytes / rowBytes == static_cast<uint64_t>(img.height);
}

PalettedImage ImageToPaletted(const canvas::Image& img) {
  if (!HoldsAllPixels(img)) {
    throw std::invalid_argument("an image of " + std::to_string(img.width) + " x " +
                                std::to_string(img.height) + " pixels holds " +
                                std::to_string(img.pixels.size()) + " bytes of RGBA, not 4 per pixel");
  }
  PalettedImage out;
  ImageToPaletted(img, out, mapOfColorIndices);
  return out;
}

const PalettedImage& ImageToPaletted(const PalettedImage& img) { return img; }

}  // namespace gifhelper
