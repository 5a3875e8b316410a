// A small drawing surface: an RGBA raster with a vector drawing context bound
// to it. The context keeps one path of move-to, line-to, arc and close, and
// fills it with exact-area anti-aliasing under the even-odd rule.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace canvas {

struct Color {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
};

// An 8-bit RGBA raster, alpha-premultiplied, rows from the top, each row
// from the left: pixel (x, y) starts at byte (y * width + x) * 4.
struct Image {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> pixels;
};

class Context;     // the path, the colours and the painting; context.h
struct Recording;  // a frame's painting, kept to be painted in bands; recording.h

struct Canvas {
  std::shared_ptr<Context> gc;
  std::shared_ptr<Image> img;
  int64_t width = 0;
  int64_t height = 0;

  void Circle(double cx, double cy, double r);
  void SetFillColor(Color col);
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Fill();
  void ClearRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
  std::shared_ptr<Image> GetImage() const;
  // What a recording canvas has painted so far, taken out of it: the canvas
  // starts again with nothing recorded. Empty on a canvas that paints.
  Recording TakeRecording();
};

// A new w x h canvas, opaque white, with fill colour opaque black. A
// negative size gives an empty raster, as 0 does; a raster too large for
// memory throws std::bad_alloc.
Canvas CreateNewCanvas(int64_t w, int64_t h);
// The same canvas as CreateNewCanvas followed by SetFillColor(background) and
// a ClearRect of the whole raster.
Canvas CreateFilledCanvas(int64_t w, int64_t h, Color background);
// A canvas of the same size and colours as CreateFilledCanvas that paints
// nothing yet: it records its clears and fills, to be painted band by band
// (recording.h). Its image is null.
Canvas CreateRecordingCanvas(int64_t w, int64_t h, Color background);
Color MakeColor(uint8_t r, uint8_t g, uint8_t b);

// A raster of w x h pixels, every byte 0; a negative size counts as 0. A
// raster too large for memory throws std::bad_alloc.
std::shared_ptr<Image> NewImage(int64_t w, int64_t h);

}  // namespace canvas
