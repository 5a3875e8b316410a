#include "simulation/model/step.h"

#include "simulation/model/families.h"
#include "simulation/model/feeding.h"
#include "simulation/model/lake.h"
#include "simulation/model/motion.h"
#include "simulation/model/phase_checks.h"
#include "simulation/model/weather.h"

namespace ecosim {

std::optional<std::string> UpdateEcosystem(Ecosystem& ecosystem, RunContext& run, double timeStep, PairSearch search) {
  CheckedStep checked(ecosystem);  // in the sanitizer build only
  const ModelParameters& p = *ecosystem.parameters;
  AdvanceWeather(ecosystem, run.random, timeStep);  // 1. weather
  UpdateLakeRadius(ecosystem);  // 2. lake radius
  PushFamiliesOutOfLake(ecosystem);  // 3. push-out from the lake
  MoveFamilies(ecosystem, run, timeStep, search);  // 4. motion
  GrowPlants(ecosystem, timeStep);  // 5. plant growth
  {  // 6. feeding and population change; the table is let go before splitting needs the room
    const ConsumedTable consumedMass = ConsumePlants(ecosystem, run.watch, p.feeding.consumptionRate, p.feeding.Eating_Threshold, search);
    if (auto diverged = updateFamilyPopulations(ecosystem, run, consumedMass, timeStep, search)) return diverged;
  }
  SplitLargeFamilies(ecosystem, run.random, run.observer);  // 7. splitting
  MergeFamilies(ecosystem, run.watch, search, run.observer);  // 8. merging
  checked.Finish();
  return std::nullopt;
}

std::optional<Divergence> RunEcosystem(const Ecosystem& initial, RunContext& run, int64_t steps, double timeStep,
                                       const std::function<void(int64_t g, const Ecosystem&)>& onState) {
  // Each state is handed out before the next is built from it in place, so
  // no more than one state is ever held.
  Ecosystem state = initial;
  onState(0, state);
  for (int64_t g = 1; g <= steps; ++g) {
    if (auto diverged = UpdateEcosystem(state, run, timeStep)) return Divergence{*diverged, g};
    onState(g, state);
    if (g == steps) break;  // g + 1 would pass the 64-bit range when steps is the largest count
  }
  return std::nullopt;
}

std::vector<Ecosystem> SimulateEcosystem(const Ecosystem& initial, RunContext& run, int64_t numGens, double timeStep) {
  std::vector<Ecosystem> states;
  if (numGens <= 0) return states;
  RunEcosystem(initial, run, numGens - 1, timeStep,
               [&](int64_t, const Ecosystem& state) { states.push_back(state); });
  return states;
}

}  // namespace ecosim
