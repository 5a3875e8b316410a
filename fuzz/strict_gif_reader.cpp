// The LZW decoder follows the usual GIF reading of the variable-length code:
// after a clear code the table holds the 256 literals, the clear code (256)
// and the end code (257), and codes are 9 bits wide. Every code after the
// first defines one new entry, numbered from 258: the string of the previous
// code followed by the first index of the string of this one (for a code
// equal to the entry being defined, the previous string followed by its own
// first index). When the next entry to define reaches 2^width, codes widen by
// one bit, up to 12. Codes are packed least significant bit first.
#include "fuzz/strict_gif_reader.h"

#include <algorithm>
#include <cstring>

namespace fuzz {
namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstEntry = 258;
constexpr int kNeverDefined = 4095;
constexpr int kMaxWidth = 12;

struct Cursor {
  explicit Cursor(const std::vector<uint8_t>& file) : bytes(file) {}

  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  std::string error;

  bool Fail(const std::string& why) {
    if (error.empty()) error = why + " at byte " + std::to_string(at);
    return false;
  }
  bool Has(size_t n) const { return error.empty() && at + n <= bytes.size(); }
  int Byte() { return Has(1) ? bytes[at++] : (Fail("file ends early"), 0); }
  int LE16() {
    int low = Byte();
    return low | Byte() << 8;
  }
  // The next bytes must be exactly `expected`.
  bool Expect(const std::vector<uint8_t>& expected, const char* what) {
    if (!Has(expected.size()) || std::memcmp(bytes.data() + at, expected.data(), expected.size()) != 0)
      return Fail(std::string("expected ") + what);
    at += expected.size();
    return true;
  }
};

std::vector<uint8_t> Text(const char* s) { return {s, s + std::strlen(s)}; }

std::vector<uint8_t> WebSafeColourTable() {
  std::vector<uint8_t> table;
  for (int i = 0; i < 216; ++i) {
    for (int level : {i / 36, i / 6 % 6, i % 6}) table.push_back(static_cast<uint8_t>(51 * level));
  }
  table.resize(768, 0);
  return table;
}

// The image data sub-blocks joined: 255-byte blocks, one shorter last block
// if anything remains, then the zero terminator.
std::vector<uint8_t> ReadSubBlocks(Cursor& in) {
  std::vector<uint8_t> data;
  bool sawShort = false;
  for (int count = in.Byte(); count != 0 && in.error.empty(); count = in.Byte()) {
    if (sawShort) {
      in.Fail("a data sub-block after a short one");
      break;
    }
    sawShort = count < 255;
    if (!in.Has(static_cast<size_t>(count))) {
      in.Fail("data sub-block runs past the end");
      break;
    }
    data.insert(data.end(), in.bytes.begin() + static_cast<long>(in.at), in.bytes.begin() + static_cast<long>(in.at + count));
    in.at += static_cast<size_t>(count);
  }
  return data;
}

struct BitReader {
  explicit BitReader(const std::vector<uint8_t>& stream) : data(stream) {}

  const std::vector<uint8_t>& data;
  size_t bit = 0;

