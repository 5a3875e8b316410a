// The plot is two panels over one generation axis: head counts above,
// plant mass below. Head counts of one run span from 1 to beyond 10^18, and
// plant mass grows as far, so each axis is logarithmic with a labelled line
// per decade and a row for 0 a decade below its lowest (a species dies
// out); only a series whose values all stay within two decades gets a
// linear axis.
//
// Long runs are reduced per pixel column: a column keeps each series' first
// and last value and its minimum and maximum in the order they came (the
// "M4" reduction), and the line visits exactly those: at that width it looks
// as the line through every generation would, and no spike disappears.
// Coordinates are written with two decimals; a series is one polyline.
#include "simulation/program/population_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "simulation/frames/frames.h"
#include "simulation/frames/glyphs.h"
#include "simulation/model/weather.h"
#include "simulation/plot/plot_axis.h"
#include "simulation/plot/plot_text.h"
#include "simulation/plot/series_colors.h"

namespace ecosim {
namespace {

using plot::AppendNumber;
using plot::AppendVerticalTicks;
using plot::Axis;
using plot::AxisOfRange;
using plot::CountLabel;
using plot::Escaped;
using plot::NiceStep;
using plot::Number;

constexpr int kSvgWidth = 1000;
constexpr int kSvgHeight = 640;
constexpr double kLeft = 80;
constexpr double kRight = 880;
constexpr size_t kMaxColumns = 800;  // one per pixel between kLeft and kRight
constexpr double kHeadsTop = 60;
constexpr double kHeadsBottom = 390;
constexpr double kPlantsTop = 420;
constexpr double kPlantsBottom = 560;
constexpr double kLegendX = 895;
constexpr size_t kPlantSeries = kPlotSeries - 1;

std::string Hex(canvas::Color c) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "#";
  for (uint8_t v : {c.R, c.G, c.B}) {
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

std::string SeriesColor(size_t series) { return plot::kSeriesColors[series]; }

std::string SeriesName(size_t series) {
  return series == kPlantSeries ? "plant_mass" : std::string(kSpecies[series].name);
}

std::string_view WeatherName(Weather weather) { return WeatherNames[static_cast<size_t>(weather)]; }

// A band's colour: the frames' background of its weather, 15% of it over
// white, light enough for the lines to stay readable on it.
canvas::Color BandColor(Weather weather) {
  canvas::Color c = WeatherColor(weather);
  auto light = [](uint8_t v) { return static_cast<uint8_t>(std::lround(255 - 0.15 * (255 - v))); };
  return canvas::MakeColor(light(c.R), light(c.G), light(c.B));
}

// Whether a column gets a band: a drawn weather throughout, not the time
// before the first change nor several weathers within one pixel.
bool HasBand(const PlotColumn& column) {
  return column.series[0].seen && column.weather != Weather::None && !column.mixedWeather;
}

void Fold(ColumnExtent& extent, double value) {
  if (!extent.seen) {
    extent = {value, value, value, value, true, true};
    return;
  }
  extent.last = value;
  if (value < extent.min) {
    extent.min = value;
    extent.minCameFirst = false;
  }
  if (value > extent.max) {
    extent.max = value;
    extent.minCameFirst = true;
  }
}

bool OneColumnPerGeneration(const PopulationPlot& plot) {
  return static_cast<int64_t>(plot.columns.size()) - 1 == plot.numGens;
}

size_t ColumnOf(const PopulationPlot& plot, int64_t generation) {
  if (OneColumnPerGeneration(plot)) return static_cast<size_t>(generation);
  long double share = static_cast<long double>(generation) / (static_cast<long double>(plot.numGens) + 1);
  auto column = static_cast<size_t>(share * static_cast<long double>(plot.columns.size()));
  return std::min(column, plot.columns.size() - 1);
}

// The x of a generation: its own place when every generation has a column;
// else its place within the pixel of its column, whose line stands in the
// pixel's middle, less than half a pixel away.
double XOfGeneration(const PopulationPlot& plot, long double generation) {
  const long double width = kRight - kLeft;
  if (OneColumnPerGeneration(plot)) {
    if (plot.numGens == 0) return (kLeft + kRight) / 2;
    return static_cast<double>(kLeft + generation / static_cast<long double>(plot.numGens) * width);
  }
  return static_cast<double>(kLeft + generation / (static_cast<long double>(plot.numGens) + 1) * width);
}

double XOfColumn(const PopulationPlot& plot, size_t c) {
  if (OneColumnPerGeneration(plot)) return XOfGeneration(plot, static_cast<long double>(c));
  return kLeft + (static_cast<double>(c) + 0.5) * (kRight - kLeft) / static_cast<double>(plot.columns.size());
}

// The horizontal span of a column's weather band.
std::pair<double, double> BandOfColumn(const PopulationPlot& plot, size_t c) {
  if (!OneColumnPerGeneration(plot)) {
    double step = (kRight - kLeft) / static_cast<double>(plot.columns.size());
    return {kLeft + static_cast<double>(c) * step, kLeft + static_cast<double>(c + 1) * step};
  }
  if (plot.numGens == 0) return {kLeft, kRight};
  double half = (kRight - kLeft) / static_cast<double>(plot.numGens) / 2;
  double x = XOfColumn(plot, c);
  return {std::max(kLeft, x - half), std::min(kRight, x + half)};
}

struct Range {
  double min = INFINITY;
  double max = -INFINITY;
};

Range SeriesRange(const PopulationPlot& plot, size_t first, size_t end) {
  Range range;
  for (const PlotColumn& column : plot.columns) {
    for (size_t s = first; s < end; ++s) {
      const ColumnExtent& e = column.series[s];
      if (!e.seen) continue;
      for (double v : {e.min, e.max}) {
        if (!std::isfinite(v)) continue;
        range.min = std::min(range.min, v);
        range.max = std::max(range.max, v);
      }
    }
  }
  if (range.min > range.max) range = {0, 0};
  return range;
}

// Linear when every value lies within two decades of the largest (0 and
// values below 1 counting as 1), else by decade.
Axis AxisOf(const PopulationPlot& plot, size_t first, size_t end, double top, double bottom) {
  Range range = SeriesRange(plot, first, end);
  return AxisOfRange(range.min, range.max, top, bottom);
}

void GenerationTicks(std::string& svg, const PopulationPlot& plot) {
  svg += "<g id=\"generation-axis\" stroke=\"#333333\" stroke-width=\"1\" fill=\"#333333\">\n";
  double span = static_cast<double>(std::max<int64_t>(plot.numGens, 1));
  double step = std::max(1.0, NiceStep(span, 8));
  for (double g = 0; g <= span * (1 + 1e-12) && g <= static_cast<double>(plot.numGens); g += step) {
    double x = XOfGeneration(plot, static_cast<long double>(g));
    svg += "<line data-value=\"" + CountLabel(g) + "\" x1=\"" + Number(x) + "\" y1=\"" + Number(kPlantsBottom) +
           "\" x2=\"" + Number(x) + "\" y2=\"" + Number(kPlantsBottom + 5) + "\"/>\n";
    svg += "<text x=\"" + Number(x) + "\" y=\"" + Number(kPlantsBottom + 18) +
           "\" text-anchor=\"middle\" stroke=\"none\">" + CountLabel(g) + "</text>\n";
  }
  svg += "</g>\n";
}

void WeatherBands(std::string& svg, const PopulationPlot& plot) {
  svg += "<g id=\"weather\" stroke=\"none\">\n";
  for (size_t c = 0; c < plot.columns.size();) {
    const PlotColumn& column = plot.columns[c];
    size_t end = c + 1;
    if (!HasBand(column)) {
      c = end;
      continue;
    }
    while (end < plot.columns.size() && HasBand(plot.columns[end]) && plot.columns[end].weather == column.weather)
      ++end;
    double x0 = BandOfColumn(plot, c).first;
    double x1 = BandOfColumn(plot, end - 1).second;
    for (auto [top, bottom] : {std::pair{kHeadsTop, kHeadsBottom}, std::pair{kPlantsTop, kPlantsBottom}}) {
      svg += "<rect x=\"" + Number(x0) + "\" y=\"" + Number(top) + "\" width=\"" + Number(x1 - x0) +
             "\" height=\"" + Number(bottom - top) + "\" fill=\"" + Hex(BandColor(column.weather)) + "\"/>\n";
    }
    c = end;
  }
  svg += "</g>\n";
}

// A point is left out where it would repeat the one before it.
void AppendPoint(std::string& points, double x, double y, double& lastY, bool& any) {
  if (any && y == lastY) return;
  if (!points.empty()) points += ' ';
  AppendNumber(points, x);
  points += ',';
  AppendNumber(points, y);
  lastY = y;
  any = true;
}

void SeriesLine(std::string& svg, const PopulationPlot& plot, size_t series, const Axis& axis) {
  std::string points;
  size_t columns = 0;
  double x = 0, y = 0;
  for (size_t c = 0; c < plot.columns.size(); ++c) {
    const ColumnExtent& e = plot.columns[c].series[series];
    if (!e.seen) continue;
    ++columns;
    x = XOfColumn(plot, c);
    double lastY = 0;
    bool any = false;
    double middle[2] = {e.minCameFirst ? e.min : e.max, e.minCameFirst ? e.max : e.min};
    for (double v : {e.first, middle[0], middle[1], e.last}) AppendPoint(points, x, axis.Y(v), lastY, any);
    y = lastY;
  }
  const std::string color = SeriesColor(series);
  svg += "<polyline id=\"" + SeriesName(series) + "\" fill=\"none\" stroke=\"" + color +
         "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" stroke-linecap=\"round\" points=\"" + points + "\"/>\n";
  // A run of one generation has no line to draw: a dot shows its values.
  if (columns == 1 && points.find(' ') == std::string::npos)
    svg += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"2.5\" fill=\"" + color + "\"/>\n";
}

void Legend(std::string& svg) {
  svg += "<g id=\"legend\" font-size=\"12\" fill=\"#222222\">\n";
  double y = kHeadsTop + 10;
  for (size_t s = 0; s < kPlotSeries; ++s, y += 20) {
    svg += "<line x1=\"" + Number(kLegendX) + "\" y1=\"" + Number(y) + "\" x2=\"" + Number(kLegendX + 22) +
           "\" y2=\"" + Number(y) + "\" stroke=\"" + SeriesColor(s) + "\" stroke-width=\"3\"/>\n";
    svg += "<text x=\"" + Number(kLegendX + 28) + "\" y=\"" + Number(y + 4) + "\">" +
           (s == kPlantSeries ? std::string("plants") : std::string(kSpecies[s].name)) + "</text>\n";
  }
  y += 10;
  svg += "<text x=\"" + Number(kLegendX) + "\" y=\"" + Number(y + 4) + "\">weather</text>\n";
  y += 20;
  for (Weather weather : WeatherChoices) {
    svg += "<rect x=\"" + Number(kLegendX) + "\" y=\"" + Number(y - 7) + "\" width=\"22\" height=\"14\" fill=\"" +
           Hex(BandColor(weather)) + "\" stroke=\"#999999\" stroke-width=\"0.5\"/>\n";
    svg += "<text x=\"" + Number(kLegendX + 28) + "\" y=\"" + Number(y + 4) + "\">" + std::string(WeatherName(weather)) +
           "</text>\n";
    y += 20;
  }
  svg += "<rect x=\"" + Number(kLegendX) + "\" y=\"" + Number(y - 7) +
         "\" width=\"22\" height=\"14\" fill=\"#ffffff\" stroke=\"#999999\" stroke-width=\"0.5\"/>\n";
  svg += "<text x=\"" + Number(kLegendX + 28) + "\" y=\"" + Number(y + 4) + "\">none yet</text>\n";
  svg += "</g>\n";
}

void DivergenceMark(std::string& svg, const PopulationPlot& plot, const Divergence& divergence) {
  double x = XOfGeneration(plot, static_cast<long double>(std::max<int64_t>(plot.lastGeneration, 0)));
  svg += "<g id=\"divergence\" stroke=\"#cc0000\" fill=\"#cc0000\">\n";
  svg += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(kHeadsTop) + "\" x2=\"" + Number(x) + "\" y2=\"" +
         Number(kPlantsBottom) + "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n";
  svg += "<path d=\"M" + Number(x - 6) + "," + Number(kHeadsTop - 12) + " L" + Number(x + 6) + "," +
         Number(kHeadsTop - 12) + " L" + Number(x) + "," + Number(kHeadsTop - 2) + " Z\" stroke=\"none\"/>\n";
  svg += "<text x=\"" + Number(kLeft) + "\" y=\"44\" font-size=\"12\" stroke=\"none\">diverged: the " +
         Escaped(divergence.species) + " head count passed the 64-bit range in generation " +
         std::to_string(divergence.generation) + "; the run ends at generation " +
         std::to_string(plot.lastGeneration) + "</text>\n";
  svg += "</g>\n";
}

}  // namespace

PopulationPlot StartPlot(int64_t numGens, std::string title) {
  PopulationPlot plot;
  plot.numGens = std::max<int64_t>(numGens, 0);
  plot.title = std::move(title);
  size_t columns = plot.numGens < static_cast<int64_t>(kMaxColumns) ? static_cast<size_t>(plot.numGens) + 1
                                                                     : kMaxColumns;
  plot.columns.resize(columns);
  return plot;
}

void AddToPlot(PopulationPlot& plot, const CensusRow& row, Weather weather) {
  if (row.generation < 0 || row.generation > plot.numGens) return;
  PlotColumn& column = plot.columns[ColumnOf(plot, row.generation)];
  bool empty = !column.series[0].seen;
  for (size_t s = 0; s < kPlantSeries; ++s) Fold(column.series[s], static_cast<double>(row.heads[s]));
  if (!std::isnan(row.plantMass)) Fold(column.series[kPlantSeries], row.plantMass);
  if (empty) column.weather = weather;
  column.mixedWeather |= column.weather != weather;
  plot.lastGeneration = row.generation;
}

std::string PlotSvg(const PopulationPlot& plot, const std::optional<Divergence>& divergence) {
  Axis heads = AxisOf(plot, 0, kPlantSeries, kHeadsTop, kHeadsBottom);
  Axis plants = AxisOf(plot, kPlantSeries, kPlotSeries, kPlantsTop, kPlantsBottom);
  std::string svg;
  svg.reserve(64 * 1024);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kSvgWidth) + "\" height=\"" +
         std::to_string(kSvgHeight) + "\" viewBox=\"0 0 " + std::to_string(kSvgWidth) + " " +
         std::to_string(kSvgHeight) + "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"11\">\n";
  svg += "<title>" + Escaped(plot.title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  WeatherBands(svg, plot);
  AppendVerticalTicks(svg, "heads-axis", heads, kLeft, kRight);
  AppendVerticalTicks(svg, "plants-axis", plants, kLeft, kRight);
  GenerationTicks(svg, plot);
  for (size_t s = 0; s < kPlotSeries; ++s) SeriesLine(svg, plot, s, s == kPlantSeries ? plants : heads);
  svg += "<g fill=\"none\" stroke=\"#333333\" stroke-width=\"1\">\n";
  for (auto [top, bottom] : {std::pair{kHeadsTop, kHeadsBottom}, std::pair{kPlantsTop, kPlantsBottom}}) {
    svg += "<rect x=\"" + Number(kLeft) + "\" y=\"" + Number(top) + "\" width=\"" + Number(kRight - kLeft) +
           "\" height=\"" + Number(bottom - top) + "\"/>\n";
  }
  svg += "</g>\n";
  if (divergence) DivergenceMark(svg, plot, *divergence);
  Legend(svg);
  svg += "<g fill=\"#222222\">\n";
  svg += "<text x=\"" + Number(kLeft) + "\" y=\"26\" font-size=\"16\">" + Escaped(plot.title) + "</text>\n";
  svg += std::string("<text transform=\"translate(22,") + Number((kHeadsTop + kHeadsBottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">" +
         (heads.logarithmic ? "head count (log scale)" : "head count") + "</text>\n";
  svg += "<text transform=\"translate(22," + Number((kPlantsTop + kPlantsBottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">" +
         (plants.logarithmic ? "plant mass (log)" : "plant mass") + "</text>\n";
  svg += "<text x=\"" + Number((kLeft + kRight) / 2) + "\" y=\"" + Number(kPlantsBottom + 40) +
         "\" text-anchor=\"middle\" font-size=\"12\">generation</text>\n";
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace ecosim
