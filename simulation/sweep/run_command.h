// The shell loop that runs job lines, the same for every engine: each line
// read from standard input is one run of ecosim, with the run's seed and
// arguments, writing its outputs into runs/<id>; its standard output,
// standard error and exit status are kept beside them. The exit status is
// written last, once ecosim has ended, so it marks a run that ended rather
// than one that was killed midway.
//
// An engine hands the loop a slice of the pending list (GNU parallel a block
// of lines, a Slurm task its share), so the engine's own cost is paid once
// per slice and each run costs what it costs in a shell loop by hand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ecosim::sweep {

// `text` as one shell word, in single quotes when it needs any.
std::string ShellQuote(std::string_view text);

// What each run is given besides its seed and four arguments: the sweep's
// base parameter file (kBaseParametersFileName in the folder the loop runs
// in), and a --set for each swept key with its value from the job line.
struct RunParameters {
  bool baseFile = false;
  std::vector<std::string> keys;
};

// The loop, a POSIX shell command run in the sweep's folder (or a fresh
// folder on another machine whose runs/ is brought back, where the engine
// writes the base parameter file first).
std::string RunLoop(const std::string& ecosim, const RunParameters& parameters = {});

}  // namespace ecosim::sweep
