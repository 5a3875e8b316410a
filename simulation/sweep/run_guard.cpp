#include "simulation/sweep/run_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "simulation/sweep/input_file.h"
#include "simulation/sweep/process.h"
#include "text/quoting.h"

namespace ecosim::sweep {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockFileName = ".run.lock";
constexpr const char* kSlurmJobsPath = "slurm/jobs.txt";
// A killed runner's engine is sent SIGTERM and stops its runs within a
// second (GNU parallel: TERM, then KILL after 375 ms).
constexpr auto kStoppingEngineWait = std::chrono::seconds(3);

// The lock file's record: "GROUP ENGINE" naming the engine's process group
// (0 for none) and what it is, then the --sshlogin values of its runs, a
// line each.
struct EngineRecord {
  long group = 0;
  std::string engine;
  std::vector<std::string> sshlogins;
};

EngineRecord ReadRecord(int fd) {
  std::string text;
  char chunk[4096];
  off_t offset = 0;
  for (ssize_t size; (size = pread(fd, chunk, sizeof chunk, offset)) > 0; offset += size) {
    text.append(chunk, static_cast<size_t>(size));
  }
  std::istringstream lines(text);
  std::string first;
  std::getline(lines, first);
  std::istringstream words(first);
  EngineRecord record;
  if (!(words >> record.group) || record.group <= 0) return {};
  std::getline(words >> std::ws, record.engine);
  for (std::string login; std::getline(lines, login);) {
    if (!login.empty()) record.sshlogins.push_back(login);
  }
  return record;
}

// "another ecosim-sweep run is running this sweep", and which engine when
// the lock file names one that still runs.
std::string HeldMessage(int fd) {
  EngineRecord record = ReadRecord(fd);
  std::string message = "another ecosim-sweep run is running this sweep";
  if (record.group > 0 && kill(static_cast<pid_t>(-record.group), 0) == 0) {
    std::string g = std::to_string(record.group);
    message += ", or the " + record.engine + " it started (process group " + g + ") still runs its runs; wait for it, or stop it: kill -TERM -- -" + g;
  } else {
    message += "; wait for it or stop it first";
  }
  return message;
}

std::vector<std::string> RecordedJobs(const fs::path& dir) {
  std::vector<std::string> jobs;
  std::ifstream in;
  OpenRegularFile(in, dir / kSlurmJobsPath);
  for (std::string id; std::getline(in, id);) {
    if (!id.empty()) jobs.push_back(id);
  }
  return jobs;
}

}  // namespace

SweepLock::~SweepLock() {
  if (fd_ >= 0) close(fd_);
}

bool SweepLock::Take(const fs::path& dir, std::string* err) {
  fs::path path = dir / kLockFileName;
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    *err = "cannot open " + Quoted(path.string()) + ": " + std::strerror(errno);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + kStoppingEngineWait;
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *err = "cannot lock " + Quoted(path.string()) + ": " + std::strerror(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *err = HeldMessage(fd_);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Kept until this runner names its own engine: a dry run leaves the
  // record of an engine cut short for the next runner.
  EngineRecord previous = ReadRecord(fd_);
  previousEngine_ = static_cast<pid_t>(previous.group);
  previousLogins_ = std::move(previous.sshlogins);
  return true;
}

void SweepLock::NameEngine(pid_t group, const std::string& engine, const std::vector<std::string>& sshlogins) {
  std::string text = std::to_string(group) + ' ' + engine + '\n';
  for (const std::string& login : sshlogins) text += login + '\n';
  // A failure to write costs the message its detail and leaves what a cut
  // short engine left on other machines there; its runs run again anyway.
  if (pwrite(fd_, text.data(), text.size(), 0) < 0) return;
  if (ftruncate(fd_, static_cast<off_t>(text.size())) != 0) return;
}

bool SlurmQueueIsClear(const fs::path& dir, std::string* err) {
  std::vector<std::string> recorded = RecordedJobs(dir);
  if (recorded.empty()) return true;
  if (!ProgramExists("squeue")) {
    *err = "this sweep submitted Slurm jobs (" + Quoted((dir / kSlurmJobsPath).string()) +
           ") and there is no squeue here to tell whether they have ended; run on the cluster's login node, or "
           "remove that file once they have";
    return false;
  }
  // Every job of this user with its array's id and its working folder: a
  // job squeue has forgotten has ended, and a submission whose id was never
  // recorded is found by its folder.
  ProcessResult queued;
  std::string unstarted;  // told by its status, 127
  RunProcess({"squeue", "--noheader", "--me", "--format=%F %Z"}, {{}, true, false}, &queued, &unstarted);
  if (queued.status != 0) {
    *err = "cannot ask squeue whether the Slurm jobs of this sweep (" + Quoted((dir / kSlurmJobsPath).string()) +
           ") have ended: it ended with status " + std::to_string(queued.status);
    return false;
  }
  std::istringstream lines(queued.output);
  for (std::string line; std::getline(lines, line);) {
    size_t space = line.find(' ');
    std::string id = line.substr(0, space);
    bool ours = space != std::string::npos && line.substr(space + 1) == dir.string();
    for (const std::string& job : recorded) ours = ours || job == id;
    if (ours) {
      *err = "job " + id + " of this sweep is still queued or running; wait for it (squeue -j " + id +
             ") or cancel it (scancel " + id + ") before running the sweep again";
      return false;
    }
  }
  std::error_code ignored;
  fs::resize_file(dir / kSlurmJobsPath, 0, ignored);
  return true;
}

bool MarkSlurmSubmission(const fs::path& dir) {
  std::ofstream jobs(dir / kSlurmJobsPath, std::ios::app);
  return static_cast<bool>(jobs << "?\n" << std::flush);
}

void RecordSlurmJob(const fs::path& dir, const std::string& jobId) {
  std::ofstream(dir / kSlurmJobsPath, std::ios::app) << jobId << '\n';
}

}  // namespace ecosim::sweep
