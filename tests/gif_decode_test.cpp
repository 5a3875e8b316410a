// giflib, an independent decoder, reads back what the writer wrote.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gifhelper/reference_gif.h"
#include "tests/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An RGBA image whose pixels are the web-safe colours of `indices`.
canvas::Image ImageOfIndices(int64_t width, int64_t height, const Bytes& indices) {
  // The pixel bytes grow by four for each index, so the image matches its declared size only when
  // `indices` holds width * height entries.
  canvas::Image img{width, height, {}};
  for (uint8_t i : indices) {
    const canvas::Color c = gifhelper::WebSafePalette()[i];
    img.pixels.insert(img.pixels.end(), {c.R, c.G, c.B, c.A});
  }
  return img;
}

struct Frame {
  int64_t width, height;
  Bytes indices;
};

Frame Noise(int64_t width, int64_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  Frame f{width, height, Bytes(size_t(width * height))};
  // One draw for each pixel, so with the same seed a shorter frame is a prefix of a longer one.
  // The remainder stays within 0 to 215, the 6 * 6 * 6 colours of the palette.
  for (uint8_t& i : f.indices) i = uint8_t(rng() % 216);
  return f;
}

// Filled rectangles over a flat background, like a scene of glyphs.
Frame Shapes(int64_t width, int64_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  Frame f{width, height, Bytes(size_t(width * height), 108)};
  for (int shape = 0; shape < 30; ++shape) {
    int64_t x0 = rng() % width, y0 = rng() % height, w = 1 + rng() % 30, h = 1 + rng() % 30;
    uint8_t color = uint8_t(rng() % 216);
    // Clipped to the frame: at width 50, x0 = 45 and w = 10 fill columns 45 to 49 only.
    for (int64_t y = y0; y < std::min(height, y0 + h); ++y)
      for (int64_t x = x0; x < std::min(width, x0 + w); ++x) f.indices[size_t(y * width + x)] = color;
  }
  return f;
}

// Owns the giflib handle, so it is closed even when a fatal assertion returns early. `gif` stays
// null when the file cannot be opened, which the caller has to check.
struct Decoded {
  GifFileType* gif = nullptr;
  explicit Decoded(const std::string& path) {
    int error = 0;
    gif = DGifOpenFileName(path.c_str(), &error);
    // A fatal assertion cannot return out of a constructor, so a failed read is recorded here and
    // the handle is kept for the destructor to close.
    if (gif != nullptr && DGifSlurp(gif) != GIF_OK) ADD_FAILURE() << GifErrorString(gif->Error);
  }
  ~Decoded() {
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
  }
};

// Takes indices to RGBA, through the writer to a file, and back to indices with giflib. `frames`
// must not be empty, since the first one gives the expected screen size.
void ExpectDecodesTo(const std::vector<Frame>& frames) {
  const ecosim_test::TempFolder dir;
  const std::string base = dir.Inside("anim");
  std::vector<canvas::Image> images;
  for (const Frame& f : frames) images.push_back(ImageOfIndices(f.width, f.height, f.indices));
  std::string error;
  ASSERT_TRUE(gifhelper::ImagesToGIF(images, base, &error)) << error;
  {
    Decoded decoded(base + ".out.gif");
    GifFileType* gif = decoded.gif;
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->SWidth, frames[0].width);
    EXPECT_EQ(gif->SHeight, frames[0].height);
    // No global table: each frame is expected to carry its own, checked in the loop below.
    EXPECT_EQ(gif->SColorMap, nullptr);
    // Fatal on a mismatch, because the code below indexes SavedImages by the expected count.
    ASSERT_EQ(gif->ImageCount, int(frames.size()));
    // giflib files the looping block with the first frame's extensions: the
    // application block, its loop sub-block, then the graphic control.
    const SavedImage& first = gif->SavedImages[0];
    if (frames.size() >= 2) {
      ASSERT_EQ(first.ExtensionBlockCount, 3);
      EXPECT_EQ(first.ExtensionBlocks[0].Function, APPLICATION_EXT_FUNC_CODE);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(first.ExtensionBlocks[0].Bytes), 11), "NETSCAPE2.0");
      // Byte 0 of this sub-block is its id, and byte 1 the low half of the loop count.
      EXPECT_EQ(first.ExtensionBlocks[1].Bytes[1], 10);  // loops
    } else {
      // Just the graphic control.
      EXPECT_EQ(first.ExtensionBlockCount, 1);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
      const SavedImage& image = gif->SavedImages[i];
      EXPECT_EQ(image.ImageDesc.Width, frames[i].width);
      EXPECT_EQ(image.ImageDesc.Height, frames[i].height);
      ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
      // A GIF table's size is a power of two, so the 216 colours are padded to 256.
      ASSERT_EQ(image.ImageDesc.ColorMap->ColorCount, 256);
      // 58 = 36 * 1 + 6 * 3 + 4, so its blue is level 4, 4 * 51 = 204.
      EXPECT_EQ(image.ImageDesc.ColorMap->Colors[58].Blue, 204);
      GraphicsControlBlock gcb;
      ASSERT_EQ(DGifSavedExtensionToGCB(gif, int(i), &gcb), GIF_OK);
      EXPECT_EQ(gcb.DelayTime, 1);
      EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
      const Bytes decodedIndices(image.RasterBits, image.RasterBits + frames[i].indices.size());
      EXPECT_EQ(decodedIndices, frames[i].indices) << "frame " << i;
    }
  }
}

TEST(GifDecodeTest, NoiseAcrossManyDictionaryRestarts) {
  ExpectDecodesTo({Noise(300, 200, 1), Noise(300, 200, 2)});
}

TEST(GifDecodeTest, OneFrameDoesNotLoop) { ExpectDecodesTo({Shapes(50, 40, 3)}); }

// Flat frames give the longest runs, and the last differs from the first in colour alone.
TEST(GifDecodeTest, FlatAndShapedFrames) {
  ExpectDecodesTo({Frame{400, 400, Bytes(400 * 400, 108)}, Shapes(400, 400, 1), Shapes(400, 400, 2),
                   Frame{400, 400, Bytes(400 * 400, 3)}});
}

// The noise of seed 4 first clears the dictionary at its 3997th pixel, that
// of seed 5 at its 3978th: frames that end just before and right on it.
TEST(GifDecodeTest, OddSizesAndFramesEndingAtTheFirstClear) {
  // The frames on either side of a clear are one pixel wide for seed 4 and one pixel high for seed
  // 5, so both shapes meet it.
  ExpectDecodesTo({Noise(1, 1, 3), Noise(1, 3996, 4), Noise(1, 3997, 4), Noise(3977, 1, 5), Noise(3978, 1, 5),
                   Noise(61, 67, 6)});
}

}  // namespace
