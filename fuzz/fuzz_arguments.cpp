// Feeds ParseCommandLine arbitrary command lines. The input is cut at its NUL
// bytes into at most ten strings, which become argv (argv[0] included, so
// argc runs from 0 to 10). Whatever the strings, the parser must not crash;
// when it accepts, every value lies in the range the run relies on, and when
// it refuses, the message is one printable line. Two more properties tie it
// to the rest: a line without options reads exactly as the four positional
// arguments alone do, and --help put in front of such a line wins over
// whatever is wrong with it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/require.h"
#include "simulation/program/arguments.h"
#include "simulation/program/options.h"

namespace {

constexpr size_t kMaxStrings = 10;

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

void CheckAccepted(const ecosim::Arguments& args) {
  using fuzz::Require;
  Require(args.numGens >= 0, "numGens >= 0");
  Require(std::isfinite(args.timeStep), "timeStep is finite");
  Require(args.canvasWidth >= 0 && args.canvasWidth < 65536, "0 <= canvasWidth < 65536");
  Require(args.imageFrequency != 0, "imageFrequency != 0");
}

bool HasOptions(const std::vector<std::string>& strings) {
  for (size_t i = 1; i < strings.size(); ++i)
    if (!ecosim::IsPositionalValue(strings[i])) return true;
  return false;
}

std::vector<const char*> Argv(const std::vector<std::string>& strings) {
  std::vector<const char*> argv;
  for (const std::string& s : strings) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  return argv;
}

// A command line read, with the refusal when it is refused.
struct Parsed {
  ecosim::CommandLine line;
  std::string error;
};

Parsed Parse(const std::vector<std::string>& strings) {
  Parsed parsed;
  const bool accepted =
      ecosim::ParseCommandLine(static_cast<int>(strings.size()), Argv(strings).data(), &parsed.line, &parsed.error);
  fuzz::Require(accepted == parsed.error.empty(), "a refusal says why, and an acceptance says nothing");
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::Require;
  std::vector<std::string> strings = SplitAtNul(data, size);
  const Parsed parsed = Parse(strings);
  const ecosim::CommandLine& line = parsed.line;
  if (!parsed.error.empty()) {
    Require(IsOnePrintableLine(parsed.error), "a refusal is one printable line");
    Require(parsed.error.starts_with("ecosim: ") || parsed.error.starts_with("usage: ecosim "),
            "a refusal names the program");
    Require(line.action == ecosim::CommandLine::Action::Run, "a refusal wins over --help and --version");
  } else if (line.action == ecosim::CommandLine::Action::Run) {
    CheckAccepted(line.args);
  }
  if (strings.empty() || HasOptions(strings)) return 0;

  // No options: the whole parser reads what the positional parser reads.
  ecosim::Arguments positional;
  std::string positionalError;
  ecosim::ParseArguments(static_cast<int>(strings.size()), Argv(strings).data(), &positional, &positionalError);
  Require(line.action == ecosim::CommandLine::Action::Run, "only options ask for help");
  Require(parsed.error == positionalError, "the same refusal as the positional parser");
  if (parsed.error.empty()) {
    Require(line.args.numGens == positional.numGens && line.args.canvasWidth == positional.canvasWidth &&
                line.args.imageFrequency == positional.imageFrequency &&
                std::memcmp(&line.args.timeStep, &positional.timeStep, sizeof(double)) == 0,
            "the same arguments as the positional parser");
    Require(!line.options.seed && line.options.outputDir.empty() &&
                line.options.progress == ecosim::ProgressMode::Terminal,
            "no options, the default options");
  }
  std::vector<std::string> helped = strings;
  helped.insert(helped.begin() + 1, "--help");
  const Parsed help = Parse(helped);
  Require(help.line.action == ecosim::CommandLine::Action::Help && help.error.empty(),
          "--help wins over the arguments");
  return 0;
}
