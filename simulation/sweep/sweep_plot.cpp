/*
 * Draws a collected sweep as SVG files: a divergence panel per swept argument, then a row per
 * argument set with quantile bands, medians and the number of runs still going. PlotSweep drives
 * it: after the extinction plot it streams the census's sets into a batch, and a full batch
 * becomes one file through SweepPlotSvg, which stacks panels downwards by a growing `top`. The
 * divergence table is read when the first set arrives, as its header is checked against the
 * census's keys. Files keep temporary names until all are written, and are then committed in
 * order.
 */
#include "simulation/sweep/sweep_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "simulation/plot/plot_axis.h"
#include "simulation/plot/plot_text.h"
#include "simulation/plot/series_colors.h"
#include "simulation/sweep/collected_rows.h"
#include "simulation/sweep/decimal_number.h"
#include "simulation/sweep/design_plan.h"
#include "simulation/sweep/divergence_table.h"
#include "simulation/sweep/extinction_plot.h"
#include "simulation/sweep/extinction_risk.h"
#include "simulation/sweep/failure.h"
#include "simulation/sweep/input_file.h"
#include "simulation/sweep/sweep_file.h"
#include "simulation/sweep/wilson.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;
using plot::Axis;
using plot::Number;

// Horizontal layout in SVG units: the heads panel runs from kLeft to kHeadsRight with the strip of
// running runs below it, the plants panel from kPlantsLeft to kRight. The two heights are the
// vertical steps from one panel or set to the next.
constexpr double kWidth = 1000;
constexpr double kLeft = 80;
constexpr double kHeadsRight = 560;
constexpr double kPlantsLeft = 640;
constexpr double kRight = 960;
constexpr double kDivergenceRight = 760;  // the groups' legend stands beside the panel
constexpr double kDivergenceHeight = 220;
constexpr double kSetHeight = 320;
constexpr size_t kMaxGroups = 7;  // beyond, the rate is pooled over the other swept values
// The points all divergence panels of a file draw at most, some 150 bytes
// each, which keeps a file under 2 MB beside its four sets (about 170 kB
// each): past it a panel pools over the other swept values, then draws only
// every k-th value.
constexpr size_t kDivergencePointBudget = 6000;
// The plant mass is the last series: [0, kPlantSeries) are the head counts, which share one axis,
// and the series from kPlantSeries on has its own.
constexpr size_t kPlantSeries = kQuantileSeries - 1;
// Indexed by quantile series, as plot::kSeriesColors is; the names also become part of the SVG
// element ids.
const char* const kSeriesNames[kQuantileSeries] = {"rabbit", "sheep", "deer", "wolf", "human", "plant_mass"};
const char* const kGroupColors[kMaxGroups] = {"#000000", "#e69f00", "#56b4e9", "#009e73",
                                              "#0072b2", "#d55e00", "#cc79a7"};

// `extra` goes into the tag as it stands and must start with a space; only `text` is escaped.
std::string Text(double x, double y, const std::string& text, const char* extra = "") {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" + extra + ">" + plot::Escaped(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const std::string& extra = "") {
  return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
         "\"" + extra + "/>\n";
}

std::string Frame(double x0, double y0, double x1, double y1) {
  return "<rect x=\"" + Number(x0) + "\" y=\"" + Number(y0) + "\" width=\"" + Number(x1 - x0) + "\" height=\"" +
         Number(y1 - y0) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
}

// "x,y", after a space unless first.
void AppendPoint(std::string& points, double x, double y) {
  if (!points.empty()) points += ' ';
  plot::AppendNumber(points, x);
  points += ',';
  plot::AppendNumber(points, y);
}

std::string Shortest(double value) {
  // The shortest text that reads back as the same double takes at most 24 characters, so the
  // buffer cannot run short and the error is dropped.
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;
  return std::string(text, end);
}

// The argument columns that stand before the parameter keys. SetRow relies on their order:
// arguments[0] is numGens and arguments[1] is timeStep.
const std::vector<std::string>& ArgumentNames() {
  static const std::vector<std::string> names = {"numGens", "timeStep", "canvasWidth", "imageFrequency"};
  return names;
}

