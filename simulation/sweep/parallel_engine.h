// The GNU parallel engine: the runs of a pending list on this machine's
// cores, or over SSH on other machines, each run's folder brought back into
// the sweep's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulation/sweep/run_command.h"

namespace ecosim::sweep {

struct ParallelSettings {
  std::string ecosim;  // the program, as a path valid wherever the runs happen
  int jobs = 0;        // runs at a time per machine; 0 leaves GNU parallel's default, one per core
  // GNU parallel's --sshlogin values ("4/user@host", ":" for this machine);
  // none runs everything here.
  std::vector<std::string> sshlogins;
  bool progressBar = false;
  RunParameters parameters;  // from the sweep's plan
  // The base parameter file's bytes, for the runs on other machines.
  std::string baseFileText;
  uint64_t runs = 0;  // in the pending list
};

// How many blocks GNU parallel cuts the pending list into per job slot (its
// "--block -N"). On this machine a block costs a shell, and 16 a slot keep
// the cores busy to the end. On other machines a block also costs a login
// and bringing its runs back, a few hundred milliseconds: a small sweep gets
// fewer, of at least 32 runs each, counting the slots the logins name
// ("16/host"; 4 for a login that names none).
int BlocksPerSlot(const ParallelSettings& settings);

// The environment variable that holds the loop each job runs: GNU parallel
// names a job that ends the sweep by its command, which is then one line,
// and takes the variable along to other machines (--env).
inline constexpr const char* kLoopVariable = "ECOSIM_SWEEP_LOOP";

struct ParallelCommandLine {
  std::vector<std::string> argv;
  std::string loop;  // the value of kLoopVariable
};

// GNU parallel's command line, to be started in the sweep's folder.
// `pendingFile` holds one job line per run (no header). On this machine the
// run folders are made beforehand; on others the command makes them.
ParallelCommandLine ParallelCommand(const ParallelSettings& settings, const std::string& pendingFile);

}  // namespace ecosim::sweep
