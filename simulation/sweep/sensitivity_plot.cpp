/*
 * Draws the sensitivity estimates of one output as an SVG bar chart and returns it as a string. A
 * first pass over the rows picks up to two measures in order of appearance; the first of them
 * decides which parameters get a row and how those are sorted. The x axis is then fixed from the
 * intervals of the chosen measures, because grid and bars are both placed through it. Bars are
 * appended after the grid, so they cover it.
 */
#include "simulation/sweep/sensitivity_plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "simulation/plot/plot_axis.h"
#include "simulation/plot/plot_text.h"

namespace ecosim::sweep {
namespace {

using plot::Number;

constexpr double kWidth = 1000;
constexpr double kLeft = 320;  // the parameters' names stand left of it
constexpr double kRight = 960;
constexpr double kTop = 60;
constexpr double kRowHeight = 26;
constexpr double kBarHeight = 9;
// Indexed by a measure's place in `measures`, so the cap of two there and this table must change
// together.
const char* const kMeasureColors[2] = {"#0072b2", "#e69f00"};

// Takes x0 and x1 in either order, because a negative value's bar runs left from zero and SVG
// allows no negative width; y0 must be the upper edge.
std::string Rect(double x0, double y0, double x1, double y1, const char* fill) {
  return "<rect x=\"" + Number(std::min(x0, x1)) + "\" y=\"" + Number(y0) + "\" width=\"" +
         Number(std::fabs(x1 - x0)) + "\" height=\"" + Number(y1 - y0) + "\" fill=\"" + fill + "\"/>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const char* stroke) {
  return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
         "\" stroke=\"" + stroke + "\"/>\n";
}

// `text` is escaped but `extra` goes in as it is, so it must be ready-made attributes with a
// leading space.
std::string Text(double x, double y, const std::string& text, const char* extra = "") {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" + extra + ">" + plot::Escaped(text) + "</text>\n";
}

}  // namespace

std::string SensitivityPlotFileName(const std::string& output) {
  std::string name = output;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  }
  return "sensitivity_" + name + ".svg";
}

std::string SensitivityPlotSvg(const std::string& output, const std::vector<SensitivityRow>& rows) {
  std::vector<std::string> measures, parameters;
  for (const SensitivityRow& row : rows) {
    if (row.measure == "S2") continue;
    if (std::find(measures.begin(), measures.end(), row.measure) == measures.end() && measures.size() < 2) {
      measures.push_back(row.measure);
    }
  }
  std::vector<const SensitivityRow*> first;
  for (const SensitivityRow& row : rows)
    if (!measures.empty() && row.measure == measures[0]) first.push_back(&row);
  // By magnitude, so that a strong negative correlation ranks with a strong positive one; ties
  // keep the order of `rows`.
  std::stable_sort(first.begin(), first.end(), [](const SensitivityRow* a, const SensitivityRow* b) {
    return std::fabs(a->estimate.value) > std::fabs(b->estimate.value);
  });
  // The x axis spans 0 and every interval drawn.
  double lo = 0, hi = 0;
  for (const SensitivityRow& row : rows) {
    if (std::find(measures.begin(), measures.end(), row.measure) == measures.end()) continue;
    lo = std::min({lo, row.estimate.low, row.estimate.value});
    hi = std::max({hi, row.estimate.high, row.estimate.value});
  }
  // With no rows, or zeros throughout, the span would be 0 and the mapping below would divide by
  // it.
  if (hi == lo) hi = lo + 1;
  const double step = plot::NiceStep(hi - lo, 8);
  // Rounded outward to whole steps so that both ends fall on grid lines: with a step of 0.2, -0.05
  // to 0.93 becomes -0.2 to 1.
  lo = std::floor(lo / step) * step;
  hi = std::ceil(hi / step) * step;
  auto x = [&](double v) { return kLeft + (v - lo) / (hi - lo) * (kRight - kLeft); };
  const double bottom = kTop + kRowHeight * static_cast<double>(first.size());
  const double height = bottom + 50;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" + Number(height) +
         "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) +
         "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"11\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += Text(kLeft, 22, output + ": sensitivity, each bar with its 95% interval", " font-size=\"14\"");
  for (size_t m = 0; m < measures.size(); ++m) {
    const double lx = kLeft + 160.0 * static_cast<double>(m);
    svg += Rect(lx, 32, lx + 14, 32 + kBarHeight, kMeasureColors[m]);
    svg += Text(lx + 20, 40, measures[m]);
  }
  svg += "<g id=\"grid\">\n";
  // Half a step of slack keeps the last grid line when the repeated additions overshoot `hi`
  // slightly.
  for (double v = lo; v <= hi + step / 2; v += step) {
    // The same rounding can leave a tiny remainder where 0 is meant; snapping it gives the axis
    // its plain label and darker line.
    const double value = std::fabs(v) < step / 1e6 ? 0 : v;
    svg += Line(x(value), kTop - 4, x(value), bottom, value == 0 ? "#333333" : "#dddddd");
    svg += Text(x(value), bottom + 16, Number(value), " text-anchor=\"middle\"");
  }
  svg += "</g>\n<g id=\"bars\">\n";
  for (size_t p = 0; p < first.size(); ++p) {
    const double y = kTop + kRowHeight * static_cast<double>(p);
    svg += Text(kLeft - 8, y + kRowHeight / 2 + 4, first[p]->parameter, " text-anchor=\"end\"");
    for (size_t m = 0; m < measures.size(); ++m) {
      for (const SensitivityRow& row : rows) {
        if (row.parameter != first[p]->parameter || row.measure != measures[m]) continue;
        // Bars are 8 high at a spacing of 9: in a row at y the first covers y+4 to y+12 and the
        // second y+13 to y+21.
        const double top = y + 3 + kBarHeight * static_cast<double>(m) + 1;
        const double middle = top + kBarHeight / 2;
        svg += "<g data-parameter=\"" + plot::Escaped(row.parameter) + "\" data-measure=\"" + row.measure +
               "\" data-value=\"" + Number(row.estimate.value) + "\">\n";
        svg += Rect(x(0), top, x(row.estimate.value), top + kBarHeight - 1, kMeasureColors[m]);
        svg += Line(x(row.estimate.low), middle, x(row.estimate.high), middle, "#000000");
        svg += Line(x(row.estimate.low), top + 1, x(row.estimate.low), top + kBarHeight - 2, "#000000");
        svg += Line(x(row.estimate.high), top + 1, x(row.estimate.high), top + kBarHeight - 2, "#000000");
        svg += "</g>\n";
      }
    }
  }
  svg += "</g>\n";
  return svg + "</svg>\n";
}

}  // namespace ecosim::sweep
