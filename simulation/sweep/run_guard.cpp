#include "simulation/sweep/run_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "simulation/sweep/process.h"

namespace ecosim::sweep {

namespace fs = std::filesystem;

SweepLock::~SweepLock() {
  if (fd_ >= 0) close(fd_);
}

bool SweepLock::Take(const fs::path& dir) {
  fs::path path = dir / ".run.lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = "cannot open " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd_, F_SETLK, &lock) == 0) return true;
  error_ = errno == EACCES || errno == EAGAIN
               ? "another ecosim-sweep run is running this sweep; wait for it or stop it first"
               : "cannot lock " + path.string() + ": " + std::strerror(errno);
  return false;
}

std::string UnfinishedSlurmJob(const fs::path& dir) {
  std::ifstream jobs(dir / "slurm" / "jobs.txt");
  for (std::string id; std::getline(jobs, id);) {
    if (id.empty()) continue;
    // squeue forgets a job some minutes after it ends and then refuses its id.
    ProcessResult queued = RunProcess({"squeue", "--noheader", "--jobs", id, "--format", "%i"}, {{}, true, false});
    if (queued.status == 0 && queued.output.find_first_not_of(" \n") != std::string::npos) return id;
  }
  return "";
}

void RecordSlurmJob(const fs::path& dir, const std::string& jobId) {
  std::ofstream(dir / "slurm" / "jobs.txt", std::ios::app) << jobId << '\n';
}

}  // namespace ecosim::sweep
