// Running a sweep: the runs of the job list that are not done yet go to an
// engine. A run is done when it ended complete or diverged and left its
// outputs; every other run — never started, killed midway, failed — is
// started afresh, so running a stopped sweep again resumes it.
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
