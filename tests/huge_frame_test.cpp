// The largest frame the arguments accept, 65535 pixels a side, end to end in
// the optimised build: drawn and coded a band at a time under an address
// space limit of 512 MiB, where the raster alone would take 17 GB, and read
// back by giflib to its last pixel.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/program_checks.h"

namespace ecosim_test {
namespace {

constexpr int kSide = 65535;
constexpr int kLakeIndex = 58;  // (64, 164, 223) in the web-safe palette
constexpr int kDryIndex = 108;  // the background of the starting world

struct Histogram {
  std::array<uint64_t, 256> count{};
  int firstLakeRow = -1;
  int lastLakeRow = -1;
  int width = 0;
  int height = 0;
  int images = 0;
};

// Decodes every image of the file row by row, counting the palette indices.
Histogram ReadBack(const std::string& path) {
  Histogram h;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) {
    ADD_FAILURE() << GifErrorString(error);
    return h;
  }
  std::vector<GifPixelType> row;
  GifRecordType type;
  do {
    if (DGifGetRecordType(gif, &type) != GIF_OK) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) break;
      ++h.images;
      h.width = gif->Image.Width;
      h.height = gif->Image.Height;
      row.resize(static_cast<size_t>(h.width));
      for (int y = 0; y < h.height; ++y) {
        if (DGifGetLine(gif, row.data(), h.width) != GIF_OK) {
          ADD_FAILURE() << "row " << y << ": " << GifErrorString(gif->Error);
          DGifCloseFile(gif, &error);
          return h;
        }
        bool lake = false;
        for (GifPixelType index : row) {
          ++h.count[index];
          lake = lake || index == kLakeIndex;
        }
        if (lake && h.firstLakeRow < 0) h.firstLakeRow = y;
        if (lake) h.lastLakeRow = y;
      }
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) break;
      }
    }
  } while (type != TERMINATE_RECORD_TYPE);
  EXPECT_EQ(type, TERMINATE_RECORD_TYPE) << GifErrorString(gif->Error);
  DGifCloseFile(gif, &error);
  return h;
}

TEST(HugeFrame, IsDrawnInBandsWithinAFewHundredMegabytesAndReadsBackWhole) {
  TempFolder folder;
  // A fixed seed, so that the run is the same every time.
  const RunOptions limited{
      .stdoutPath = {}, .asUser = {}, .memoryLimit = rlim_t{512} << 20, .closedStdout = false, .fileSizeLimit = {}, .threadLimit = {}};
  Outcome outcome = RunEcosim({"--seed", "1", "5", "0.5", "65535.9", "1000"}, folder.path(), limited);
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  ExpectAgreeingOutputs(outcome, folder, 5, 1000, {kSaved, kDrawn, kCompleted});

  Histogram h = ReadBack(folder.path() / kGif);
  ASSERT_EQ(h.images, 1);
  ASSERT_EQ(h.width, kSide);
  ASSERT_EQ(h.height, kSide);
  uint64_t pixels = 0;
  for (int i = 0; i < 256; ++i) {
    pixels += h.count[static_cast<size_t>(i)];
    if (i >= 216) {
      EXPECT_EQ(h.count[static_cast<size_t>(i)], 0u) << "index " << i << " is past the palette";
    }
  }
  EXPECT_EQ(pixels, uint64_t{kSide} * kSide);
  // The starting lake, centre (250, 250) and radius 75 of a world 500 wide,
  // is a disc of radius 9830 pixels about (32767.8, 32767.8); the glyphs do
  // not grow with the frame and together cover far less than 1% of it.
  const double radius = 75.0 / 500 * kSide;
  const double centre = 250.0 / 500 * kSide;
  const double lakeArea = std::numbers::pi * radius * radius;
  EXPECT_NEAR(static_cast<double>(h.count[kLakeIndex]), lakeArea, 0.01 * lakeArea);
  EXPECT_NEAR(h.firstLakeRow, centre - radius, 2);
  EXPECT_NEAR(h.lastLakeRow, centre + radius, 2);
  EXPECT_GT(static_cast<double>(h.count[kDryIndex]), 0.99 * (static_cast<double>(kSide) * kSide - lakeArea));
}

}  // namespace
}  // namespace ecosim_test
