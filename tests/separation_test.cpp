// The separation forces of a whole world at once, held to the sum over the
// list in index order, family by family, to the last bit: in worlds where
// most neighbours push (crowded), few do (spread), and where pushes sit on
// the edges of the rule (the same spot, exactly 20 apart, so close that the
// push overflows, positions lost at NaN, and in a world so narrow that
// families far beyond its opposite edges are neighbours in the grid, so far
// apart that their offset overflows).
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulation/model/motion.h"
#include "tests/model_fixtures.h"

namespace ecosim {
namespace {

using testing::EmptyWorld;
using testing::MakeFamily;

enum class Layout { Spread, Crowded, Edges, FarOut };

OrderedPair PlaceOf(RandomSource& random, Layout layout) {
  switch (layout) {
    case Layout::Spread:
      return {500 * random.Real(), 500 * random.Real()};
    case Layout::Crowded:
      return {200 + 25 * random.Real(), 300 + 25 * random.Real()};
    case Layout::Edges: {
      // Lattice points 20 apart, some shared, some nudged by 1e-160, whose
      // square underflows to almost nothing.
      const double x = 20 * static_cast<double>(random.Int(6));
      const double y = 20 * static_cast<double>(random.Int(6));
      return {x + (random.Int(4) == 0 ? 1e-160 : 0), random.Int(40) == 0 ? std::nan("") : y};
    }
    case Layout::FarOut: {
      const double far = std::numeric_limits<double>::max();
      const double places[] = {-far, -1e300, 0, 10, 10.5, 25, 1e300, far};
      return {places[random.Int(8)], places[random.Int(8)]};
    }
  }
  return {};
}

Ecosystem WorldOf(RandomSource& random, Layout layout, int families) {
  const char* species[] = {"rabbit", "wolf", "human"};  // coefficients 1, 1.5 and 1
  Ecosystem eco = EmptyWorld();
  if (layout == Layout::FarOut) eco.width = 25;
  for (int k = 0; k < families; ++k) eco.Families.push_back(MakeFamily(species[random.Int(3)], 10, PlaceOf(random, layout)));
  return eco;
}

TEST(SeparationForces, EqualTheListOrderSumOfEveryFamily) {
  const struct {
    Layout layout;
    const char* name;
  } cases[] = {{Layout::Spread, "spread"}, {Layout::Crowded, "crowded"}, {Layout::Edges, "edges"}, {Layout::FarOut, "far out"}};
  for (const auto& c : cases) {
    RunContext run(5);
    const Ecosystem eco = WorldOf(run.random, c.layout, 700);
    for (PairSearch search : {PairSearch::Grid, PairSearch::Scan}) {
      const std::vector<OrderedPair> forces = CalculateSeparationForces(eco, run, search);
      for (size_t i = 0; i < eco.Families.size(); ++i) {
        testing::ExpectSameBits(forces[i], CalculateSeparationForce(eco, static_cast<int64_t>(i)),
                                std::string(c.name) + " family " + std::to_string(i));
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace ecosim
