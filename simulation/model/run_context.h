// Everything a run changes besides its state: the random source it draws
// from, the pool of threads its steps split their work over, and the watch
// its long loops look up from. A run is then a function of its starting
// state and its context alone; two runs in one process, each with its own
// context, give the same results as each alone, on any threads. The
// context's workers stop when it goes.
#pragma once

#include <cstdint>

#include "simulation/model/random.h"
#include "simulation/model/step_observer.h"
#include "simulation/model/step_watch.h"
#include "simulation/model/worker_pool.h"

namespace ecosim {

struct RunContext {
  // The generator's fixed starting state, one thread.
  RunContext() = default;
  // `threads` counts the thread that runs the steps.
  explicit RunContext(uint64_t seed, int threads = 1) : random(seed), pool(threads, &watch) {}

  RandomSource random;
  StepWatch watch;
  WorkerPool pool{1, &watch};  // after the watch, which it ticks while it waits
  // Told of every family's change, split and merger when set; not owned.
  StepObserver* observer = nullptr;
};

}  // namespace ecosim
