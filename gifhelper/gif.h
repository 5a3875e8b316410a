// The animated GIF writer: reduces RGBA frames to the 216-colour web-safe
// palette and writes them as one looping GIF89a file, one frame at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "canvas/canvas.h"

namespace gifhelper {

// One byte per pixel, each an index into `palette`; rows from the top, each
// row from the left, `stride` bytes apart.
struct PalettedImage {
  int64_t minX = 0;
  int64_t minY = 0;
  int64_t width = 0;
  int64_t height = 0;
  int64_t stride = 0;
  std::vector<canvas::Color> palette;
  std::vector<uint8_t> pixels;
};

// The 216 web-safe colours: entry 36r + 6g + b is (51r, 51g, 51b, 255).
const std::vector<canvas::Color>& WebSafePalette();

PalettedImage ImageToPaletted(const canvas::Image& img);

// The frames of one animation, made one at a time when the writer asks for
// them, so that only one frame is held in memory at once.
struct FrameSource {
  int64_t count = 0;
  std::function<std::shared_ptr<const canvas::Image>(int64_t index)> frame;
};

enum class GifStatus { Written, CannotCreate, WriteFailed };

struct GifResult {
  GifStatus status = GifStatus::Written;
  std::string reason;  // the system's error text when the status is not Written
};

// Writes the frames to the file named `filename` + ".out.gif".
GifResult ImagesToGIF(const FrameSource& frames, const std::string& filename);
GifResult ImagesToGIF(const std::vector<canvas::Image>& imglist, const std::string& filename);

}  // namespace gifhelper
