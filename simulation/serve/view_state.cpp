/*
 * Packs one state of the run into a single byte string for the page. The string gets its full size
 * first, then one running offset moves through header, plants, family positions and family looks,
 * so the order of the writes is the wire format and must match the table in the header file.
 */
#include "simulation/serve/view_state.h"

#include <bit>
#include <cstring>

#include "simulation/frames/glyphs.h"

namespace ecosim::serve {
namespace {

static_assert(std::endian::native == std::endian::little, "the packed state is written as the CPU holds it");

// Appends the bytes of `value` at `at`, which moves past them.
template <typename T>
void Put(std::string& out, size_t& at, T value) {
  // There is no bounds check: the buffer must already have room for the value at this offset.
  std::memcpy(out.data() + at, &value, sizeof value);
  at += sizeof value;
}

}  // namespace

std::string PackViewState(int64_t generation, const Ecosystem& state) {
  const size_t families = state.Families.size();
  const size_t plants = state.Plants.size();
  // This size must equal what the writes below add up to: 2 plants and 3 families take 56 + 24 +
  // 39 = 119 bytes.
  std::string out(kViewHeaderBytes + 12 * plants + 13 * families, '\0');
  size_t at = 0;
  std::memcpy(out.data(), "ECV1", 4);
  at += 4;
  Put(out, at, static_cast<uint32_t>(families));
  Put(out, at, static_cast<uint32_t>(plants));
  Put(out, at, static_cast<uint32_t>(state.weather));  // the weather, then three bytes of 0
  Put(out, at, generation);
  for (double value : {state.width, state.Lake.Position.x, state.Lake.Position.y, state.Lake.Radius}) Put(out, at, value);
  for (const Plant& plant : state.Plants) {
    for (double value : {plant.position.x, plant.position.y, plant.size}) Put(out, at, static_cast<float>(value));
  }
  for (const Family& family : state.Families) {
    for (double value : {family.Position.x, family.Position.y, static_cast<double>(family.Size)}) {
      Put(out, at, static_cast<float>(value));
    }
  }
  // A second pass keeps the one-byte looks behind all the floats, which therefore stay at offsets
  // divisible by 4.
  for (const Family& family : state.Families) Put(out, at, static_cast<uint8_t>(LookOf(family.species->Name)));
  return out;
}

}  // namespace ecosim::serve
