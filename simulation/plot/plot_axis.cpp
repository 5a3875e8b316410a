/*
 * Turns a range of values into a vertical scale and draws its grid lines as SVG text. AxisOfRange
 * picks a linear or a logarithmic Axis, Axis::Y maps a value to a pixel row, and
 * AppendVerticalTicks places its lines through that same mapping, so anything else drawn with Y
 * lines up with them. NiceStep supplies the spacing both when a linear axis is rounded up and when
 * its ticks are drawn.
 */
#include "simulation/plot/plot_axis.h"

#include <algorithm>
#include <cmath>

#include "numerics/elementary.h"
#include "simulation/plot/plot_text.h"

namespace ecosim::plot {
namespace {

void Tick(std::string& svg, double value, double y, const std::string& label, double left, double right) {
  svg += "<line data-value=\"" + CountLabel(value) + "\" x1=\"" + Number(left) + "\" y1=\"" + Number(y) + "\" x2=\"" +
         Number(right) + "\" y2=\"" + Number(y) + "\"/>\n";
  svg += "<text x=\"" + Number(left - 6) + "\" y=\"" + Number(y + 4) + "\" text-anchor=\"end\" stroke=\"none\">" +
         label + "</text>\n";
}

}  // namespace

double Axis::Y(double value) const {
  double v = value;
  // The test for zero comes first because Log10 has no finite result there; zero and negative
  // values take the row lo.
  if (logarithmic) v = value > 0 ? std::max(Log10(value), lo + 1) : lo;
  double y = bottom - (v - lo) / (hi - lo) * (bottom - top);
  // Comparisons with NaN are false, so std::clamp would pass it through into the SVG.
  if (std::isnan(y)) return bottom;
  return std::clamp(y, top, bottom);
}

double NiceStep(double range, int count) {
  double raw = range / count;
  double power = Power(10.0, std::floor(Log10(raw)));
  // A range of 23 in 5 parts gives raw 4.6 and power 1, so the step is 5.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

Axis LinearAxis(double max, double top, double bottom) {
  double hi = max > 0 ? max : 1;
  hi = std::ceil(hi / NiceStep(hi, 5)) * NiceStep(hi, 5);
  return {false, 0, hi, top, bottom};
}

Axis AxisOfRange(double min, double max, double top, double bottom) {
  if (min > max) min = max = 0;
  if (max <= 100 * std::max(min, 1.0)) return LinearAxis(max, top, bottom);
  // Values from 50 to 2000000 give lowest 1 and highest 7, so the axis runs from 0, the row of
  // zero, to 7.
  double lowest = std::floor(Log10(std::max(min, 1.0)));
  double highest = lowest + 1;
  while (Power(10.0, highest) < max) ++highest;
  return {true, lowest - 1, highest, top, bottom};
}

void AppendVerticalTicks(std::string& svg, const char* id, const Axis& axis, double left, double right) {
  svg += std::string("<g id=\"") + id + "\" stroke=\"#d8d8d8\" stroke-width=\"1\" fill=\"#333333\">\n";
  if (axis.logarithmic) {
    // Every decade while they stand 14 pixels apart, else every k-th, k a
    // round 1, 2 or 5 times a power of ten.
    double perDecade = (axis.bottom - axis.top) / (axis.hi - axis.lo);
    // At 5 pixels a decade 14 / 5 is 2.8, which rounds up to every fifth decade.
    int every = 14 <= perDecade ? 1 : static_cast<int>(NiceStep(14 / perDecade, 1));
    Tick(svg, 0, axis.Y(0), "0", left, right);
    for (int d = static_cast<int>(axis.lo) + 1; d <= static_cast<int>(axis.hi); ++d)
      if (d % every == 0) Tick(svg, Power(10.0, d), axis.Y(Power(10.0, d)), DecadeLabel(d), left, right);
  } else {
    double step = NiceStep(axis.hi, 5);
    // Repeated addition can carry v slightly past hi; the slack keeps the topmost line.
    for (double v = 0; v <= axis.hi * (1 + 1e-9); v += step) Tick(svg, v, axis.Y(v), CountLabel(v), left, right);
  }
  svg += "</g>\n";
}

}  // namespace ecosim::plot
