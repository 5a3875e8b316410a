// The colours of the plotted series: Okabe and Ito's palette, which readers
// with any common colour-vision deficiency tell apart. Its yellow is left
// out, too pale for a line on white. In the census order: rabbit, sheep,
// deer, wolf, human, then the plant mass.
#pragma once

#include <array>

namespace ecosim::plot {

inline constexpr std::array<const char*, 6> kSeriesColors = {
    "#e69f00",  // orange
    "#56b4e9",  // sky blue
    "#cc79a7",  // reddish purple
    "#0072b2",  // blue
    "#d55e00",  // vermilion
    "#009e73",  // bluish green
};

}  // namespace ecosim::plot
