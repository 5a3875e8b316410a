// Phase 6 of the time step: prey families graze the plants near them, then
// every family grows or shrinks under a capacity-limited growth law with
// weather, food, lake and predator–prey contact terms, rounded at random to
// whole heads; families that reach 0 heads are removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulation/model/neighbours.h"
#include "simulation/model/run_context.h"
#include "simulation/model/world.h"

namespace ecosim {

// Plant mass eaten in this step, by family index at the time of grazing.
// Prey families have an entry, possibly 0; other families have none.
using ConsumedTable = std::vector<std::optional<double>>;

// Prey families in list order eat up to consumptionRate from each plant
// closer than threshold, plants in list order.
ConsumedTable ConsumePlants(Ecosystem& ecosystem, const StepWatch& watch, double consumptionRate, double threshold,
                            PairSearch search = PairSearch::Grid);

// The population change. Returns the name of a species whose head count
// would pass the 64-bit range: the model has diverged and the state is left
// half-changed, to be dropped.
std::optional<std::string> updateFamilyPopulations(Ecosystem& eco, RunContext& run, const ConsumedTable& consumedPlantMass,
                                                   double timeStep, PairSearch search = PairSearch::Grid);

// Turns a real change of head count into a whole one: truncated toward
// zero, then one further away from zero with probability equal to the
// dropped fraction. Always takes one uniform draw.
double RoundChangeAtRandom(RandomSource& random, double change);

// size + wholeChange, with a result below 0 taken as 0; nullopt when the
// sum passes the 64-bit range or the change is not a number. Any real is
// accepted: a change of -1e30 on 40 heads gives 0.
std::optional<int64_t> ApplySizeChange(int64_t size, double wholeChange);

}  // namespace ecosim
