#include "simulation/frames/frames.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "simulation/frames/glyphs.h"

namespace ecosim {

canvas::Color WeatherColor(Weather weather) {
  switch (weather) {
    case Weather::Rainy: return canvas::MakeColor(74, 106, 125);
    case Weather::Sunny: return canvas::MakeColor(253, 112, 43);
    case Weather::Frozen: return canvas::MakeColor(0, 0, 164);
    // The first steps, before any weather is drawn, have always been shown
    // as Dry (and grow and move as under Frozen skies).
    case Weather::None:
    case Weather::Dry: break;
  }
  return canvas::MakeColor(159, 0, 0);
}

canvas::Color LakeColor() { return canvas::MakeColor(64, 164, 223); }

namespace {

void DrawLake(canvas::Canvas& c, const FrameState& ecosystem, Config config) {
  c.SetFillColor(LakeColor());
  const Lake& lake = ecosystem.lake;
  c.Circle(ToPixels(lake.Position.x, ecosystem.width, config), ToPixels(lake.Position.y, ecosystem.width, config),
           ToPixels(lake.Radius, ecosystem.width, config));
  c.Fill();
}

void DrawPlants(canvas::Canvas& c, const FrameState& ecosystem, Config config) {
  c.SetFillColor(canvas::MakeColor(46, 139, 87));  // sea green
  for (const Plant& plant : ecosystem.plants) {
    if (!(plant.size > 0)) continue;
    c.Circle(ToPixels(plant.position.x, ecosystem.width, config), ToPixels(plant.position.y, ecosystem.width, config),
             PlantRadius(plant.size, config));
    c.Fill();
  }
}

// The last family whose opaque glyph covers the whole frame: it hides the
// background, the lake and every family before it. Families whose head
// counts explode have glyphs far larger than the frame, and a frame of
// thousands of them need not paint each over every pixel.
std::optional<size_t> LastFrameCover(const FrameState& ecosystem, Config config) {
  for (size_t i = ecosystem.families.size(); i-- > 0;) {
    if (GlyphCoversFrame(ecosystem.families[i], config, ecosystem.width)) return i;
  }
  return std::nullopt;
}

}  // namespace

double PlantRadius(double size, Config config) {
  return std::min(0.8 * std::sqrt(size), static_cast<double>(config.CanvasWidth) / 40);
}

void DrawWeatherBackground(canvas::Canvas& c, Weather weather, Config config) {
  c.SetFillColor(WeatherColor(weather));
  c.ClearRect(0, 0, config.CanvasWidth, config.CanvasWidth);
}

canvas::Recording RecordFrame(const FrameState& ecosystem, Config config, const std::optional<LabelLayout>& label) {
  // The weather background is the canvas's own first clear, rather than a
  // white one painted over at once.
  canvas::Canvas c =
      canvas::CreateRecordingCanvas(config.CanvasWidth, config.CanvasWidth, WeatherColor(ecosystem.weather));
  std::optional<size_t> cover = LastFrameCover(ecosystem, config);
  if (!cover) {
    DrawLake(c, ecosystem, config);
    DrawPlants(c, ecosystem, config);
  }
  for (size_t i = cover.value_or(0); i < ecosystem.families.size(); ++i) {
    DrawFamily(c, ecosystem.families[i], config, ecosystem.width);
  }
  if (label) DrawLabel(c, *label, ecosystem.generation, ecosystem.weather);
  return c.TakeRecording();
}

std::shared_ptr<canvas::Image> DrawToCanvas(const FrameState& ecosystem, Config config) {
  return canvas::PaintRecording(RecordFrame(ecosystem, config));
}

bool IsDrawnState(int64_t i, int64_t drawingFrequency) {
  // The remainder takes the sign of i, so a negative frequency selects the
  // same states as its magnitude, INT64_MIN included.
  return drawingFrequency != 0 && i % drawingFrequency == 0;
}

}  // namespace ecosim
