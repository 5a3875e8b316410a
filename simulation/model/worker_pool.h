// A small pool of persistent threads for the time step's per-family work,
// and for the work the run hands over to be done beside it (tasks).
//
// A job is a number of parts, each a function call on its own slice of the
// data; the calling thread takes parts too, so a pool of n threads starts
// n - 1 workers. Workers are started on the first job that asks for more
// than one part, or the first task (below), and then wait on a condition
// variable between jobs: a step of a large world runs several jobs, and
// starting threads for each would cost more than the work of a mid-sized
// world.
//
// Each run owns its pool (in its RunContext), sized when the run begins, and
// its workers stop when the run's context goes. A phase splits its work
// only above a count of families where that pays (PartsFor), so short runs
// of small worlds never start a thread.
//
// Every output is the same for any number of threads because every part
// keeps three rules:
//   1. No random draw inside a part: the draws of a run are one sequence in
//      the order the phases state, which threads would shuffle. A phase
//      draws before or after its split loops, on the calling thread.
//   2. A part writes only its own slice (SliceOf) of what the job fills;
//      everything else it only reads.
//   3. Sums over families are added in one fixed order, never in the order
//      parts finish: a part leaves its sums in its own slot, and the calling
//      thread adds the slots up in part order afterwards.
// The sanitizer build (ECOSIM_SANITIZE) enforces the first: every part runs
// under a NoRandomDraws guard (random.h), also when there is one part on
// the calling thread, so a draw inside a part ends the process on a world of
// any size. The sanitizers watch the second; the tests comparing runs
// across thread counts bit for bit hold the third.
//
// Besides its jobs the pool takes tasks (Post): work that the run does not
// wait for at once, such as coding a frame of the animation. A worker with
// no part of a job left takes the oldest task; the pool's owner, the thread
// that calls Run, takes one only when it asks (RunQueuedTask), having
// nothing better to do. A task keeps the three rules too: it draws nothing
// (it runs under a NoRandomDraws guard), it writes only what it owns and
// what is kept for the thread running it, and its result goes to its own
// future, which its poster reads in an order of its own choosing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "simulation/model/step_watch.h"

namespace ecosim {

class WorkerPool {
 public:
  // `threads` counts the caller: 1 runs every part on the caller alone.
  // While the caller waits for the workers it ticks `watch`, when given,
  // which must outlive the pool.
  explicit WorkerPool(int threads, const StepWatch* watch = nullptr);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return threads_; }
  // Whether any worker thread has been started.
  bool started() const { return !workers_.empty(); }

  // Calls part(k) once for every k in 0 .. parts - 1, spread over the
  // threads, and returns when every call has returned; one part or none
  // runs on the calling thread without touching the workers. The first
  // exception thrown by a part is rethrown here, after all parts have ended.
  void Run(int parts, const std::function<void(int)>& part);

  // How many parts a phase splits `count` items into: 1 below `minCount`
  // items (the count where splitting pays, as measured), else the pool's
  // threads.
  int PartsFor(size_t count, size_t minCount) const;

  // The same for work whose cost per item varies (a clustered world's
  // crowded cells): several parts per thread, taken by whichever thread is
  // free, so that one slow part, or a thread held up by another program,
  // does not keep the others waiting.
  int BalancedPartsFor(size_t count, size_t minCount) const;

  // Queues task(thread) to run apart from the jobs, on whichever thread is
  // free first; `thread` numbers the thread that runs it, 0 for the owner
  // and 1 .. threads() - 1 for the workers, so that a task can use what is
  // kept for that thread alone (each thread runs one task or part at a
  // time). With no worker (one thread, or none could be started) the task
  // runs at once on the calling thread. Its result, or what it throws, goes
  // to the future returned. Tasks still queued when the pool goes are
  // dropped: their futures then hold a broken promise.
  template <class Task>
  auto Post(Task task) -> std::future<std::invoke_result_t<Task&, int>>;

  // Runs the oldest queued task on the owner's thread: for an owner that
  // would otherwise wait for a task's result. False when none is queued.
  bool RunQueuedTask();

 private:
  void Queue(std::function<void(int thread)> task);
  void StartWorkers();
  void Work(int thread);
  void TakeParts(std::unique_lock<std::mutex>& lock);
  void RunTask(std::unique_lock<std::mutex>& lock, int thread);

  const int threads_;
  const StepWatch* const watch_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a job was posted, or the pool is closing
  std::condition_variable done_;  // the last part of the job ended
  uint64_t job_ = 0;              // counts jobs, so a worker sees each once
  bool closing_ = false;
  bool startFailed_ = false;  // no more workers are tried
  const std::function<void(int)>* part_ = nullptr;
  int parts_ = 0;
  int nextPart_ = 0;
  int unfinished_ = 0;
  std::exception_ptr failure_;
  std::deque<std::function<void(int thread)>> tasks_;  // posted and not yet taken, oldest first
};

template <class Task>
auto WorkerPool::Post(Task task) -> std::future<std::invoke_result_t<Task&, int>> {
  using Result = std::invoke_result_t<Task&, int>;
  // A packaged task keeps what the task returns or throws for its future;
  // shared, since the queue holds copyable functions.
  auto packaged = std::make_shared<std::packaged_task<Result(int)>>(std::move(task));
  std::future<Result> result = packaged->get_future();
  Queue([packaged](int thread) { (*packaged)(thread); });
  return result;
}

// The k-th of `parts` near-equal slices of 0 .. count - 1.
struct Slice {
  size_t begin;
  size_t end;
};
Slice SliceOf(size_t count, int parts, int k);

}  // namespace ecosim
