// The shell command of one run, the same for every engine: ecosim with the
// run's seed and arguments writes its outputs into runs/<id>; its standard
// output, standard error and exit status are kept beside them. The exit
// status is written last, once ecosim has ended, so it marks a run that
// ended rather than one that was killed midway.
#pragma once

#include <string>
#include <string_view>

namespace ecosim::sweep {

// The shell words that stand for a run's values where the command is run:
// "{1}" .. "{6}" for GNU parallel, "\"$id\"" and so on in the Slurm script.
struct RunWords {
  std::string id;
  std::string seed;
  std::string numGens;
  std::string timeStep;
  std::string canvasWidth;
  std::string imageFrequency;
};

// `text` as one shell word, in single quotes when it needs any.
std::string ShellQuote(std::string_view text);

// The command, relative to the sweep's folder. `createFolder` adds the
// mkdir that a folder made elsewhere (another machine, a cluster node) needs
// before its standard streams can be sent there.
std::string RunCommand(const std::string& ecosim, const RunWords& words, bool createFolder);

}  // namespace ecosim::sweep
