// The time step and the run loop. A step is a function of the state and
// the run's context (run_context.h) alone: it draws from the context's
// random source, splits its work over the context's pool and looks up from
// the context's watch; nothing else outside its arguments is read or
// changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simulation/model/neighbours.h"
#include "simulation/model/run_context.h"
#include "simulation/model/world.h"

namespace ecosim {

// Advances the state by one time step. Returns the name of a species whose
// head count would pass the 64-bit range in this step: the model has
// diverged, and the half-changed state must be dropped.
std::optional<std::string> UpdateEcosystem(Ecosystem& ecosystem, RunContext& run, double timeStep,
                                           PairSearch search = PairSearch::Grid);

struct Divergence {
  std::string species;
  int64_t generation;  // generation whose step overflowed
};

// Calls onState(g, state) for g = 0 (the initial state) .. steps, one state
// at a time, each state computed from the previous by UpdateEcosystem. Stops
// early, without calling onState for the failed generation, and returns the
// Divergence when a step would push a head count beyond int64.
std::optional<Divergence> RunEcosystem(const Ecosystem& initial, RunContext& run, int64_t steps, double timeStep,
                                       const std::function<void(int64_t g, const Ecosystem&)>& onState);

// The list form: numGens states (initial + numGens - 1 steps), fewer when
// the run diverges; numGens <= 0 gives an empty list.
std::vector<Ecosystem> SimulateEcosystem(const Ecosystem& initial, RunContext& run, int64_t numGens, double timeStep);

}  // namespace ecosim
