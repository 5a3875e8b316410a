// Keeping two runners off one sweep: two would start the same runs into the
// same folders, each overwriting what the other writes, and one could mark a
// run done while the other is still writing its log. An engine left running
// by a runner that was killed counts as a runner, and so does a Slurm job of
// the sweep still in the queue.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ecosim::sweep {

// Holds DIR/.run.lock, a flock lock the system releases when the last
// process that holds its descriptor ends: this program and, given the
// descriptor, the engine and every run it started, however each ends.
class SweepLock {
 public:
  SweepLock() = default;
  SweepLock(const SweepLock&) = delete;
  SweepLock& operator=(const SweepLock&) = delete;
  ~SweepLock();
  // Waits a few seconds for an engine that is being stopped; false, with
  // why in `err`, when another runner or its engine still holds the sweep.
  bool Take(const std::filesystem::path& dir, std::string* err);
  // Names the engine's process group in the lock file, and the --sshlogin
  // values its runs go to: for the message a second runner gives, and for
  // the next runner to bring back what the engine's blocks left on those
  // machines if it is cut short. The record stays until the next runner
  // names another engine, or none (group 0) once nothing is left behind.
  void NameEngine(pid_t group, const std::string& engine, const std::vector<std::string>& sshlogins = {});
  int fd() const { return fd_; }
  // The engine an earlier runner named, which has ended; 0 for none.
  pid_t previousEngine() const { return previousEngine_; }
  // The --sshlogin values of that engine's runs; none for a local one.
  const std::vector<std::string>& previousLogins() const { return previousLogins_; }

 private:
  int fd_ = -1;
  pid_t previousEngine_ = 0;
  std::vector<std::string> previousLogins_;
};

// The Slurm jobs a sweep submitted are kept in DIR/slurm/jobs.txt, one id a
// line ("?" for a submission whose id was never learnt). Whether no job of
// the sweep can be running; false with why a runner may not start in `err`:
// a job of the sweep that squeue still lists (queued or running) by its id
// or its folder, or no squeue to ask. Once squeue lists none, the list is
// emptied.
bool SlurmQueueIsClear(const std::filesystem::path& dir, std::string* err);
// Before sbatch: marks a submission under way, so that a runner killed
// before it learns the id still leaves the sweep guarded.
bool MarkSlurmSubmission(const std::filesystem::path& dir);
void RecordSlurmJob(const std::filesystem::path& dir, const std::string& jobId);

}  // namespace ecosim::sweep
