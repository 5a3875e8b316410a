// Predators eating prey heads (feeding.predation linear or holling; phase 6).
//
// Each predator family, in list order, eats from the prey heads within
// Eating_Threshold of it. Its intake per predator head and unit of time is
// a functional response in those heads N:
//   linear  (Holling's type I):   f(N) = a N
//   holling (Holling's type II):  f(N) = a N / (1 + a h N)
// with a = feeding.attack_rate and h = feeding.handling_time. The family of
// P heads eats P f(N) dt heads in the step, rounded at random to a whole
// number (one uniform draw per predator family, in list order) and never
// more than N. The heads eaten are taken from the prey families in reach in
// list order, each giving all it has left before the next gives any, so no
// prey family goes below zero, and a later predator sees only what earlier
// ones left. The predators gain feeding.conversion_efficiency heads per
// head eaten. Heads eaten and heads removed are the same whole number, in
// every family and every step.
#pragma once

#include <cstdint>
#include <vector>

#include "simulation/model/neighbours.h"
#include "simulation/model/run_context.h"
#include "simulation/model/world.h"

namespace ecosim {

struct Feast {
  std::vector<int64_t> eaten;    // by family index: prey heads a predator family ate
  std::vector<int64_t> removed;  // by family index: heads a prey family lost to predators
  std::vector<double> gained;    // by family index: predator heads gained, e × eaten
};

// What the predators of `eco` eat in a step of `timeStep`. Draws one real
// per predator family from the run's random source, in list order; changes
// nothing in `eco`.
Feast Predate(const Ecosystem& eco, RunContext& run, double timeStep, PairSearch search = PairSearch::Grid);

}  // namespace ecosim
