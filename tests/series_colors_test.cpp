// The series' colours told apart by readers with each common colour-vision
// deficiency: every pair, seen through Machado, Oliveira and Fernandes'
// (2009) simulation of full protanopia, deuteranopia and tritanopia, and
// through normal vision, stands at least 15 apart in CIELAB (ΔE*ab; 2.3 is
// the least difference people notice). The earlier pale palette came to 6.2
// for deuteranopes (rabbit against sheep).
#include "simulation/plot/series_colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace ecosim::plot {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

double Linear(int channel) {
  double v = channel / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// CIELAB under D65 of a linear sRGB colour.
std::array<double, 3> Lab(const std::array<double, 3>& rgb) {
  double x = 0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2];
  double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  double z = 0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2];
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  double fx = f(x / 0.95047), fy = f(y), fz = f(z / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

std::array<double, 3> Seen(const std::string& hex, const Matrix& m) {
  std::array<double, 3> rgb{};
  for (size_t c = 0; c < 3; ++c) rgb[c] = Linear(std::stoi(hex.substr(1 + 2 * c, 2), nullptr, 16));
  std::array<double, 3> out{};
  for (size_t i = 0; i < 3; ++i) out[i] = std::clamp(m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2], 0.0, 1.0);
  return Lab(out);
}

TEST(SeriesColors, EveryPairStandsApartUnderEachColourVisionDeficiency) {
  struct Vision {
    const char* name;
    Matrix m;
  };
  const Vision visions[] = {
      {"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
      {"protanopia",
       {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}}},
      {"deuteranopia",
       {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}}},
      {"tritanopia",
       {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}}},
  };
  for (const Vision& vision : visions) {
    for (size_t a = 0; a < kSeriesColors.size(); ++a) {
      for (size_t b = a + 1; b < kSeriesColors.size(); ++b) {
        std::array<double, 3> p = Seen(kSeriesColors[a], vision.m), q = Seen(kSeriesColors[b], vision.m);
        double distance = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
        EXPECT_GE(distance, 15) << vision.name << ": " << kSeriesColors[a] << " against " << kSeriesColors[b];
      }
    }
  }
}

}  // namespace
}  // namespace ecosim::plot
