#include "simulation/model/world.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "simulation/model/lake.h"
#include "simulation/model/random.h"

namespace ecosim {

const std::unordered_map<std::string, Species> SpeciesRegistry = {
    {"rabbit", {"rabbit", Role::Prey, Role::Prey, 0.02, -0.4}},
    {"sheep", {"sheep", Role::Prey, Role::Prey, 0.08, -0.1}},
    {"deer", {"deer", Role::Prey, Role::Prey, 0.06, -0.1}},
    {"wolf", {"wolf", Role::Predator, Role::Predator, -0.01, 0.3}},
    {"human", {"human", Role::Neutral, Role::Neutral, 0, 0}},
};

const std::unordered_map<std::string, int64_t> initialPopulations = {
    {"rabbit", 50}, {"sheep", 40}, {"deer", 30}, {"wolf", 80}, {"human", 2},
};

namespace {

constexpr double kWorldWidth = 500;
constexpr double kLakeRadius = 75;
constexpr OrderedPair kLakeCentre = {250, 250};
constexpr int kPlantAttempts = 200;
constexpr double initialSpeedMagnitude = 10;

OrderedPair RandomPointInWorld() {
  const double x = kWorldWidth * RandomReal();
  const double y = kWorldWidth * RandomReal();
  return {x, y};
}

OrderedPair UnitVectorAt(double angle) { return {std::cos(angle), std::sin(angle)}; }

Family NewFamily(int64_t size, const Species& species, const Lake& lake) {
  OrderedPair position = RandomPointInWorld();
  while (IsInLake(position, lake)) position = RandomPointInWorld();
  const OrderedPair heading = UnitVectorAt(2 * std::numbers::pi * RandomReal());
  const OrderedPair speed = {initialSpeedMagnitude * heading.x, initialSpeedMagnitude * heading.y};
  const OrderedPair propulsion = UnitVectorAt(2 * std::numbers::pi * RandomReal());
  return {size, speed, position, speed, {0, 0}, propulsion, species};
}

std::vector<Plant> NewPlants(const Lake& lake) {
  std::vector<Plant> plants;
  for (int attempt = 0; attempt < kPlantAttempts; ++attempt) {
    const OrderedPair position = RandomPointInWorld();
    if (IsInLake(position, lake)) continue;  // dropped, not retried
    plants.push_back({position, 5 + 10 * RandomReal()});
  }
  return plants;
}

}  // namespace

Ecosystem InitializeEcosystem() {
  Ecosystem eco;
  eco.width = kWorldWidth;
  eco.Lake = {kLakeRadius, kLakeRadius, kLakeCentre};
  for (const auto& [speciesName, totalPopulation] : initialPopulations) {
    const Species& speciesData = SpeciesRegistry.at(speciesName);
    for (int64_t size : randomPartition(totalPopulation, initial_family_number, Smallest_Family_Size)) {
      eco.Families.push_back(NewFamily(size, speciesData, eco.Lake));
    }
  }
  eco.Plants = NewPlants(eco.Lake);
  eco.CarryingCapacity = std::make_shared<const CapacityTable>(
      CapacityTable{{"rabbit", 1200}, {"sheep", 800}, {"deer", 500}, {"wolf", 150}});
  return eco;
}

std::vector<int64_t> randomPartition(int64_t total, int64_t k, int64_t min) {
  int64_t smallestTotal = 0;
  const bool fits = k >= 1 && !__builtin_mul_overflow(k, min, &smallestTotal) && total >= smallestTotal;
  if (!fits) return total > 0 ? std::vector<int64_t>{total} : std::vector<int64_t>{};
  int64_t remain = 0;
  int64_t cutChoices = 0;  // a cut lies in 0 .. remain
  if (__builtin_sub_overflow(total, smallestTotal, &remain) ||
      __builtin_add_overflow(remain, 1, &cutChoices)) {
    throw std::invalid_argument("randomPartition: total and minimum span more than 64 bits");
  }
  std::vector<int64_t> allCuts = {0};
  for (int64_t c = 1; c < k; ++c) allCuts.push_back(RandomInt(cutChoices));
  std::sort(allCuts.begin() + 1, allCuts.end());
  allCuts.push_back(remain);
  std::vector<int64_t> parts;
  for (int64_t i = 0; i < k; ++i) parts.push_back(allCuts[i + 1] - allCuts[i] + min);
  return parts;
}

double distance(OrderedPair a, OrderedPair b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace ecosim
