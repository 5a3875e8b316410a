// The five species and what the program shows of each: its name, the
// shape of its glyph and its colour. Every place that names, counts or
// draws a species reads this one table; its order is the census's (the
// columns of the console line and the log), and a SpeciesId is an index
// into it. What a species does in the model (role, rates, capacity) is a
// parameter, in parameters.h, in the same order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ecosim {

enum class SpeciesId : uint8_t { Rabbit, Sheep, Deer, Wolf, Human };
inline constexpr size_t kSpeciesCount = 5;

// The outline of a species' glyph on the frames.
enum class GlyphShape : uint8_t { Disc, Hexagon, Diamond, Triangle, Star };

struct SpeciesColour {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

struct SpeciesTraits {
  std::string_view name;
  GlyphShape glyph;
  SpeciesColour colour;
};

// By SpeciesId.
inline constexpr std::array<SpeciesTraits, kSpeciesCount> kSpecies = {{
    {"rabbit", GlyphShape::Disc, {255, 200, 200}},
    {"sheep", GlyphShape::Hexagon, {200, 255, 200}},
    {"deer", GlyphShape::Diamond, {200, 200, 255}},
    {"wolf", GlyphShape::Triangle, {100, 100, 100}},
    {"human", GlyphShape::Star, {255, 255, 0}},
}};

constexpr size_t IndexOf(SpeciesId id) { return static_cast<size_t>(id); }

constexpr const SpeciesTraits& TraitsOf(SpeciesId id) { return kSpecies[IndexOf(id)]; }

// The species of that exact name, if it is one of the five.
constexpr std::optional<SpeciesId> SpeciesNamed(std::string_view name) {
  for (size_t id = 0; id < kSpeciesCount; ++id) {
    if (kSpecies[id].name == name) return static_cast<SpeciesId>(id);
  }
  return std::nullopt;
}

}  // namespace ecosim
