// The label is laid out on a grid of font pixels, each `scale` frame pixels
// square, so that it grows with the frame and its text stays crisp: every
// lit font pixel is a square on whole frame pixels, and the rasterizer's
// exact-area fill paints it solid. Box and text take colours of the GIF's
// web-safe palette, which the reduction to the palette keeps as they are;
// the legend glyphs take their species' colours, so they reduce to the same
// entries as the families' glyphs.
#include "simulation/frames/label.h"

#include <algorithm>
#include <array>

#include "simulation/frames/bitmap_font.h"
#include "simulation/frames/glyphs.h"
#include "simulation/model/weather.h"

namespace ecosim {
namespace {

constexpr int64_t kPadding = 2;     // font pixels between the box's edge and its content
constexpr int64_t kLineHeight = kFontHeight + 1;
constexpr int64_t kLegendGap = 2;   // below the weather line
constexpr int64_t kGlyphBox = 7;    // side of a legend glyph
constexpr int64_t kGlyphGap = 2;    // between a glyph and its name
constexpr int64_t kFramePixelsPerScale = 300;


const canvas::Color kBoxColor = {51, 51, 51, 255};
const canvas::Color kTextColor = {255, 255, 255, 255};

int64_t TextWidth(const std::string& text) {
  return text.empty() ? 0 : static_cast<int64_t>(text.size()) * kFontAdvance - 1;
}

std::string GenerationText(int64_t generation) { return "gen " + std::to_string(generation); }

// Before the first change there is no weather yet, as the plot's legend says.
constexpr const char* kNoWeatherYet = "none yet";

std::string WeatherText(Weather weather) {
  return weather == Weather::None ? kNoWeatherYet : std::string(WeatherNames[static_cast<size_t>(weather)]);
}

// Adds one rectangle, corners on whole pixels, to the canvas's path.
void AddRect(canvas::Canvas& c, int64_t x, int64_t y, int64_t w, int64_t h) {
  auto fx = static_cast<double>(x), fy = static_cast<double>(y);
  c.MoveTo(fx, fy);
  c.LineTo(fx + static_cast<double>(w), fy);
  c.LineTo(fx + static_cast<double>(w), fy + static_cast<double>(h));
  c.LineTo(fx, fy + static_cast<double>(h));
  c.LineTo(fx, fy);
}

// Adds the lit pixels of `text` to the path, each run of lit pixels in a row
// as one rectangle, with the top-left of the first character at (x, y).
void AddText(canvas::Canvas& c, const std::string& text, int64_t x, int64_t y, int64_t scale) {
  for (size_t i = 0; i < text.size(); ++i) {
    std::array<uint8_t, kFontHeight> rows = FontRows(text[i]);
    int64_t left = x + static_cast<int64_t>(i) * kFontAdvance * scale;
    for (int64_t row = 0; row < kFontHeight; ++row) {
      for (int64_t col = 0; col < kFontWidth;) {
        auto lit = [&](int64_t k) { return (rows[static_cast<size_t>(row)] >> (kFontWidth - 1 - k)) & 1; };
        if (!lit(col)) {
          ++col;
          continue;
        }
        int64_t end = col;
        while (end < kFontWidth && lit(end)) ++end;
        AddRect(c, left + col * scale, y + row * scale, (end - col) * scale, scale);
        col = end;
      }
    }
  }
}

// The glyph's radius that fits its shape into a kGlyphBox square.
double LegendRadius(GlyphShape shape, int64_t scale) {
  double half = static_cast<double>(kGlyphBox * scale) / 2;
  return shape == GlyphShape::Star ? half / 4.5 : half;
}

// The widest name of the legend.
int64_t WidestSpeciesName() {
  int64_t widest = 0;
  for (const SpeciesTraits& species : kSpecies) widest = std::max(widest, TextWidth(std::string(species.name)));
  return widest;
}

// The text cut to what the box holds, so that no text reaches past it.
std::string Fitted(std::string text, const LabelLayout& layout) {
  int64_t room = layout.width / layout.scale - 2 * kPadding;
  auto chars = static_cast<size_t>(std::max<int64_t>(0, (room + 1) / kFontAdvance));
  if (text.size() > chars) text.resize(chars);
  return text;
}

}  // namespace

std::optional<LabelLayout> PlaceLabel(int64_t canvasWidth, int64_t numGens) {
  LabelLayout layout;
  layout.scale = std::max<int64_t>(1, (canvasWidth + kFramePixelsPerScale / 2) / kFramePixelsPerScale);
  int64_t content = std::max({TextWidth(GenerationText(std::max<int64_t>(numGens, 0))), TextWidth(kNoWeatherYet), TextWidth("Frozen"),
                              kGlyphBox + kGlyphGap + WidestSpeciesName()});
  int64_t lines = 2 * kLineHeight + kLegendGap + static_cast<int64_t>(kSpeciesCount) * kLineHeight - 3;
  layout.x = layout.y = kPadding * layout.scale;
  layout.width = (content + 2 * kPadding) * layout.scale;
  layout.height = (lines + 2 * kPadding) * layout.scale;
  if (2 * layout.width > canvasWidth || 2 * layout.height > canvasWidth) return std::nullopt;
  return layout;
}

void DrawLabel(canvas::Canvas& c, const LabelLayout& layout, int64_t generation, Weather weather) {
  const int64_t s = layout.scale;
  c.SetFillColor(kBoxColor);
  c.ClearRect(layout.x, layout.y, layout.x + layout.width, layout.y + layout.height);
  const int64_t left = layout.x + kPadding * s;
  int64_t top = layout.y + kPadding * s;
  AddText(c, Fitted(GenerationText(generation), layout), left, top, s);
  AddText(c, WeatherText(weather), left, top + kLineHeight * s, s);
  top += (2 * kLineHeight + kLegendGap) * s;
  for (size_t i = 0; i < kSpeciesCount; ++i)
    AddText(c, std::string(kSpecies[i].name), left + (kGlyphBox + kGlyphGap) * s, top + static_cast<int64_t>(i) * kLineHeight * s, s);
  c.SetFillColor(kTextColor);
  c.Fill();
  for (size_t i = 0; i < kSpeciesCount; ++i) {
    const Look look = LookOf(static_cast<SpeciesId>(i));
    double centre = static_cast<double>(kGlyphBox * s) / 2;
    c.SetFillColor(ColorOf(look));
    DrawGlyphShape(c, look, static_cast<double>(left) + centre,
                   static_cast<double>(top + static_cast<int64_t>(i) * kLineHeight * s) + centre,
                   LegendRadius(ShapeOf(look), s));
  }
}

}  // namespace ecosim
