// Keeping two runners off one sweep: two would start the same runs into the
// same folders, each overwriting what the other writes, and one could mark a
// run done while the other is still writing its log.
#pragma once

#include <filesystem>
#include <string>

namespace ecosim::sweep {

// Holds DIR/.run.lock, an fcntl lock the system releases when this program
// ends, however it ends.
class SweepLock {
 public:
  SweepLock() = default;
  SweepLock(const SweepLock&) = delete;
  SweepLock& operator=(const SweepLock&) = delete;
  ~SweepLock();
  // False, with error(), when another runner holds the sweep.
  bool Take(const std::filesystem::path& dir);
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// The Slurm jobs a sweep submitted are kept in DIR/slurm/jobs.txt, one id a
// line. Returns the first of them that squeue still lists (queued or
// running), or an empty text.
std::string UnfinishedSlurmJob(const std::filesystem::path& dir);
void RecordSlurmJob(const std::filesystem::path& dir, const std::string& jobId);

}  // namespace ecosim::sweep
