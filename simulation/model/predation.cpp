#include "simulation/model/predation.h"

#include <algorithm>

#include "simulation/model/feeding.h"
#include "simulation/model/step_watch.h"

namespace ecosim {
namespace {

// Sums of head counts over many families pass the 64-bit range long
// before a 128-bit sum could.
__extension__ typedef __int128 Heads;

double IntakePerHead(const ModelParameters::Feeding& feeding, double preyHeads) {
  const double attack = feeding.attackRate * preyHeads;
  if (feeding.predation == Predation::Linear) return attack;
  return attack / (1 + attack * feeding.handlingTime);
}

// The whole heads a family eats: its expected intake rounded at random,
// none when the intake is not positive (a negative time step), and never
// more than there are.
Heads WholeHeadsEaten(RandomSource& random, double expected, Heads available) {
  const double whole = RoundChangeAtRandom(random, expected);
  if (!(whole > 0)) return 0;
  if (!(whole < static_cast<double>(available))) return available;
  return std::min(static_cast<Heads>(whole), available);
}

}  // namespace

Feast Predate(const Ecosystem& eco, RunContext& run, double timeStep, PairSearch search) {
  const auto& families = eco.Families;
  const ModelParameters::Feeding& feeding = eco.parameters->feeding;
  Feast feast{std::vector<int64_t>(families.size(), 0), std::vector<int64_t>(families.size(), 0),
              std::vector<double>(families.size(), 0)};

  const PreyGrid preyGrid = BuildPreyGrid(families, feeding.Eating_Threshold, eco.width, search);
  const std::vector<size_t>& prey = preyGrid.prey;
  const DistanceLimit reach = MakeDistanceLimit(feeding.Eating_Threshold, true);
  std::vector<int64_t> left(prey.size());
  for (size_t k = 0; k < prey.size(); ++k) left[k] = families[prey[k]].Size;

  std::vector<uint32_t> inReach;
  WorkMeter meter(run.watch);
  for (size_t i = 0; i < families.size(); ++i) {
    const Family& predator = families[i];
    if (predator.species->Type != Role::Predator) continue;
    meter.Add(1 + SortedPointsWithin(preyGrid.grid, reach, predator.Position, inReach));
    Heads available = 0;
    for (uint32_t k : inReach) available += left[k];
    const double expected =
        static_cast<double>(predator.Size) * IntakePerHead(feeding, static_cast<double>(available)) * timeStep;
    Heads toEat = WholeHeadsEaten(run.random, expected, available);
    const Heads eaten = toEat;
    for (uint32_t k : inReach) {
      const int64_t taken = static_cast<int64_t>(std::min<Heads>(left[k], toEat));
      left[k] -= taken;
      feast.removed[prey[k]] += taken;
      toEat -= taken;
      if (toEat == 0) break;
    }
    // Every head eaten came from one prey family, each of which holds
    // fewer than 2^63, but together they may not: the count saturates.
    constexpr Heads kMost = INT64_MAX;
    feast.eaten[i] = static_cast<int64_t>(std::min(eaten, kMost));
    feast.gained[i] = feeding.conversionEfficiency * static_cast<double>(eaten);
  }
  return feast;
}

}  // namespace ecosim
