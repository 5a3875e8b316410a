#include "simulation/model/step_watch.h"

#include <thread>
#include <utility>

namespace ecosim {
namespace {

// Written by the watching thread between steps only, and read by the pool's
// workers within a job, which the pool's mutex orders after the write.
struct Watch {
  void (*check)() = nullptr;
  std::function<void()> tick;
  std::thread::id watcher;
};

Watch& TheWatch() {
  static Watch watch;
  return watch;
}

}  // namespace

WatchedSteps::WatchedSteps(StepWatch watch) {
  TheWatch() = {watch.check, std::move(watch.tick), std::this_thread::get_id()};
}

WatchedSteps::~WatchedSteps() { TheWatch() = {}; }

void LookUpFromStep() {
  const Watch& w = TheWatch();
  if (w.check) w.check();
  if (w.tick && std::this_thread::get_id() == w.watcher) w.tick();
}

void TickWhileWaiting() noexcept {
  const Watch& w = TheWatch();
  if (!w.tick || std::this_thread::get_id() != w.watcher) return;
  try {
    w.tick();
  } catch (...) {
  }
}

}  // namespace ecosim
