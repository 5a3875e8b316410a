// Frames of the animation: one state of the world drawn as a weather
// background, the lake and one glyph per family, and the choice of the
// states that become frames. A frame is recorded first and then painted, a
// band of rows at a time or whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/recording.h"
#include "simulation/frames/draw_config.h"
#include "simulation/frames/glyphs.h"
#include "simulation/frames/label.h"
#include "simulation/model/world.h"

namespace ecosim {

// A state as its frame shows it: the weather, the lake, the plants when
// the frames show them, and each family's glyph. The run keeps these, not
// whole states, for the states that become frames, so that a long run with
// many families stays small.
struct FrameState {
  Weather weather = Weather::None;
  double width = 0;
  Lake lake;
  std::vector<Plant> plants;  // empty unless the frames draw the plants
  std::vector<FamilyGlyph> families;
  int64_t generation = 0;  // for the label

  FrameState() = default;
  FrameState(const Ecosystem& e, int64_t g = 0, bool withPlants = false)
      : weather(e.weather),
        width(e.width),
        lake(e.Lake),
        plants(withPlants ? e.Plants : std::vector<Plant>{}),
        families(e.Families.begin(), e.Families.end()),
        generation(g) {}
};

// The radius in frame pixels of the disc of a plant of `size` (its mass):
// its area grows with the mass, as a glyph's does with the heads, up to a
// fortieth of the frame, so that plants grown without bound still leave
// the world to be seen.
double PlantRadius(double size, Config config);

// The background colour of the weather; the frames before the first
// weather change show the colour of "Dry".
canvas::Color WeatherColor(Weather weather);

// The colour of the lake.
canvas::Color LakeColor();

// Replaces every pixel with the colour of the weather.
void DrawWeatherBackground(canvas::Canvas& c, Weather weather, Config config);

// The painting of the CanvasWidth x CanvasWidth frame of one state:
// background, lake, the plants (those with mass left), then the families
// in list order, later ones on top,
// and the label over them when one is given. It is painted band by band
// (canvas::PaintNextBand for the program's frames, canvas::PaintBand into
// a raster of the caller's).
canvas::Recording RecordFrame(const FrameState& ecosystem, Config config,
                              const std::optional<LabelLayout>& label = std::nullopt);

// The whole frame of one state, RecordFrame painted into a raster.
std::shared_ptr<canvas::Image> DrawToCanvas(const FrameState& ecosystem, Config config);

// Whether state i (counted from 0) becomes a frame: every
// |drawingFrequency|-th state, state 0 first. A frequency of 0 selects none.
bool IsDrawnState(int64_t i, int64_t drawingFrequency);

}  // namespace ecosim
