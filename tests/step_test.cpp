// The time step as a whole and the run loop: snapshots, divergence, and the
// grid giving bit for bit the results of the straightforward scans.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "simulation/model/census.h"
#include "simulation/model/step.h"
#include "tests/model_fixtures.h"

namespace ecosim {
namespace {

using testing::EmptyWorld;
using testing::ExpectSameState;
using testing::MakeFamily;
using testing::MakeSpecies;

TEST(SimulateEcosystem, StatesAreSnapshotsOfTheirOwnGeneration) {
  RunContext run(21);
  const Ecosystem initial = InitializeEcosystem(run.random);
  const Ecosystem copy = initial;
  run.random.Seed(22);
  const std::vector<Ecosystem> states = SimulateEcosystem(initial, run, 151, 0.5);
  ASSERT_EQ(states.size(), 151u);
  ExpectSameState(states[0], copy);
  EXPECT_NE(CountPlantMass(states[0]), CountPlantMass(states[150]));
  for (size_t g = 1; g < states.size(); ++g) {
    EXPECT_EQ(states[g].weatherChangeCounter, static_cast<int64_t>(g % 100));
    if (g < 100) {
      EXPECT_EQ(states[g].weather, Weather::None);
      EXPECT_EQ(states[g].Lake.Radius, 60);
    } else {
      EXPECT_NE(states[g].weather, Weather::None);
    }
  }
  // The same draws through the callback form yield the same states.
  run.random.Seed(22);
  int64_t seen = 0;
  RunEcosystem(initial, run, 150, 0.5, [&](int64_t g, const Ecosystem& state) {
    ASSERT_EQ(g, seen++);
    ExpectSameState(state, states[g]);
  });
  EXPECT_EQ(seen, 151);
  EXPECT_TRUE(SimulateEcosystem(initial, run, 0, 0.5).empty());
  EXPECT_TRUE(SimulateEcosystem(initial, run, -5, 0.5).empty());
  ScriptedDraws noDraws(run.random, {});
  EXPECT_EQ(SimulateEcosystem(initial, run, 1, 0.5).size(), 1u);
}

TEST(RunEcosystem, StopsBeforeTheGenerationThatDiverges) {
  Ecosystem eco = EmptyWorld();
  Family f = MakeFamily("human", INT64_C(1) << 40, {10, 10});
  f.species = MakeSpecies(Role::Neutral, 2);  // doubles and more, every step
  eco.Families = {f};
  RunContext run(1);
  std::vector<int64_t> generations;
  const auto divergence = RunEcosystem(eco, run, INT64_MAX, 1.0, [&](int64_t g, const Ecosystem& state) {
    generations.push_back(g);
    EXPECT_GT(CountSpecies(state)[IndexOf(SpeciesId::Human)].value_or(0), 0);
  });
  ASSERT_TRUE(divergence.has_value());
  EXPECT_EQ(divergence->species, "human");
  // 2^40 heads, split and merged along the way, pass 2^63 after about 21 steps.
  EXPECT_GT(divergence->generation, 15);
  EXPECT_LT(divergence->generation, 30);
  EXPECT_EQ(generations.size(), static_cast<size_t>(divergence->generation));
  EXPECT_EQ(generations.back(), divergence->generation - 1);
}

TEST(RunEcosystem, RunsTheLargestStepCountWithoutOverflow) {
  Ecosystem eco = EmptyWorld();  // no families: never diverges, so stop by throwing
  RunContext run;
  int64_t calls = 0;
  EXPECT_THROW(RunEcosystem(eco, run, INT64_MAX, 0.5,
                            [&](int64_t, const Ecosystem&) {
                              if (++calls == 3) throw std::runtime_error("enough");
                            }),
               std::runtime_error);
  EXPECT_EQ(RunEcosystem(eco, run, 0, 0.5, [&](int64_t g, const Ecosystem&) { EXPECT_EQ(g, 0); }), std::nullopt);
}

// Absurd time steps must not invoke undefined behaviour: under the
// sanitizers this test stops at the first report.
TEST(RunEcosystem, AbsurdTimeStepsRunClean) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double timeStep : {1e300, -5.0, 1e-300, -1e300, 1e150, inf, std::nan("")}) {
    RunContext run(9);
    const Ecosystem initial = InitializeEcosystem(run.random);
    int64_t last = -1;
    RunEcosystem(initial, run, 50, timeStep, [&](int64_t g, const Ecosystem& state) {
      last = g;
      CountSpecies(state);
      CountPlantMass(state);
    });
    EXPECT_GE(last, 0) << timeStep;
  }
}

// Worlds that stress the grid: spread out, crowded around a few points, with
// families stacked on one spot, at exactly 15 and 20 from each other, just
// outside the world, far outside it and lost at NaN.
Ecosystem StressWorld(RandomSource& random, int kind, int families) {
  Ecosystem eco = EmptyWorld();
  const char* species[] = {"rabbit", "sheep", "deer", "wolf", "human"};
  const OrderedPair centres[] = {{100, 100}, {400, 120}, {300, 420}};
  for (int k = 0; k < families; ++k) {
    OrderedPair p;
    switch (kind) {
      case 0:
        p = {500 * random.Real(), 500 * random.Real()};
        break;
      case 1: {
        const OrderedPair c = centres[random.Int(3)];
        p = {c.x + 30 * (random.Real() - 0.5), c.y + 30 * (random.Real() - 0.5)};
        break;
      }
      default: {
        const double base = 20 * static_cast<double>(random.Int(25));
        const double offsets[] = {0, 15, 20, -0.5, 500.75, 1e6};
        p = {base + offsets[random.Int(6)], 20 * static_cast<double>(random.Int(25)) + offsets[random.Int(3)]};
        if (random.Int(50) == 0) p.x = std::nan("");
        if (random.Int(80) == 0) p.y = -std::numeric_limits<double>::infinity();
        break;
      }
    }
    Family f = MakeFamily(species[random.Int(5)], 1 + random.Int(130), p,
                          {40 * random.Real() - 20, 40 * random.Real() - 20});
    f.PropulsionDirection = {std::cos(7.0 * k), std::sin(7.0 * k)};
    eco.Families.push_back(f);
  }
  for (int k = 0; k < 200; ++k) eco.Plants.push_back({{500 * random.Real(), 500 * random.Real()}, 5 + 10 * random.Real()});
  if (kind == 2) eco.Plants.push_back({{eco.Families[0].Position.x + 15, eco.Families[0].Position.y}, 9});
  return eco;
}

TEST(PairSearchGrid, GivesTheScanResultsToTheLastBit) {
  for (int kind = 0; kind < 3; ++kind) {
    for (int world = 0; world < 4; ++world) {
      RunContext run(1000 * kind + world);
      Ecosystem grid = StressWorld(run.random, kind, 300 + 200 * world);
      Ecosystem scan = grid;
      for (int step = 0; step < 6; ++step) {
        const uint64_t seed = 77 * step + world;
        run.random.Seed(seed);
        const auto gridDiverged = UpdateEcosystem(grid, run, 0.5, PairSearch::Grid);
        run.random.Seed(seed);
        const auto scanDiverged = UpdateEcosystem(scan, run, 0.5, PairSearch::Scan);
        ASSERT_EQ(gridDiverged, scanDiverged);
        SCOPED_TRACE("kind " + std::to_string(kind) + " world " + std::to_string(world) + " step " +
                     std::to_string(step));
        ExpectSameState(grid, scan);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace ecosim