std::string Join(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += (out.empty() ? "" : ",") + v;
  return out;
}

// ---- the divergence panels ----

// A swept column's values in plotting order: by size when all are numbers,
// else as they first appear.
std::vector<std::string> OrderedValues(const std::vector<SetDivergence>& rows, size_t column) {
  std::vector<std::string> values;
  std::unordered_set<std::string> seen;
  for (const SetDivergence& row : rows)
    if (seen.insert(row.arguments[column]).second) values.push_back(row.arguments[column]);
  double a = 0, b = 0;
  bool numbers = std::all_of(values.begin(), values.end(), [&](const std::string& v) { return ParseDecimal(v, a); });
  // Sorting by number puts 2 before 10, which text order would not. One value that does not parse
  // leaves the whole column in first-seen order. Two spellings of the same number stay separate
  // values.
  if (numbers) {
    std::stable_sort(values.begin(), values.end(), [&](const std::string& x, const std::string& y) {
      ParseDecimal(x, a);
      ParseDecimal(y, b);
      return a < b;
    });
  }
  return values;
}

// One value's result within a group. A point with counted 0 has no rate and is left out of the
// drawing; low and high bound the rate's Wilson interval.
struct Point {
  size_t value = 0;  // index into the ordered values
  uint64_t counted = 0;
  uint64_t diverged = 0;
  double low = 0;
  double high = 0;
};

// The label is empty when no other argument is swept, and the group then gets no legend entry.
struct Group {
  std::string label;
  std::vector<Point> points;
};

// The sets grouped by their other swept values; pooled when there would be
// more groups than colours or more points than `maxPoints`.
std::vector<Group> GroupsOf(const std::vector<SetDivergence>& rows, const std::vector<size_t>& swept, size_t column,
                            const std::vector<std::string>& values, const std::vector<std::string>& names,
                            size_t maxPoints) {
  std::unordered_map<std::string, size_t> valueIndex, groupIndex;
  for (size_t v = 0; v < values.size(); ++v) valueIndex[values[v]] = v;
  std::vector<Group> groups;
  for (const SetDivergence& row : rows) {
    // With numGens and timeStep swept and timeStep on the axis, the rows with numGens 100 share
    // the label "numGens=100" and become one line.
    std::string label;
    for (size_t other : swept)
      if (other != column) label += (label.empty() ? "" : ", ") + names[other] + "=" + row.arguments[other];
    auto [at, added] = groupIndex.try_emplace(label, groups.size());
    if (added) groups.push_back({label, {}});
    groups[at->second].points.push_back(
        {valueIndex[row.arguments[column]], row.counted, row.diverged, row.low, row.high});
  }
  // DivergencePanel joins the points in stored order, so they must run from left to right.
  for (Group& g : groups)
    std::stable_sort(g.points.begin(), g.points.end(),
                     [](const Point& a, const Point& b) { return a.value < b.value; });
  // The panel indexes kGroupColors by group number, so no more than kMaxGroups groups may be
  // returned.
  if (groups.size() <= kMaxGroups && rows.size() <= maxPoints) return groups;
  Group pooled{"pooled over the other swept values", {}};
  // One point per value, in order, lets p.value index the pooled points directly.
  for (size_t v = 0; v < values.size(); ++v) pooled.points.push_back({v});
  for (const Group& g : groups) {
    for (const Point& p : g.points) {
      pooled.points[p.value].counted += p.counted;
      pooled.points[p.value].diverged += p.diverged;
    }
  }
  for (Point& p : pooled.points) {
    if (p.counted == 0) continue;
    // The bounds are computed anew from the summed counts, as intervals cannot be averaged: 1 of
    // 10 and 3 of 30 pool to the interval of 4 of 40.
    Interval bounds = WilsonInterval(p.diverged, p.counted);
    p.low = bounds.low;
    p.high = bounds.high;
  }
  return {pooled};
}

