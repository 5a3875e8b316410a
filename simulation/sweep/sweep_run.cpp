#include "simulation/sweep/sweep_run.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "simulation/sweep/atomic_file.h"
#include "simulation/sweep/job_list.h"
#include "simulation/sweep/process.h"
#include "simulation/sweep/run_command.h"
#include "simulation/sweep/run_folder.h"
#include "simulation/sweep/run_guard.h"
#include "simulation/sweep/swept_parameter.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;

constexpr const char* kParallelPendingName = "pending.tsv";
constexpr const char* kSlurmFolderName = "slurm";

int Fail(std::ostream& problems, const std::string& message) {
  problems << "ecosim-sweep: " << message << '\n';
  return 1;
}

struct PendingList {
  uint64_t runs = 0;
  uint64_t done = 0;
  uint64_t pending = 0;
  std::string error;
  RunParameters parameters = {};  // what the plan gives every run
};

// Writes the job lines of the runs not done yet. Unless `dryRun`, a stale
// exit status of a run that goes again is removed first, so that only the
// new run's own end can mark it, and with `makeFolders` the run folders the
// command writes in are made.
PendingList WritePending(const fs::path& dir, const fs::path& pendingPath, bool makeFolders, bool dryRun) {
  PendingList list;
  JobReader jobs;
  AtomicFile pending;
  if (!jobs.Open((dir / kJobsFileName).string())) return {0, 0, 0, jobs.error()};
  if (!pending.Open(pendingPath)) return {0, 0, 0, pending.error()};
  Job job;
  while (jobs.Next(job)) {
    ++list.runs;
    fs::path folder = RunFolder(dir, job.id);
    if (IsRunDone(folder)) {
      ++list.done;
      continue;
    }
    std::error_code error;
    if (!dryRun) fs::remove(folder / kExitStatusFileName, error);
    if (!dryRun && makeFolders) fs::create_directories(folder, error);
    if (error) return {0, 0, 0, "cannot prepare " + folder.string() + ": " + error.message()};
    if (!pending.WriteLine(JobLine(job))) return {0, 0, 0, pending.error()};
    ++list.pending;
  }
  if (!jobs.error().empty()) return {0, 0, 0, jobs.error()};
  if (!pending.Commit()) return {0, 0, 0, pending.error()};
  list.parameters = {fs::exists(dir / kBaseParametersFileName), jobs.keys()};
  return list;
}

// Counts how the runs of the pending list ended.
int ReportRuns(const fs::path& dir, const fs::path& pendingPath, size_t keyCount, std::ostream& out,
               std::ostream& problems) {
  std::ifstream in(pendingPath);
  uint64_t done = 0, failed = 0, unfinished = 0;
  Job job;
  std::string why;
  for (std::string line; std::getline(in, line) && ParseJobLine(line, job, why, keyCount);) {
    fs::path folder = RunFolder(dir, job.id);
    if (IsRunDone(folder)) ++done;
    else if (ReadExitStatus(folder)) ++failed;
    else ++unfinished;
  }
  out << "ran " << done + failed + unfinished << " runs: " << done << " done, " << failed << " failed, "
      << unfinished << " not ended\n";
  if (failed + unfinished == 0) return 0;
  return Fail(problems, "runs are left to do (`ecosim-sweep collect` lists them); run the same command again to "
                        "run them again");
}

bool NeedsQuoting(const std::string& text) { return ShellQuote(text) != text; }

int RunParallel(const SweepRunSettings& settings, const fs::path& dir, std::ostream& out, std::ostream& problems) {
  ParallelSettings parallel = settings.parallel;
  bool remote = !parallel.sshlogins.empty();
  // A dry run too: it rewrites the pending list a running GNU parallel reads.
  SweepLock lock;
  if (fs::exists(dir / kJobsFileName) && !lock.Take(dir)) return Fail(problems, lock.error());
  fs::path pendingPath = dir / kParallelPendingName;
  PendingList list = WritePending(dir, pendingPath, !remote, settings.dryRun);
  if (!list.error.empty()) return Fail(problems, list.error);
  out << list.runs << " runs: " << list.done << " done before, " << list.pending << " to run\n";
  if (list.pending == 0) return 0;
  parallel.parameters = list.parameters;
  if (remote && list.parameters.baseFile) {
    std::optional<std::string> text = ReadParameterFile(dir / kBaseParametersFileName);
    if (!text) return Fail(problems, "cannot read " + (dir / kBaseParametersFileName).string());
    parallel.baseFileText = *text;
  }
  std::vector<std::string> command = ParallelCommand(parallel, kParallelPendingName);
  if (settings.dryRun) {
    out << "would run in " << dir.string() << ":";
    for (const std::string& word : command) out << ' ' << ShellQuote(word);
    out << '\n';
    return 0;
  }
  if (!ProgramExists("parallel")) return Fail(problems, "GNU parallel is not installed (Debian: apt install parallel)");
  if (remote && !ProgramExists("rsync")) {
    return Fail(problems, "rsync is not installed; GNU parallel needs it to bring the runs back (apt install rsync)");
  }
  if (!remote && !ProgramExists(parallel.ecosim)) {
    return Fail(problems, "cannot find the program " + parallel.ecosim + "; give its path with --ecosim");
  }
  ProcessResult result = RunProcess(command, {dir, false, true});
  if (!result.error.empty()) return Fail(problems, result.error);
  int status = ReportRuns(dir, pendingPath, list.parameters.keys.size(), out, problems);
  if (result.status != 0 && status == 0) return Fail(problems, "GNU parallel ended with status " + std::to_string(result.status));
  return status;
}

