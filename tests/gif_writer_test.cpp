/*
 * Writes small GIFs to a temporary folder, or to memory, and compares them byte for byte with
 * files put together here from the format's blocks. The expected bytes follow the file's order:
 * header, looping extension when there are several frames, then each frame with its control block,
 * colour table and LZW data, and the trailer 0x3B. Short LZW streams are written out by hand,
 * while the long ones come from the reference coder. Other tests drive the writer through a frame
 * source and check when it is called, which error text comes back and what remains in the folder
 * after a failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "gifhelper/reference_gif.h"
#include "gifhelper/gif_blocks.h"
#include "gifhelper/palette.h"
#include "tests/reference_lzw.h"
#include "tests/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ecosim_test::TempFolder;

// A file that cannot be opened reads as an empty vector, the same as a file of no bytes.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

canvas::Image MakeImage(int64_t width, int64_t height, std::vector<canvas::Color> pixels) {
  canvas::Image img{width, height, {}};
  for (canvas::Color c : pixels) img.pixels.insert(img.pixels.end(), {c.R, c.G, c.B, c.A});
  return img;
}

void Append(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }
// A literal passed here becomes a std::string first, so its terminating zero is not appended.
void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
void Append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The expected file, spelled out block by block.
Bytes Header(uint8_t width, uint8_t height) {
  Bytes b;
  Append(b, "GIF89a");
  // The high bytes of the sizes are fixed at zero, so this holds for sides up to 255; a caller
  // with a wider image patches byte 7 itself. The flags byte 0x00 says that no global colour table
  // follows.
  Append(b, {width, 0, height, 0, 0x00, 0, 0});
  return b;
}

Bytes LoopingExtension(uint16_t loops = 10) {
  Bytes b;
  // 0x0B is the length of the eleven-character name that follows.
  Append(b, {0x21, 0xFF, 0x0B});
  Append(b, "NETSCAPE2.0");
  // A sub-block of three bytes, its id 1 and the loop count with the low byte first, then the zero
  // that ends the sub-blocks.
  Append(b, {0x03, 0x01, uint8_t(loops & 0xFF), uint8_t(loops >> 8), 0x00});
  return b;
}

Bytes WebSafeColorTable() {
  Bytes b;
  // Red varies slowest and blue fastest, which puts a colour at index 36 * r + 6 * g + bl.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int bl = 0; bl < 6; ++bl) Append(b, {uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * bl)});
  // The 216 colours take 648 bytes; zeros fill the table up to 256 entries of three bytes.
  b.resize(768, 0);
  return b;
}

Bytes Frame(uint8_t width, uint8_t height, const Bytes& imageData, uint16_t delay = 1) {
  Bytes b;
  // Eight bytes, so the image descriptor begins at offset 8 of the frame and the high byte of its
  // width is at offset 14.
  Append(b, {0x21, 0xF9, 0x04, 0x00, uint8_t(delay & 0xFF), uint8_t(delay >> 8), 0x00, 0x00});
  // 0x87 is the local table flag 0x80 plus 7, which stands for 2^(7 + 1) = 256 entries.
  Append(b, {0x2C, 0, 0, 0, 0, width, 0, height, 0, 0x87});
  Append(b, WebSafeColorTable());
  // With a minimum code size of 8, clear is 256, end is 257 and the first codes are nine bits
  // wide.
  Append(b, {0x08});
  Append(b, imageData);
  return b;
}

// Each of these has a component between the palette levels, so the tests go through the rounding
// too: 159 goes to 153, level 3, and 3 * 36 = 108.
const canvas::Color kDry{159, 0, 0, 255};      // index 108
const canvas::Color kFrozen{0, 0, 164, 255};   // index 3
const canvas::Color kLake{64, 164, 223, 255};  // index 58

TEST(GifWriterTest, OneFrameHasNoLoopingExtension) {
  TempFolder dir;
  std::string error;
  ASSERT_TRUE(gifhelper::ImagesToGIF({MakeImage(2, 1, {kDry, kFrozen})}, dir.Inside("one"), &error)) << error;
  // Codes 256, 108, 3, 257, nine bits each: 0x8080CD900.
  Bytes expected = Header(2, 1);
  // Four nine-bit codes are 36 bits, which fill five bytes, the lowest first. The leading 0x05
  // counts them and the final 0x00 ends the data.
  Append(expected, Frame(2, 1, {0x05, 0x00, 0xD9, 0x0C, 0x08, 0x08, 0x00}));
  Append(expected, {0x3B});
  EXPECT_EQ(ReadFile(dir.Inside("one.out.gif")), expected);
}

TEST(GifWriterTest, TwoFramesLoopAndTakeTheScreenFromTheFirst) {
  TempFolder dir;
  std::string error;
  ASSERT_TRUE(gifhelper::ImagesToGIF({MakeImage(2, 1, {kDry, kFrozen}), MakeImage(1, 1, {kLake})},
                                     dir.Inside("two"), &error))
      << error;
  Bytes expected = Header(2, 1);
  Append(expected, LoopingExtension());
  // The same bytes as in the single-frame file: a frame's coding does not depend on how many
  // follow.
  Append(expected, Frame(2, 1, {0x05, 0x00, 0xD9, 0x0C, 0x08, 0x08, 0x00}));
  // Codes 256, 58, 257: 0x4047500.
  Append(expected, Frame(1, 1, {0x04, 0x00, 0x75, 0x04, 0x04, 0x00}));
  Append(expected, {0x3B});
  EXPECT_EQ(ReadFile(dir.Inside("two.out.gif")), expected);
}

// The delay and the loop count land little-endian in their fields, the delay
// in every frame; the extremes the 16-bit fields hold are written as given.
TEST(GifWriterTest, TimingGoesIntoTheControlAndLoopingBlocks) {
  // 0x1234 has two different bytes, so a swapped order would show. A loop count of 0 means looping
  // without end.
  const gifhelper::GifTiming cases[] = {{0x1234, 0}, {0, 65535}, {65535, 1}};
  for (gifhelper::GifTiming timing : cases) {
    TempFolder dir;
    std::string error;
    ASSERT_TRUE(gifhelper::ImagesToGIF({MakeImage(2, 1, {kDry, kFrozen}), MakeImage(1, 1, {kLake})}, dir.Inside("t"),
                                       &error, timing))
        << error;
    Bytes expected = Header(2, 1);
    Append(expected, LoopingExtension(timing.loopCount));
    Append(expected, Frame(2, 1, {0x05, 0x00, 0xD9, 0x0C, 0x08, 0x08, 0x00}, timing.delayHundredths));
    Append(expected, Frame(1, 1, {0x04, 0x00, 0x75, 0x04, 0x04, 0x00}, timing.delayHundredths));
    Append(expected, {0x3B});
    EXPECT_EQ(ReadFile(dir.Inside("t.out.gif")), expected) << timing.delayHundredths << " " << timing.loopCount;
  }
}

TEST(GifWriterTest, EmptyFramesHoldOnlyClearAndEndCodes) {
  TempFolder dir;
  std::string error;
  ASSERT_TRUE(gifhelper::ImagesToGIF({canvas::Image{}, canvas::Image{}}, dir.Inside("empty"), &error)) << error;
  Bytes expected = Header(0, 0);
  Append(expected, LoopingExtension());
  // Codes 256 and 257 at nine bits each make 0x20300, which is 00 03 02 with the low byte first.
  Append(expected, Frame(0, 0, {0x03, 0x00, 0x03, 0x02, 0x00}));
  Append(expected, Frame(0, 0, {0x03, 0x00, 0x03, 0x02, 0x00}));
  Append(expected, {0x3B});
  EXPECT_EQ(ReadFile(dir.Inside("empty.out.gif")), expected);
}

// Enough noise that the dictionary fills up and restarts several times; the
// wide frame is coded in bands of 32 rows, the last one of 6, and its code
// stream runs on across them.
TEST(GifWriterTest, NoiseFramePassesTheLastCodeAndClears) {
  std::string error;
  for (auto [width, height] : {std::pair<int64_t, int64_t>{120, 100}, {1000, 70}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    std::mt19937 rng(7);
    std::vector<canvas::Color> colors;
    std::vector<uint8_t> indices;
    for (int64_t i = 0; i < width * height; ++i) {
      int r = rng() % 6, g = rng() % 6, b = rng() % 6;
      // The colours lie exactly on the palette levels, so the index follows from r, g and b
      // without a nearest-colour search.
      colors.push_back({uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b), 255});
      indices.push_back(uint8_t(36 * r + 6 * g + b));
    }
    std::vector<reference::Code> codes = reference::LzwCodes(indices);
    int clears = 0;
    // Starts at 1 because code 0 is the clear that opens every stream.
    for (size_t i = 1; i < codes.size(); ++i) {
      ASSERT_LT(codes[i].value, 4095);
      if (codes[i].value == 256) {
        ++clears;
        // The clear itself is still written at the full twelve bits; the width drops to nine only
        // with the code after it.
        EXPECT_EQ(codes[i].width, 12);
        EXPECT_EQ(codes[i + 1].width, 9);
      }
    }
    // Makes sure that the noise really reaches the case under test, since with fewer restarts the
    // comparison below would prove less.
    ASSERT_GE(clears, 2);

    TempFolder dir;
    ASSERT_TRUE(gifhelper::ImagesToGIF({MakeImage(width, height, colors)}, dir.Inside("noise"), &error)) << error;
    Bytes expected = Header(uint8_t(width), uint8_t(height));
    // Header and Frame hold only the low byte of a width. 1000 is 3 * 256 + 232, so 232 is already
    // in place and the 3 goes in here and at offset 14 of the frame. Both heights fit in one byte.
    expected[7] = uint8_t(width >> 8);
    Bytes frame = Frame(uint8_t(width), uint8_t(height), reference::LzwImageData(indices));
    frame[14] = uint8_t(width >> 8);
    Append(expected, frame);
    Append(expected, {0x3B});
    EXPECT_EQ(ReadFile(dir.Inside("noise.out.gif")), expected);
  }
}

TEST(GifWriterTest, EmptyListLeavesAnEmptyFile) {
  std::string error;
  TempFolder dir;
  // Something to replace: success with no images has to empty the older file, not leave it alone.
  std::ofstream(dir.Inside("old.out.gif")) << "an earlier run";
  EXPECT_TRUE(gifhelper::ImagesToGIF(std::vector<canvas::Image>{}, dir.Inside("old"), &error)) << error;
  EXPECT_EQ(ReadFile(dir.Inside("old.out.gif")), Bytes{});
}

TEST(GifWriterTest, NameGetsOutGifEvenAfterGif) {
  std::string error;
  TempFolder dir;
  // The ending is added to the whole name and does not replace an extension already there.
  gifhelper::ImagesToGIF({MakeImage(1, 1, {kLake})}, dir.Inside("Animal_Sim.gif"), &error);
  EXPECT_FALSE(ReadFile(dir.Inside("Animal_Sim.gif.out.gif")).empty());
}

TEST(GifWriterTest, SameImagesGiveSameBytes) {
  std::string error;
  TempFolder dir;
  std::mt19937 rng(3);
  std::vector<canvas::Image> frames;
  for (int f = 0; f < 3; ++f) {
    canvas::Image img{40, 30, std::vector<uint8_t>(40 * 30 * 4)};
    // Components take the values 0, 60, 120 and 180, alpha among them, so these pixels are never
    // fully opaque.
    for (uint8_t& byte : img.pixels) byte = uint8_t(rng() % 4 * 60);
    frames.push_back(img);
  }
  gifhelper::ImagesToGIF(frames, dir.Inside("a"), &error);
  gifhelper::ImagesToGIF(frames, dir.Inside("b"), &error);
  EXPECT_EQ(ReadFile(dir.Inside("a.out.gif")), ReadFile(dir.Inside("b.out.gif")));
}

// A frame of one lake-coloured pixel, coded as the program codes its frames.
bool CodeOnePixel(gifhelper::GifSink& sink) {
  // Static, so one coder serves all calls, across tests as well. Each frame has to come out right
  // whatever the coder did before.
  static gifhelper::BandCoder coder;
  canvas::Image pixel = MakeImage(1, 1, {kLake});
  std::string problem;
  // The order is fixed: begin the frame, code its rows, here a single one, then end it. The delay
  // is the default, so the result can be compared with what ImagesToGIF writes.
  const bool begun = gifhelper::BeginFrame(coder, 1, 1, gifhelper::GifTiming{}.delayHundredths, sink.bytes, &problem);
  gifhelper::CodeBand(coder, pixel.pixels.data(), 1, sink.bytes);
  gifhelper::EndFrame(coder, sink.bytes);
  return begun;
}

TEST(GifWriterTest, FramesAreCodedOneAtATimeAfterTheFileExists) {
  std::string error;
  TempFolder dir;
  const std::string path = dir.Inside("lazy.out.gif");
  int made = 0;
  gifhelper::CodedFrameSource source{3, 1, 1, [&](int64_t index, gifhelper::GifSink& sink, std::string*) {
                                       // `made` is raised on each call, so this holds only if the
                                       // frames are asked for in the order 0, 1, 2.
                                       EXPECT_EQ(index, made);
                                       EXPECT_EQ(dir.Files().size(), 1u);  // the file being written, under a temporary name
                                       ++made;
                                       return CodeOnePixel(sink);
                                     },
                                     {}};
  EXPECT_TRUE(gifhelper::CodedFramesToGIF(source, dir.Inside("lazy"), &error)) << error;
  EXPECT_EQ(made, 3);
  ASSERT_TRUE(
      gifhelper::ImagesToGIF(std::vector<canvas::Image>(3, MakeImage(1, 1, {kLake})), dir.Inside("whole"), &error))
      << error;
  // Both ways of writing the same three frames must give identical files.
  EXPECT_EQ(ReadFile(path), ReadFile(dir.Inside("whole.out.gif")));
}

TEST(GifWriterTest, CannotCreateGivesTheSystemReason) {
  std::string error;
  TempFolder dir;
  // A directory already holds the output name, so the file cannot be put there.
  mkdir(dir.Inside("taken.out.gif").c_str(), 0755);
  int made = 0;
  gifhelper::CodedFrameSource source{1, 1, 1, [&](int64_t, gifhelper::GifSink& sink, std::string*) {
                                       ++made;
                                       return CodeOnePixel(sink);
                                     },
                                     {}};
  EXPECT_FALSE(gifhelper::CodedFramesToGIF(source, dir.Inside("taken"), &error));
  EXPECT_EQ(error, "Is a directory");
  // The failure has to show before the first frame is made, so that no work is spent on a file
  // that cannot be written.
  EXPECT_EQ(made, 0);
}

TEST(GifWriterTest, FullDiskIsAWriteFailure) {
  std::string error;
  // Every write to /dev/full fails for lack of space, though opening it succeeds. Systems without
  // the device skip the test.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  // "/dev/full" + ".out.gif" is not a device, so go through a link to it.
  TempFolder dir;
  ASSERT_EQ(symlink("/dev/full", dir.Inside("full.out.gif").c_str()), 0);
  EXPECT_FALSE(gifhelper::ImagesToGIF({MakeImage(1, 1, {kLake})}, dir.Inside("full"), &error));
  EXPECT_EQ(error, "No space left on device");
}

// A frame the 16-bit fields cannot hold, or one whose bytes do not match its
// size, is refused by name and nothing half-written stays behind.
TEST(GifWriterTest, UnwritableFramesAreRefusedAndThePreviousFileKept) {
  // The unwritable image is always the second, so a good frame 0 comes first and the message has
  // to name frame 1. The oversized cases have a zero side and need no pixel bytes, while 2 x 2
  // would need 16 bytes and gets 12.
  struct Case {
    canvas::Image second;
    std::string reason;
  } cases[] = {
      {canvas::Image{65536, 0, {}}, "frame 1 is 65536 x 0 pixels, more than the 65535 x 65535 a GIF can hold"},
      {canvas::Image{0, 65536, {}}, "frame 1 is 0 x 65536 pixels, more than the 65535 x 65535 a GIF can hold"},
      {canvas::Image{2, 2, Bytes(12)}, "frame 1 of 2 x 2 pixels holds 12 bytes of RGBA, not 4 per pixel"},
      {canvas::Image{-1, 2, {}}, "frame 1 of -1 x 2 pixels holds 0 bytes of RGBA, not 4 per pixel"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    std::ofstream(dir.Inside("bad.out.gif")) << "earlier";
    std::string error;
    EXPECT_FALSE(gifhelper::ImagesToGIF({MakeImage(1, 1, {kLake}), c.second}, dir.Inside("bad"), &error));
    EXPECT_EQ(error, c.reason);
    EXPECT_EQ(ReadFile(dir.Inside("bad.out.gif")), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    // One file means that only the earlier one is there, with no temporary file beside it.
    EXPECT_EQ(dir.Files().size(), 1u);
  }
}

TEST(GifWriterTest, ExceptionFromTheFrameSourceLeavesNoFile) {
  std::string error;
  TempFolder dir;
  gifhelper::CodedFrameSource source{2, 1, 1, [](int64_t index, gifhelper::GifSink& sink, std::string*) {
                                       // Frame 0 has been coded by now, so the exception arrives
                                       // in the middle of the file. It must reach the caller
                                       // unchanged, and the unfinished file must be gone.
                                       if (index == 1) throw std::bad_alloc();
                                       return CodeOnePixel(sink);
                                     },
                                     {}};
  EXPECT_THROW(gifhelper::CodedFramesToGIF(source, dir.Inside("thrown"), &error), std::bad_alloc);
  EXPECT_EQ(dir.Files().size(), 0u);
}

TEST(GifWriterTest, PalettedImagePassesThroughWithItsOwnPalette) {
  gifhelper::PalettedImage img;
  img.minX = 1;
  img.minY = 2;
  img.width = 2;
  img.height = 1;
  // Rows are three bytes apart but only two pixels wide, so the 9 in `pixels` is padding. It lies
  // outside the palette of three and must not reach the output.
  img.stride = 3;
  img.palette = {{10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}};
  img.pixels = {2, 1, 9};
  // Compares addresses: an image that already has a palette is handed back itself, not as a copy.
  EXPECT_EQ(&gifhelper::ImageToPaletted(img), &img);

  Bytes written;
  gifhelper::GifSink sink{written, {}};
  gifhelper::LzwEncoder lzw;
  gifhelper::WriteFrame(sink, img, 1, lzw);
  Bytes expected;
  Append(expected, {0x21, 0xF9, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00});
  Append(expected, {0x2C, 1, 0, 2, 0, 2, 0, 1, 0, 0x81});  // a table of 4 entries
  // Three colours need a table of four, so the last entry is filled with zeros.
  Append(expected, {10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0});
  // The minimum code size stays 8 even with this small table.
  Append(expected, {0x08});
  Append(expected, reference::LzwImageData({2, 1}));
  EXPECT_EQ(written, expected);
}

}  // namespace
