#include "canvas/canvas.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <numbers>

#include "canvas/context.h"

namespace canvas {
namespace {

constexpr Color kOpaqueBlack{0, 0, 0, 255};
constexpr Color kOpaqueWhite{255, 255, 255, 255};

// The pixels of the last raster let go of, kept for the next raster of the
// same size: frames come one after another at one size, and fresh memory for
// each would cost a page fault every 4 KB and a pass of zeroes that the
// white of a new canvas overwrites at once. Frames are drawn on several
// threads at once, so the spare is taken and given back under a lock (once
// per frame); a thread that finds it taken makes fresh pixels. Never freed,
// so that rasters let go of during the program's exit still find it.
struct SpareRaster {
  std::mutex mutex;
  std::vector<uint8_t> pixels;
};

SpareRaster& Spare() {
  static auto* spare = new SpareRaster;
  return *spare;
}

void KeepPixelsAndDelete(Image* image) {
  if (!image->pixels.empty()) {
    SpareRaster& spare = Spare();
    std::vector<uint8_t> dropped;  // freed outside the lock
    std::lock_guard lock(spare.mutex);
    dropped.swap(spare.pixels);
    spare.pixels = std::move(image->pixels);
  }
  delete image;
}

// Pixels for a raster of `bytes` bytes: the spare ones when they have that
// size, whatever they hold, or else fresh zeroes.
std::vector<uint8_t> TakePixels(size_t bytes) {
  std::vector<uint8_t> pixels;
  {
    SpareRaster& spare = Spare();
    std::lock_guard lock(spare.mutex);
    pixels.swap(spare.pixels);
  }
  if (pixels.size() != bytes) {
    pixels = {};  // let go of the old size before taking the new
    pixels.resize(bytes);
  }
  return pixels;
}

// A raster whose pixels are all overwritten by the caller before anyone sees
// them; a negative size counts as 0. Sizes whose byte count does not fit in
// memory's address range fail like any other allocation.
std::shared_ptr<Image> NewRaster(int64_t w, int64_t h) {
  std::shared_ptr<Image> image(new Image, KeepPixelsAndDelete);
  image->width = w > 0 ? w : 0;
  image->height = h > 0 ? h : 0;
  if (image->width > 0 && image->height > 0) {
    auto width = static_cast<uint64_t>(image->width);
    auto height = static_cast<uint64_t>(image->height);
    if (width > SIZE_MAX / 4 / height) throw std::bad_alloc();
    image->pixels = TakePixels(width * height * 4);
  }
  return image;
}

}  // namespace

Canvas CreateFilledCanvas(int64_t w, int64_t h, Color background) {
  Canvas c;
  c.img = NewRaster(w, h);
  c.gc = std::make_shared<Context>(c.img);
  c.gc->SetStrokeColor(kOpaqueBlack);
  c.gc->SetFillColor(background);
  c.gc->Clear();  // every pixel, so a recycled raster starts as a fresh one
  c.width = w;
  c.height = h;
  return c;
}

Canvas CreateNewCanvas(int64_t w, int64_t h) {
  Canvas c = CreateFilledCanvas(w, h, kOpaqueWhite);
  c.gc->SetFillColor(kOpaqueBlack);
  return c;
}

Color MakeColor(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

void Canvas::Circle(double cx, double cy, double r) {
  gc->ArcTo({{cx, cy}, r, r, 0, -2 * std::numbers::pi});
  gc->Close();
}

void Canvas::SetFillColor(Color col) { gc->SetFillColor(col); }
void Canvas::MoveTo(double x, double y) { gc->MoveTo(x, y); }
void Canvas::LineTo(double x, double y) { gc->LineTo(x, y); }
void Canvas::Fill() { gc->Fill(); }
void Canvas::ClearRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2) { gc->ClearRect(x1, y1, x2, y2); }
std::shared_ptr<Image> Canvas::GetImage() const { return img; }

}  // namespace canvas
