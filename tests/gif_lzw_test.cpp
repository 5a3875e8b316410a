#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gifhelper/lzw.h"
#include "tests/reference_lzw.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Codes `pixels` handed over in pieces of the given sizes, cycled.
Bytes Encode(gifhelper::LzwEncoder& lzw, const Bytes& pixels, const std::vector<size_t>& pieces = {SIZE_MAX}) {
  Bytes out;
  gifhelper::LzwBegin(lzw);
  size_t done = 0;
  for (size_t i = 0; done < pixels.size(); ++i) {
    size_t piece = std::min(pieces[i % pieces.size()], pixels.size() - done);
    gifhelper::LzwEncode(lzw, pixels.data() + done, piece, out);
    done += piece;
  }
  gifhelper::LzwEnd(lzw, out);
  return out;
}

Bytes Encode(const Bytes& pixels) {
  gifhelper::LzwEncoder lzw;
  return Encode(lzw, pixels);
}

Bytes Noise(size_t count, int symbols, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes pixels(count);
  for (uint8_t& p : pixels) p = uint8_t(rng() % symbols);
  return pixels;
}

Bytes Runs(size_t count, int maxRun, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes pixels;
  while (pixels.size() < count) pixels.insert(pixels.end(), 1 + rng() % maxRun, uint8_t(rng() % 216));
  pixels.resize(count);
  return pixels;
}

int ClearsAfterTheFirstCode(const Bytes& pixels) {
  std::vector<reference::Code> codes = reference::LzwCodes(pixels);
  int clears = 0;
  for (size_t i = 1; i < codes.size(); ++i) clears += codes[i].value == 256;
  return clears;
}

// The shortest prefix of `pixels` whose coding clears a full dictionary, and
// one pixel either side of it: the 4095 boundary met exactly at the end.
std::vector<size_t> AroundTheFirstClear(const Bytes& pixels) {
  size_t low = 0, high = pixels.size();
  if (ClearsAfterTheFirstCode(pixels) == 0) return {};
  while (low + 1 < high) {
    size_t mid = (low + high) / 2;
    (ClearsAfterTheFirstCode(Bytes(pixels.begin(), pixels.begin() + long(mid))) > 0 ? high : low) = mid;
  }
  return {high - 1, high, high + 1};
}

TEST(LzwTest, MatchesTheReferenceCoder) {
  std::vector<Bytes> inputs = {{}, {0}, {255}, {7, 7}, {1, 2, 3, 1, 2, 3, 1, 2, 3}};
  for (size_t n : {1u, 2u, 100u, 5000u, 70000u}) inputs.push_back(Bytes(n, 108));
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    inputs.push_back(Noise(20000, 256, seed));
    inputs.push_back(Noise(20000, 216, seed));
    inputs.push_back(Noise(30000, 2, seed));
    inputs.push_back(Noise(30000, 16, seed));
    inputs.push_back(Runs(200000, 300, seed));
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_EQ(Encode(inputs[i]), reference::LzwImageData(inputs[i])) << "input " << i;
  }
}

TEST(LzwTest, InputCutAroundTheFirstClear) {
  for (const Bytes& pixels : {Noise(8000, 256, 9), Noise(40000, 3, 9), Runs(3000000, 50, 9)}) {
    std::vector<size_t> points = AroundTheFirstClear(pixels);
    ASSERT_EQ(points.size(), 3u);
    for (size_t n : points) {
      Bytes cut(pixels.begin(), pixels.begin() + long(n));
      ASSERT_EQ(Encode(cut), reference::LzwImageData(cut)) << n;
    }
  }
}

// One byte repeated until the dictionary holds nothing but its runs, the
// longest 3838 bytes, and on past the clear: the run codes' table at its
// fullest and its longest key.
TEST(LzwTest, OneByteRepeatedFillsTheDictionaryWithItsRuns) {
  const size_t toFill = size_t{3837} * 3838 / 2;  // b^2 to b^3838 added, one code each
  const Bytes pixels(toFill + 100000, 40);
  ASSERT_EQ(ClearsAfterTheFirstCode(pixels), 1);
  EXPECT_EQ(Encode(pixels), reference::LzwImageData(pixels));
}

TEST(LzwTest, PiecesOfAnySizeGiveTheSameStream) {
  for (const Bytes& pixels : {Runs(50000, 40, 5), Runs(300000, 10000, 6)}) {
    const Bytes whole = Encode(pixels);
    ASSERT_EQ(whole, reference::LzwImageData(pixels));
    for (const std::vector<size_t>& pieces : std::vector<std::vector<size_t>>{{1}, {3, 0, 7}, {255}, {4096, 1}}) {
      gifhelper::LzwEncoder lzw;
      EXPECT_EQ(Encode(lzw, pixels, pieces), whole);
    }
  }
}

// One coder serves many images; nothing of an earlier image may leak into a
// later one, whether that one ended with a full dictionary or not.
TEST(LzwTest, ReusedCoderForgetsEarlierImages) {
  const Bytes first = Noise(30000, 4, 1);
  const Bytes second = Noise(30000, 4, 2);
  const Bytes few = Noise(500, 200, 3);  // ends before the dictionary is full
  const Bytes one = {5};                 // adds nothing to it
  gifhelper::LzwEncoder lzw;
  for (const Bytes* pixels : {&first, &second, &few, &first, &few, &one, &second, &one, &one}) {
    EXPECT_EQ(Encode(lzw, *pixels), reference::LzwImageData(*pixels));
  }
}

}  // namespace
