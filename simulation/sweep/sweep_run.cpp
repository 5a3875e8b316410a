#include "simulation/sweep/sweep_run.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "simulation/sweep/failure.h"
#include "simulation/sweep/input_file.h"
#include "simulation/sweep/job_list.h"
#include "simulation/sweep/plan_record.h"
#include "simulation/sweep/process.h"
#include "simulation/sweep/remote_blocks.h"
#include "simulation/sweep/run_command.h"
#include "simulation/sweep/run_folder.h"
#include "simulation/sweep/run_guard.h"
#include "simulation/sweep/run_record.h"
#include "simulation/sweep/sweep_file.h"
#include "simulation/sweep/swept_parameter.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;

// Each invocation's own pending list, numbered: an engine left running
// reads its list to the end, and no later list is written over it.
constexpr const char* kParallelFolderName = "parallel";
constexpr const char* kSlurmFolderName = "slurm";
constexpr const char* kPendingPrefix = "pending-";
constexpr const char* kPendingSuffix = ".tsv";

struct PendingList {
  uint64_t runs = 0;
  uint64_t done = 0;
  uint64_t pending = 0;
  RunParameters parameters = {};  // what the plan gives every run
};

// Writes the job lines of the runs not done yet, counting them in `list`.
// Unless `dryRun`, a stale exit status of a run that goes again is removed
// first, so that only the new run's own end can mark it, and with
// `makeFolders` the run folders the command writes in are made.
bool WritePending(const fs::path& dir, const fs::path& pendingPath, bool makeFolders, bool dryRun, PendingList* list,
                  std::string* err) {
  JobReader jobs;
  SweepFile pending;
  if (!jobs.Open((dir / kJobsFileName).string(), err)) return false;
  if (!CheckPlanRecord(dir, jobs.digest(), err) || !pending.Create(pendingPath, err)) return false;
  Job job;
  while (jobs.Next(job)) {
    ++list->runs;
    fs::path folder = RunFolder(dir, job.id);
    if (ReadRun(folder, job, jobs.keys()).state == RunState::Done) {
      ++list->done;
      continue;
    }
    std::error_code error;
    if (!dryRun) fs::remove(folder / kExitStatusFileName, error);
    if (!dryRun && makeFolders) fs::create_directories(folder, error);
    if (error) {
      *err = "cannot prepare " + Quoted(folder.string()) + ": " + error.message();
      return false;
    }
    if (!pending.WriteLine(JobLine(job))) break;  // Commit says why
    ++list->pending;
  }
  if (!jobs.ReadToEnd(err)) return false;
  if (!pending.Commit(err)) return false;
  list->parameters = {fs::exists(dir / kBaseParametersFileName), jobs.keys()};
  return true;
}

// Below this much free space a run cannot write its outputs (a GIF alone
// may take more).
constexpr uint64_t kNearlyFullBytes = 1 << 20;

// Whether the disk holding the sweep has room for a run's outputs; false,
// saying so in `err`, when it is nearly full, the cause of runs left to do
// that lies with this machine.
bool DiskHasRoom(const fs::path& dir, std::string* err) {
  struct statvfs disk = {};
  if (statvfs(dir.c_str(), &disk) != 0) return true;
  uint64_t free = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
  if (free >= kNearlyFullBytes) return true;
  *err = "the disk holding " + Quoted(dir.string()) + " is full (" + std::to_string(free / 1024) +
         " KiB free); free some space and run the same command again";
  return false;
}

// Counts how the runs of the pending list ended.
int ReportRuns(const fs::path& dir, const fs::path& pendingPath, const std::vector<std::string>& keys,
               std::ostream& out, std::ostream& problems) {
  std::ifstream in;
  OpenRegularFile(in, pendingPath);
  uint64_t done = 0, failed = 0, unfinished = 0;
  Job job;
  std::string why;
  for (std::string line; std::getline(in, line) && ParseJobLine(line, job, &why, keys.size());) {
    RunState state = ReadRun(RunFolder(dir, job.id), job, keys).state;
    if (state == RunState::Done) ++done;
    else if (state == RunState::Missing) ++unfinished;
    else ++failed;
  }
  out << "ran " << done + failed + unfinished << " runs: " << done << " done, " << failed << " failed, "
      << unfinished << " not ended\n";
  if (failed + unfinished == 0) return 0;
  if (std::string full; !DiskHasRoom(dir, &full)) return Fail(problems, full);
  return Fail(problems, "runs are left to do (`ecosim-sweep collect` lists them); run the same command again to "
                        "run them again");
}

