// The glyph of one family: its species picks colour and shape, its head
// count the size, its world position the place on the frame.
#pragma once

#include <string>

#include "canvas/canvas.h"
#include "simulation/draw_config.h"
#include "simulation/world.h"

namespace ecosim {

// The colour of a species by exact name; white for any name not known.
canvas::Color GetColorForSpecies(const std::string& name);

// Paints the glyph of `f` in its opaque species colour: a triangle for
// "wolf", a diamond for "deer", a star for "human", a hexagon for "sheep"
// and a disc for every other name. Its radius is 0.8 * sqrt(Size) pixels
// whatever the frame's width; its centre is the world position scaled by
// CanvasWidth / ecosystemWidth. Leaves the canvas's path empty.
void DrawFamily(canvas::Canvas& c, const Family& f, Config config, double ecosystemWidth);

// Whether the glyph of `f` surely covers every pixel of the frame, so that it
// hides everything painted before it.
bool GlyphCoversFrame(const Family& f, Config config, double ecosystemWidth);

}  // namespace ecosim
