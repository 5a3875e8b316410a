/*
 * Creates images and canvases and passes each drawing call on to the canvas's Context. A painting
 * canvas shares one Image with its Context, so finished fills show in GetImage without copying
 * back. A recording canvas has no Image, and its operations leave through TakeRecording.
 */
#include "canvas/canvas.h"

#include <cstddef>
#include <new>
#include <numbers>

#include "canvas/context.h"
#include "canvas/recording.h"

namespace canvas {
namespace {

constexpr Color kOpaqueBlack{0, 0, 0, 255};
constexpr Color kOpaqueWhite{255, 255, 255, 255};

}  // namespace

std::shared_ptr<Image> NewImage(int64_t w, int64_t h) {
  auto image = std::make_shared<Image>();
  image->width = w > 0 ? w : 0;
  image->height = h > 0 ? h : 0;
  if (image->width > 0 && image->height > 0) {
    // Sizes whose byte count does not fit in memory's address range fail
    // like any other allocation.
    auto width = static_cast<uint64_t>(image->width);
    auto height = static_cast<uint64_t>(image->height);
    // Dividing keeps the test itself from overflowing, and height is above 0 here.
    if (width > SIZE_MAX / 4 / height) throw std::bad_alloc();
    image->pixels.resize(width * height * 4);
  }
  return image;
}

namespace {

Canvas StartCanvas(int64_t w, int64_t h, std::shared_ptr<Image> image, Color background) {
  Canvas c;
  c.img = image;
  c.gc = std::make_shared<Context>(w, h, std::move(image));
  c.gc->SetStrokeColor(kOpaqueBlack);
  // Clear paints with the current fill colour, so the background must be set first; it stays the
  // fill colour afterwards.
  c.gc->SetFillColor(background);
  c.gc->Clear();
  c.width = w;
  c.height = h;
  return c;
}

}  // namespace

Canvas CreateFilledCanvas(int64_t w, int64_t h, Color background) {
  return StartCanvas(w, h, NewImage(w, h), background);
}

Canvas CreateRecordingCanvas(int64_t w, int64_t h, Color background) { return StartCanvas(w, h, nullptr, background); }

Canvas CreateNewCanvas(int64_t w, int64_t h) {
  Canvas c = CreateFilledCanvas(w, h, kOpaqueWhite);
  c.gc->SetFillColor(kOpaqueBlack);
  return c;
}

Color MakeColor(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

void Canvas::Circle(double cx, double cy, double r) {
  // The sweep starts and ends at (cx + r, cy). When the path already holds points, a line first
  // leads there from the current one.
  gc->ArcTo({{cx, cy}, r, r, 0, -2 * std::numbers::pi});
  gc->Close();
}

void Canvas::SetFillColor(Color col) { gc->SetFillColor(col); }
void Canvas::MoveTo(double x, double y) { gc->MoveTo(x, y); }
void Canvas::LineTo(double x, double y) { gc->LineTo(x, y); }
void Canvas::Fill() { gc->Fill(); }
void Canvas::ClearRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2) { gc->ClearRect(x1, y1, x2, y2); }
std::shared_ptr<Image> Canvas::GetImage() const { return img; }
Recording Canvas::TakeRecording() { return gc->TakeRecording(); }

}  // namespace canvas
