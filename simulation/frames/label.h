// The label of a frame: the generation and the weather in the top-left
// corner, over a small legend of the five glyphs, in a dark box drawn with
// the built-in bitmap font.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "canvas/canvas.h"
#include "simulation/model/world.h"

namespace ecosim {

// Where the label sits on every frame of a run, and the size of one font
// pixel. The same for every frame, so the label does not jump about.
struct LabelLayout {
  int64_t scale = 1;  // frame pixels per font pixel
  int64_t x = 0;      // top-left corner of the box
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// The label of frames `canvasWidth` pixels wide in a run of up to `numGens`
// generations, its box wide enough for the largest generation number; none
// where the box would take more than half the frame's side.
std::optional<LabelLayout> PlaceLabel(int64_t canvasWidth, int64_t numGens);

// Paints the label over the frame: only the pixels inside the box change.
// A generation number longer than the layout was made for is cut short.
void DrawLabel(canvas::Canvas& c, const LabelLayout& layout, int64_t generation, Weather weather);

}  // namespace ecosim
