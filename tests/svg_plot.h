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
#include "tests/temp_folder.h"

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

  // On a logarithmic axis a value between 0 and 1 stands on the row of 1.
  double operator()(double value) const {
    if (!logarithmic) return a + b * value;
    return value == 0 ? zero : a + b * std::log10(std::max(value, 1.0));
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

// The RGB bytes of a PNG, by ImageMagick.
inline std::vector<uint8_t> PngPixels(const fs::path& png, const fs::path& raw) {
  EXPECT_EQ(RunCommand("convert '" + png.string() + "' -depth 8 'rgb:" + raw.string() + "'").status, 0);
  std::string bytes = ReadFile(raw);
  return {bytes.begin(), bytes.end()};
}

// librsvg (cairo) and Chromium (Skia) draw the same picture with
// anti-aliasing of their own, and their fonts differ. So the comparison
// covers the insides of a plot's panels, where there is no text: bands,
// grid lines and the series. There the renderers may only disagree on the
// coverage of pixels that an edge crosses.
//
// The single-run plot, compared pixel by pixel: measured, 99.8% of the
// pixels match within 8 levels, the mean difference is 0.1 level and the
// worst 27. A line missing or misplaced in one rendering leaves pixels that
// one covers at least three quarters (the lines are 1.5 pixels wide) with a
// colour at least 100 levels from white or a light band in one channel
// (every colour of the palette is), and the other not: a difference of 75
// levels or more. So: 99% within 8 levels, a mean within half a level, and
// no pixel beyond 64.
//
// The sweep's plot has far more edges (bands over bands, zigzag medians),
// where single pixels differ by up to 98 levels; compared as averages of
// 3×3 pixel blocks, measured, 99.5% match within 8 levels, the mean is 0.8
// level and the worst 14. A missing line of 1.5 pixels covers a third of
// some block it crosses at least, a difference of 33 levels or more. So:
// 99% within 8 levels, a mean within a level, and no block beyond 24.
struct Panel {
  int x0, y0, x1, y1;  // the pixels compared: x0 <= x < x1, y0 <= y < y1
};

struct RenderTolerance {
  int block = 1;  // pixels compared as averages of block × block squares
  double closeShare = 0.99;
  double meanLevels = 0.5;
  double worstLevels = 64;
};

inline void ExpectRendersAlike(const fs::path& svg, int width, int height, const std::vector<Panel>& panels,
                               const RenderTolerance& tolerance = {}) {
  const fs::path folder = svg.parent_path();
  const fs::path rsvgPng = folder / "rsvg.png";
  const fs::path chromePng = folder / "chromium.png";
  ASSERT_EQ(RunCommand("rsvg-convert '" + svg.string() + "' -o '" + rsvgPng.string() + "'").status, 0);
  TempFolder profile;
  CommandResult chromium = RunCommand(
      "timeout 120 /usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync --hide-scrollbars "
      "--force-device-scale-factor=1 --user-data-dir='" + profile.path().string() + "' --screenshot='" +
      chromePng.string() + "' --window-size=" + std::to_string(width) + "," + std::to_string(height) + " 'file://" +
      svg.string() + "'");
  ASSERT_TRUE(fs::exists(chromePng)) << chromium.out;
  std::vector<uint8_t> a = PngPixels(rsvgPng, folder / "a.rgb");
  std::vector<uint8_t> b = PngPixels(chromePng, folder / "b.rgb");
  ASSERT_EQ(a.size(), static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  ASSERT_EQ(b.size(), a.size());
  const int k = tolerance.block;
  for (Panel p : panels) {
    int64_t blocks = 0, close = 0;
    double total = 0, worst = 0;
    for (int y = p.y0; y + k <= p.y1; y += k) {
      for (int x = p.x0; x + k <= p.x1; x += k, ++blocks) {
        double diff = 0;
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int dy = 0; dy < k; ++dy) {
            for (int dx = 0; dx < k; ++dx) {
              size_t at = (static_cast<size_t>(y + dy) * static_cast<size_t>(width) + static_cast<size_t>(x + dx)) * 3 +
                          static_cast<size_t>(c);
              sum += int(a[at]) - int(b[at]);
            }
          }
          diff = std::max(diff, std::abs(sum) / double(k * k));
        }
        close += diff <= 8;
        total += diff;
        worst = std::max(worst, diff);
      }
    }
    SCOPED_TRACE("panel from y " + std::to_string(p.y0));
    EXPECT_GE(double(close), double(blocks) * tolerance.closeShare) << close << " of " << blocks;
    EXPECT_LE(total, double(blocks) * tolerance.meanLevels) << "mean difference " << total / double(blocks);
    EXPECT_LE(worst, tolerance.worstLevels);
  }
}

}  // namespace ecosim_test
