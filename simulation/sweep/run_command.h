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

#include "text/quoting.h"

#include <string>
#include <string_view>
#include <vector>

namespace ecosim::sweep {

// What each run is given besides its seed and four arguments: the sweep's
// base parameter file (kBaseParametersFileName in the folder the loop runs
// in), and a --set for each swept key with its value from the job line.
struct RunParameters {
  bool baseFile = false;
  std::vector<std::string> keys;
};

// What ends a loop before its runs are through, with one line on standard
// error naming the machine and the cause: no program to run, or a run's
// folder that cannot be written (with the disk's free space when it is
// nearly full). Every later run would fail the same way.
inline constexpr int kLoopNoProgram = 127;
inline constexpr int kLoopCannotWrite = 75;

// How the loop ends when it ran its runs: `Always0` whatever the runs'
// statuses (GNU parallel stops a sweep at a loop that fails), or
// `FailedRuns`, 1 when a run ended with no result (a Slurm task the
// scheduler then shows as failed).
enum class LoopEnd { Always0, FailedRuns };

// The loop, a POSIX shell command run in the sweep's folder (or a fresh
// folder on another machine whose runs/ is brought back, where the engine
// writes the base parameter file first). A run whose folder holds its
// record and a status 0 or 3 has ended with a result and is skipped: a
// Slurm task run again by a requeue runs only what is left.
std::string RunLoop(const std::string& ecosim, const RunParameters& parameters = {}, LoopEnd end = LoopEnd::Always0);

}  // namespace ecosim::sweep
