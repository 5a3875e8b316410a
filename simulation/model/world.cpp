/*
 * Builds the starting state of a run: the species records first, then each species' population
 * split into families placed outside the lake, then the plants, all drawn from one random source.
 * The order of the draws decides which world a seed gives, so adding, moving or skipping one
 * changes everything drawn after it. Families point into the species registry, which the returned
 * state keeps alive.
 */
#include "simulation/model/world.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "numerics/elementary.h"
#include "simulation/model/lake.h"

namespace ecosim {

namespace {

OrderedPair RandomPointInWorld(RandomSource& random, double width) {
  const double x = width * random.Real();
  const double y = width * random.Real();
  return {x, y};
}

OrderedPair UnitVectorAt(double angle) {
  const SineAndCosine unit = SineCosine(angle);
  return {unit.cosine, unit.sine};
}

Family NewFamily(RandomSource& random, int64_t size, const Species* species, const Lake& lake,
                 const ModelParameters& p) {
  // A point in the lake is drawn again until one falls outside, so the lake's size and place
  // change how many draws a family uses.
  OrderedPair position = RandomPointInWorld(random, p.world.width);
  while (IsInLake(position, lake)) position = RandomPointInWorld(random, p.world.width);
  const OrderedPair heading = UnitVectorAt(2 * std::numbers::pi * random.Real());
  const double speedMagnitude = p.motion.initialSpeedMagnitude;
  const OrderedPair speed = {speedMagnitude * heading.x, speedMagnitude * heading.y};
  const OrderedPair propulsion = UnitVectorAt(2 * std::numbers::pi * random.Real());
  // The speed doubles as the movement direction; the id stays 0 until GiveNextId sets it.
  return {size, speed, position, speed, {0, 0}, propulsion, species, 0, 0};
}

std::vector<Plant> NewPlants(RandomSource& random, const Lake& lake, const ModelParameters& p) {
  const double smallest = p.plants.smallestInitialSize;
  const double spread = p.plants.largestInitialSize - smallest;
  std::vector<Plant> plants;
  // Each attempt yields at most one plant, and one that lands in the lake draws no size.
  for (int64_t attempt = 0; attempt < p.plants.attempts; ++attempt) {
    const OrderedPair position = RandomPointInWorld(random, p.world.width);
    if (IsInLake(position, lake)) continue;  // dropped, not retried
    plants.push_back({position, smallest + spread * random.Real()});
  }
  return plants;
}

std::shared_ptr<const CapacityTable> CapacitiesOf(const ModelParameters& p) {
  CapacityTable capacities;
  for (size_t id = 0; id < kSpeciesCount; ++id) capacities[id] = p.species.species[id].carryingCapacity;
  return std::make_shared<const CapacityTable>(capacities);
}

}  // namespace

Species SpeciesOf(const ModelParameters& parameters, SpeciesId id) {
  const SpeciesParameters& s = parameters.Of(id);
  return {std::string(TraitsOf(id).name), id, s.Type, s.Type, s.GrowthRate, s.ContactGrowthRate, s.DeathRate};
}

std::shared_ptr<const SpeciesRegistry> SpeciesRegistryOf(const ModelParameters& parameters) {
  auto registry = std::make_shared<SpeciesRegistry>();
  for (size_t id = 0; id < kSpeciesCount; ++id) (*registry)[id] = SpeciesOf(parameters, static_cast<SpeciesId>(id));
  return registry;
}

Ecosystem InitializeEcosystem(RandomSource& random, std::shared_ptr<const ModelParameters> parameters) {
  const ModelParameters& p = *parameters;
  Ecosystem eco;
  eco.width = p.world.width;
  eco.Lake = {p.lake.MaxRadius, p.lake.MaxRadius, {p.lake.x, p.lake.y}};
  eco.speciesRegistry = SpeciesRegistryOf(p);
  for (const SpeciesId id : kStartingOrder) {
    // Points into the registry's shared array, so it stays valid when the ecosystem itself is
    // moved.
    const Species* speciesData = &(*eco.speciesRegistry)[IndexOf(id)];
    const int64_t totalPopulation = p.Of(id).initialPopulation;
    // The whole partition is drawn before the species' first family is placed.
    for (int64_t size :
         randomPartition(random, totalPopulation, p.species.initial_family_number, p.families.Smallest_Family_Size)) {
      eco.Families.push_back(NewFamily(random, size, speciesData, eco.Lake, p));
      GiveNextId(eco, eco.Families.back(), 0);
    }
  }
  eco.Plants = NewPlants(random, eco.Lake, p);
  eco.CarryingCapacity = CapacitiesOf(p);
  eco.parameters = std::move(parameters);
  return eco;
}

// Splits total into k parts of at least min by cutting what is left over at k - 1 random places.
// With total 10, k 3 and min 2, 4 remain; cuts 3 and 1 sort to 0, 1, 3, 4, whose gaps 1, 2, 1 give
// parts 3, 4, 3.
std::vector<int64_t> randomPartition(RandomSource& random, int64_t total, int64_t k, int64_t min) {
  int64_t smallestTotal = 0;
  // A product k * min that overflows counts as not fitting: a positive total then stays one part,
  // without a draw, and zero or less gives none.
  const bool fits = k >= 1 && !__builtin_mul_overflow(k, min, &smallestTotal) && total >= smallestTotal;
  if (!fits) return total > 0 ? std::vector<int64_t>{total} : std::vector<int64_t>{};
  int64_t remain = 0;
  int64_t cutChoices = 0;  // a cut lies in 0 .. remain
  // The difference can overflow only when min is negative; adding 1 overflows when remain is the
  // largest 64-bit value.
  if (__builtin_sub_overflow(total, smallestTotal, &remain) ||
      __builtin_add_overflow(remain, 1, &cutChoices)) {
    throw std::invalid_argument("randomPartition: total and minimum span more than 64 bits");
  }
  std::vector<int64_t> allCuts = {0};
  for (int64_t c = 1; c < k; ++c) allCuts.push_back(random.Int(cutChoices));
  std::sort(allCuts.begin() + 1, allCuts.end());
  allCuts.push_back(remain);
  std::vector<int64_t> parts;
  for (int64_t i = 0; i < k; ++i) parts.push_back(allCuts[i + 1] - allCuts[i] + min);
  return parts;
}

// Straight-line distance, which does not wrap around the world's edges.
double distance(OrderedPair a, OrderedPair b) { return Hypotenuse(a.x - b.x, a.y - b.y); }

void GiveNextId(Ecosystem& ecosystem, Family& family, FamilyId parent) {
  // Incremented before use, so the first id is 1 and 0 stays free to mean no parent.
  family.id = static_cast<FamilyId>(++ecosystem.lastFamilyId);
  family.parent = parent;
}

}  // namespace ecosim
