// The world model: the records every phase of the time step reads and
// writes, the two species tables, the model's constants, the starting world
// and the distance between points (the lake's geometry is in lake.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "simulation/model/parameters.h"

namespace ecosim {

struct OrderedPair {
  double x = 0;
  double y = 0;
};

struct Plant {
  OrderedPair position;
  double size = 0;
};

struct Lake {
  double Radius = 0;
  double MaxRadius = 0;
  OrderedPair Position;
};

struct Species {
  std::string Name;
  Role Type = Role::Neutral;
  // The species record has always named a class beside the type. It equals
  // Type in every species and nothing reads it; it stays so that the record
  // keeps the fields its table gives.
  Role Class = Role::Neutral;
  double GrowthRate = 0;
  double ContactGrowthRate = 0;
};

struct Family {
  int64_t Size = 0;
  OrderedPair MovementSpeed;
  OrderedPair Position;
  OrderedPair MovementDirection;
  OrderedPair Acceleration;
  OrderedPair PropulsionDirection;
  Species species;
};

// Carrying capacity per species name. Written once by InitializeEcosystem
// and shared, read-only, by every state of a run.
using CapacityTable = std::unordered_map<std::string, int64_t>;

struct Ecosystem {
  std::vector<Family> Families;
  std::vector<Plant> Plants;
  double width = 0;
  Weather weather = Weather::None;
  ecosim::Lake Lake;
  std::shared_ptr<const CapacityTable> CarryingCapacity;
  int64_t weatherChangeCounter = 0;
};

inline constexpr int64_t Smallest_Family_Size = 5;
inline constexpr int64_t Max_Family_Size = 100;
inline constexpr int64_t Weather_Change_Interval = 100;
inline const int64_t initial_family_number = 3;
inline const double Eating_Threshold = 15.0;

// Program-wide tables, filled before main runs and never changed.
extern const std::unordered_map<std::string, Species> SpeciesRegistry;
extern const std::unordered_map<std::string, int64_t> initialPopulations;

Ecosystem InitializeEcosystem();
std::vector<int64_t> randomPartition(int64_t total, int64_t k, int64_t min);

double distance(OrderedPair a, OrderedPair b);

}  // namespace ecosim
