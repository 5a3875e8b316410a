// Looking up from a long time step.
//
// A step of a large world can take minutes, and an interruption must still
// be answered within a second and the progress line kept fresh. The step's
// long loops count their work in a WorkMeter, which every
// kWorkBetweenLooks units (a tenth of a millisecond or so: a unit is one
// pair looked at, or one family) calls the run's watch (its RunContext
// holds it):
//  - `check`, on any thread, throws to abandon the step; the state is then
//    half-changed and must be dropped, as after a divergence. A part running
//    on the worker pool that throws has its exception passed on to the
//    thread that runs the step.
//  - `tick` runs on the thread that set the watch only (the run's own, to
//    which the progress line belongs), also while it waits for the pool.
// Without a watch (tests, benchmarks) a look costs two loads.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

namespace ecosim {

// Written by the watching thread between steps only, and read by the pool's
// workers within a job, which the pool's mutex orders after the write.
struct StepWatch {
  void (*check)() = nullptr;
  std::function<void()> tick;
  std::thread::id watcher;  // the thread `tick` runs on
};

// Sets `watch` to check and tick, ticking on the calling thread, while it
// lives.
class WatchedSteps {
 public:
  WatchedSteps(StepWatch& watch, void (*check)(), std::function<void()> tick);
  ~WatchedSteps();
  WatchedSteps(const WatchedSteps&) = delete;
  WatchedSteps& operator=(const WatchedSteps&) = delete;

 private:
  StepWatch& watch_;
};

// Calls the watch: `check`, then, on the watching thread, `tick`.
void LookUpFromStep(const StepWatch& watch);

// `tick` alone, on the watching thread, for a thread waiting on others;
// what it throws is dropped, since the others still use the waiter's data.
void TickWhileWaiting(const StepWatch& watch) noexcept;

class WorkMeter {
 public:
  static constexpr int64_t kWorkBetweenLooks = int64_t{1} << 16;

  explicit WorkMeter(const StepWatch& watch) : watch_(watch) {}

  void Add(int64_t work) {
    left_ -= work;
    if (left_ < 0) [[unlikely]] {
      left_ = kWorkBetweenLooks;
      LookUpFromStep(watch_);
    }
  }

 private:
  const StepWatch& watch_;
  int64_t left_ = kWorkBetweenLooks;
};

}  // namespace ecosim