void DivergencePanel(std::string& svg, const std::vector<SetDivergence>& rows, const std::vector<size_t>& swept,
                     size_t column, const std::vector<std::string>& names, double top) {
  // The file's budget is shared out among the panels, with a floor of 50 points: three swept
  // arguments get 2000 each.
  const size_t maxPoints = std::max<size_t>(50, kDivergencePointBudget / swept.size());
  const std::vector<std::string> values = OrderedValues(rows, column);
  const std::vector<Group> groups = GroupsOf(rows, swept, column, values, names, maxPoints);
  // Rounds up: 4500 values with 2000 points allowed give 3, so every third value is drawn. It is 1
  // whenever GroupsOf keeps the groups apart, since there are never more values than rows.
  const size_t drawEvery = (values.size() + maxPoints - 1) / maxPoints;
  const double y0 = top + 24, y1 = top + 174;
  const double slot = (kDivergenceRight - kLeft) / static_cast<double>(values.size());
  const std::string id = "divergence-" + names[column];
  std::string heading = "divergence rate against " + names[column] + ", with 95% Wilson intervals";
  if (drawEvery > 1)
    heading += " (one value in " + std::to_string(drawEvery) + " of its " + std::to_string(values.size()) + ")";
  svg += Text(kLeft, top + 14, heading, " font-size=\"13\"");
  svg += "<g id=\"" + plot::Escaped(id) + "-axis\" stroke=\"#d8d8d8\" fill=\"#333333\">\n";
  for (int tick = 0; tick <= 5; ++tick) {
    double rate = tick / 5.0, y = y1 - rate * (y1 - y0);
    svg += "<line data-value=\"" + Shortest(rate) + "\" x1=\"" + Number(kLeft) + "\" y1=\"" + Number(y) + "\" x2=\"" +
           Number(kDivergenceRight) + "\" y2=\"" + Number(y) + "\"/>\n";
    svg += Text(kLeft - 6, y + 4, Shortest(rate), " text-anchor=\"end\" stroke=\"none\"");
  }
  // A label for every value while they stand 40 pixels apart, else every k-th.
  size_t every = static_cast<size_t>(std::ceil(40 / slot));
  // Twenty values have slots of 34 units, so every second one is labelled; up to 17 values are all
  // labelled.
  for (size_t v = 0; v < values.size(); v += every)
    svg += Text(kLeft + (static_cast<double>(v) + 0.5) * slot, y1 + 16, values[v],
                " text-anchor=\"middle\" stroke=\"none\"");
  svg += "</g>\n" + Frame(kLeft, y0, kDivergenceRight, y1);
  // Groups are shifted sideways so that their bars at one value do not cover each other, within
  // 0.6 of a slot so that they stay clear of the next value. Three groups stand at -1, 0 and +1
  // times the spread.
  const double spread = std::min(8.0, slot * 0.6 / static_cast<double>(groups.size()));
  for (size_t g = 0; g < groups.size(); ++g) {
    const char* color = kGroupColors[g];
    double offset = (static_cast<double>(g) - static_cast<double>(groups.size() - 1) / 2) * spread;
    std::string points, bars, dots;
    for (const Point& p : groups[g].points) {
      // A value without counted runs would divide by zero below; the line then joins its
      // neighbours across the gap.
      if (p.counted == 0 || p.value % drawEvery != 0) continue;
      double x = kLeft + (static_cast<double>(p.value) + 0.5) * slot + offset;
      double rate = static_cast<double>(p.diverged) / static_cast<double>(p.counted);
      auto y = [&](double r) { return y1 - r * (y1 - y0); };
      AppendPoint(points, x, y(rate));
      // One path draws the interval: a vertical stroke from low to high, then a cap 6 units wide
      // at either end.
      bars += "M" + Number(x) + "," + Number(y(p.low)) + "V" + Number(y(p.high)) + "M" + Number(x - 3) + "," +
              Number(y(p.low)) + "h6M" + Number(x - 3) + "," + Number(y(p.high)) + "h6";
      dots += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y(rate)) + "\" r=\"3\" data-rate=\"" + Shortest(rate) +
              "\"/>\n";
    }
    svg += "<g id=\"" + plot::Escaped(id) + "-group-" + std::to_string(g + 1) + "\" stroke=\"" + color + "\" fill=\"" +
           color + "\">\n";
    svg += "<polyline id=\"" + plot::Escaped(id) + "-line-" + std::to_string(g + 1) +
           "\" fill=\"none\" stroke-width=\"1\" stroke-opacity=\"0.5\" points=\"" + points + "\"/>\n";
    svg += "<path fill=\"none\" stroke-width=\"1.2\" d=\"" + bars + "\"/>\n" + dots + "</g>\n";
    if (!groups[g].label.empty()) {
      double y = y0 + 6 + 18 * static_cast<double>(g);
      svg += Line(kDivergenceRight + 16, y, kDivergenceRight + 34, y,
                  std::string(" stroke=\"") + color + "\" stroke-width=\"3\"");
      svg += Text(kDivergenceRight + 40, y + 4, groups[g].label, " font-size=\"11\"");
    }
  }
}