  bool Read(int width, int& code) {
    if (bit + static_cast<size_t>(width) > data.size() * 8) return false;
    code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= (data[bit / 8] >> (bit % 8) & 1) << i;
    return true;
  }
  bool RestIsZeroFill() const {
    if (bit / 8 + (bit % 8 ? 1 : 0) != data.size()) return false;
    return bit % 8 == 0 || (data.back() >> (bit % 8)) == 0;
  }
};

struct LzwTable {
  int prefix[4096];
  uint8_t suffix[4096];
  uint8_t first[4096];
};

void AppendString(const LzwTable& t, int code, std::vector<uint8_t>& out) {
  size_t start = out.size();
  for (; code >= kFirstEntry; code = t.prefix[code]) out.push_back(t.suffix[code]);
  out.push_back(static_cast<uint8_t>(code));
  std::reverse(out.begin() + static_cast<long>(start), out.end());
}

// Returns an empty text when the stream is as promised.
std::string DecodeLzw(const std::vector<uint8_t>& data, size_t pixelCount, std::vector<uint8_t>& out) {
  static LzwTable table;
  for (int i = 0; i < 256; ++i) table.first[i] = static_cast<uint8_t>(i);
  BitReader bits{data};
  int width = 9, next = kFirstEntry, previous = -1, code = 0;
  bool started = false;
  for (;;) {
    if (!bits.Read(width, code)) return "LZW stream ends without the end code";
    if (!started && code != kClearCode) return "LZW stream does not start with a clear code";
    started = true;
    if (code == kEndCode) break;
    if (code == kClearCode) {
      width = 9, next = kFirstEntry, previous = -1;
      continue;
    }
    if (next == kNeverDefined) return "code 4095 would be defined; a clear code was due";
    if (previous < 0) {
      if (code > 255) return "first code after a clear is not a literal";
      out.push_back(static_cast<uint8_t>(code));
      previous = code;
      continue;
    }
    if (code > next) return "code " + std::to_string(code) + " not yet defined";
    int firstOfCode = code == next ? table.first[previous] : table.first[code];
    table.prefix[next] = previous;
    table.suffix[next] = static_cast<uint8_t>(firstOfCode);
    table.first[next] = table.first[previous];
    AppendString(table, code, out);
    previous = code;
    if (++next == 1 << width && width < kMaxWidth) ++width;
    if (out.size() > pixelCount) return "more indices than pixels";
  }
  if (out.size() != pixelCount) return "fewer indices than pixels";
  if (!bits.RestIsZeroFill()) return "bits after the end code are not zero fill";
  return "";
}

bool ReadFrame(Cursor& in, StrictGif& gif, const std::vector<uint8_t>& colourTable) {
  // Graphic control: no disposal, no transparency, delay 1/100 s.
  if (!in.Expect({0x21, 0xF9, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00}, "graphic control extension")) return false;
  if (!in.Expect({0x2C, 0, 0, 0, 0}, "image descriptor at left 0, top 0")) return false;
  StrictGifFrame frame;
  frame.width = in.LE16();
  frame.height = in.LE16();
  if (!in.Expect({0x87}, "a local colour table of 256 entries")) return false;
  if (!in.Expect(colourTable, "the web-safe colour table")) return false;
  if (!in.Expect({8}, "LZW minimum code size 8")) return false;
  std::vector<uint8_t> data = ReadSubBlocks(in);
  if (!in.error.empty()) return false;
  std::string lzwError = DecodeLzw(data, static_cast<size_t>(frame.width * frame.height), frame.indices);
  if (!lzwError.empty()) return in.Fail("frame " + std::to_string(gif.frames.size()) + ": " + lzwError);
  gif.frames.push_back(std::move(frame));
  return true;
}

}  // namespace

StrictGif ReadStrictGif(const std::vector<uint8_t>& bytes) {
  StrictGif gif;
  Cursor in{bytes};
  static const std::vector<uint8_t> colourTable = WebSafeColourTable();
  if (in.Expect(Text("GIF89a"), "GIF89a header")) {
    gif.screenWidth = in.LE16();
    gif.screenHeight = in.LE16();
    in.Expect({0x00, 0x00, 0x00}, "no global colour table, background 0, aspect 0");
  }
  if (in.Has(1) && bytes[in.at] == 0x21 && in.Has(2) && bytes[in.at + 1] == 0xFF) {
    std::vector<uint8_t> loop = {0x21, 0xFF, 0x0B};
    for (uint8_t c : Text("NETSCAPE2.0")) loop.push_back(c);
    loop.insert(loop.end(), {0x03, 0x01, 0x0A, 0x00, 0x00});
    gif.loops = in.Expect(loop, "the NETSCAPE2.0 block with loop count 10");
  }
  while (in.Has(1) && bytes[in.at] != 0x3B) {
    if (!ReadFrame(in, gif, colourTable)) break;
  }
  if (in.Expect({0x3B}, "trailer") && in.at != bytes.size()) in.Fail("bytes after the trailer");
  gif.error = in.error;
  return gif;
}

}  // namespace fuzz
