// The drawing settings that every drawing operation of a frame receives.
#pragma once

#include <cstdint>

#include "canvas/canvas.h"

namespace ecosim {

struct Config {
  int64_t CanvasWidth = 0;  // side of the square frame in pixels, and the world-to-pixel scale
  canvas::Color AgentColor;
  canvas::Color BackgroundColor;  // travels with the settings; the weather picks the real background
};

// A world coordinate or length in frame pixels: the division first, so that
// the lake and the glyphs round alike.
inline double ToPixels(double v, double worldWidth, Config config) {
  return v / worldWidth * static_cast<double>(config.CanvasWidth);
}

}  // namespace ecosim
