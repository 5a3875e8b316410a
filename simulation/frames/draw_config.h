// The drawing settings that every drawing operation of a frame receives.
#pragma once

#include <cstdint>

#include "canvas/canvas.h"

namespace ecosim {

struct Config {
  int64_t CanvasWidth = 0;  // side of the square frame in pixels, and the world-to-pixel scale
  // The settings have always carried these two colours, and they keep
  // them, although nothing draws with them: each species has its own
  // glyph colour and the weather picks the background.
  canvas::Color AgentColor;
  canvas::Color BackgroundColor;
};

// A world coordinate or length in frame pixels: the division first, so that
// the lake and the glyphs round alike.
inline double ToPixels(double v, double worldWidth, Config config) {
  return v / worldWidth * static_cast<double>(config.CanvasWidth);
}

}  // namespace ecosim
