#include "simulation/model/worker_pool.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "simulation/model/random.h"

namespace ecosim {

WorkerPool::WorkerPool(int threads, const StepWatch* watch) : threads_(threads < 1 ? 1 : threads), watch_(watch) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  tasks_.clear();  // those never taken: their futures learn now that they will not run
}

void WorkerPool::Run(int parts, const std::function<void(int)>& part) {
  if (parts <= 1 || threads_ == 1) {
    const NoRandomDraws inPart;
    for (int k = 0; k < parts; ++k) part(k);
    return;
  }
  std::unique_lock lock(mutex_);
  StartWorkers();
  part_ = &part;
  parts_ = parts;
  nextPart_ = 0;
  unfinished_ = parts;
  failure_ = nullptr;
  ++job_;
  wake_.notify_all();
  TakeParts(lock);
  // The progress line belongs to this thread: it is kept fresh while the
  // workers end their parts of a long job.
  constexpr std::chrono::milliseconds kTickInterval{10};
  while (!done_.wait_for(lock, kTickInterval, [this] { return unfinished_ == 0; })) {
    lock.unlock();
    if (watch_) TickWhileWaiting(*watch_);
    lock.lock();
  }
  part_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

// A thread that cannot be started (the process's limit on threads or on
// memory) leaves the work to those that are: the parts are taken by
// whichever thread is free, so fewer threads give the same results.
void WorkerPool::StartWorkers() {
  while (!startFailed_ && static_cast<int>(workers_.size()) < threads_ - 1) {
    try {
      const int thread = static_cast<int>(workers_.size()) + 1;
      workers_.emplace_back([this, thread] { Work(thread); });
    } catch (const std::system_error&) {
      startFailed_ = true;
    }
  }
}

// Runs parts of the current job until none is left; each part runs with
// the mutex released.
void WorkerPool::TakeParts(std::unique_lock<std::mutex>& lock) {
  while (nextPart_ < parts_) {
    const int k = nextPart_++;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      const NoRandomDraws inPart;
      (*part_)(k);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    if (thrown && !failure_) failure_ = thrown;
    if (--unfinished_ == 0) done_.notify_one();
  }
}

// The parts of a job come first: the run waits for them, while a task's
// result is wanted later.
void WorkerPool::Work(int thread) {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closing_ || job_ != seen || !tasks_.empty(); });
    if (closing_) return;
    if (job_ != seen) {
      seen = job_;
      TakeParts(lock);
    } else {
      RunTask(lock, thread);
    }
  }
}

void WorkerPool::Queue(std::function<void(int thread)> task) {
  std::unique_lock lock(mutex_);
  if (threads_ > 1) StartWorkers();
  if (workers_.empty()) {
    lock.unlock();
    const NoRandomDraws inTask;
    task(0);
    return;
  }
  tasks_.push_back(std::move(task));
  wake_.notify_one();
}

bool WorkerPool::RunQueuedTask() {
  std::unique_lock lock(mutex_);
  if (tasks_.empty()) return false;
  RunTask(lock, 0);
  return true;
}

// Runs the oldest task with the mutex released, and lets it go (with what
// it holds) before taking the mutex again. A posted task never throws: its
// packaged form keeps what it throws for its future.
void WorkerPool::RunTask(std::unique_lock<std::mutex>& lock, int thread) {
  std::function<void(int)> task = std::move(tasks_.front());
  tasks_.pop_front();
  lock.unlock();
  {
    const NoRandomDraws inTask;
    task(thread);
  }
  task = nullptr;
  lock.lock();
}

int WorkerPool::PartsFor(size_t count, size_t minCount) const {
  if (count < minCount) return 1;
  return threads_;
}

int WorkerPool::BalancedPartsFor(size_t count, size_t minCount) const {
  constexpr int kPartsPerThread = 4;
  const int parts = PartsFor(count, minCount);
  return parts == 1 ? 1 : parts * kPartsPerThread;
}

Slice SliceOf(size_t count, int parts, int k) {
  const size_t n = static_cast<size_t>(parts);
  const size_t i = static_cast<size_t>(k);
  return {count * i / n, count * (i + 1) / n};
}

}  // namespace ecosim
