// What a time step tells whoever watches it, family by family: each
// family's growth rate in its parts and its change of heads, each split and
// each merger. A run without a watcher pays for none of it: the step asks
// for the parts only when one is set (RunContext::observer). Calls come on
// the run's thread in list order, so that what a watcher sees is the same
// for any number of threads.
#pragma once

#include <cstdint>

#include "simulation/model/world.h"

namespace ecosim {

// A family's growth rate, per head and unit of time, in the parts the
// population change adds up: the species' rate with weather and crowding
// (less its death rate), the food term, the lake term and the contact term.
// `total` is the rate the step used.
struct GrowthParts {
  double base = 0;
  double food = 0;
  double lake = 0;
  double contact = 0;
  double total = 0;
};

// A family's heads before and after the population change. A lone death
// took its last head by the lone-death draw rather than by rounding.
struct HeadChange {
  int64_t before = 0;
  int64_t after = 0;
  bool loneDeath = false;
};

class StepObserver {
 public:
  virtual ~StepObserver() = default;
  // Phase 6, every family in list order; `family` still has its heads
  // before the change.
  virtual void Grew(const Family& family, const GrowthParts& parts, const HeadChange& change) = 0;
  // Phase 7: `child` split off `parent`, taking child.Size heads.
  virtual void Split(const Family& parent, const Family& child) = 0;
  // Phase 8: `absorbed` is about to fold its heads into `into`.
  virtual void Merged(const Family& absorbed, const Family& into) = 0;
};

}  // namespace ecosim
