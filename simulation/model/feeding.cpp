#include "simulation/model/feeding.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "simulation/model/census.h"
#include "simulation/model/lake.h"
#include "simulation/model/phase_checks.h"
#include "simulation/model/predation.h"
#include "simulation/model/weather.h"

namespace ecosim {
namespace {

// Below this many predators and prey together one thread counts the
// contacts sooner than several can be set to work on them.
constexpr size_t kMinFamiliesToSplitContacts = 2000;

// The weather-adjusted base rate, scaled by crowding against the carrying
// capacity, less the death rate, plus the food and lake terms, each part
// kept in `parts` as it is added. The crowding factor goes below 0
// once the head count passes the capacity, and so turns a negative base
// rate positive, unless the parameters set a floor under it.
double BaseGrowthRate(const Ecosystem& eco, const Family& f, int64_t speciesCount, int64_t capacity,
                      double consumed, GrowthParts& parts) {
  const ModelParameters& p = *eco.parameters;
  double gr = f.species->GrowthRate * (1 + CoefficientOfAnimalGrowthRateIncrease(eco.weather, p));
  if (capacity > 0) {
    double crowding = 1 - static_cast<double>(speciesCount) / static_cast<double>(capacity);
    if (p.feeding.crowdingFloor) crowding = std::max(crowding, *p.feeding.crowdingFloor);
    gr = gr * crowding;
  }
  // Only a rate that is set is subtracted, so that a run without one
  // computes exactly what it always has.
  if (f.species->DeathRate != 0) gr -= f.species->DeathRate;
  parts.base = gr;
  if (f.species->Type == Role::Prey) {
    parts.food = p.feeding.foodGain * consumed;
    gr += parts.food;
  }
  if (IsInLake(f.Position, eco.Lake)) {
    parts.lake = p.feeding.lakeBonus;
    gr += parts.lake;
  }
  return gr;
}

// The carrying capacity of each species by SpeciesId; 0 where there is none.
std::array<int64_t, kSpeciesCount> CapacitiesOf(const Ecosystem& eco) {
  std::array<int64_t, kSpeciesCount> capacities{};
  if (!eco.CarryingCapacity) return capacities;
  for (size_t id = 0; id < kSpeciesCount; ++id) capacities[id] = (*eco.CarryingCapacity)[id].value_or(0);
  return capacities;
}

// What a contact counts: one per family of the other side in reach, or its
// heads. Heads are summed in 128 bits, exact in any order of addition, as
// the counts of families are in 64.
__extension__ typedef __int128 HeadSum;

struct CountFamilies {
  using Sum = int64_t;
  static constexpr bool kWeighed = false;
  static Sum Weight(const Family&) { return 1; }
};

struct CountHeads {
  using Sum = HeadSum;
  static constexpr bool kWeighed = true;
  static Sum Weight(const Family& f) { return f.Size; }
};

// Predator–prey contacts of every family, as Counting counts them. A family
// adds its own species' contact rate once per contact, and that rate is the
// same for every one of its contacts, so only the count matters, not the
// order in which the contacts are found. Each predator looks for the prey
// near it.
template <typename Counting>
std::vector<typename Counting::Sum> CountContacts(const std::vector<Family>& families, RunContext& run,
                                                  double threshold, PairSearch search, double worldWidth) {
  using Sum = typename Counting::Sum;
  const PreyGrid preyGrid = BuildPreyGrid(families, threshold, worldWidth, search);
  const std::vector<size_t>& prey = preyGrid.prey;
  const PointGrid& grid = preyGrid.grid;
  const DistanceLimit reach = MakeDistanceLimit(threshold, true);
  std::vector<Sum> preyWeightOfSlot;
  if constexpr (Counting::kWeighed) {
    preyWeightOfSlot.resize(grid.pointOfSlot.size());
    for (size_t k = 0; k < preyWeightOfSlot.size(); ++k) {
      preyWeightOfSlot[k] = Counting::Weight(families[prey[grid.pointOfSlot[k]]]);
    }
  }

  // The prey's counts are kept by grid slot, so that the runs of slots near
  // a predator add to runs of neighbouring counts. Counts are whole numbers,
  // exact in any order of addition, so the predators can be split across
  // threads, each part counting into its own slots, added up at the end.
  std::vector<size_t> predators;
  for (size_t i = 0; i < families.size(); ++i) {
    if (families[i].species->Type == Role::Predator) predators.push_back(i);
  }
  const size_t slots = grid.pointOfSlot.size();
  const int parts = run.pool.PartsFor(predators.size() + slots, kMinFamiliesToSplitContacts);
  std::vector<Sum> contacts(families.size(), 0);
  std::vector<std::vector<Sum>> contactsOfSlot(static_cast<size_t>(parts));
  run.pool.Run(parts, [&](int part) {
    std::vector<Sum>& slotContacts = contactsOfSlot[static_cast<size_t>(part)];
    slotContacts.assign(slots, 0);
    const Slice own = SliceOf(predators.size(), parts, part);
    WorkMeter meter(run.watch);
    for (size_t p = own.begin; p < own.end; ++p) {
      const size_t i = predators[p];
      const OrderedPair predator = families[i].Position;
      const Sum predatorWeight = Counting::Weight(families[i]);
      // Counted in a register: adding to contacts[i] in the loop would chain
      // every pair through memory.
      Sum predatorContacts = 0;
      int64_t lookedAt = 0;
      ForEachRunNear(grid, predator, [&](uint32_t begin, uint32_t end) {
        lookedAt += end - begin;
        for (uint32_t k = begin; k < end; ++k) {
          const bool inContact = IsWithin(reach, predator, {grid.xOfSlot[k], grid.yOfSlot[k]});
          if constexpr (Counting::kWeighed) {
            predatorContacts += inContact ? preyWeightOfSlot[k] : 0;
            slotContacts[k] += inContact ? predatorWeight : 0;
          } else {
            predatorContacts += inContact;
            slotContacts[k] += inContact;
          }
        }
      });
      contacts[i] = predatorContacts;
      meter.Add(1 + lookedAt);
    }
  });
  for (size_t part = 1; part < contactsOfSlot.size(); ++part) {
    for (size_t k = 0; k < slots; ++k) contactsOfSlot[0][k] += contactsOfSlot[part][k];
  }
  for (size_t k = 0; k < slots; ++k) contacts[prey[grid.pointOfSlot[k]]] = contactsOfSlot[0][k];
  return contacts;
}

// Each family's contact terms added to its growth rate: per family in
// reach, one addition per contact, as a pair-by-pair sum would round; per
// head, the rate times the heads.
void AddContactTerms(const std::vector<Family>& families, RunContext& run, const ModelParameters::Feeding& feeding,
                     PairSearch search, double worldWidth, std::vector<double>& growthRates) {
  if (feeding.contact == Contact::Families) {
    const auto contacts = CountContacts<CountFamilies>(families, run, feeding.Eating_Threshold, search, worldWidth);
    WorkMeter meter(run.watch);
    for (size_t i = 0; i < families.size(); ++i) {
      for (int64_t c = 0; c < contacts[i]; ++c) growthRates[i] += families[i].species->ContactGrowthRate;
      meter.Add(1 + contacts[i]);
    }
    return;
  }
  const auto heads = CountContacts<CountHeads>(families, run, feeding.Eating_Threshold, search, worldWidth);
  for (size_t i = 0; i < families.size(); ++i) {
    if (heads[i] != 0) growthRates[i] += families[i].species->ContactGrowthRate * static_cast<double>(heads[i]);
  }
}

}  // namespace

ConsumedTable ConsumePlants(Ecosystem& ecosystem, const StepWatch& watch, double consumptionRate, double threshold,
                            PairSearch search) {
  NotePhase(Phase::Feeding);
  std::vector<OrderedPair> plantPositions;
  plantPositions.reserve(ecosystem.Plants.size());
  for (const Plant& plant : ecosystem.Plants) plantPositions.push_back(plant.position);
  const PointGrid grid = BuildPointGrid(plantPositions, threshold, ecosystem.width, search);
  const DistanceLimit reach = MakeDistanceLimit(threshold, true);

  ConsumedTable consumedMassByFamily(ecosystem.Families.size());
  std::vector<uint32_t> reachable;
  WorkMeter meter(watch);
  for (size_t fi = 0; fi < ecosystem.Families.size(); ++fi) {
    const Family& family = ecosystem.Families[fi];
    if (family.species->Type != Role::Prey) continue;
    // Plants are eaten, and their mass added up, in list order.
    meter.Add(1 + SortedPointsWithin(grid, reach, family.Position, reachable));
    double totalConsumed = 0;
    for (uint32_t pi : reachable) {
      Plant& plant = ecosystem.Plants[pi];
      if (!(plant.size > 0)) continue;
      const double eatenAmount = std::min(consumptionRate, plant.size);
      plant.size -= eatenAmount;
      totalConsumed += eatenAmount;
    }
    consumedMassByFamily[fi] = totalConsumed;
  }
  return consumedMassByFamily;
}

double RoundChangeAtRandom(RandomSource& random, double change) {
  double intChange = std::trunc(change);
  const double fracChange = std::fabs(change - intChange);
  if (random.Real() < fracChange) intChange = change > 0 ? intChange + 1 : intChange - 1;
  return intChange;
}

std::optional<int64_t> ApplySizeChange(int64_t size, double wholeChange) {
  constexpr double kTwoTo63 = 0x1p63;
  if (std::isnan(wholeChange) || wholeChange >= kTwoTo63) return std::nullopt;
  if (wholeChange < -kTwoTo63) return 0;
  // Within [-2^63, 2^63) the whole change converts exactly.
  const int64_t change = static_cast<int64_t>(wholeChange);
  int64_t newSize = 0;
  if (__builtin_add_overflow(size, change, &newSize)) {
    if (change > 0) return std::nullopt;
    return 0;
  }
  return std::max<int64_t>(newSize, 0);
}

std::optional<std::string> updateFamilyPopulations(Ecosystem& eco, RunContext& run, const ConsumedTable& consumedPlantMass,
                                                   double timeStep, PairSearch search) {
  NotePhase(Phase::PopulationChange);
  auto& families = eco.Families;
  const SpeciesTally counts = TallySpecies(families);
  if (counts.overflowed) return std::string(TraitsOf(*counts.overflowed).name);

  const std::array<int64_t, kSpeciesCount> capacities = CapacitiesOf(eco);
  // The rate before the contact terms, its parts in `parts`.
  auto rateBeforeContact = [&](size_t i, GrowthParts& parts) {
    // A missing entry reads as 0.
    const double consumed = i < consumedPlantMass.size() ? consumedPlantMass[i].value_or(0) : 0;
    const uint32_t id = counts.idOfFamily[i];
    return BaseGrowthRate(eco, families[i], counts.totals[id], capacities[id], consumed, parts);
  };
  std::vector<double> growthRates(families.size());
  for (size_t i = 0; i < families.size(); ++i) {
    GrowthParts parts;
    growthRates[i] = rateBeforeContact(i, parts);
  }
  const ModelParameters::Feeding& feeding = eco.parameters->feeding;
  Feast feast;
  if (feeding.predation == Predation::Contact) {
    AddContactTerms(families, run, feeding, search, eco.width, growthRates);
  } else {
    feast = Predate(eco, run, timeStep, search);
  }

  for (size_t i = 0; i < families.size(); ++i) {
    Family& family = families[i];
    double change = static_cast<double>(family.Size) * growthRates[i] * timeStep;
    if (!feast.gained.empty()) change += feast.gained[i];
    double intChange = RoundChangeAtRandom(run.random, change);
    bool loneDeath = false;
    if (family.Size == 1 && growthRates[i] < 0 && run.random.Real() < feeding.loneDeathChance) {
      intChange = -1;
      loneDeath = true;
    }
    const int64_t left = feast.removed.empty() ? family.Size : family.Size - feast.removed[i];
    const std::optional<int64_t> newSize = ApplySizeChange(left, intChange);
    if (!newSize) return family.species->Name;
    if (run.observer) {
      // The parts are made again rather than kept from the first loop: a
      // run that watches its steps pays for them in time, not in memory.
      GrowthParts parts;
      parts.contact = growthRates[i] - rateBeforeContact(i, parts);
      parts.total = growthRates[i];
      run.observer->Grew(family, parts, {family.Size, *newSize, loneDeath});
    }
    family.Size = *newSize;
  }
  std::erase_if(families, [](const Family& f) { return f.Size == 0; });
  return SpeciesBeyondRange(eco);
}

}  // namespace ecosim
