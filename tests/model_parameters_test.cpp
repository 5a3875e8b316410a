// Each group of the model's parameters, changed from its default, acts where
// the model says it does: on the starting world, the weather and the plants,
// motion, feeding and the population change, splitting and merging. The
// expected values are worked out by hand from the rules, the draws
// scripted; the default values themselves are held by the golden runs.
#include <cmath>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "simulation/model/census.h"
#include "simulation/model/families.h"
#include "simulation/model/feeding.h"
#include "simulation/model/lake.h"
#include "simulation/model/motion.h"
#include "simulation/model/random.h"
#include "simulation/model/step.h"
#include "simulation/model/weather.h"
#include "tests/model_fixtures.h"

namespace ecosim {
namespace {

using testing::EmptyWorld;
using testing::MakeFamily;

std::shared_ptr<const ModelParameters> Share(const ModelParameters& p) {
  return std::make_shared<const ModelParameters>(p);
}

// The empty test world running on the given parameters.
Ecosystem WorldWith(const ModelParameters& p) {
  Ecosystem eco = EmptyWorld();
  eco.parameters = Share(p);
  return eco;
}

TEST(ModelParameters, StartingWorldFollowsTheWorldLakePlantsAndSpecies) {
  ModelParameters p;
  p.world.width = 100;
  p.lake = {30, 70, 20, 0.5};
  p.plants.attempts = 300;
  p.plants.smallestInitialSize = 2;
  p.plants.largestInitialSize = 3;
  p.species.initial_family_number = 2;
  p.families.Smallest_Family_Size = 3;
  p.motion.initialSpeedMagnitude = 4;
  const int64_t populations[] = {20, 0, 9, 5, 1};  // rabbit, sheep, deer, wolf, human
  for (size_t id = 0; id < kSpeciesCount; ++id) p.species.species[id].initialPopulation = populations[id];
  p.species.species[static_cast<size_t>(SpeciesId::Wolf)].carryingCapacity = std::nullopt;
  p.species.species[static_cast<size_t>(SpeciesId::Human)].carryingCapacity = 7;
  p.species.species[static_cast<size_t>(SpeciesId::Deer)].Type = Role::Predator;

  RandomSource random(5);
  const Ecosystem eco = InitializeEcosystem(random, Share(p));
  EXPECT_EQ(eco.width, 100);
  EXPECT_EQ(eco.Lake.Radius, 20);
  EXPECT_EQ(eco.Lake.MaxRadius, 20);
  EXPECT_EQ(eco.Lake.Position.x, 30);
  EXPECT_EQ(eco.Lake.Position.y, 70);
  EXPECT_EQ(*eco.CarryingCapacity, (CapacityTable{1200, 800, 500, std::nullopt, 7}));
  // Two families of at least 3 where the total allows, one otherwise (5 < 2
  // × 3), none for a species of no heads.
  std::map<std::string, std::vector<int64_t>> sizes;
  for (const Family& f : eco.Families) {
    sizes[f.species->Name].push_back(f.Size);
    EXPECT_TRUE(f.Position.x >= 0 && f.Position.x < 100 && f.Position.y >= 0 && f.Position.y < 100);
    EXPECT_FALSE(IsInLake(f.Position, eco.Lake));
    EXPECT_NEAR(std::hypot(f.MovementSpeed.x, f.MovementSpeed.y), 4, 1e-12);
    if (f.species->Name == "deer") {
      EXPECT_EQ(f.species->Class, Role::Predator);
    }
  }
  EXPECT_EQ(sizes.count("sheep"), 0u);
  EXPECT_EQ(sizes["wolf"], std::vector<int64_t>{5});
  EXPECT_EQ(sizes["human"], std::vector<int64_t>{1});
  for (const char* name : {"rabbit", "deer"}) {
    ASSERT_EQ(sizes[name].size(), 2u) << name;
    EXPECT_GE(std::min(sizes[name][0], sizes[name][1]), 3) << name;
  }
  EXPECT_EQ(sizes["rabbit"][0] + sizes["rabbit"][1], 20);
  // Of 300 attempts a share 1 - π 20² / 100² ≈ 0.874 is kept: bounds at 6
  // sd fail less than once in a hundred million.
  const double keep = 1 - std::numbers::pi * 400 / 10000;
  EXPECT_NEAR(static_cast<double>(eco.Plants.size()), 300 * keep, 6 * std::sqrt(300 * keep * (1 - keep)));
  for (const Plant& plant : eco.Plants) {
    EXPECT_TRUE(plant.size >= 2 && plant.size < 3);
    EXPECT_FALSE(IsInLake(plant.position, eco.Lake));
  }
}

TEST(ModelParameters, WeatherIntervalInStepsOrInTime) {
  struct Case {
    Clock counting;
    int64_t interval;
    double timeStep;
    int64_t steps;
  };
  const Case cases[] = {
      {Clock::Steps, 7, 0.5, 7},      {Clock::Steps, 1, 1e-9, 1},  {Clock::Time, 10, 0.25, 40},
      {Clock::Time, 10, 0.3, 33},     {Clock::Time, 10, -0.5, 20}, {Clock::Time, 1, 4, 1},
      {Clock::Time, 10, 0, INT64_MAX},
  };
  for (const Case& c : cases) {
    ModelParameters p;
    p.weather.counting = c.counting;
    p.weather.Weather_Change_Interval = c.interval;
    EXPECT_EQ(StepsBetweenWeatherChanges(p, c.timeStep), c.steps) << c.interval << " / " << c.timeStep;
  }
  ModelParameters p;
  p.weather.Weather_Change_Interval = 3;
  Ecosystem eco = WorldWith(p);
  RandomSource random;
  const ScriptedDraws none(random, {});
  AdvanceWeather(eco, random, 0.5);
  AdvanceWeather(eco, random, 0.5);  // no draws yet: the empty script would throw
  {
    ScriptedDraws script(random, {ScriptedInt(3)});
    AdvanceWeather(eco, random, 0.5);
  }
  EXPECT_EQ(eco.weather, Weather::Frozen);
  EXPECT_EQ(eco.weatherChangeCounter, 0);

  // Through the time step: one unit of time is two steps of 0.5.
  p.weather.counting = Clock::Time;
  p.weather.Weather_Change_Interval = 1;
  RunContext run(3);
  std::vector<int64_t> counters;
  RunEcosystem(InitializeEcosystem(run.random, Share(p)), run, 4, 0.5,
               [&](int64_t, const Ecosystem& state) { counters.push_back(state.weatherChangeCounter); });
  EXPECT_EQ(counters, (std::vector<int64_t>{0, 1, 0, 1, 0}));
}

TEST(ModelParameters, LakeAndPlantsFollowTheWeatherTable) {
  ModelParameters p;
  p.lake.baseRatio = 0.5;
  p.weather.coefficients[static_cast<size_t>(Weather::Sunny)] = {0.5, 0.3, 0, 0};
  p.plants.growthRate = 0.1;
  struct Case {
    Clock counting;
    std::optional<double> largest;
    double grown;
  };
  // A plant of 10 grows by 0.1 × 10 × (1 + 0.5) per step, or that times the
  // step of 0.25 per unit of time; a largest size caps it.
  const Case cases[] = {
      {Clock::Steps, std::nullopt, 11.5}, {Clock::Time, std::nullopt, 10.375}, {Clock::Steps, 11.0, 11.0}};
  for (const Case& c : cases) {
    p.weather.counting = c.counting;
    p.plants.largestSize = c.largest;
    Ecosystem eco = WorldWith(p);
    eco.weather = Weather::Sunny;
    eco.Plants = {{{1, 1}, 10}, {{2, 2}, 0}};
    UpdateLakeRadius(eco);
    GrowPlants(eco, 0.25);
    EXPECT_DOUBLE_EQ(eco.Lake.Radius, 0.8 * 75);
    EXPECT_DOUBLE_EQ(eco.Plants[0].size, c.grown);
    EXPECT_EQ(eco.Plants[1].size, 0);
  }
  // A negative time step counted in time shrinks a plant, never below 0.
  p.weather.counting = Clock::Time;
  p.plants.largestSize = std::nullopt;
  Ecosystem eco = WorldWith(p);
  eco.weather = Weather::Sunny;
  eco.Plants = {{{1, 1}, 10}};
  GrowPlants(eco, -10);
  EXPECT_EQ(eco.Plants[0].size, 0);
}

TEST(ModelParameters, MotionConstants) {
  ModelParameters p;
  ModelParameters::Motion& m = p.motion;
  m.speedThreshold = 5;
  m.turnStrength = 0.5;
  m.propulsionStrength = 2;
  m.separationWeight = 3;
  m.neutralPropulsionFactor = 4;
  m.dthreshold = 5;
  m.separationCoefficient = {2, 1.5, 1};
  p.weather.coefficients[static_cast<size_t>(Weather::Rainy)].CoefficientOfMovingSpeedIncrease = 0.5;

  // Steering: below the threshold of 5 a fresh direction; at 5 a turn of
  // (2u - 1) × 0.5, here a quarter of that for u = 0.625.
  const Family slow = MakeFamily("sheep", 5, {0, 0}, {4.9, 0});
  RunContext run;
  ScriptedDraws steer(run.random, {ScriptedReal(0.25), ScriptedReal(0.625)});
  const OrderedPair fresh = UpdatePropulsionDirection(slow, run.random, m);
  EXPECT_NEAR(fresh.x, 0, 1e-15);
  EXPECT_EQ(fresh.y, 1);
  const OrderedPair turned = UpdatePropulsionDirection(MakeFamily("sheep", 5, {0, 0}, {5, 0}), run.random, m);
  EXPECT_EQ(turned.x, std::cos(0.125));
  EXPECT_EQ(turned.y, std::sin(0.125));

  // Acceleration: 3 × separation + 2 × direction; neutral families 4 × 2 ×
  // direction.
  EXPECT_EQ(UpdateAcceleration(slow, {1, -1}, {1, 0}, m).x, 3 + 2);
  EXPECT_EQ(UpdateAcceleration(slow, {1, -1}, {1, 0}, m).y, -3);
  EXPECT_EQ(UpdateAcceleration(MakeFamily("human", 2, {0, 0}), {1, -1}, {1, 0}, m).x, 8);

  // Separation within 5, with the coefficient of the pushed family's role:
  // a sheep 4 away pushes with 2 / 4 per unit of offset, the one 6 away not.
  Ecosystem eco = WorldWith(p);
  eco.Families = {MakeFamily("sheep", 5, {100, 100}), MakeFamily("wolf", 5, {104, 100}),
                  MakeFamily("deer", 5, {94, 100})};
  for (PairSearch search : {PairSearch::Grid, PairSearch::Scan}) {
    const std::vector<OrderedPair> forces = CalculateSeparationForces(eco, run, search);
    EXPECT_EQ(forces[0].x, -4 * (2.0 / 16));
    EXPECT_EQ(forces[1].x, 4 * (1.5 / 16));
    EXPECT_EQ(forces[2].x, 0);
  }

  // A reach wider than the world puts every family in one cell of the grid,
  // one at a position that is not a number too: it pushes nobody, as in the
  // plain scan of each family.
  p.motion.dthreshold = 1000;
  Ecosystem wide = WorldWith(p);
  wide.Families = {MakeFamily("sheep", 5, {100, 100}), MakeFamily("wolf", 5, {std::nan(""), 100}),
                   MakeFamily("deer", 5, {400, 450})};
  for (PairSearch search : {PairSearch::Grid, PairSearch::Scan}) {
    const std::vector<OrderedPair> forces = CalculateSeparationForces(wide, run, search);
    for (int64_t i = 0; i < 3; ++i) {
      testing::ExpectSameBits(forces[i], CalculateSeparationForce(wide, i), "family " + std::to_string(i));
    }
    EXPECT_NE(forces[0].x, 0);
  }

  // Velocity: the cap, then the weather's factor of 1.5.
  const OrderedPair v = UpdateVelocity(MakeFamily("sheep", 5, {0, 0}, {4, 0}), {0, 0}, {0, 0}, 2, 1, Weather::Rainy, p);
  EXPECT_EQ(v.x, 3);
}

// One family's change over a step of 1, with draws that round up only
// fractions above 0.999: its size times its rate, truncated.
int64_t ChangeOfFirst(Ecosystem eco, const ConsumedTable& consumed = {}) {
  const int64_t before = eco.Families[0].Size;
  RunContext run;
  ScriptedDraws script(run.random, std::vector<ScriptedDraw>(eco.Families.size() * 2, ScriptedReal(0.999)));
  updateFamilyPopulations(eco, run, consumed, 1.0);
  return eco.Families.empty() ? -before : eco.Families[0].Size - before;
}

TEST(ModelParameters, FeedingAndPopulationChange) {
  ModelParameters p;
  p.feeding.Eating_Threshold = 5;
  p.feeding.consumptionRate = 0.5;
  p.feeding.foodGain = 2;
  p.feeding.lakeBonus = 0.25;
  p.weather.coefficients[static_cast<size_t>(Weather::Rainy)].CoefficientOfAnimalGrowthRateIncrease = 1;

  // Grazing within 5, half a unit at most from each plant.
  Ecosystem grazing = WorldWith(p);
  grazing.Families = {MakeFamily("sheep", 10, {100, 100})};
  grazing.Plants = {{{104, 100}, 2}, {{105, 100}, 2}};
  const ConsumedTable consumed =
      ConsumePlants(grazing, StepWatch{}, p.feeding.consumptionRate, p.feeding.Eating_Threshold, PairSearch::Grid);
  EXPECT_EQ(*consumed[0], 0.5);
  EXPECT_EQ(grazing.Plants[1].size, 2);

  struct Case {
    std::string name;
    std::vector<Family> families;
    ConsumedTable consumed;
    int64_t change;
  };
  const Case cases[] = {
      // 0.08 × (1 + 1) × (1 - 100 / 800) = 0.14, plus 2 per unit eaten.
      {"sheep fed 0.5", {MakeFamily("sheep", 100, {10, 10})}, {0.5}, 114},
      {"sheep in the lake", {MakeFamily("sheep", 100, {250, 250})}, {}, 39},
      // The wolf's contact rate counts within 5 only.
      {"wolf beside a rabbit 6 away", {MakeFamily("wolf", 100, {10, 10}), MakeFamily("rabbit", 5, {16, 10})}, {}, 0},
      {"wolf beside a rabbit 4 away", {MakeFamily("wolf", 100, {10, 10}), MakeFamily("rabbit", 5, {14, 10})}, {}, 29},
  };
  for (const Case& c : cases) {
    Ecosystem eco = WorldWith(p);
    eco.weather = Weather::Rainy;
    eco.Families = c.families;
    EXPECT_EQ(ChangeOfFirst(eco, c.consumed), c.change) << c.name;
  }
}

// The wolves' explosion: beyond its capacity a species' crowding factor is
// negative and turns the wolves' negative base rate positive; a floor of 0
// under the factor stops that, a floor of -1 limits it.
TEST(ModelParameters, CrowdingFloor) {
  struct Case {
    std::optional<double> floor;
    int64_t change;  // of 1,500 wolves, capacity 150, rate -0.01 × (1 + 0.1) in Sunny weather
  };
  const Case cases[] = {{std::nullopt, 148}, {0.0, 0}, {-1.0, 16}, {0.5, -8}};
  for (const Case& c : cases) {
    ModelParameters p;
    p.feeding.crowdingFloor = c.floor;
    Ecosystem eco = WorldWith(p);
    eco.weather = Weather::Sunny;
    eco.Families = {MakeFamily("wolf", 1500, {10, 10})};
    EXPECT_EQ(ChangeOfFirst(eco), c.change) << (c.floor ? *c.floor : 99);
  }
}

TEST(ModelParameters, LoneDeathChance) {
  ModelParameters p;
  p.feeding.loneDeathChance = 0.5;
  Ecosystem eco = WorldWith(p);
  eco.weather = Weather::Rainy;
  eco.Families = {MakeFamily("wolf", 1, {10, 10}), MakeFamily("wolf", 1, {300, 10})};
  RunContext run;
  ScriptedDraws script(run.random, {ScriptedReal(0.5), ScriptedReal(0.49), ScriptedReal(0.5), ScriptedReal(0.5)});
  updateFamilyPopulations(eco, run, {}, 1.0);
  ASSERT_EQ(eco.Families.size(), 1u);
  EXPECT_EQ(eco.Families[0].Position.x, 300);
}

TEST(ModelParameters, SplittingAndMerging) {
  ModelParameters p;
  p.families.Max_Family_Size = 10;
  p.families.Smallest_Family_Size = 3;
  p.families.splitSpeedBoost = 2;
  p.families.splitOffset = 0.5;
  p.families.mergeDistance = 5;
  Ecosystem eco = WorldWith(p);
  eco.Families = {MakeFamily("deer", 11, {100, 100}, {0, 0}), MakeFamily("deer", 10, {200, 200})};
  RandomSource random;
  ScriptedDraws script(random, {ScriptedReal(0.0), ScriptedReal(0.75), ScriptedReal(0.0)});
  SplitLargeFamilies(eco, random);
  ASSERT_EQ(eco.Families.size(), 3u);
  EXPECT_EQ(eco.Families[0].Size, 5);
  EXPECT_EQ(eco.Families[2].Size, 6);
  EXPECT_EQ(eco.Families[0].MovementSpeed.x, 2);
  EXPECT_EQ(eco.Families[2].MovementSpeed.x, -2);
  EXPECT_EQ(eco.Families[2].Position.x, 100.25);
  EXPECT_EQ(eco.Families[2].Position.y, 99.5);

  for (PairSearch search : {PairSearch::Grid, PairSearch::Scan}) {
    Ecosystem merging = WorldWith(p);
    merging.Families = {MakeFamily("deer", 2, {100, 100}), MakeFamily("deer", 3, {105, 100}),
                        MakeFamily("deer", 2, {300, 300}), MakeFamily("deer", 7, {305.01, 300})};
    MergeFamilies(merging, StepWatch{}, search);
    std::vector<int64_t> sizes;
    for (const Family& f : merging.Families) sizes.push_back(f.Size);
    EXPECT_EQ(sizes, (std::vector<int64_t>{7, 5, 2})) << "5 apart merges, 5.01 does not";
  }
}

}  // namespace
}  // namespace ecosim