// ---- the rows of the sets ----

struct XAxis {
  double numGens = 0;
  double unit = 1;  // the length of a generation in the axis's units
  std::string name;

  // Places go by generation whatever the unit, which only changes the tick values. In the heads
  // panel generation 250 of 1000 lies at 80 + 0.25 * 480 = 200. With numGens 0 there is no scale
  // to divide by, so everything goes to the middle.
  double X(double generation, double left, double right) const {
    if (numGens == 0) return (left + right) / 2;
    return left + generation / numGens * (right - left);
  }
};

// Ticks step in the axis's units and are turned back into generations for their place: 1000
// generations of 0.1 span 100, and the tick at 50 stands at generation 500.
void XTicks(std::string& svg, const std::string& id, const XAxis& axis, double left, double right, double bottom) {
  svg += "<g id=\"" + id + "\" stroke=\"#333333\" fill=\"#333333\">\n";
  // At least the length of one generation, so that numGens 0 still gives NiceStep a positive span.
  double span = std::max(axis.numGens * axis.unit, axis.unit);
  double step = plot::NiceStep(span, right - left > 400 ? 8 : 4);
  // Generations are whole, so a step below 1 would label places where no data can be.
  if (axis.unit == 1) step = std::max(step, 1.0);
  // The tiny excess keeps the last tick when repeated additions land slightly above the end.
  for (double t = 0; t <= axis.numGens * axis.unit * (1 + 1e-12); t += step) {
    double x = axis.X(t / axis.unit, left, right);
    svg += "<line data-value=\"" + Shortest(t) + "\" x1=\"" + Number(x) + "\" y1=\"" + Number(bottom) + "\" x2=\"" +
           Number(x) + "\" y2=\"" + Number(bottom + 5) + "\"/>\n";
    svg += Text(x, bottom + 17, Shortest(t), " text-anchor=\"middle\" stroke=\"none\"");
  }
  svg += "</g>\n";
  svg += Text((left + right) / 2, bottom + 31, axis.name, " text-anchor=\"middle\" font-size=\"11\"");
}

// The smallest and largest finite quantile of series [first, end).
std::pair<double, double> QuantileRange(const SetSpread& set, size_t first, size_t end) {
  // Starting from the infinities lets the first finite value replace both; when there is none, lo
  // stays above hi.
  double lo = INFINITY, hi = -INFINITY;
  for (const GenerationSpread& g : set.generations)
    for (size_t s = first; s < end; ++s)
      for (double v : g.quantiles[s])
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  return {lo, hi};
}

// A band between two quantiles: along the upper one, back along the lower.
std::string BandPoints(const SetSpread& set, size_t series, size_t lower, size_t upper, const XAxis& x, const Axis& y,
                       double left, double right) {
  std::string points;
  // The lower edge is held back until the upper one is done and then added in reverse, so that the
  // outline goes round the band instead of crossing it.
  std::vector<std::pair<double, double>> back;
  for (const GenerationSpread& g : set.generations) {
    // A generation without the quantile is skipped on both edges, which therefore keep the same x
    // positions; the band runs straight across the gap.
    if (std::isnan(g.quantiles[series][upper])) continue;
    double px = x.X(static_cast<double>(g.generation), left, right);
    AppendPoint(points, px, y.Y(g.quantiles[series][upper]));
    back.emplace_back(px, y.Y(g.quantiles[series][lower]));
  }
  for (auto at = back.rbegin(); at != back.rend(); ++at) AppendPoint(points, at->first, at->second);
  return points;
}

