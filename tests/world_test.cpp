// The random source, the starting world and the lake geometry.
#include <cmath>
#include <numbers>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "simulation/model/census.h"
#include "simulation/model/lake.h"
#include "simulation/model/random.h"
#include "simulation/model/world.h"
#include "tests/model_fixtures.h"

namespace ecosim {
namespace {

using testing::Bits;

TEST(RandomSource, SeedFixesTheSequenceAndDrawsStayInRange) {
  RandomSource random(42);
  std::vector<double> first;
  for (int k = 0; k < 100; ++k) first.push_back(random.Real());
  random.Seed(42);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(Bits(first[k]), Bits(random.Real()));
  for (int k = 0; k < 10000; ++k) {
    const double u = random.Real();
    ASSERT_TRUE(u >= 0 && u < 1);
    ASSERT_EQ(u, std::ldexp(std::floor(std::ldexp(u, 53)), -53)) << "more than 53 bits";
    const int64_t n = 1 + k % 7;
    const int64_t i = random.Int(n);
    ASSERT_TRUE(i >= 0 && i < n);
  }
  EXPECT_EQ(random.Int(1), 0);
  EXPECT_THROW(random.Int(0), std::invalid_argument);
}

TEST(RandomSource, IntegersAreUniform) {
  // 600,000 draws over 6 values: each count is 100,000 with sd 288.7; a
  // deviation beyond 6 sd happens with probability about 2e-9 per value.
  RandomSource random(7);
  std::vector<int64_t> counts(6, 0);
  for (int k = 0; k < 600000; ++k) ++counts[random.Int(6)];
  for (int64_t c : counts) EXPECT_NEAR(c, 100000, 6 * 288.7);
  // The largest range still yields values above 2^62 about half the time.
  int64_t high = 0;
  for (int k = 0; k < 1000; ++k) high += random.Int(INT64_MAX) > (INT64_C(1) << 62);
  EXPECT_NEAR(high, 500, 6 * 15.9);
}

TEST(RandomSource, ScriptFailsLoudlyOnWrongKindOrOverrun) {
  RandomSource random;
  ScriptedDraws script(random, {ScriptedReal(0.25), ScriptedInt(3)});
  EXPECT_THROW(random.Int(5), std::logic_error);  // a real is next
  ScriptedDraws inner(random, {ScriptedReal(0.5), ScriptedInt(3)});
  EXPECT_EQ(random.Real(), 0.5);
  EXPECT_THROW(random.Int(3), std::logic_error);  // 3 is outside [0, 3)
  EXPECT_THROW(random.Real(), std::logic_error);  // beyond the end
}

// A script serves the source it is attached to and no other; once it ends,
// its source's generator goes on where it stood.
TEST(RandomSource, AScriptReplacesItsOwnSourceAlone) {
  RandomSource scripted(8);
  RandomSource other(8);
  std::vector<double> expected;
  {
    RandomSource fresh(8);
    for (int k = 0; k < 3; ++k) expected.push_back(fresh.Real());
  }
  {
    ScriptedDraws script(scripted, {ScriptedReal(0.125)});
    EXPECT_EQ(other.Real(), expected[0]);
    EXPECT_EQ(scripted.Real(), 0.125);
    EXPECT_EQ(other.Real(), expected[1]);
  }
  EXPECT_EQ(scripted.Real(), expected[0]);
  EXPECT_EQ(scripted.Real(), expected[1]);
}

TEST(RandomPartition, EdgeCases) {
  struct Case {
    int64_t total, k, min;
    std::vector<int64_t> parts;
  };
  const Case cases[] = {
      {2, 3, 5, {2}}, {0, 3, 5, {}}, {7, 0, 5, {7}}, {-3, 3, 5, {}}, {15, 3, 5, {5, 5, 5}},
  };
  for (const Case& c : cases) {
    RandomSource random;
    ScriptedDraws script(random, {ScriptedInt(0), ScriptedInt(0)});
    EXPECT_EQ(randomPartition(random, c.total, c.k, c.min), c.parts) << c.total << " " << c.k << " " << c.min;
  }
}

TEST(RandomPartition, CutsAreDrawnOverZeroToRemainAndSorted) {
  // remain = 50 - 15 = 35, so each cut is an integer in [0, 36).
  RandomSource random;
  ScriptedDraws script(random, {ScriptedInt(35), ScriptedInt(3)});
  EXPECT_EQ(randomPartition(random, 50, 3, 5), (std::vector<int64_t>{8, 37, 5}));
  EXPECT_EQ(script.Remaining(), 0u);
  ScriptedDraws tooLarge(random, {ScriptedInt(36)});
  EXPECT_THROW(randomPartition(random, 50, 3, 5), std::logic_error);
}

TEST(RandomPartition, PartsSumToTotalAndReachTheMinimum) {
  RandomSource random(3);
  for (int run = 0; run < 1000; ++run) {
    const std::vector<int64_t> parts = randomPartition(random, 50, 3, 5);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0] + parts[1] + parts[2], 50);
    for (int64_t p : parts) EXPECT_GE(p, 5);
  }
}

