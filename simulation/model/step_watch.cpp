/*
 * Fills the run's watch for the lifetime of a WatchedSteps and calls it from working or waiting
 * threads, comparing thread ids to keep tick on the installing thread.
 */
#include "simulation/model/step_watch.h"

#include <utility>

namespace ecosim {

WatchedSteps::WatchedSteps(StepWatch& watch, void (*check)(), std::function<void()> tick) : watch_(watch) {
  watch_ = {check, std::move(tick), std::this_thread::get_id()};
}

// Empties the watch instead of restoring an earlier one, so nested instances would lose the outer
// watch.
WatchedSteps::~WatchedSteps() { watch_ = {}; }

void LookUpFromStep(const StepWatch& watch) {
  if (watch.check) watch.check();
  if (watch.tick && std::this_thread::get_id() == watch.watcher) watch.tick();
}

void TickWhileWaiting(const StepWatch& watch) noexcept {
  if (!watch.tick || std::this_thread::get_id() != watch.watcher) return;
  try {
    watch.tick();
  } catch (...) {
  }
}

}  // namespace ecosim
