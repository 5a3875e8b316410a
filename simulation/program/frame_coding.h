// The frames of the run coded into the GIF: each state's frame drawn,
// reduced to the palette and LZW coded a band of rows at a time, so that a
// frame of any size needs memory for one band only, and each band is coded
// while its pixels are still in the cache. A frame's bytes are a function of
// its state and the frame options alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "canvas/recording.h"
#include "gifhelper/band_coder.h"
#include "simulation/frames/draw_config.h"
#include "simulation/frames/frames.h"

namespace ecosim {

// The working memory of drawing and coding frames one after another: one
// band of RGBA pixels with the painting's memory of it, and the GIF coder.
// It changes no byte of a frame, only how much is allocated; each thread
// that codes frames has its own.
struct FrameWorkspace {
  canvas::BandMemory painting;
  gifhelper::BandCoder coder;
};

// What the options change in every frame: a label over it, and how long
// it is shown.
struct FrameStyle {
  std::optional<LabelLayout> label;
  uint16_t delayHundredths = gifhelper::GifTiming{}.delayHundredths;
};

// Appends the GIF blocks of the frame of `state` to `sink`, draining it
// after each band; the bytes are those of the frame RecordFrame records
// (with the label, if any), painted whole and coded whole.
// False, with `*err` set, when the GIF cannot hold the frame. A drain that
// fails stops the coding early; that failure is the sink's to report.
bool CodeFrame(const FrameState& state, Config config, const FrameStyle& style, FrameWorkspace& workspace,
               gifhelper::GifSink& sink, std::string* err);

// The bytes that coding a frame CanvasWidth pixels wide needs at most
// besides the recording of its shapes: the band, its palette indices, the
// fills' cells and the LZW coder's tables.
double FrameCodingBytes(int64_t canvasWidth);

}  // namespace ecosim
