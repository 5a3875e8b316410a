// Running a sweep: the runs of the job list that are not done yet (as
// ReadRun reads a run folder, the same for `collect`) go to an engine; every
// other run — never started, killed midway, failed, holding another run's
// record or outputs cut short — is started afresh, so running a stopped
// sweep again resumes it. Nothing else may work on the sweep meanwhile: see
// run_guard.h.
#pragma once

#include <filesystem>
#include <ostream>

#include "simulation/sweep/parallel_engine.h"
#include "simulation/sweep/slurm_engine.h"

namespace ecosim::sweep {

enum class Engine { Parallel, Slurm };

struct SweepRunSettings {
  std::filesystem::path dir;
  Engine engine = Engine::Parallel;
  ParallelSettings parallel;
  SlurmSettings slurm;
  bool dryRun = false;  // write the engine's input and say what would run
};

// Returns 0 when every run is done (GNU parallel) or the array was submitted
// (Slurm); 1 when runs are left to do or the engine failed.
int RunSweep(const SweepRunSettings& settings, std::ostream& out, std::ostream& problems);

}  // namespace ecosim::sweep
