// The Slurm engine: a job array whose tasks each run a slice of the pending
// list with the same command as every engine, on the cluster's nodes. The
// sweep's folder must be on a file system the nodes share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/sweep/run_command.h"

namespace ecosim::sweep {

// Slurm's default limit: array indices stay below MaxArraySize.
inline constexpr uint64_t kDefaultMaxArraySize = 1001;

struct SlurmSettings {
  std::string ecosim;  // the program, as a path valid on the nodes
  int jobs = 0;        // tasks at a time (the array's "%N"); 0: as many as the cluster gives
  uint64_t runsPerTask = 1;
  uint64_t maxArraySize = 0;  // 0: the cluster's MaxArraySize, asked of scontrol
  std::vector<std::string> sbatchOptions;  // lines for the script, e.g. "--partition=short"
  std::vector<std::string> setupLines;     // shell lines each task runs first, e.g. "module load gcc"
  RunParameters parameters;  // from the sweep's plan
};

// How many tasks, each with how many runs: as few runs per task as asked,
// more when the runs would need more tasks than the cluster allows.
struct ArrayShape {
  uint64_t tasks = 0;
  uint64_t runsPerTask = 0;
};

ArrayShape ShapeArray(uint64_t runs, uint64_t runsPerTask, uint64_t maxArraySize);

// MaxArraySize from `scontrol show config`'s text; 0 when it is not there.
uint64_t ParseMaxArraySize(const std::string& config);

// Whether sbatch can take the folder's path in the script's #SBATCH lines,
// which it reads word by word, where '#' starts a comment and '%' a pattern
// of its file names (any other character, non-ASCII included, is fine);
// false with the reason in `err`.
bool SlurmTakesFolder(const std::string& path, std::string* err);

// The words of an #SBATCH line as sbatch reads them: split at white space,
// quotes and backslashes taken as quoting and removed, and the rest of the
// line dropped at a '#' outside them, which starts a comment.
std::vector<std::string> SbatchWords(std::string_view line);

// The settings the script makes itself, as sbatch options: the job's name,
// its array (the pending list's slices, `shape`'s tasks, `jobs` at a time),
// its working folder (the tasks' paths and the check for a queued job of
// the sweep rely on it) and its task logs (which a task removes when
// nothing was printed). They stand in the script's #SBATCH lines, and are
// given again on sbatch's command line, which overrides every #SBATCH line
// whatever its spelling: no --sbatch option can undo them.
std::vector<std::string> ScriptSettings(const std::filesystem::path& sweepDir, const ArrayShape& shape, int jobs);

// sbatch's command line submitting the script: the script's settings
// again, and its standard error into the task's log as well.
std::vector<std::string> SbatchCommand(const std::filesystem::path& sweepDir, const ArrayShape& shape, int jobs,
                                       const std::filesystem::path& script);

// The sbatch script. `sweepDir` is absolute; `pendingFile` is relative to it
// and holds one job line per run. A task ends with the status of its runs
// (1 when one failed) and keeps its log only when something was printed.
std::string SlurmScript(const std::filesystem::path& sweepDir, const std::string& pendingFile,
                        const ArrayShape& shape, const SlurmSettings& settings);

}  // namespace ecosim::sweep
