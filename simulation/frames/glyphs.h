// The glyph of one family: its species picks colour and shape, its head
// count the size, its world position the place on the frame.
#pragma once

#include <cstdint>
#include <string>

#include "canvas/canvas.h"
#include "simulation/frames/draw_config.h"
#include "simulation/model/world.h"

namespace ecosim {

// How a glyph looks: that of a species, its SpeciesId's value, or Unknown,
// the white disc of every name the species table does not hold.
enum class Look : uint8_t { Unknown = kSpeciesCount };

constexpr Look LookOf(SpeciesId id) { return static_cast<Look>(id); }

// The look of the species of that exact name.
Look LookOf(const std::string& name);

// What a glyph reads of a family, and nothing else: a third of the size of
// the whole record, which matters for the states kept to become frames.
struct FamilyGlyph {
  int64_t Size = 0;
  OrderedPair Position;
  Look look = Look::Unknown;

  FamilyGlyph() = default;
  FamilyGlyph(const Family& f) : Size(f.Size), Position(f.Position), look(LookOf(f.species->Name)) {}
};

// The colour of a species by exact name; white for any name not known.
canvas::Color GetColorForSpecies(const std::string& name);

// The colour of a look: the species', white for Unknown.
canvas::Color ColorOf(Look look);

// The outline of a look: the species', a disc for Unknown.
GlyphShape ShapeOf(Look look);

// Paints the shape of `look` centred on (cx, cy) with radius r, in the
// canvas's fill colour; a star reaches 4.5 r from its centre.
void DrawGlyphShape(canvas::Canvas& c, Look look, double cx, double cy, double r);

// Paints the glyph of `f` in its species' shape and opaque colour (the
// species table: a triangle for "wolf", a diamond for "deer", a star for
// "human", a hexagon for "sheep", a disc for "rabbit"), a white disc for
// every other name. Its radius is 0.8 * sqrt(Size) pixels
// whatever the frame's width; its centre is the world position scaled by
// CanvasWidth / ecosystemWidth. Leaves the canvas's path empty.
void DrawFamily(canvas::Canvas& c, const FamilyGlyph& f, Config config, double ecosystemWidth);

// Whether the glyph of `f` surely covers every pixel of the frame, so that it
// hides everything painted before it.
bool GlyphCoversFrame(const FamilyGlyph& f, Config config, double ecosystemWidth);

}  // namespace ecosim
