// Feeds ParseArguments arbitrary command lines. The input is cut at its NUL
// bytes into at most six strings, which become argv (argv[0] included, so
// argc runs from 0 to 6). Whatever the strings, the parser must not crash;
// when it accepts, every value lies in the range the run relies on, and when
// it refuses, the message is one printable line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/require.h"
#include "simulation/program/arguments.h"

namespace {

constexpr size_t kMaxStrings = 6;

std::vector<std::string> SplitAtNul(const uint8_t* data, size_t size) {
  std::vector<std::string> strings;
  if (size == 0) return strings;
  strings.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      strings.back() += static_cast<char>(data[i]);
    } else if (strings.size() == kMaxStrings) {
      break;
    } else {
      strings.emplace_back();
    }
  }
  return strings;
}

bool IsOnePrintableLine(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return !text.empty();
}

void CheckAccepted(const ecosim::Arguments& args, int argc) {
  using fuzz::Require;
  Require(argc == 5, "only four arguments are accepted");
  Require(args.numGens >= 0, "numGens >= 0");
  Require(std::isfinite(args.timeStep), "timeStep is finite");
  Require(args.canvasWidth >= 0 && args.canvasWidth < 65536, "0 <= canvasWidth < 65536");
  Require(args.imageFrequency != 0, "imageFrequency != 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> strings = SplitAtNul(data, size);
  std::vector<const char*> argv;
  for (const std::string& s : strings) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  int argc = static_cast<int>(strings.size());

  ecosim::ParsedArguments parsed = ecosim::ParseArguments(argc, argv.data());
  if (parsed.error.empty()) {
    CheckAccepted(parsed.args, argc);
  } else {
    fuzz::Require(IsOnePrintableLine(parsed.error), "a refusal is one printable line");
  }
  return 0;
}