void SeriesPanel(std::string& svg, const std::string& prefix, const SetSpread& set, size_t first, size_t end,
                 const XAxis& x, const Axis& y, double left, double right) {
  // The numbers index a generation's quantiles. The wide band is drawn first and the middle one
  // over it, where the two opacities combine to a darker tone; the medians follow in a loop of
  // their own, so that no band covers them.
  for (auto [lower, upper, opacity, name] : {std::tuple{0, 4, "0.15", "10-90"}, std::tuple{1, 3, "0.3", "25-75"}}) {
    for (size_t s = first; s < end; ++s) {
      svg += "<polygon id=\"" + prefix + kSeriesNames[s] + "-" + name + "\" fill=\"" + plot::kSeriesColors[s] +
             "\" fill-opacity=\"" + opacity + "\" stroke=\"none\" points=\"" +
             BandPoints(set, s, static_cast<size_t>(lower), static_cast<size_t>(upper), x, y, left, right) + "\"/>\n";
    }
  }
  for (size_t s = first; s < end; ++s) {
    std::string points;
    for (const GenerationSpread& g : set.generations) {
      if (std::isnan(g.quantiles[s][kMedian])) continue;
      AppendPoint(points, x.X(static_cast<double>(g.generation), left, right), y.Y(g.quantiles[s][kMedian]));
    }
    svg += "<polyline id=\"" + prefix + kSeriesNames[s] + "-median\" fill=\"none\" stroke=\"" + plot::kSeriesColors[s] +
           "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"" + points + "\"/>\n";
  }
}

std::string SetHeading(size_t number, const SetSpread& set, const std::vector<std::string>& names,
                       const std::map<std::string, const SetDivergence*>& divergence) {
  std::string heading = "set " + std::to_string(number) + ":";
  for (size_t c = 0; c < set.arguments.size(); ++c)
    heading += " " + names[c] + " " + set.arguments[c] + (c + 1 < set.arguments.size() ? "," : "");
  heading += " — " + std::to_string(set.runs) + " runs";
  // Looked up by the arguments' text, so both tables must spell a value alike; without a match the
  // heading leaves out the diverged count.
  auto found = divergence.find(Join(set.arguments));
  if (found != divergence.end()) heading += ", " + std::to_string(found->second->diverged) + " diverged";
  if (set.sketched) heading += " (quantiles sketched, within 0.5%)";
  return heading;
}

