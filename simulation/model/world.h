// The world model: the records every phase of the time step reads and
// writes, the starting world and the distance between points (the lake's
// geometry is in lake.h; the model's numbers in parameters.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/model/parameters.h"
#include "simulation/model/random.h"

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
  // Its row of the species table: the index its head count, capacity and
  // glyph are found by.
  SpeciesId Id = SpeciesId::Rabbit;
  Role Type = Role::Neutral;
  // The species record has always named a class beside the type. It equals
  // Type in every species and nothing reads it; it stays so that the record
  // keeps the fields its table gives.
  Role Class = Role::Neutral;
  double GrowthRate = 0;
  double ContactGrowthRate = 0;
  double DeathRate = 0;
};

// The species records of a run, one for each species in SpeciesId order.
using SpeciesRegistry = std::array<Species, kSpeciesCount>;

using FamilyId = uint32_t;

struct Family {
  int64_t Size = 0;
  OrderedPair MovementSpeed;
  OrderedPair Position;
  OrderedPair MovementDirection;
  OrderedPair Acceleration;
  OrderedPair PropulsionDirection;
  // The record of the family's species, shared by every family of it: a
  // copy in each family would be 56 of its 144 bytes, in the world that an
  // exploding run must hold. The records never change during a run, so
  // every family still reads the fields its own copy would hold. Read-only;
  // the state's speciesRegistry keeps the records alive.
  const Species* species = nullptr;
  // Who the family is: ids are given in order of appearance, the starting
  // families first in the order they are placed, each split's new family
  // the next. `parent` is the family it split from, 0 for a starting one.
  // 32 bits each keep the record at 104 bytes; the run keeps the full count
  // in Ecosystem::lastFamilyId, and a table that shows ids refuses to go on
  // once it passes 32 bits.
  FamilyId id = 0;
  FamilyId parent = 0;
};

// Carrying capacity by SpeciesId; none: no crowding. Written once by
// InitializeEcosystem and shared, read-only, by every state of a run.
using CapacityTable = std::array<std::optional<int64_t>, kSpeciesCount>;

struct Ecosystem {
  std::vector<Family> Families;
  std::vector<Plant> Plants;
  double width = 0;
  Weather weather = Weather::None;
  ecosim::Lake Lake;
  std::shared_ptr<const CapacityTable> CarryingCapacity;
  int64_t weatherChangeCounter = 0;
  // The id of the family that appeared last; the next takes the one after.
  uint64_t lastFamilyId = 0;
  // The records the families' species point to. Written once by
  // InitializeEcosystem and shared, read-only, by every state of a run.
  std::shared_ptr<const SpeciesRegistry> speciesRegistry;
  // The numbers every phase reads, shared, read-only, by every state of a
  // run; the width, the lake and the capacities above were made from them.
  std::shared_ptr<const ModelParameters> parameters = DefaultParameters();
};

// The species record of a family of species `id`: its name and index, its
// role as both Type and Class, and its rates.
Species SpeciesOf(const ModelParameters& parameters, SpeciesId id);

// The records of every species, made from the given parameters.
std::shared_ptr<const SpeciesRegistry> SpeciesRegistryOf(const ModelParameters& parameters);

// The order in which the starting world places the species' families: the
// order the program has always used, so that every seed keeps its world.
inline constexpr std::array<SpeciesId, kSpeciesCount> kStartingOrder = {
    SpeciesId::Human, SpeciesId::Deer, SpeciesId::Wolf, SpeciesId::Sheep, SpeciesId::Rabbit};

// The starting world, drawn from `random`.
Ecosystem InitializeEcosystem(RandomSource& random,
                              std::shared_ptr<const ModelParameters> parameters = DefaultParameters());
std::vector<int64_t> randomPartition(RandomSource& random, int64_t total, int64_t k, int64_t min);

double distance(OrderedPair a, OrderedPair b);

// Gives `family` the next id of the run, and `parent` as the family it
// came from.
void GiveNextId(Ecosystem& ecosystem, Family& family, FamilyId parent);

}  // namespace ecosim
