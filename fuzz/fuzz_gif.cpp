// Writes arbitrary small animations and reads them back. The input gives up
// to four frames of up to 80 x 80 pixels, each filled from the input bytes
// directly, from a few colours (so that LZW strings grow long), or with noise
// from a seeded generator (so that the code table fills and clears). Checked:
//   - ImageToPaletted gives each pixel the web-safe entry whose R, G and B
//     are each the level nearest to the pixel's (entries lie 51 apart, so
//     there are no ties), in an image of the same size with the web-safe
//     palette;
//   - the written file reads back, under a strict reader of the promised
//     layout and under giflib, to exactly those indices, frame by frame;
//   - an empty list leaves an empty file, and a frame whose pixel bytes do not
//     match its size fails the whole write and leaves an empty file too.
#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "canvas/canvas.h"
#include "fuzz/byte_reader.h"
#include "fuzz/require.h"
#include "fuzz/strict_gif_reader.h"
#include "gifhelper/reference_gif.h"

namespace {

using fuzz::ByteReader;
using fuzz::Require;
using gifhelper::PalettedImage;

constexpr int kMaxFrames = 4;
constexpr int kMaxSide = 80;  // 6400 pixels of noise take the coder past code 4095
constexpr int kMaxColours = 4;

// The written file's name without ".out.gif", in a folder of its own under
// TMPDIR that goes away when the process ends normally.
std::string g_folder;
std::string g_base;

void RemoveOutput() {
  std::remove((g_base + ".out.gif").c_str());
  rmdir(g_folder.c_str());
}

const std::string& OutputBase() {
  if (g_base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_gif.XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr, "a temporary folder for the GIF files can be made");
    g_folder = pattern;
    g_base = pattern + "/frames";
    std::atexit(RemoveOutput);
  }
  return g_base;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  Require(file.good(), "the GIF file exists after a write");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

void FillFromInput(ByteReader& in, std::vector<uint8_t>& pixels) {
  for (uint8_t& b : pixels) b = in.Byte();
}

void FillFewColours(ByteReader& in, std::vector<uint8_t>& pixels) {
  uint8_t colours[kMaxColours][4];
  int count = 1 + in.Byte() % kMaxColours;
  for (int c = 0; c < count; ++c) {
    for (uint8_t& b : colours[c]) b = in.Byte();
  }
  for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], colours[in.Byte() % count], 4);
}

void FillNoise(ByteReader& in, std::vector<uint8_t>& pixels) {
  uint64_t state = in.Bits(8);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    auto bits = static_cast<uint32_t>(SplitMix64(state));
    std::memcpy(&pixels[i], &bits, 4);
  }
}

struct Frame {
  canvas::Image image;
  bool sizeMismatch = false;  // pixel bytes that do not match width * height
};

Frame MakeFrame(ByteReader& in) {
  Frame frame;
  canvas::Image& image = frame.image;
  image.width = in.Byte() % (kMaxSide + 1);
  image.height = in.Byte() % (kMaxSide + 1);
  int source = in.Byte() % 3;
  frame.sizeMismatch = in.Byte() % 32 == 0;
  image.pixels.resize(static_cast<size_t>(image.width * image.height * 4));
  if (source == 0) FillFromInput(in, image.pixels);
  if (source == 1) FillFewColours(in, image.pixels);
  if (source == 2) FillNoise(in, image.pixels);
  if (frame.sizeMismatch) image.pixels.push_back(0);
  return frame;
}

int NearestLevel(uint8_t v) { return (v + 25) / 51; }

FUZZ_NOT_COVERED void CheckPaletted(const canvas::Image& image, const PalettedImage& p) {
  Require(p.minX == 0 && p.minY == 0 && p.width == image.width && p.height == image.height,
          "a paletted image has the bounds of its source");
  Require(p.stride == p.width && p.pixels.size() == static_cast<size_t>(p.width * p.height),
          "a paletted image holds one byte per pixel, rows `width` apart");
  Require(p.palette.size() == 216, "the web-safe palette has 216 entries");
  for (int i = 0; i < 216; ++i) {
    canvas::Color c = p.palette[static_cast<size_t>(i)];
    Require(c.R == 51 * (i / 36) && c.G == 51 * (i / 6 % 6) && c.B == 51 * (i % 6) && c.A == 255,
            "web-safe entry 36r + 6g + b is (51r, 51g, 51b, 255)");
  }
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    const uint8_t* rgba = &image.pixels[i * 4];
    int nearest = 36 * NearestLevel(rgba[0]) + 6 * NearestLevel(rgba[1]) + NearestLevel(rgba[2]);
    Require(p.pixels[i] == nearest, "each pixel takes the nearest web-safe entry");
  }
}


