// Drawing frames against Cairo: the same state of a real run (weather
// background, lake, every family's glyph) drawn band by band as the program
// draws it, whole by DrawToCanvas, and by Cairo
// filling the same paths with the even-odd rule and anti-aliasing into an
// image surface, each making its raster afresh as a frame does; and the fill
// of single glyphs of 8 to 64 pixels across.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "bench/draw_in_bands.h"
#include "simulation/frames/frames.h"
#include "simulation/frames/glyphs.h"
#include "simulation/model/step.h"

#ifdef ECOSIM_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

using ecosim::Config;
using ecosim::Ecosystem;
using ecosim::Family;

constexpr double kPi = std::numbers::pi;

// State 150 of a run of the default world: about as many families as a
// long run keeps, spread over the whole frame.
const Ecosystem& RealState() {
  static const Ecosystem state = [] {
    ecosim::RunContext run;
    return ecosim::SimulateEcosystem(ecosim::InitializeEcosystem(run.random), run, 151, 0.5).back();
  }();
  return state;
}

Config WithWidth(int64_t width) { return {width, {255, 255, 255, 255}, {173, 216, 230, 0}}; }

// The frame as the program draws it: recorded, then painted a band of rows
// at a time into one band's memory. `afresh` forgets what the memory holds
// before every band, so that every band paints its whole background, as
// bands did before they knew it: what painting only the glyphs' boxes back
// saves.
void DrawFrameInBands(benchmark::State& st, bool afresh) {
  const ecosim::FrameState state(RealState());
  Config config = WithWidth(st.range(0));
  canvas::BandMemory memory;
  for (auto _ : st) {
    bench::DrawInBands(state, config, memory, afresh);
    benchmark::DoNotOptimize(memory.band.data());
  }
  st.counters["families"] = static_cast<double>(state.families.size());
  st.SetItemsProcessed(st.iterations());
}

void BM_DrawFrameInBands(benchmark::State& st) { DrawFrameInBands(st, false); }
BENCHMARK(BM_DrawFrameInBands)->Arg(400)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_DrawFrameInBandsAfresh(benchmark::State& st) { DrawFrameInBands(st, true); }
BENCHMARK(BM_DrawFrameInBandsAfresh)->Arg(400)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The whole frame in a raster of its own, as DrawToCanvas makes it.
void BM_DrawFrame(benchmark::State& st) {
  const ecosim::FrameState state(RealState());
  Config config = WithWidth(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(ecosim::DrawToCanvas(state, config));
  st.counters["families"] = static_cast<double>(state.families.size());
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DrawFrame)->Arg(400)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_FillGlyph(benchmark::State& st) {
  canvas::Canvas c = canvas::CreateNewCanvas(400, 400);
  const ecosim::Species rabbit{.Name = "rabbit"};
  Family f;
  f.species = &rabbit;
  double radius = static_cast<double>(st.range(0)) / 2;
  f.Size = static_cast<int64_t>(std::ceil(radius / 0.8 * radius / 0.8));
  f.Position = {200.3, 200.7};
  const ecosim::FamilyGlyph glyph(f);
  for (auto _ : st) ecosim::DrawFamily(c, glyph, WithWidth(400), 400);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_FillGlyph)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

#ifdef ECOSIM_HAVE_CAIRO

void CairoColor(cairo_t* cr, int r, int g, int b) { cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0); }

// The outline of a family's glyph, as DrawFamily traces it.
void CairoGlyph(cairo_t* cr, const Family& f, double scale) {
  double r = 0.8 * std::sqrt(static_cast<double>(f.Size));
  double cx = f.Position.x * scale, cy = f.Position.y * scale;
  const std::string& name = f.species->Name;
  if (name == "wolf") {
    cairo_move_to(cr, cx, cy - r);
    cairo_line_to(cr, cx - r, cy + r);
    cairo_line_to(cr, cx + r, cy + r);
    cairo_line_to(cr, cx, cy - r);
  } else if (name == "deer") {
    cairo_move_to(cr, cx, cy - r);
    cairo_line_to(cr, cx - 0.7 * r, cy);
    cairo_line_to(cr, cx, cy + r);
    cairo_line_to(cr, cx + 0.7 * r, cy);
    cairo_line_to(cr, cx, cy - r);
  } else if (name == "human") {
    double outer = 4.5 * r, inner = 1.8 * r;
    cairo_move_to(cr, cx, cy - outer);
    for (int i = 1; i <= 5; ++i) {
      double a = (2 * i - 1) * kPi / 5 - kPi / 2;
      cairo_line_to(cr, cx + inner * std::cos(a), cy + inner * std::sin(a));
      a = 2 * i * kPi / 5 - kPi / 2;
      cairo_line_to(cr, cx + outer * std::cos(a), cy + outer * std::sin(a));
    }
  } else if (name == "sheep") {
    cairo_move_to(cr, cx + r, cy);
    for (int i = 1; i <= 6; ++i) cairo_line_to(cr, cx + r * std::cos(i * 2 * kPi / 6), cy + r * std::sin(i * 2 * kPi / 6));
  } else {
    cairo_arc_negative(cr, cx, cy, r, 0, -2 * kPi);
    cairo_close_path(cr);
  }
}

void BM_CairoDrawFrame(benchmark::State& st) {
  const Ecosystem& state = RealState();
  int width = static_cast<int>(st.range(0));
  double scale = width / state.width;
  for (auto _ : st) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, width);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_tolerance(cr, 0.125);
    CairoColor(cr, 159, 0, 0);
    cairo_paint(cr);
    CairoColor(cr, 64, 164, 223);
    cairo_arc_negative(cr, state.Lake.Position.x * scale, state.Lake.Position.y * scale, state.Lake.Radius * scale, 0,
                       -2 * kPi);
    cairo_close_path(cr);
    cairo_fill(cr);
    for (const Family& f : state.Families) {
      canvas::Color c = ecosim::GetColorForSpecies(f.species->Name);
      CairoColor(cr, c.R, c.G, c.B);
      CairoGlyph(cr, f, scale);
      cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CairoDrawFrame)->Arg(400)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_CairoFillGlyph(benchmark::State& st) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 400);
  cairo_t* cr = cairo_create(surface);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_tolerance(cr, 0.125);
  CairoColor(cr, 255, 200, 200);
  double radius = static_cast<double>(st.range(0)) / 2;
  for (auto _ : st) {
    cairo_arc_negative(cr, 200.3, 200.7, radius, 0, -2 * kPi);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CairoFillGlyph)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

#endif

}  // namespace

BENCHMARK_MAIN();
