// Predators that eat what is there: contact counted in heads, predation by
// a functional response with the heads eaten taken from the prey in reach,
// and a death rate that crowding cannot turn. Expected values are worked
// out by hand from the rules, with the draws scripted; the laws that hold
// over whole runs (heads conserved, predators dying without prey, the same
// bits on any number of threads) are checked over seeded runs.
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "simulation/model/census.h"
#include "simulation/model/feeding.h"
#include "simulation/model/predation.h"
#include "simulation/model/random.h"
#include "simulation/model/run_context.h"
#include "simulation/model/step.h"
#include "tests/model_fixtures.h"

namespace ecosim {
namespace {

using testing::EmptyWorld;

// Parameters without any growth of their own, so that what a test sees is
// predation or contact alone: no base rates, no crowding, no food, lake or
// lone-death terms.
ModelParameters Still() {
  ModelParameters p;
  for (SpeciesParameters& s : p.species.species) {
    s.GrowthRate = 0;
    s.ContactGrowthRate = 0;
    s.carryingCapacity.reset();
  }
  p.feeding.foodGain = 0;
  p.feeding.lakeBonus = 0;
  p.feeding.loneDeathChance = 0;
  return p;
}

// A world on `p` whose families, placed by the test, refer to p's species.
struct World {
  explicit World(const ModelParameters& p)
      : parameters(std::make_shared<const ModelParameters>(p)), registry(SpeciesRegistryOf(p)) {
    eco = EmptyWorld();
    eco.parameters = parameters;
    eco.speciesRegistry = registry;
  }
  void Add(SpeciesId id, int64_t heads, OrderedPair at) {
    Family f = testing::MakeFamily("rabbit", heads, at);
    f.species = &(*registry)[static_cast<size_t>(id)];
    eco.Families.push_back(f);
  }
  std::shared_ptr<const ModelParameters> parameters;
  std::shared_ptr<const SpeciesRegistry> registry;
  Ecosystem eco;
};

std::vector<int64_t> Sizes(const Ecosystem& eco) {
  std::vector<int64_t> sizes;
  for (const Family& f : eco.Families) sizes.push_back(f.Size);
  return sizes;
}

// One wolf family of 10 between a rabbit and a sheep family; a deer family
// out of reach.
World WolfBetweenPrey(const ModelParameters& p, int64_t rabbits) {
  World w(p);
  w.Add(SpeciesId::Rabbit, rabbits, {100, 100});
  w.Add(SpeciesId::Wolf, 10, {105, 100});
  w.Add(SpeciesId::Sheep, 50, {110, 100});
  w.Add(SpeciesId::Deer, 20, {400, 400});
  return w;
}

TEST(Predation, EatsTheHeadsInReachInListOrder) {
  struct Case {
    const char* what;
    Predation predation;
    double attack, handling, timeStep;
    int64_t rabbits;
    double draw;
    int64_t eaten, fromRabbits, fromSheep;
  };
  const Case cases[] = {
      // 10 wolves × 0.01 × 80 heads × 1 = 8.0 heads, all from the rabbits, first in the list.
      {"linear", Predation::Linear, 0.01, 0, 1, 30, 0.5, 8, 8, 0},
      // 10 × 0.01 × 55 = 5.5: the draw 0.4 rounds up; the 5 rabbits go first, then 1 sheep.
      {"rabbits run out", Predation::Linear, 0.01, 0, 1, 5, 0.4, 6, 5, 1},
      // 10 × 0.8 / (1 + 0.8 × 0.5) × 0.5 = 2.857...: the draw 0.9 keeps 2, 0.5 rounds up to 3.
      {"holling, kept", Predation::Holling, 0.01, 0.5, 0.5, 30, 0.9, 2, 2, 0},
      {"holling, up", Predation::Holling, 0.01, 0.5, 0.5, 30, 0.5, 3, 3, 0},
      // More than there is: every head in reach, none below zero.
      {"all of them", Predation::Linear, 1e3, 0, 1, 30, 0.5, 80, 30, 50},
      // A negative time step eats nothing.
      {"backwards", Predation::Linear, 0.01, 0, -1, 30, 0.5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelParameters p = Still();
    p.feeding.predation = c.predation;
    p.feeding.attackRate = c.attack;
    p.feeding.handlingTime = c.handling;
    p.feeding.conversionEfficiency = 0.5;
    const World w = WolfBetweenPrey(p, c.rabbits);
    RunContext run;
    ScriptedDraws script(run.random, {ScriptedReal(c.draw)});
    const Feast feast = Predate(w.eco, run, c.timeStep);
    EXPECT_EQ(script.Remaining(), 0u);
    EXPECT_EQ(feast.eaten, (std::vector<int64_t>{0, c.eaten, 0, 0}));
    EXPECT_EQ(feast.removed, (std::vector<int64_t>{c.fromRabbits, 0, c.fromSheep, 0}));
    EXPECT_EQ(feast.gained[1], 0.5 * static_cast<double>(c.eaten));
  }
}

TEST(Predation, TheStepMovesTheHeadsFromPreyToPredators) {
  ModelParameters p = Still();
  p.feeding.predation = Predation::Linear;
  p.feeding.attackRate = 0.01;
  p.feeding.conversionEfficiency = 0.5;
  World w = WolfBetweenPrey(p, 30);
  // The wolves' draw, then one rounding draw per family.
  RunContext run;
  ScriptedDraws script(run.random, std::vector<ScriptedDraw>(5, ScriptedReal(0.5)));
  ASSERT_FALSE(updateFamilyPopulations(w.eco, run, {}, 1.0));
  EXPECT_EQ(script.Remaining(), 0u);
  // 8 rabbits eaten; the wolves gain 0.5 × 8.
  EXPECT_EQ(Sizes(w.eco), (std::vector<int64_t>{22, 14, 50, 20}));
}

TEST(Predation, ContactCountsHeadsWhenAsked) {
  ModelParameters p = Still();
  p.species.species[static_cast<size_t>(SpeciesId::Wolf)].ContactGrowthRate = 0.01;
  p.species.species[static_cast<size_t>(SpeciesId::Rabbit)].ContactGrowthRate = -0.001;
  struct Case {
    Contact contact;
    std::vector<int64_t> sizes;
  };
  // Per family: the wolves' rate is 0.01 × 2 families, a change of 0.2; each
  // rabbit family's -0.001 × 1 family rounds to nothing. Per head: 0.01 ×
  // 103 heads gives the 10 wolves 10.3; the rabbits' -0.001 × 10 heads costs
  // the family of 100 one head.
  const Case cases[] = {{Contact::Families, {10, 3, 100, 7}}, {Contact::Heads, {20, 3, 99, 7}}};
  for (const Case& c : cases) {
    p.feeding.contact = c.contact;
    World w(p);
    w.Add(SpeciesId::Wolf, 10, {100, 100});
    w.Add(SpeciesId::Rabbit, 3, {105, 100});
    w.Add(SpeciesId::Rabbit, 100, {100, 105});
    w.Add(SpeciesId::Sheep, 7, {400, 400});
    RunContext run;
    ScriptedDraws script(run.random, std::vector<ScriptedDraw>(4, ScriptedReal(0.999)));
    ASSERT_FALSE(updateFamilyPopulations(w.eco, run, {}, 1.0));
    EXPECT_EQ(Sizes(w.eco), c.sizes);
  }
}

TEST(Predation, DeathRateActsWhateverTheCrowding) {
  ModelParameters p = Still();
  SpeciesParameters& wolf = p.species.species[static_cast<size_t>(SpeciesId::Wolf)];
  wolf.GrowthRate = -0.01;
  wolf.carryingCapacity = 150;
  wolf.DeathRate = 0.1;
  World w(p);
  w.eco.weather = Weather::Rainy;  // no change to the animals' rates
  // 1500 wolves, ten times the capacity: crowding turns -0.01 into +0.09,
  // and the death rate takes 0.1 off: -0.01 × 1500 heads.
  w.Add(SpeciesId::Wolf, 1500, {100, 100});
  RunContext run;
  ScriptedDraws script(run.random, {ScriptedReal(0.999)});
  ASSERT_FALSE(updateFamilyPopulations(w.eco, run, {}, 1.0));
  EXPECT_EQ(w.eco.Families[0].Size, 1500 - 15);
}

// Prey and predators that neither grow nor die of themselves, and predators
// that gain one head for each head eaten, on a starting world small enough
// for them to meet often.
ModelParameters Conserving(Predation predation) {
  ModelParameters p = Still();
  p.world.width = 120;
  p.lake = {60, 60, 10, 0.8};
  p.feeding.predation = predation;
  p.feeding.attackRate = 0.05;
  p.feeding.handlingTime = 0.3;
  p.feeding.conversionEfficiency = 1;
  return p;
}

int64_t AllHeads(const Ecosystem& eco) {
  return std::accumulate(eco.Families.begin(), eco.Families.end(), int64_t{0},
                         [](int64_t sum, const Family& f) { return sum + f.Size; });
}

TEST(Predation, HeadsEatenAreHeadsRemovedInEveryStep) {
  for (Predation predation : {Predation::Linear, Predation::Holling}) {
    RunContext run(2024 + static_cast<int>(predation));
    const Ecosystem start =
        InitializeEcosystem(run.random, std::make_shared<const ModelParameters>(Conserving(predation)));
    const int64_t heads = AllHeads(start);
    Ecosystem eco = start;
    int64_t eatenInAll = 0;
    for (int step = 0; step < 2000; ++step) {
      {
        // The same draws the step takes first, on a copy of the state.
        const Ecosystem before = eco;
        const Feast feast = Predate(before, run, 0.1);
        const int64_t eaten = std::accumulate(feast.eaten.begin(), feast.eaten.end(), int64_t{0});
        const int64_t removed = std::accumulate(feast.removed.begin(), feast.removed.end(), int64_t{0});
        ASSERT_EQ(eaten, removed) << "step " << step;
        for (size_t i = 0; i < before.Families.size(); ++i) ASSERT_LE(feast.removed[i], before.Families[i].Size);
        eatenInAll += eaten;
      }
      ASSERT_FALSE(UpdateEcosystem(eco, run, 0.1));
      // Each head eaten became a predator's: the whole count never moves.
      ASSERT_EQ(AllHeads(eco), heads) << "step " << step;
    }
    // Most of the 120 prey heads, which do not grow back.
    EXPECT_GT(eatenInAll, 60);
  }
}

TEST(Predation, PredatorsWithoutPreyDieOut) {
  ModelParameters p = Still();
  p.feeding.predation = Predation::Holling;
  for (SpeciesId prey : {SpeciesId::Rabbit, SpeciesId::Sheep, SpeciesId::Deer}) {
    p.species.species[static_cast<size_t>(prey)].initialPopulation = 0;
  }
  SpeciesParameters& wolf = p.species.species[static_cast<size_t>(SpeciesId::Wolf)];
  wolf.GrowthRate = 0.05;
  p.feeding.loneDeathChance = 0.1;
  for (double deathRate : {0.0, 0.25}) {
    wolf.DeathRate = deathRate;
    RunContext run(7);
    Ecosystem eco = InitializeEcosystem(run.random, std::make_shared<const ModelParameters>(p));
    for (int step = 0; step < 1000; ++step) ASSERT_FALSE(UpdateEcosystem(eco, run, 0.1));
    const auto counts = CountSpecies(eco);
    const int64_t wolves = counts[IndexOf(SpeciesId::Wolf)].value_or(0);
    // Growing by 0.05 times the weather's factor (0.8 to 1.1) for 100 units
    // of time, at least 80 e^4; or declining by more than 0.2: under 80 e^-20
    // heads expected, none left.
    if (deathRate == 0) {
      EXPECT_GT(wolves, 80 * 50);
    } else {
      EXPECT_EQ(wolves, 0);
    }
  }
}

TEST(Predation, TheSameBitsOnAnyNumberOfThreads) {
  for (Contact contact : {Contact::Families, Contact::Heads}) {
    ModelParameters p;
    p.feeding.contact = contact;
    p.feeding.predation = contact == Contact::Heads ? Predation::Contact : Predation::Holling;
    RunContext setup(31);
    Ecosystem start = InitializeEcosystem(setup.random, std::make_shared<const ModelParameters>(p));
    // Thousands of families, enough to split the contact count over threads.
    const Ecosystem seed = start;
    while (start.Families.size() < 6000) {
      for (const Family& f : seed.Families) {
        Family copy = f;
        copy.Position = {500 * setup.random.Real(), 500 * setup.random.Real()};
        start.Families.push_back(copy);
      }
    }
    std::vector<Ecosystem> results;
    for (int threads : {1, 3}) {
      RunContext run(5, threads);
      Ecosystem e = start;
      for (int s = 0; s < 3; ++s) ASSERT_FALSE(UpdateEcosystem(e, run, 0.1));
      results.push_back(std::move(e));
    }
    testing::ExpectSameState(results[0], results[1]);
  }
}

}  // namespace
}  // namespace ecosim