FUZZ_NOT_COVERED void CheckStrictRead(const std::vector<uint8_t>& file, const std::vector<PalettedImage>& frames) {
  fuzz::StrictGif gif = fuzz::ReadStrictGif(file);
  Require(gif.error.empty(), gif.error.c_str());
  Require(gif.screenWidth == frames[0].width && gif.screenHeight == frames[0].height,
          "the screen has the size of the first frame");
  Require(gif.loops == (frames.size() >= 2), "an animation of two or more frames loops, a single frame does not");
  Require(gif.frames.size() == frames.size(), "every frame is written");
  for (size_t i = 0; i < frames.size(); ++i) {
    Require(gif.frames[i].width == frames[i].width && gif.frames[i].height == frames[i].height,
            "a frame is written at its own size");
    Require(gif.frames[i].indices == frames[i].pixels, "a frame decodes to its paletted indices");
  }
}

// giflib refuses frames of no pixels, so it reads only animations without them.
FUZZ_NOT_COVERED void CheckWithGiflib(const std::string& path, const std::vector<PalettedImage>& frames) {
  for (const PalettedImage& p : frames) {
    if (p.pixels.empty()) return;
  }
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  Require(gif != nullptr, "giflib opens the written GIF");
  Require(DGifSlurp(gif) == GIF_OK, "giflib decodes the written GIF");
  Require(gif->ImageCount == static_cast<int>(frames.size()), "giflib finds every frame");
  for (size_t i = 0; i < frames.size(); ++i) {
    const SavedImage& image = gif->SavedImages[i];
    Require(image.ImageDesc.Width == frames[i].width && image.ImageDesc.Height == frames[i].height,
            "giflib reads each frame's size");
    Require(std::memcmp(image.RasterBits, frames[i].pixels.data(), frames[i].pixels.size()) == 0,
            "giflib decodes each frame to its paletted indices");
  }
  DGifCloseFile(gif, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in{data, size};
  std::vector<canvas::Image> images;
  std::vector<PalettedImage> paletted;
  bool anyMismatch = false;
  int frameCount = in.Byte() % (kMaxFrames + 1);
  for (int i = 0; i < frameCount; ++i) {
    Frame frame = MakeFrame(in);
    PalettedImage converted;
    std::string refusal;
    const bool accepted = gifhelper::ImageToPaletted(frame.image, converted, &refusal);
    if (frame.sizeMismatch) {
      Require(!accepted && !refusal.empty(), "a frame whose bytes do not match its size is refused, with a reason");
      anyMismatch = true;
    } else {
      Require(accepted, "a frame that holds all its pixels is converted");
      CheckPaletted(frame.image, converted);
      paletted.push_back(std::move(converted));
    }
    images.push_back(std::move(frame.image));
  }

  const std::string& base = OutputBase();
  std::remove((base + ".out.gif").c_str());  // the previous input's file
  std::string error;
  const bool written = gifhelper::ImagesToGIF(images, base, &error);
  if (anyMismatch) {
    Require(!written && !error.empty(),
            "a frame whose bytes do not match its size fails the write, with a reason");
    Require(std::filesystem::is_empty(g_folder), "a failed write leaves no file, nothing half-written");
    return 0;
  }
  std::vector<uint8_t> file = ReadFile(base + ".out.gif");
  Require(written, "small frames are written");
  if (images.empty()) {
    Require(file.empty(), "an empty list leaves an empty file");
    return 0;
  }
  CheckStrictRead(file, paletted);
  CheckWithGiflib(base + ".out.gif", paletted);
  return 0;
}
