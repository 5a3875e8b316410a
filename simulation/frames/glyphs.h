// The glyph of one family: its species picks colour and shape, its head
// count the size, its world position the place on the frame.
#pragma once

#include <cstdint>
#include <string>

#include "canvas/canvas.h"
#include "simulation/frames/draw_config.h"
#include "simulation/model/world.h"

namespace ecosim {

// The looks of the glyph table: five species by exact name, and the white
// disc of every other name.
enum class Look : uint8_t { Rabbit, Sheep, Deer, Wolf, Human, Unknown };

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

// The colour of a look: the species colours, white for Unknown.
canvas::Color ColorOf(Look look);

// Paints the shape of `look` centred on (cx, cy) with radius r, in the
// canvas's fill colour; the star of "human" reaches 4.5 r from its centre.
void DrawGlyphShape(canvas::Canvas& c, Look look, double cx, double cy, double r);

// Paints the glyph of `f` in its opaque species colour: a triangle for
// "wolf", a diamond for "deer", a star for "human", a hexagon for "sheep"
// and a disc for every other name. Its radius is 0.8 * sqrt(Size) pixels
// whatever the frame's width; its centre is the world position scaled by
// CanvasWidth / ecosystemWidth. Leaves the canvas's path empty.
void DrawFamily(canvas::Canvas& c, const FamilyGlyph& f, Config config, double ecosystemWidth);

// Whether the glyph of `f` surely covers every pixel of the frame, so that it
// hides everything painted before it.
bool GlyphCoversFrame(const FamilyGlyph& f, Config config, double ecosystemWidth);

}  // namespace ecosim
