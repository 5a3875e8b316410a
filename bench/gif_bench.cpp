// The GIF writer against giflib on the same palette indices, and the palette
// reduction against a plain copy of the same RGBA bytes.
//
// Frames: "scene" is a frame of a real run of the simulation at 400, 1000 and
// 2000 pixels; "flat" is one colour; "noise" is uniform over the 216
// colours.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/draw_in_bands.h"
#include "canvas/canvas.h"
#include "gifhelper/gif.h"
#include "gifhelper/lzw.h"
#include "gifhelper/palette.h"
#include "simulation/frames/frames.h"
#include "simulation/program/frame_coding.h"
#include "simulation/model/run_context.h"
#include "simulation/model/step.h"
#include "simulation/model/world.h"

#ifdef ECOSIM_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

// The state of a real run: of the 201 states of a seeded run of 200 steps,
// the one with the most families (the earliest of equals).
const ecosim::FrameState& BusiestState() {
  static const ecosim::FrameState busiest = [] {
    ecosim::RunContext run(1);
    const std::vector<ecosim::Ecosystem> states =
        ecosim::SimulateEcosystem(ecosim::InitializeEcosystem(run.random), run, 200, 0.5);
    const ecosim::Ecosystem* most = &states.front();
    for (const ecosim::Ecosystem& e : states) {
      if (e.Families.size() > most->Families.size()) most = &e;
    }
    return ecosim::FrameState(*most);
  }();
  return busiest;
}

// That state drawn whole at `side` pixels.
std::shared_ptr<canvas::Image> RealFrame(int64_t side) {
  ecosim::Config config;
  config.CanvasWidth = side;
  config.AgentColor = {255, 255, 255, 255};
  return ecosim::DrawToCanvas(BusiestState(), config);
}

// Paletted frames by name, made once.
const gifhelper::PalettedImage& Frame(const std::string& kind, int64_t side) {
  static std::map<std::pair<std::string, int64_t>, gifhelper::PalettedImage> frames;
  auto found = frames.find({kind, side});
  if (found != frames.end()) return found->second;
  gifhelper::PalettedImage& frame = frames[{kind, side}];
  if (kind == "scene") {
    std::string error;  // a frame drawn here holds all its pixels
    gifhelper::ImageToPaletted(*RealFrame(side), frame, &error);
    return frame;
  }
  frame.width = frame.height = frame.stride = side;
  frame.palette = gifhelper::WebSafePalette();
  frame.pixels.assign(size_t(side * side), 108);
  if (kind == "noise") {
    std::mt19937 rng(2);
    for (uint8_t& p : frame.pixels) p = uint8_t(rng() % 216);
  }
  return frame;
}

const std::string kKinds[] = {"scene", "flat", "noise"};

