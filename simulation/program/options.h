// The whole command line: GNU-style options around the four positional
// arguments. Options may stand before, between or after the positionals;
// "--" ends them. A negative number ("-3", "-.5", "-inf") is always a
// positional value, never an option.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulation/program/arguments.h"
#include "simulation/serve/request_checks.h"

namespace ecosim {

// When the progress line is shown on standard error.
enum class ProgressMode {
  Terminal,  // only when standard error is a terminal (the default)
  Always,    // on any standard error: plain lines when it is not a terminal
  Never,
};

// Everything the options change. The defaults are the behaviour of a command
// line of the four positionals alone.
struct Options {
  std::optional<uint64_t> seed;  // a fresh seed is drawn when absent
  std::string outputDir;         // empty: the current folder
  ProgressMode progress = ProgressMode::Terminal;
  bool plot = false;             // also write population_plot.svg
  bool label = false;            // print the generation, weather and a legend on each frame
  bool drawPlants = false;       // draw the plants in the frames
  uint16_t delayHundredths = 1;  // of each GIF frame
  uint16_t loopCount = 10;       // of the GIF; 0 loops for ever
  std::optional<int> jobs;       // threads; absent: the cores the process may use
  std::string parameterFile;          // --params; empty: none
  std::vector<std::string> settings;  // each --set KEY=VALUE, in order
  std::string runRecord;              // --run-record; empty: none
  bool demography = false;            // also write demography.csv
  bool events = false;                // also write events.csv
  std::optional<int64_t> familiesEvery;  // --families K: families.csv every K-th generation
  std::optional<serve::ListenAddress> serve;  // --serve: the page's address

  // Whether the model's parameters were given: they are then written beside
  // the outputs, and the replay of the run names them.
  bool HasParameters() const { return !parameterFile.empty() || !settings.empty(); }
};

inline constexpr int kMaxJobs = 1024;

struct CommandLine {
  // Of several given, the strongest (the last) is taken.
  enum class Action { Run, PrintParameters, Version, Help };
  Action action = Action::Run;
  Options options;
  Arguments args;
};

// Reads argv (argv[0] is the program's name) into `line`. A refused option
// wins over --help, --version and --print-params (the action is then Run);
// they in turn win over the positionals, which are then not read. False,
// with `*err` set to one line naming what was refused.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* err);

// The text of --help: what the program does, its arguments, every option,
// its outputs and exit statuses, and examples.
std::string HelpText();

// The line of --version.
std::string VersionLine();

}  // namespace ecosim