// The number N of the files "<prefix>N<suffix>" in `folder` after the largest.
uint64_t NextNumber(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
  uint64_t largest = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size()) continue;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 19) {
      largest = std::max<uint64_t>(largest, std::stoull(digits));
    }
  }
  return largest + 1;
}

// Nothing else works on the sweep once this holds: no other runner, no
// engine a killed runner left, no Slurm job of the sweep in the queue (a dry
// run, which writes only a list and a script of its own, does not ask).
// What the blocks of an SSH engine whose runner was killed left on the other
// machines is brought back first, whichever engine runs now and wherever.
bool GuardSweep(const fs::path& dir, bool dryRun, SweepLock& lock, std::ostream& problems, std::string* err) {
  if (!fs::exists(dir / kJobsFileName)) return true;  // the job list's reader says what is missing
  if (!lock.Take(dir, err)) return false;
  if (dryRun) return true;
  if (!SlurmQueueIsClear(dir, err)) return false;
  if (lock.previousEngine() > 0) {
    if (!lock.previousLogins().empty()) {
      RecoverRemoteBlocks(dir, lock.previousLogins(), lock.previousEngine(), problems);
    }
    lock.NameEngine(0, "none");
  }
  return true;
}

int RunParallel(const SweepRunSettings& settings, const fs::path& dir, std::ostream& out, std::ostream& problems) {
  ParallelSettings parallel = settings.parallel;
  bool remote = !parallel.sshlogins.empty();
  SweepLock lock;
  std::string guarded;
  if (!GuardSweep(dir, settings.dryRun, lock, problems, &guarded)) return Fail(problems, guarded);
  fs::path listFolder = dir / kParallelFolderName;
  std::error_code error;
  fs::create_directories(listFolder, error);
  if (error) return Fail(problems, "cannot create " + Quoted(listFolder.string()) + ": " + error.message());
  std::string pendingName = std::string(kParallelFolderName) + "/" + kPendingPrefix +
                            std::to_string(NextNumber(listFolder, kPendingPrefix, kPendingSuffix)) + kPendingSuffix;
  // The lists of earlier runners: with the lock held, no engine reads them.
  for (const fs::directory_entry& entry : fs::directory_iterator(listFolder, error)) fs::remove(entry.path(), error);
  fs::path pendingPath = dir / pendingName;
  PendingList list;
  std::string why;
  if (!WritePending(dir, pendingPath, !remote, settings.dryRun, &list, &why)) return Fail(problems, why);
  out << list.runs << " runs: " << list.done << " done before, " << list.pending << " to run\n";
  if (list.pending == 0) {
    fs::remove(pendingPath, error);
    return 0;
  }
  parallel.parameters = list.parameters;
  parallel.runs = list.pending;
  if (remote && list.parameters.baseFile) {
    std::optional<std::string> text = ReadParameterFile(dir / kBaseParametersFileName);
    if (!text) return Fail(problems, "cannot read " + (dir / kBaseParametersFileName).string());
    parallel.baseFileText = *text;
  }
  ParallelCommandLine command = ParallelCommand(parallel, pendingName);
  if (settings.dryRun) {
    out << "would run in " << Shown(dir.string()) << ": " << kLoopVariable << '=' << ShellQuote(command.loop);
    for (const std::string& word : command.argv) out << ' ' << ShellQuote(word);
    out << '\n';
    return 0;
  }
  if (!ProgramExists("parallel")) return Fail(problems, "GNU parallel is not installed (Debian: apt install parallel)");
  if (remote && !ProgramExists("rsync")) {
    return Fail(problems, "rsync is not installed; GNU parallel needs it to bring the runs back (apt install rsync)");
  }
  if (!remote && !ProgramExists(parallel.ecosim)) {
    return Fail(problems, "cannot find the program " + Quoted(parallel.ecosim) + "; give its path with --ecosim");
  }
  // The engine and its runs hold the lock with this program, and keep it if
  // this program is killed, until the last of them has ended.
  pid_t engine = 0;
  auto started = [&lock, &engine, &parallel](pid_t pid) {
    engine = pid;
    lock.NameEngine(pid, "GNU parallel", parallel.sshlogins);
  };
  ProcessOptions options{dir, false, true, lock.fd(), started, {std::string(kLoopVariable) + '=' + command.loop}};
  ProcessResult result;
  if (std::string unstarted; !RunProcess(command.argv, options, &result, &unstarted)) return Fail(problems, unstarted);
  if (result.status == 0) lock.NameEngine(0, "none");  // nothing of it is left anywhere
  else if (remote) RecoverRemoteBlocks(dir, parallel.sshlogins, engine, problems);
  int status = ReportRuns(dir, pendingPath, list.parameters.keys, out, problems);
  fs::remove(pendingPath, error);
  if (result.status != 0 && status == 0) return Fail(problems, "GNU parallel ended with status " + std::to_string(result.status));
  return status;
}

