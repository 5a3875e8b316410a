// A vertical axis of a plot. Head counts span from 1 to beyond 10^18 and
// plant mass grows as far, so an axis is logarithmic with a labelled line
// per decade and a row for 0 a decade below its lowest value (a species dies
// out); only values that all stay within two decades get a linear axis.
#pragma once

#include <string>

namespace ecosim::plot {

// Values map linearly, or by their decade, to the pixels between top and
// bottom.
struct Axis {
  bool logarithmic = false;
  double lo = 0;  // in decades when logarithmic: the row of 0, a decade below the lowest value
  double hi = 1;
  double top = 0;
  double bottom = 0;

  // Clamped to the axis; NaN at the bottom. On a logarithmic axis a value
  // between 0 and 1 (a median between a run with none and one with one)
  // stands on the row of 1.
  double Y(double value) const;
};

// A round step of 1, 2 or 5 times a power of ten that cuts `range` into at
// most `count` parts.
double NiceStep(double range, int count);

// A linear axis from 0 to `max` rounded up to a round step.
Axis LinearAxis(double max, double top, double bottom);

// The axis of values from `min` to `max` (min > max: no values): linear
// from 0 when every value lies within two decades of the largest (0 and
// values below 1 counting as 1), else by decade.
Axis AxisOfRange(double min, double max, double top, double bottom);

// The axis's labelled grid lines from x `left` to `right` in a group `id`;
// each line carries its value as data-value, for a reader of the picture.
void AppendVerticalTicks(std::string& svg, const char* id, const Axis& axis, double left, double right);

}  // namespace ecosim::plot