void SetRow(std::string& svg, size_t number, const SetSpread& set, const std::vector<std::string>& names,
            const std::map<std::string, const SetDivergence*>& divergence, PlotTime time, double top) {
  const std::string prefix = "set-" + std::to_string(number) + "-";
  XAxis x;
  ParseDecimal(set.arguments[0], x.numGens);
  x.name = "generation";
  if (time == PlotTime::SimulatedTime && ParseDecimal(set.arguments[1], x.unit) && x.unit > 0) {
    x.name = "simulated time (generation × timeStep " + set.arguments[1] + ")";
  } else {
    // The reset is needed: a timeStep of zero or below has already been parsed into x.unit when
    // the test refuses it, and X ticks divide by the unit.
    x.unit = 1;
  }
  // The main panels are 170 units high and the running strip 50. Below the strip the axis name
  // reaches r1 + 31, which is top + 293 and so still within kSetHeight.
  const double y0 = top + 28, y1 = top + 198, r0 = top + 212, r1 = top + 262;
  auto [headsLo, headsHi] = QuantileRange(set, 0, kPlantSeries);
  auto [plantsLo, plantsHi] = QuantileRange(set, kPlantSeries, kQuantileSeries);
  Axis heads = plot::AxisOfRange(headsLo, headsHi, y0, y1);
  Axis plants = plot::AxisOfRange(plantsLo, plantsHi, y0, y1);
  Axis running = plot::LinearAxis(static_cast<double>(set.runs), r0, r1);
  svg += "<g id=\"" + prefix + "row\" font-size=\"10\">\n";
  svg +=
      Text(kLeft - 60, top + 14, SetHeading(number, set, names, divergence), " font-size=\"12\" font-weight=\"bold\"");
  plot::AppendVerticalTicks(svg, (prefix + "heads-axis").c_str(), heads, kLeft, kHeadsRight);
  plot::AppendVerticalTicks(svg, (prefix + "plants-axis").c_str(), plants, kPlantsLeft, kRight);
  svg += "<g id=\"" + prefix + "running-axis\" stroke=\"#d8d8d8\" fill=\"#333333\">\n";
  // The strip is too low for a full set of ticks, so only its bottom and top are marked.
  for (double v : {0.0, running.hi}) {
    svg += "<line data-value=\"" + Shortest(v) + "\" x1=\"" + Number(kLeft) + "\" y1=\"" + Number(running.Y(v)) +
           "\" x2=\"" + Number(kHeadsRight) + "\" y2=\"" + Number(running.Y(v)) + "\"/>\n";
    svg += Text(kLeft - 6, running.Y(v) + 4, plot::CountLabel(v), " text-anchor=\"end\" stroke=\"none\"");
  }
  svg += "</g>\n";
  SeriesPanel(svg, prefix, set, 0, kPlantSeries, x, heads, kLeft, kHeadsRight);
  SeriesPanel(svg, prefix, set, kPlantSeries, kQuantileSeries, x, plants, kPlantsLeft, kRight);
  std::string points;
  for (const GenerationSpread& g : set.generations)
    AppendPoint(points, x.X(static_cast<double>(g.generation), kLeft, kHeadsRight),
                running.Y(static_cast<double>(g.running)));
  svg += "<polyline id=\"" + prefix + "running\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1.5\" points=\"" +
         points + "\"/>\n";
  svg += Frame(kLeft, y0, kHeadsRight, y1) + Frame(kPlantsLeft, y0, kRight, y1) + Frame(kLeft, r0, kHeadsRight, r1);
  for (auto [label, mid, left] :
       {std::tuple{heads.logarithmic ? "head count (log)" : "head count", (y0 + y1) / 2, kLeft},
        std::tuple{plants.logarithmic ? "plant mass (log)" : "plant mass", (y0 + y1) / 2, kPlantsLeft},
        std::tuple{"runs running", (r0 + r1) / 2, kLeft}}) {
    svg += "<text transform=\"translate(" + Number(left - 52) + "," + Number(mid) +
           ") rotate(-90)\" text-anchor=\"middle\" font-size=\"11\">" + label + "</text>\n";
  }
  // The running strip shares the x scale of the heads panel above it, so their common ticks go
  // below the strip; the plants panel has no strip and carries its ticks right under its frame.
  XTicks(svg, prefix + "x-axis", x, kLeft, kHeadsRight, r1);
  XTicks(svg, prefix + "plants-x-axis", x, kPlantsLeft, kRight, y1);
  svg += "</g>\n";
}

void Legend(std::string& svg, double y) {
  svg += "<g id=\"legend\" font-size=\"12\">\n";
  double x = kLeft;
  for (size_t s = 0; s < kQuantileSeries; ++s, x += 100) {
    svg += Line(x, y, x + 22, y, std::string(" stroke=\"") + plot::kSeriesColors[s] + "\" stroke-width=\"3\"");
    svg += Text(x + 28, y + 4, s == kPlantSeries ? "plants" : kSeriesNames[s]);
  }
  svg += Text(kLeft, y + 22, "lines: the median over the runs; bands: the middle 50% (darker) and 80% of the runs");
  svg += "</g>\n";
}