TEST(Lake, InLakeAndPushOut) {
  const Lake lake = {60, 75, {250, 250}};
  EXPECT_TRUE(IsInLake({310, 250}, lake));  // on the rim
  EXPECT_FALSE(IsInLake({310.0001, 250}, lake));
  EXPECT_TRUE(IsInLake({250, 250}, lake));
  for (OrderedPair unmoved : {OrderedPair{250, 250}, OrderedPair{310, 250}, OrderedPair{400, 400},
                              OrderedPair{std::nan(""), 250}}) {
    const OrderedPair p = PushOutOfLake(unmoved, lake);
    EXPECT_EQ(Bits(p.x), Bits(unmoved.x));
    EXPECT_EQ(Bits(p.y), Bits(unmoved.y));
  }
  const OrderedPair pushed = PushOutOfLake({250 + 18, 250 + 24}, lake);  // distance 30
  EXPECT_NEAR(distance(pushed, lake.Position), 61, 1e-12);
  EXPECT_NEAR((pushed.x - 250) / (pushed.y - 250), 18.0 / 24.0, 1e-12);
}

// The whole starting world, draw by draw: the species partitions, for each
// family its position (the first one redrawn once because it fell in the
// lake), heading and propulsion, then 200 plant attempts of which the first
// falls in the lake and takes no third draw.
TEST(InitializeEcosystem, TakesItsDrawsInTheStatedOrder) {
  std::vector<ScriptedDraw> draws;
  std::vector<std::string> expectedSpecies;
  std::vector<int64_t> expectedSizes;
  int family = 0;
  for (const SpeciesId id : kStartingOrder) {
    const std::string name(TraitsOf(id).name);
    const int64_t total = DefaultParameters()->Of(id).initialPopulation;
    const int64_t remain = total - 15;
    if (remain >= 0) {
      draws.push_back(ScriptedInt(remain));
      draws.push_back(ScriptedInt(0));
      expectedSizes.insert(expectedSizes.end(), {5, remain + 5, 5});
    } else {
      expectedSizes.push_back(total);
    }
    for (size_t k = expectedSpecies.size(); k < expectedSizes.size(); ++k) {
      expectedSpecies.push_back(name);
      if (family == 0) draws.insert(draws.end(), {ScriptedReal(0.5), ScriptedReal(0.5)});  // lake centre
      draws.insert(draws.end(), {ScriptedReal(0.01 * (family + 1)), ScriptedReal(0.02),
                                 ScriptedReal(0.25), ScriptedReal(0.5)});
      ++family;
    }
  }
  draws.insert(draws.end(), {ScriptedReal(0.4), ScriptedReal(0.6)});  // in the lake: dropped
  for (int attempt = 1; attempt < 200; ++attempt) {
    draws.insert(draws.end(), {ScriptedReal(0.9), ScriptedReal(0.001 * attempt), ScriptedReal(0.75)});
  }
  RandomSource random;
  ScriptedDraws script(random, draws);
  const Ecosystem eco = InitializeEcosystem(random);
  EXPECT_EQ(script.Remaining(), 0u);

  ASSERT_EQ(eco.Families.size(), 13u);
  for (size_t i = 0; i < eco.Families.size(); ++i) {
    const Family& f = eco.Families[i];
    EXPECT_EQ(f.species->Name, expectedSpecies[i]);
    EXPECT_EQ(f.Size, expectedSizes[i]);
    EXPECT_EQ(f.Position.x, 500 * (0.01 * static_cast<double>(i + 1)));
    EXPECT_EQ(f.Position.y, 500 * 0.02);
    EXPECT_EQ(f.MovementSpeed.x, 10 * std::cos(2 * std::numbers::pi * 0.25));
    EXPECT_EQ(f.MovementSpeed.y, 10.0);
    EXPECT_EQ(Bits(f.MovementDirection.x), Bits(f.MovementSpeed.x));
    EXPECT_EQ(f.PropulsionDirection.x, -1.0);
    EXPECT_EQ(f.PropulsionDirection.y, std::sin(std::numbers::pi));
    EXPECT_EQ(f.Acceleration.x, 0.0);
  }
  ASSERT_EQ(eco.Plants.size(), 199u);
  EXPECT_EQ(eco.Plants[0].position.x, 450.0);
  EXPECT_EQ(eco.Plants[0].position.y, 500 * 0.001);
  EXPECT_EQ(eco.Plants[198].position.y, 500 * (0.001 * 199));
  EXPECT_EQ(eco.Plants[0].size, 12.5);
  EXPECT_EQ(eco.width, 500);
  EXPECT_EQ(eco.weather, Weather::None);
  EXPECT_EQ(eco.weatherChangeCounter, 0);
  EXPECT_EQ(eco.Lake.Radius, 75);
  EXPECT_EQ(eco.Lake.MaxRadius, 75);
  EXPECT_EQ(*eco.CarryingCapacity, (CapacityTable{1200, 800, 500, 150, std::nullopt}));
}

