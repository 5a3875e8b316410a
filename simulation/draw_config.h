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

}  // namespace ecosim