// The array's limit: as given, else as the cluster says, else Slurm's default.
uint64_t MaxArraySize(const SlurmSettings& slurm) {
  if (slurm.maxArraySize > 0) return slurm.maxArraySize;
  if (ProgramExists("scontrol")) {
    ProcessResult config;
    std::string unasked;  // the default then
    RunProcess({"scontrol", "show", "config"}, {{}, true, false}, &config, &unasked);
    if (uint64_t size = ParseMaxArraySize(config.output); size > 0) return size;
  }
  return kDefaultMaxArraySize;
}

int RunSlurm(const SweepRunSettings& settings, const fs::path& dir, std::ostream& out, std::ostream& problems) {
  std::string why;
  if (!SlurmTakesFolder(dir.string(), &why)) return Fail(problems, why);
  fs::path slurmDir = dir / kSlurmFolderName;
  std::error_code error;
  fs::create_directories(slurmDir, error);
  if (error) return Fail(problems, "cannot create " + Quoted(slurmDir.string()) + ": " + error.message());
  SweepLock lock;
  std::string guarded;
  if (!GuardSweep(dir, settings.dryRun, lock, problems, &guarded)) return Fail(problems, guarded);
  // Each submission keeps its own list and script: an array still running
  // reads its list while the next is written.
  std::string number = std::to_string(NextNumber(slurmDir, "sweep-", ".sbatch"));
  std::string pendingName = std::string(kSlurmFolderName) + "/" + kPendingPrefix + number + kPendingSuffix;
  fs::path scriptPath = slurmDir / ("sweep-" + number + ".sbatch");

  PendingList list;
  if (!WritePending(dir, dir / pendingName, false, settings.dryRun, &list, &why)) return Fail(problems, why);
  out << list.runs << " runs: " << list.done << " done before, " << list.pending << " to run\n";
  if (list.pending == 0) {
    fs::remove(dir / pendingName, error);
    return 0;
  }
  SlurmSettings slurm = settings.slurm;
  slurm.parameters = list.parameters;
  ArrayShape shape = ShapeArray(list.pending, slurm.runsPerTask, MaxArraySize(slurm));
  SweepFile script;
  if (!script.Create(scriptPath, &why)) return Fail(problems, why);
  script.Write(SlurmScript(dir, pendingName, shape, slurm));  // a failed write is reported by Commit
  if (!script.Commit(&why)) return Fail(problems, why);
  out << "wrote " << Shown(scriptPath.string()) << ": an array of " << shape.tasks << " tasks of " << shape.runsPerTask
      << (shape.runsPerTask == 1 ? " run" : " runs") << '\n';
  if (settings.dryRun) return 0;
  if (!ProgramExists("sbatch")) return Fail(problems, "sbatch is not on PATH: is this a Slurm cluster's login node?");
  if (!MarkSlurmSubmission(dir)) return Fail(problems, "cannot write " + (slurmDir / "jobs.txt").string());
  ProcessResult submitted;
  std::string unstarted;
  const bool started = RunProcess(SbatchCommand(dir, shape, slurm.jobs, scriptPath), {dir, true, true}, &submitted, &unstarted);
  std::string jobId = submitted.output.substr(0, submitted.output.find_first_of(";\n"));
  if (submitted.status != 0 || jobId.empty()) {
    return Fail(problems, "sbatch refused the script (status " + std::to_string(submitted.status) + ")" +
                              (started ? "" : ": " + unstarted));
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
  if (error) return Fail(problems, "cannot resolve " + Quoted(settings.dir.string()) + ": " + error.message());
  if (fs::exists(dir / kJobsFileName) && access(dir.c_str(), W_OK) != 0) {
    return Fail(problems, "cannot write in " + Quoted(dir.string()) + " (" + std::strerror(errno) +
                              "), where the runs go; `ecosim-sweep collect " + ShellQuote(dir.string()) +
                              " --out FOLDER` collects a sweep it cannot write");
  }
  return settings.engine == Engine::Parallel ? RunParallel(settings, dir, out, problems)
                                             : RunSlurm(settings, dir, out, problems);
}

}  // namespace ecosim::sweep
