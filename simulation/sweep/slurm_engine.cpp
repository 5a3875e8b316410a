#include "simulation/sweep/slurm_engine.h"

#include <algorithm>
#include <sstream>

#include "simulation/sweep/run_command.h"

namespace ecosim::sweep {

ArrayShape ShapeArray(uint64_t runs, uint64_t runsPerTask, uint64_t maxArraySize) {
  ArrayShape shape;
  if (runs == 0) return shape;
  uint64_t perTask = std::max<uint64_t>(runsPerTask, 1);
  uint64_t fewest = (runs + maxArraySize - 1) / std::max<uint64_t>(maxArraySize, 1);
  shape.runsPerTask = std::max(perTask, fewest);
  shape.tasks = (runs + shape.runsPerTask - 1) / shape.runsPerTask;
  return shape;
}

uint64_t ParseMaxArraySize(const std::string& config) {
  std::istringstream lines(config);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, equals;
    uint64_t value = 0;
    if (words >> name >> equals >> value && name == "MaxArraySize" && equals == "=") return value;
  }
  return 0;
}

std::string SlurmScript(const std::filesystem::path& sweepDir, const std::string& pendingFile,
                        const ArrayShape& shape, const SlurmSettings& settings) {
  std::ostringstream script;
  script << "#!/bin/sh\n"
         << "#SBATCH --job-name=ecosim-sweep\n"
         << "#SBATCH --array=0-" << shape.tasks - 1;
  if (settings.jobs > 0) script << '%' << settings.jobs;
  script << "\n#SBATCH --chdir=" << sweepDir.string() << "\n"
         << "#SBATCH --output=" << sweepDir.string() << "/slurm/task-%A_%a.out\n";
  for (const std::string& option : settings.sbatchOptions) script << "#SBATCH " << option << "\n";
  uint64_t perTask = shape.runsPerTask;
  script << "# Task i runs lines i*" << perTask << "+1 to (i+1)*" << perTask << " of the pending list, a run a line.\n"
         << "first=$((SLURM_ARRAY_TASK_ID * " << perTask << " + 1))\n"
         << "last=$((first + " << perTask << " - 1))\n"
         << "sed -n \"${first},${last}p;${last}q\" " << ShellQuote(pendingFile) << " |\n"
         << RunLoop(settings.ecosim, settings.parameters, LoopEnd::FailedRuns) << "\n";
  return script.str();
}

}  // namespace ecosim::sweep