bool ReadDivergence(const fs::path& path, const std::vector<std::string>& keys, std::vector<SetDivergence>& rows,
                    std::string* err) {
  std::ifstream in;
  OpenRegularFile(in, path);
  std::string line;
  if (!in || !std::getline(in, line)) {
    *err = Quoted(path.string()) + " cannot be read (run collect first)";
    return false;
  }
  // The fields below are read by position, which holds only if the header is exactly the one that
  // the census's keys give.
  if (line != DivergenceCsvHeader(keys)) {
    *err = Quoted(path.string()) + " has another header than census.csv's columns call for (run collect again)";
    return false;
  }
  const size_t columns = ArgumentNames().size() + keys.size();
  for (uint64_t number = 2; std::getline(in, line); ++number) {
    std::vector<std::string> fields(1);
    for (char c : line) {
      if (c == ',')
        fields.emplace_back();
      else
        fields.back().push_back(c);
    }
    // The minimum keeps the range inside a row that is too short; its number of fields is only
    // checked below.
    SetDivergence row{{fields.begin(), fields.begin() + static_cast<ptrdiff_t>(std::min(columns, fields.size()))}};
    double counted = 0, diverged = 0;
    // The bounds are parsed only when runs were counted, so a set without any keeps low and high
    // at 0. The fields at columns + 2 and columns + 5 are not read, as the panel works out the
    // rate from the counts.
    bool sound =
        fields.size() == columns + 6 && ParseDecimal(fields[columns], counted) &&
        ParseDecimal(fields[columns + 1], diverged) && diverged <= counted &&
        (counted == 0 || (ParseDecimal(fields[columns + 3], row.low) && ParseDecimal(fields[columns + 4], row.high)));
    if (!sound) {
      *err = Quoted(path.string()) + " line " + std::to_string(number) + " is not a row of the divergence table";
      return false;
    }
    row.counted = static_cast<uint64_t>(counted);
    row.diverged = static_cast<uint64_t>(diverged);
    rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace

// Index 0 has no number and index 1 gives sweep_plot-2.svg. PlotSweep finds old files by walking
// these names until one does not exist.
std::string SweepPlotFileName(size_t index) {
  return index == 0 ? "sweep_plot.svg" : "sweep_plot-" + std::to_string(index + 1) + ".svg";
}

std::string SweepPlotSvg(const std::string& title, const std::vector<std::string>& keys,
                         const std::vector<SetDivergence>& divergence, const std::vector<SetSpread>& sets,
                         size_t firstSetNumber, PlotTime x) {
  std::vector<std::string> names = ArgumentNames();
  names.insert(names.end(), keys.begin(), keys.end());
  std::vector<size_t> swept;
  // An argument with the same value in all rows gets no panel, and without divergence rows there
  // are no panels at all.
  for (size_t c = 0; c < names.size() && !divergence.empty(); ++c)
    if (OrderedValues(divergence, c).size() > 1) swept.push_back(c);
  // The pointers refer into `divergence`, which the caller keeps alive and unchanged throughout.
  std::map<std::string, const SetDivergence*> byArguments;
  for (const SetDivergence& row : divergence) byArguments[Join(row.arguments)] = &row;
  // Must agree with the steps of `top` below: two swept arguments and three sets give 90 + 440 +
  // 960 = 1490.
  double height =
      90 + kDivergenceHeight * static_cast<double>(swept.size()) + kSetHeight * static_cast<double>(sets.size());
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) + "\" height=\"" + Number(height) +
         "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) +
         "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"11\">\n";
  svg += "<title>" + plot::Escaped(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += Text(20, 26, title, " font-size=\"16\"");
  Legend(svg, 50);
  double top = 90;
  for (size_t column : swept) {
    DivergencePanel(svg, divergence, swept, column, names, top);
    top += kDivergenceHeight;
  }
  for (size_t i = 0; i < sets.size(); ++i, top += kSetHeight)
    SetRow(svg, firstSetNumber + i, sets[i], names, byArguments, x, top);
  return svg + "</svg>\n";
}

int PlotSweep(const fs::path& dir, PlotTime x, std::ostream& out, std::ostream& problems) {
  // First, from its own table: a census too large or too scattered for its
  // panels leaves the risk drawn all the same.
  bool extinction = false;
  std::string refusal;
  if (!WriteExtinctionPlot(dir, &extinction, &refusal)) return Fail(problems, refusal);
  if (extinction) out << "wrote " << Shown((dir / kExtinctionPlotFileName).string()) << '\n';
  // A design's rows are sets of a few replicates each, and a row may recur
  // away from its first place (a Morris trajectory coming back to a point):
  // analyze, not a panel per row, tells what its parameters do.
  std::error_code noDesign;
  if (fs::exists(dir / kDesignRecordFileName, noDesign)) {
    out << "a design's runs are drawn by `ecosim-sweep analyze`; plot draws their extinction risk only\n";
    return extinction ? 0 : Fail(problems, "no " + std::string(kExtinctionFileName) + " to plot; collect the sweep first");
  }
  std::vector<std::string> keys;
  std::vector<SetDivergence> divergence;
  std::vector<std::unique_ptr<SweepFile>> files;
  std::vector<SetSpread> batch;
  size_t setsDone = 0;
  std::string error;
  bool keysKnown = false;
  // Writes the batch as the next file and empties it. It is also called from within the census
  // callback, so it leaves the first failure in `error` instead of returning it. Only the first
  // file is given the divergence rows; later ones hold sets alone.
  auto write = [&]() {
    std::string title = "ecosim-sweep plot " + dir.string();
    // With 20 sets done and 8 in the batch, the title says sets 13 to 20.
    if (!batch.empty())
      title += ": sets " + std::to_string(setsDone - batch.size() + 1) + "–" + std::to_string(setsDone);
    auto file = std::make_unique<SweepFile>();
    const std::vector<SetDivergence> none;
    std::string why;
    bool written = file->Create(dir / SweepPlotFileName(files.size()), &why);
    if (written) {
      file->Write(SweepPlotSvg(title, keys, files.empty() ? divergence : none, batch, setsDone - batch.size() + 1, x));
      // Closed but not yet committed, so an earlier plot under the final name is still in place.
      written = file->Close(&why);
    }
    if (!written && error.empty()) error = why;
    files.push_back(std::move(file));
    batch.clear();
  };
  // collect leaves one of the two, and removes the other.
  fs::path census = dir / kCensusFileName;
  std::error_code absent;
  // The plain census is preferred; the compressed one is read only when the plain one does not
  // exist.
  if (!fs::exists(census, absent) && fs::exists(dir / kCompressedCensusFileName, absent)) {
    census = dir / kCompressedCensusFileName;
  }
  bool read = ReadCensusSpread(census.string(), keys,
                               [&](SetSpread&& set) {
                                 // Relies on `keys` being filled by the time the first set
                                 // arrives. The flag is set before the table is read, so a table
                                 // that fails is not read again for later sets.
                                 if (!keysKnown) {
                                   keysKnown = true;
                                   if (!ReadDivergence(dir / kDivergenceFileName, keys, divergence, &error)) return;
                                 }
                                 batch.push_back(std::move(set));
                                 ++setsDone;
                                 if (batch.size() == kSetsPerPlot && error.empty()) write();
                               },
                               &error);
  if (!read || !error.empty()) return Fail(problems, error);
  // Without any set the callback never ran, so the table has not been read yet.
  if (!keysKnown && !ReadDivergence(dir / kDivergenceFileName, keys, divergence, &error)) return Fail(problems, error);
  // Writes the last, partly filled batch. A census without sets still gets one file, with the
  // divergence panels only.
  if (!batch.empty() || files.empty()) write();
  if (!error.empty()) return Fail(problems, error);
  // Earlier plots are replaced only from here on, once every file has been written and closed, so
  // a failure up to this point leaves them as they were.
  for (auto& file : files)
    if (!file->Commit(&error)) return Fail(problems, error);
  // A plot of an earlier collection with more sets leaves no file behind.
  std::error_code ignored;
  // Starts at the first index not written this time: after three files, from sweep_plot-4.svg on.
  for (size_t i = files.size(); fs::exists(dir / SweepPlotFileName(i), ignored); ++i)
    fs::remove(dir / SweepPlotFileName(i), ignored);
  out << "wrote " << Shown((dir / SweepPlotFileName(0)).string());
  if (files.size() > 1) out << " to " << Shown((dir / SweepPlotFileName(files.size() - 1)).string());
  out << ": " << setsDone << " argument sets, " << kSetsPerPlot << " a file\n";
  return 0;
}

}  // namespace ecosim::sweep