void SetThroughput(benchmark::State& state, int64_t pixels) {
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["MPixel/s"] =
      benchmark::Counter(double(pixels) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// The image data of one frame as the writer makes it: LZW coded row by row
// into sub-blocks.
void EncodeFrame(const gifhelper::PalettedImage& frame, gifhelper::LzwEncoder& lzw, std::vector<uint8_t>& out) {
  out.clear();
  gifhelper::LzwBegin(lzw);
  for (int64_t y = 0; y < frame.height; ++y) {
    gifhelper::LzwEncode(lzw, frame.pixels.data() + y * frame.stride, size_t(frame.width), out);
  }
  gifhelper::LzwEnd(lzw, out);
}

void BM_EcosimFrameData(benchmark::State& state) {
  const gifhelper::PalettedImage& frame = Frame(kKinds[state.range(0)], state.range(1));
  gifhelper::LzwEncoder lzw;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    EncodeFrame(frame, lzw, out);
    benchmark::DoNotOptimize(out.data());
  }
  SetThroughput(state, frame.width * frame.height);
  state.counters["bytes"] = double(out.size());
}

#ifdef ECOSIM_HAVE_GIFLIB
int AppendToVector(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// giflib's encoder on the same indices: image descriptor, colour table and
// EGifPutLine row by row, into memory.
void BM_GiflibFrameData(benchmark::State& state) {
  const gifhelper::PalettedImage& frame = Frame(kKinds[state.range(0)], state.range(1));
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendToVector, &error);
  EGifPutScreenDesc(gif, int(frame.width), int(frame.height), 8, 0, nullptr);
  std::vector<GifColorType> colors(256);
  for (size_t i = 0; i < frame.palette.size(); ++i) colors[i] = {frame.palette[i].R, frame.palette[i].G, frame.palette[i].B};
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  std::vector<GifPixelType> row(size_t(frame.width));
  for (auto _ : state) {
    out.clear();
    EGifPutImageDesc(gif, 0, 0, int(frame.width), int(frame.height), false, map);
    for (int64_t y = 0; y < frame.height; ++y) {
      std::memcpy(row.data(), frame.pixels.data() + y * frame.stride, size_t(frame.width));
      EGifPutLine(gif, row.data(), int(frame.width));
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetThroughput(state, frame.width * frame.height);
  state.counters["bytes"] = double(out.size());
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
}
#endif

void FrameSizes(benchmark::internal::Benchmark* b) {
  for (int64_t side : {400, 1000, 2000}) b->Args({0, side});
  b->Args({1, 2000});
  b->Args({2, 1000});
  b->ArgNames({"kind(scene,flat,noise)", "side"});
}

BENCHMARK(BM_EcosimFrameData)->Apply(FrameSizes)->Unit(benchmark::kMicrosecond);
#ifdef ECOSIM_HAVE_GIFLIB
BENCHMARK(BM_GiflibFrameData)->Apply(FrameSizes)->Unit(benchmark::kMicrosecond);
#endif

void BM_ImageToPaletted(benchmark::State& state) {
  std::shared_ptr<canvas::Image> img = RealFrame(state.range(0));
  gifhelper::PalettedImage out;
  std::string error;  // a frame drawn here holds all its pixels
  gifhelper::ImageToPaletted(*img, out, &error);
  for (auto _ : state) {
    gifhelper::ImageToPaletted(*img, out, &error);
    benchmark::DoNotOptimize(out.pixels.data());
  }
  SetThroughput(state, img->width * img->height);
}

void BM_MemcpyOfTheRgbaFrame(benchmark::State& state) {
  std::shared_ptr<canvas::Image> img = RealFrame(state.range(0));
  std::vector<uint8_t> copy(img->pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), img->pixels.data(), img->pixels.size());
    benchmark::DoNotOptimize(copy.data());
  }
  SetThroughput(state, img->width * img->height);
}

// The whole frame pipeline as the program runs it: the state drawn, reduced
// to the palette and coded a band of rows at a time. Compare with the sum of
// the three passes measured alone (BM_EcosimFrameDraw,
// BM_ImageToPaletted, BM_EcosimFrameData on the scene) and with
// BM_GiflibFrameData on the scene of the same side, which only codes the
// already reduced frame.
void BM_EcosimFramePipeline(benchmark::State& state) {
  RealFrame(state.range(0));  // runs the simulation outside the timing
  ecosim::Config config;
  config.CanvasWidth = state.range(0);
  config.AgentColor = {255, 255, 255, 255};
  ecosim::FrameWorkspace work;
  std::vector<uint8_t> out;
  gifhelper::GifSink sink{out, {}};
  std::string error;  // a side the benchmark gives always fits
  for (auto _ : state) {
    out.clear();
    ecosim::CodeFrame(BusiestState(), config, {}, work, sink, &error);
    benchmark::DoNotOptimize(out.data());
  }
  SetThroughput(state, state.range(0) * state.range(0));
}

// The first of the pipeline's three passes alone: the state drawn band by
// band, as the pipeline draws it.
void BM_EcosimFrameDraw(benchmark::State& state) {
  ecosim::Config config;
  config.CanvasWidth = state.range(0);
  config.AgentColor = {255, 255, 255, 255};
  canvas::BandMemory memory;
  for (auto _ : state) {
    bench::DrawInBands(BusiestState(), config, memory);
    benchmark::DoNotOptimize(memory.band.data());
  }
  SetThroughput(state, state.range(0) * state.range(0));
}

BENCHMARK(BM_EcosimFrameDraw)->Arg(400)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcosimFramePipeline)->Arg(400)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageToPaletted)->Arg(400)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfTheRgbaFrame)->Arg(400)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
