// Reads population_plot.svg as a reader of the picture would: libxml2's
// xmllint parses the file (so it must be well-formed XML) and picks out the
// series lines and the axis ticks; the ticks give the mapping from numbers
// to pixels, so the test never restates how the plot lays itself out.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace ecosim_test {

struct CommandResult {
  int status = -1;
  std::string out;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string Xpath(const fs::path& svg, const std::string& expression) {
  CommandResult r = RunCommand("xmllint --xpath \"" + expression + "\" '" + svg.string() + "'");
  EXPECT_EQ(r.status, 0) << expression << ": " << r.out;
  return r.out;
}

struct Point {
  double x = 0;
  double y = 0;
};

// The value of attribute `name` in the element text from `from` on.
inline std::string Attribute(const std::string& text, size_t from, const std::string& name) {
  size_t start = text.find(" " + name + "=\"", from);
  if (start == std::string::npos) return "";
  start += name.size() + 3;
  return text.substr(start, text.find('"', start) - start);
}

// The points of the polyline of each series, by id. Read by hand: the
// points of a long run are too many for std::regex's recursion.
inline std::map<std::string, std::vector<Point>> SeriesPoints(const fs::path& svg) {
  std::map<std::string, std::vector<Point>> series;
  std::string elements = Xpath(svg, "//*[local-name()='polyline']");
  for (size_t at = elements.find("<polyline"); at != std::string::npos; at = elements.find("<polyline", at + 1)) {
    std::vector<Point>& out = series[Attribute(elements, at, "id")];
    std::string points = Attribute(elements, at, "points");
    const char* p = points.c_str();
    for (char* end = nullptr;; p = end) {
      double x = std::strtod(p, &end);
      if (end == p || *end != ',') break;
      p = end + 1;
      double y = std::strtod(p, &end);
      out.push_back({x, y});
    }
  }
  return series;
}

struct Tick {
  double value = 0;
  double position = 0;  // y of a vertical axis's tick, x of the generation axis's
};

inline std::vector<Tick> Ticks(const fs::path& svg, const std::string& axisId, const char* coordinate) {
  std::vector<Tick> ticks;
  std::string elements = Xpath(svg, "//*[@id='" + axisId + "']/*[local-name()='line']");
  const std::regex tick(std::string(R"re(<line data-value="([-0-9.e]+)"[^>]* )re") + coordinate + R"re(="(-?[0-9.]+)")re");
  for (std::sregex_iterator m(elements.begin(), elements.end(), tick), end; m != end; ++m)
    ticks.push_back({std::stod((*m)[1]), std::stod((*m)[2])});
  return ticks;
}

// A number-to-pixel mapping read off an axis's ticks: linear, or linear in
// the decade with 0 on a row of its own.
struct AxisMap {
  bool logarithmic = false;
  double zero = 0;  // the pixel of 0 on a logarithmic axis
  double a = 0;
  double b = 0;

  double operator()(double value) const {
    if (!logarithmic) return a + b * value;
    return value == 0 ? zero : a + b * std::log10(value);
  }
};

inline AxisMap MapOfTicks(const std::vector<Tick>& ticks, bool logarithmic) {
  AxisMap map;
  map.logarithmic = logarithmic;
  std::vector<Tick> scaled;
  for (const Tick& t : ticks) {
    if (logarithmic && t.value == 0) {
      map.zero = t.position;
      continue;
    }
    scaled.push_back({logarithmic ? std::log10(t.value) : t.value, t.position});
  }
  EXPECT_GE(scaled.size(), 2u);
  if (scaled.size() < 2) return map;
  const Tick& first = scaled.front();
  const Tick& last = scaled.back();
  map.b = (last.position - first.position) / (last.value - first.value);
  map.a = first.position - map.b * first.value;
  return map;
}

// One parsed census row of the log: generation, five head counts, plant mass.
struct LogRow {
  int64_t generation = 0;
  std::vector<double> values;  // rabbit, sheep, deer, wolf, human, plant_mass
};

inline std::vector<LogRow> ReadLog(const fs::path& csv) {
  std::vector<LogRow> rows;
  std::vector<std::string> lines = Lines(ReadFile(csv));
  for (size_t i = 1; i < lines.size(); ++i) {
    LogRow row;
    std::stringstream in(lines[i]);
    std::string field;
    std::getline(in, field, ',');
    row.generation = std::stoll(field);
    while (std::getline(in, field, ',')) row.values.push_back(std::stod(field));
    rows.push_back(row);
  }
  return rows;
}

inline const char* kSeriesIds[] = {"rabbit", "sheep", "deer", "wolf", "human", "plant_mass"};

// Checks every series of the plot against the log. Each generation lies
// within `columnHalfWidth` pixels of its column; every log value must lie
// within the range the line covers at that column (so no spike is lost),
// and every point of the line must be the value of a generation of its
// column (so nothing is invented). With one column per generation the
// half-width is 0 and the line must pass exactly through every value.
inline void ExpectSeriesMatchLog(const fs::path& svg, const std::vector<LogRow>& log, double columnHalfWidth) {
  std::string text = ReadFile(svg);
  AxisMap heads = MapOfTicks(Ticks(svg, "heads-axis", "y1"), text.find("head count (log scale)") != std::string::npos);
  AxisMap plants = MapOfTicks(Ticks(svg, "plants-axis", "y1"), text.find("plant mass (log)") != std::string::npos);
  AxisMap x = MapOfTicks(Ticks(svg, "generation-axis", "x1"), false);
  std::map<std::string, std::vector<Point>> series = SeriesPoints(svg);
  const double kRounding = 0.011;  // coordinates carry two decimals
  for (size_t s = 0; s < 6; ++s) {
    SCOPED_TRACE(kSeriesIds[s]);
    const AxisMap& y = s == 5 ? plants : heads;
    const std::vector<Point>& points = series[kSeriesIds[s]];
    ASSERT_FALSE(points.empty());
    for (const LogRow& row : log) {
      double gx = x(static_cast<double>(row.generation));
      double lo = INFINITY, hi = -INFINITY;
      for (const Point& p : points) {
        if (std::fabs(p.x - gx) > columnHalfWidth + kRounding) continue;
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
      }
      double expected = y(row.values[s]);
      ASSERT_LE(lo, expected + kRounding) << "generation " << row.generation;
      ASSERT_GE(hi, expected - kRounding) << "generation " << row.generation;
    }
    for (const Point& p : points) {
      bool found = false;
      for (const LogRow& row : log) {
        if (std::fabs(p.x - x(static_cast<double>(row.generation))) > columnHalfWidth + kRounding) continue;
        found |= std::fabs(p.y - y(row.values[s])) <= kRounding;
      }
      ASSERT_TRUE(found) << "a point at " << p.x << "," << p.y << " that no generation of its column has";
    }
  }
}

}  // namespace ecosim_test
