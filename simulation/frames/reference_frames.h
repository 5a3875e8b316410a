// The animation as whole frames, kept as the reference and for the tests;
// the program does not use it. Its run keeps only the states that become
// frames and codes each one band by band (simulation/program), so that no
// whole frame is ever held; this form paints every selected frame whole and
// holds them all, as the animation was first defined.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/canvas.h"
#include "simulation/frames/frames.h"

namespace ecosim {

// The whole frames of the selected states (IsDrawnState), in order.
std::vector<canvas::Image> AnimateSystem(const std::vector<FrameState>& timePoints, Config config,
                                         int64_t drawingFrequency);

}  // namespace ecosim