// The array's limit: as given, else as the cluster says, else Slurm's default.
uint64_t MaxArraySize(const SlurmSettings& slurm) {
  if (slurm.maxArraySize > 0) return slurm.maxArraySize;
  if (ProgramExists("scontrol")) {
    ProcessResult config = RunProcess({"scontrol", "show", "config"}, {{}, true, false});
    if (uint64_t size = ParseMaxArraySize(config.output); size > 0) return size;
  }
  return kDefaultMaxArraySize;
}

int RunSlurm(const SweepRunSettings& settings, const fs::path& dir, std::ostream& out, std::ostream& problems) {
  // sbatch reads "#SBATCH" lines word by word, so the folder's path must be one word.
  if (NeedsQuoting(dir.string())) {
    return Fail(problems, "the Slurm engine needs a sweep folder whose path has no spaces or quotes: " + dir.string());
  }
  fs::path slurmDir = dir / kSlurmFolderName;
  std::error_code error;
  fs::create_directories(slurmDir, error);
  if (error) return Fail(problems, "cannot create " + slurmDir.string() + ": " + error.message());
  // Each submission keeps its own list and script: an array still running
  // reads its list while the next is written.
  if (!settings.dryRun && ProgramExists("squeue")) {
    if (std::string job = UnfinishedSlurmJob(dir); !job.empty()) {
      return Fail(problems, "job " + job + " of this sweep is still queued or running; wait for it (squeue -j " + job +
                                ") or cancel it (scancel " + job + ") before submitting the sweep again");
    }
  }
  int number = 1;
  while (fs::exists(slurmDir / ("sweep-" + std::to_string(number) + ".sbatch"))) ++number;
  std::string pendingName = std::string(kSlurmFolderName) + "/pending-" + std::to_string(number) + ".tsv";
  fs::path scriptPath = slurmDir / ("sweep-" + std::to_string(number) + ".sbatch");

  PendingList list = WritePending(dir, dir / pendingName, false, settings.dryRun);
  if (!list.error.empty()) return Fail(problems, list.error);
  out << list.runs << " runs: " << list.done << " done before, " << list.pending << " to run\n";
  if (list.pending == 0) {
    fs::remove(dir / pendingName, error);
    return 0;
  }
  SlurmSettings slurm = settings.slurm;
  slurm.parameters = list.parameters;
  ArrayShape shape = ShapeArray(list.pending, slurm.runsPerTask, MaxArraySize(slurm));
  AtomicFile script;
  if (!script.Open(scriptPath) || !script.Write(SlurmScript(dir, pendingName, shape, slurm)) ||
      !script.Commit()) {
    return Fail(problems, script.error());
  }
  out << "wrote " << scriptPath.string() << ": an array of " << shape.tasks << " tasks of " << shape.runsPerTask
      << (shape.runsPerTask == 1 ? " run" : " runs") << '\n';
  if (settings.dryRun) return 0;
  if (!ProgramExists("sbatch")) return Fail(problems, "sbatch is not on PATH: is this a Slurm cluster's login node?");
  ProcessResult submitted = RunProcess({"sbatch", "--parsable", scriptPath.string()}, {dir, true, true});
  std::string jobId = submitted.output.substr(0, submitted.output.find_first_of(";\n"));
  if (submitted.status != 0 || jobId.empty()) {
    return Fail(problems, "sbatch refused the script (status " + std::to_string(submitted.status) + ")" +
                              (submitted.error.empty() ? "" : ": " + submitted.error));
  }
  RecordSlurmJob(dir, jobId);
  out << "submitted job " << jobId << "; when `squeue -j " << jobId << "` lists no task, run: ecosim-sweep collect "
      << ShellQuote(dir.string()) << '\n';
  return 0;
}

}  // namespace

int RunSweep(const SweepRunSettings& settings, std::ostream& out, std::ostream& problems) {
  std::error_code error;
  fs::path dir = fs::absolute(settings.dir, error);
  if (error) return Fail(problems, "cannot resolve " + settings.dir.string() + ": " + error.message());
  return settings.engine == Engine::Parallel ? RunParallel(settings, dir, out, problems)
                                             : RunSlurm(settings, dir, out, problems);
}

}  // namespace ecosim::sweep