TEST(InitializeEcosystem, StartingWorldsHaveTheStatedShape) {
  RandomSource random(11);
  constexpr int kWorlds = 1000;
  int64_t plants = 0;
  double mass = 0;
  for (int w = 0; w < kWorlds; ++w) {
    const Ecosystem eco = InitializeEcosystem(random);
    ASSERT_EQ(eco.Families.size(), 13u);
    // Ids 1 to 13 in the order the families are placed, none with a parent.
    for (size_t i = 0; i < eco.Families.size(); ++i) {
      ASSERT_EQ(eco.Families[i].id, i + 1);
      ASSERT_EQ(eco.Families[i].parent, 0u);
    }
    ASSERT_EQ(eco.lastFamilyId, 13u);
    const auto counts = CountSpecies(eco);
    EXPECT_EQ(counts, (SpeciesCounts{50, 40, 30, 80, 2}));
    for (const Family& f : eco.Families) {
      ASSERT_FALSE(IsInLake(f.Position, eco.Lake));
      ASSERT_NEAR(std::hypot(f.MovementSpeed.x, f.MovementSpeed.y), 10, 1e-12);
      ASSERT_NEAR(std::hypot(f.PropulsionDirection.x, f.PropulsionDirection.y), 1, 1e-12);
      ASSERT_GE(f.Size, f.species->Name == "human" ? 2 : 5);
    }
    for (const Plant& p : eco.Plants) {
      ASSERT_FALSE(IsInLake(p.position, eco.Lake));
      ASSERT_TRUE(p.size >= 5 && p.size < 15);
    }
    plants += static_cast<int64_t>(eco.Plants.size());
    mass += CountPlantMass(eco);
  }
  // 200,000 attempts, each kept with p = 1 - pi 75² / 500²; a kept plant
  // weighs 5 + 10U. Bounds at 5.5 sd fail about 4e-8 of the time.
  const double keep = 1 - std::numbers::pi * 75 * 75 / (500.0 * 500.0);
  const double attempts = 200.0 * kWorlds;
  EXPECT_NEAR(static_cast<double>(plants), attempts * keep, 5.5 * std::sqrt(attempts * keep * (1 - keep)));
  const double meanMass = keep * 10;
  const double varianceMass = keep * (100 + 100.0 / 12) - meanMass * meanMass;
  EXPECT_NEAR(mass, attempts * meanMass, 5.5 * std::sqrt(attempts * varianceMass));
}

}  // namespace
}  // namespace ecosim
