#include "simulation/sweep/slurm_engine.h"

#include <algorithm>
#include <sstream>

#include "simulation/sweep/run_command.h"
#include "text/quoting.h"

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

std::string SlurmFolderProblem(const std::string& path) {
  for (char c : path) {
    if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\' || c == '%' || c == '#' || (c >= 0 && c < ' ') ||
        c == 127) {
      return "the Slurm engine cannot take the folder " + Quoted(path) +
             ": sbatch reads its path in the script's #SBATCH lines, which end at white space and at '#', which "
             "starts a comment, take quotes and backslashes as quoting and '%' as a pattern; move or link the sweep "
             "to a path without them";
    }
  }
  return "";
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
  for (const std::string& line : settings.setupLines) script << line << "\n";
  uint64_t perTask = shape.runsPerTask;
  script << "# Task i runs lines i*" << perTask << "+1 to (i+1)*" << perTask << " of the pending list, a run a line.\n"
         << "first=$((SLURM_ARRAY_TASK_ID * " << perTask << " + 1))\n"
         << "last=$((first + " << perTask << " - 1))\n"
         << "sed -n \"${first},${last}p;${last}q\" " << ShellQuote(pendingFile) << " |\n"
         << RunLoop(settings.ecosim, settings.parameters, LoopEnd::FailedRuns) << "\n"
         << "status=$?\n"
         << "log=slurm/task-${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}.out\n"
         << "[ -s \"$log\" ] || rm -f \"$log\"\n"
         << "exit $status\n";
  return script.str();
}

}  // namespace ecosim::sweep
