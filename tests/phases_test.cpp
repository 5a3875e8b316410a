// The phases of the time step: weather, plants, motion, feeding and
// population change, splitting and merging.
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "simulation/model/census.h"
#include "simulation/model/families.h"
#include "simulation/model/feeding.h"
#include "simulation/model/lake.h"
#include "simulation/model/motion.h"
#include "simulation/model/reference_contact.h"
#include "simulation/model/weather.h"
#include "tests/model_fixtures.h"

namespace ecosim {
namespace {

using testing::Bits;
using testing::EmptyWorld;
using testing::MakeFamily;
using testing::MakeSpecies;

// Bound once to the shared defaults and passed straight to calls that take the parameters as an
// argument; tests with a world read them through eco.parameters instead.
const ModelParameters& kDefaults = *DefaultParameters();

// The enum value is the index into WeatherNames, so the table must keep the enum's order and have
// an entry for None as well, which the first test below looks up.
std::string NameOf(Weather weather) { return std::string(WeatherNames[static_cast<size_t>(weather)]); }

// Half a time unit of growth takes the plant of size 10 to 10.4 in Dry weather and to 10.6 in
// Rainy. Radius and size come out of arithmetic and get a tolerance, while the two coefficients
// are plain parameter values and must match exactly.
TEST(Weather, CoefficientsLakeAndPlantGrowth) {
  struct Case {
    Weather weather;
    double radius;
    double grownPlant;
    double speed;
    double growth;
  };
  const Case cases[] = {
      {Weather::Dry, 45, 10.4, -0.05, -0.1},    {Weather::Sunny, 60, 10.5, 0.07, 0.1},
      {Weather::Rainy, 75, 10.6, 0, 0},         {Weather::Frozen, 60, 10.3, -0.15, -0.2},
      {Weather::None, 60, 10.3, -0.15, -0.2},  // before the first change: as Frozen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(NameOf(c.weather));
    Ecosystem eco = EmptyWorld();
    eco.weather = c.weather;
    // The second plant starts empty and must stay at exactly 0: growth does not bring back a plant
    // that has been eaten up.
    eco.Plants = {{{1, 1}, 10}, {{2, 2}, 0}};
    UpdateLakeRadius(eco);
    GrowPlants(eco, 0.5);
    EXPECT_NEAR(eco.Lake.Radius, c.radius, 1e-12);
    EXPECT_NEAR(eco.Plants[0].size, c.grownPlant, 1e-12);
    EXPECT_EQ(eco.Plants[1].size, 0);
    EXPECT_EQ(CoefficientOfMovingSpeedIncrease(c.weather, *eco.parameters), c.speed);
    EXPECT_EQ(CoefficientOfAnimalGrowthRateIncrease(c.weather, *eco.parameters), c.growth);
  }
}

TEST(Weather, ChangesOnTheHundredthStepWithOneIntegerDraw) {
  RunContext run;
  const ScriptedDraws none(run.random, {});
  Ecosystem eco = EmptyWorld();
  for (int step = 1; step < 100; ++step) {
    AdvanceWeather(eco, run.random, 0.5);  // no draws: the empty script would throw
    ASSERT_EQ(eco.weatherChangeCounter, step);
  }
  // This script takes over the same random source while the empty one is still in scope; C++
  // destroys them in reverse order, this one first. The hundredth call uses up its single draw,
  // where 2 picks Rainy, and the counter starts again from 0.
  ScriptedDraws script(run.random, {ScriptedInt(2)});
  AdvanceWeather(eco, run.random, 0.5);
  EXPECT_EQ(eco.weather, Weather::Rainy);
  EXPECT_EQ(eco.weatherChangeCounter, 0);
  EXPECT_EQ(script.Remaining(), 0u);
}

// The deer stands 50 from the lake's centre at (250, 250). With the Dry radius of 45 it is outside
// and keeps its place; with the Sunny radius of 60 it is inside and is set down at 61, one unit
// beyond the shore.
TEST(Weather, PushOutUsesTheRadiusOfTheStep) {
  struct Case {
    Weather weather;
    double distanceAfter;
  };
  for (const Case& c : {Case{Weather::Dry, 50}, Case{Weather::Sunny, 61}}) {
    SCOPED_TRACE(NameOf(c.weather));
    Ecosystem eco = EmptyWorld();
    eco.weather = c.weather;
    eco.Families = {MakeFamily("deer", 5, {250, 300})};
    // The radius must be brought up to date first, because the push measures against the radius
    // stored in the lake and not against the weather.
    UpdateLakeRadius(eco);
    PushFamiliesOutOfLake(eco);
    EXPECT_EQ(eco.Families[0].Position.x, 250);
    EXPECT_EQ(eco.Families[0].Position.y, 250 + c.distanceAfter);
  }
}

// The upper edge belongs to the range: 500 stays 500 and 1000 becomes 500, while -500 and -1000
// become 0. The tiny -1e-300 gives 500 because adding 500 to it rounds to exactly that. Comparing
// bits also tells 0.0 from -0.0, which an ordinary comparison treats as equal.
TEST(Motion, WrapsCoordinatesLikeRepeatedSubtraction) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in, out;
  };
  const Case cases[] = {{500, 500}, {500.5, 0.5}, {1000, 500}, {-0.5, 499.5}, {-500, 0},   {0, 0},
                        {250, 250}, {1500, 500}, {-1000, 0},  {1e-300, 1e-300}, {-1e-300, 500}};
  for (const Case& c : cases) EXPECT_EQ(Bits(WrapCoordinate(c.in, 500)), Bits(c.out)) << c.in;
  // NaN never equals itself, so these results need isnan rather than a row in the table.
  EXPECT_TRUE(std::isnan(WrapCoordinate(nan, 500)));
  EXPECT_TRUE(std::isnan(WrapCoordinate(inf, 500)));
  EXPECT_TRUE(std::isnan(WrapCoordinate(-inf, 500)));
  EXPECT_EQ(WrapCoordinate(1e300, 500), std::fmod(1e300, 500));  // the loop would never end here

  // The plain loop defines the right answer. It is usable only for moderate values: infinity minus
  // 500 is still infinity, and at 1e300 the subtraction changes nothing.
  const auto loop = [](double v) {
    while (v > 500) v -= 500;
    while (v < 0) v += 500;
    return v;
  };
  RandomSource random(5);
  for (int k = 0; k < 20000; ++k) {
    // The exponent is drawn evenly, so small values come up as often as large ones; the next draw
    // gives the sign and a share of that magnitude. The fixed seed makes a failure repeatable.
    const double magnitude = std::pow(10.0, 6 * random.Real());  // up to a million: 2,000 subtractions
    const double v = (2 * random.Real() - 1) * magnitude;
    ASSERT_EQ(Bits(WrapCoordinate(v, 500)), Bits(loop(v))) << v;
    // Random reals hardly ever hit an exact multiple of 500, so these are built on purpose, from
    // -2000 to 2000 times the width. There a remainder of zero has to become 500 for positive
    // values and 0 for the others.
    const double multiple = 500.0 * static_cast<double>(random.Int(4001) - 2000);
    ASSERT_EQ(Bits(WrapCoordinate(multiple, 500)), Bits(loop(multiple))) << multiple;
  }
}

TEST(Motion, SeparationForce) {
  RunContext run;
  Ecosystem eco = EmptyWorld();
  eco.Families = {MakeFamily("wolf", 10, {100, 100}), MakeFamily("sheep", 10, {110, 100}),
                  MakeFamily("sheep", 10, {100, 95}), MakeFamily("deer", 10, {100, 100}),
                  MakeFamily("deer", 10, {80, 100}), MakeFamily("human", 10, {400, 400}),
                  MakeFamily("human", 10, {100, 120})};
  // The wolf: pushed by the sheep at 10 and 5 (the deer on its spot and the
  // ones exactly 20 away do not count), coefficient 1.5, mean of two.
  const OrderedPair wolf = CalculateSeparationForce(eco, 0);
  // A neighbour pushes with its offset over the squared distance, so the push grows as one over
  // the distance: the sheep at 10 gives 0.15 and the one at 5 gives 0.3. Halved for the mean, the
  // force is (-0.075, 0.15).
  EXPECT_DOUBLE_EQ(wolf.x, (-10 * 1.5 / 100) / 2);
  EXPECT_DOUBLE_EQ(wolf.y, (5 * 1.5 / 25) / 2);
  // With no neighbour in reach the mean has nothing to divide by, and the force must be exactly
  // zero rather than NaN.
  const OrderedPair alone = CalculateSeparationForce(eco, 5);
  EXPECT_EQ(alone.x, 0);
  EXPECT_EQ(alone.y, 0);
  // Distances do not wrap around the edges: 498 apart, not 2.
  eco.Families.push_back(MakeFamily("deer", 10, {1, 300}));
  eco.Families.push_back(MakeFamily("deer", 10, {499, 300}));
  EXPECT_EQ(CalculateSeparationForce(eco, 7).x, 0);
  // Both searches must match the single-family result bit for bit, not just closely.
  // Floating-point sums depend on their order, so a change to how neighbours are visited can fail
  // here even when it finds the same ones.
  for (PairSearch search : {PairSearch::Grid, PairSearch::Scan}) {
    const std::vector<OrderedPair> all = CalculateSeparationForces(eco, run, search);
    for (size_t i = 0; i < eco.Families.size(); ++i) {
      testing::ExpectSameBits(all[i], CalculateSeparationForce(eco, static_cast<int64_t>(i)),
                              "family " + std::to_string(i));
    }
  }
}

// Two families ten apart, draw by draw: each takes the draw of its
// acceleration, then the one of its stored propulsion direction.
TEST(Motion, PhaseTakesTwoDrawsPerFamilyInOrder) {
  RunContext run;
  Ecosystem eco = EmptyWorld();
  eco.Families = {MakeFamily("sheep", 7, {100, 100}, {10, 0}),
                  MakeFamily("wolf", 9, {110, 100}, {0, 0.05})};
  eco.Families[1].PropulsionDirection = {0, 1};
  eco.Families[1].Acceleration = {1, 1};
  // The sheep takes the first two draws and the wolf the last two. For the sheep, which is fast
  // enough to steer, 0.5 means no turn and 0.75 a turn of 0.15; for the slow wolf a draw is a
  // share of the full circle.
  ScriptedDraws script(run.random, {ScriptedReal(0.5), ScriptedReal(0.75), ScriptedReal(0.25), ScriptedReal(0.0)});
  MoveFamilies(eco, run, 1.0);
  EXPECT_EQ(script.Remaining(), 0u);

  const Family& sheep = eco.Families[0];
  // Steering by 0 keeps (1, 0); separation (-10 / 100, 0) weighs twice.
  EXPECT_DOUBLE_EQ(sheep.Acceleration.x, 2 * -0.1 + 3);
  EXPECT_EQ(sheep.Acceleration.y, 0);
  // The speed gains the mean of the old acceleration, 0, and the new one, 2.8, over the time step:
  // 10 + 1.4 = 11.4, and the weather leaves 9.69 of it.
  const double sheepVx = (10 + 2.8 * 0.5) * 0.85;  // no weather drawn yet: -15 %, as Frozen
  EXPECT_DOUBLE_EQ(sheep.MovementSpeed.x, sheepVx);
  EXPECT_EQ(Bits(sheep.MovementDirection.x), Bits(sheep.MovementSpeed.x));
  // The position uses the new speed, already scaled by the weather, plus half the new
  // acceleration: 100 + 9.69 + 1.4 = 111.09.
  EXPECT_DOUBLE_EQ(sheep.Position.x, 100 + sheepVx + 0.5 * 2.8);
  EXPECT_EQ(sheep.Position.y, 100);
  // The stored direction comes from the second draw: turned by 0.15.
  EXPECT_DOUBLE_EQ(sheep.PropulsionDirection.x, std::cos(0.15));
  EXPECT_DOUBLE_EQ(sheep.PropulsionDirection.y, std::sin(0.15));
  EXPECT_EQ(sheep.Size, 7);

  const Family& wolf = eco.Families[1];
  // Slower than 0.1: a fresh direction at angle pi/2, then one at angle 0.
  const double ax = 2 * (10 * 1.5 / 100) + 3 * std::cos(std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(wolf.Acceleration.x, ax);
  EXPECT_DOUBLE_EQ(wolf.Acceleration.y, 3);
  EXPECT_DOUBLE_EQ(wolf.MovementSpeed.y, (0.05 + (1 + 3) * 0.5) * 0.85);
  // The stored direction is a fresh one too, though the wolf ends the step moving at more than
  // 1.7. The speed from before the step decides between steering and a fresh start; steering the
  // old (0, 1) would not give (1, 0).
  EXPECT_DOUBLE_EQ(wolf.PropulsionDirection.x, 1);
  EXPECT_DOUBLE_EQ(wolf.PropulsionDirection.y, 0);
}

TEST(Motion, NeutralFamiliesIgnoreNeighboursAndZeroDirectionsStayZero) {
  RunContext run;
  Ecosystem eco = EmptyWorld();
  // The human moves at exactly 0.1, which no longer counts as slow, so its direction is steered
  // and not drawn afresh. Turning a zero vector leaves it zero, but the draw is still spent.
  eco.Families = {MakeFamily("human", 2, {100, 100}, {0.1, 0}), MakeFamily("wolf", 9, {101, 100})};
  eco.Families[0].PropulsionDirection = {0, 0};  // as a split-off family starts
  ScriptedDraws script(run.random, {ScriptedReal(0.9)});
  const OrderedPair p = UpdatePropulsionDirection(eco.Families[0], run.random, eco.parameters->motion);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  // The acceleration takes no draw (the script is spent) and writes nothing.
  const Family before = eco.Families[0];
  const OrderedPair pushed = CalculateSeparationForce(eco, 0);
  EXPECT_NE(pushed.x, 0);
  // A neutral family drops the push and weighs its direction by 6, so (1, 0.5) becomes (6, 3). The
  // wolf below adds twice its push to three times its direction: 0.5 + 3 and -2 + 1.5.
  const OrderedPair neutral = UpdateAcceleration(eco.Families[0], pushed, {1, 0.5}, eco.parameters->motion);
  EXPECT_EQ(neutral.x, 6);
  EXPECT_EQ(neutral.y, 3);
  const OrderedPair wolf = UpdateAcceleration(eco.Families[1], {0.25, -1}, {1, 0.5}, eco.parameters->motion);
  EXPECT_EQ(wolf.x, 2 * 0.25 + 3);
  EXPECT_EQ(wolf.y, 2 * -1 + 1.5);
  testing::ExpectSameBits(eco.Families[0].PropulsionDirection, before.PropulsionDirection, "direction");
}

// The cap applies to the length of the velocity and keeps its direction: (30, 40) has length 50,
// and a cap of 40 makes it (24, 32). Sunny weather then adds 7 %, so the final speed of 42.8 may
// exceed the cap.
TEST(Motion, VelocityIsCappedBeforeTheWeather) {
  const Family f = MakeFamily("deer", 5, {0, 0}, {30, 40});
  const OrderedPair exact = UpdateVelocity(f, {0, 0}, {0, 0}, 50, 1, Weather::Rainy, kDefaults);
  EXPECT_EQ(exact.x, 30);  // speed exactly 50: not rescaled
  const OrderedPair capped = UpdateVelocity(f, {0, 0}, {0, 0}, 40, 1, Weather::Sunny, kDefaults);
  EXPECT_DOUBLE_EQ(capped.x, 24 * 1.07);
  EXPECT_DOUBLE_EQ(capped.y, 32 * 1.07);
  // The mean of the accelerations 2 and 4 over half a time unit adds 1.5. The cap of 100 is out of
  // the way, and Rainy weather leaves speeds unchanged.
  const OrderedPair trapezoid = UpdateVelocity(f, {2, 0}, {4, 0}, 100, 0.5, Weather::Rainy, kDefaults);
  EXPECT_EQ(trapezoid.x, 31.5);
}

// The deer starts 61 left of the lake's centre and heads for it; going on would take it to 212,
// only 38 from the centre. Rainy weather keeps the numbers plain, and draws of 0.5 keep the
// heading straight.
TEST(Motion, LakeBounceNegatesVelocityFromTheStartPosition) {
  RunContext run;
  Ecosystem eco = EmptyWorld();
  eco.weather = Weather::Rainy;
  eco.Families = {MakeFamily("deer", 5, {250 - 61, 250}, {20, 0})};
  ScriptedDraws script(run.random, {ScriptedReal(0.5), ScriptedReal(0.5)});
  MoveFamilies(eco, run, 1.0);
  const Family& f = eco.Families[0];
  EXPECT_EQ(f.MovementSpeed.x, -(20 + 1.5));
  EXPECT_EQ(f.MovementDirection.x, f.MovementSpeed.x);
  EXPECT_EQ(f.Acceleration.x, 3);
  // The step is taken again from the start position with the speed turned round, but the
  // acceleration keeps its sign: 189 - 21.5 + 1.5 = 169.
  EXPECT_EQ(f.Position.x, 189 - 21.5 + 1.5);
}

// Families eat one after another, each taking at most 0.1 from a plant in reach, so list order
// decides who goes short. The sheep leaves 0.05 of plant 0 for the rabbit; with the two swapped,
// the rabbit would have its full 0.1 there.
TEST(Feeding, GrazingSharesPlantsInListOrder) {
  Ecosystem eco = EmptyWorld();
  eco.Families = {MakeFamily("sheep", 10, {100, 100}), MakeFamily("wolf", 10, {100, 100}),
                  MakeFamily("rabbit", 10, {105, 100}), MakeFamily("deer", 10, {400, 400})};
  eco.Plants = {{{110, 100}, 0.15}, {{100, 85}, 5}, {{100, 110}, 0.04}, {{100, 115}, 5}, {{90, 100}, 0}};
  for (PairSearch search : {PairSearch::Grid, PairSearch::Scan}) {
    // Grazing shrinks the plants, so each search needs its own copy of the untouched world.
    Ecosystem world = eco;
    const ConsumedTable consumed = ConsumePlants(world, StepWatch{}, 0.1, 15, search);
    // The sheep reaches plants 0 (0.1 of 0.15), 2 (all 0.04) and the empty 4;
    // the plants exactly 15 away (1, 3) are out of reach.
    EXPECT_DOUBLE_EQ(*consumed[0], 0.1 + 0.04);
    // The wolf's entry is empty, whereas the deer, which may graze but finds nothing in reach, has
    // an entry of 0. Code that reads the table must check for a value first.
    EXPECT_FALSE(consumed[1].has_value());
    EXPECT_DOUBLE_EQ(*consumed[2], 0.15 - 0.1);  // what the sheep left of plant 0
    EXPECT_EQ(*consumed[3], 0);
    EXPECT_EQ(world.Plants[0].size, 0);
    EXPECT_EQ(world.Plants[1].size, 5);
    EXPECT_EQ(world.Plants[2].size, 0);
    EXPECT_EQ(world.Plants[4].size, 0);
  }
}

TEST(Feeding, ContactNeedsOppositeRolesCloserThanThreshold) {
  const Family wolf = MakeFamily("wolf", 10, {100, 100});
  struct Case {
    Family other;
    double wolfTerm, otherTerm;
  };
  const Case cases[] = {
      {MakeFamily("rabbit", 1, {110, 100}), 0.3, -0.4}, {MakeFamily("rabbit", 1, {115, 100}), 0, 0},
      {MakeFamily("wolf", 1, {101, 100}), 0, 0},        {MakeFamily("human", 1, {101, 100}), 0, 0},
  };
  // The result follows the order of the arguments, so swapping the families must swap the terms. A
  // distance of exactly 15 is already out of reach, and families of the same role or with a
  // neutral partner give 0 on both sides.
  for (const Case& c : cases) {
    EXPECT_EQ(Check(wolf, c.other, 15), std::make_pair(c.wolfTerm, c.otherTerm)) << c.other.species->Name;
    EXPECT_EQ(Check(c.other, wolf, 15), std::make_pair(c.otherTerm, c.wolfTerm)) << c.other.species->Name;
  }
}

// Too large a loss stops at 0, but a gain past INT64_MAX, or a change that is NaN, has no result.
// INT64_MAX - 1 plus 1 must come out exact, which a sum in doubles could not give, since they
// cannot tell such neighbouring values apart. 0x1p63 - 1024 is the largest double below 2^63 and
// so the largest gain that still fits an empty family.
TEST(Feeding, SizeChangeRangeAndSaturationAtZero) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int64_t size;
    double change;
    std::optional<int64_t> result;
  };
  const Case cases[] = {
      {40, -1e30, 0},
      {40, -41, 0},
      {3, -4, 0},
      {40, -inf, 0},
      {INT64_MAX, -0x1p63, 0},
      {INT64_MAX - 1, 1, INT64_MAX},
      {INT64_MAX, 0, INT64_MAX},
      {INT64_MAX, 1, std::nullopt},
      {0, 0x1p63, std::nullopt},
      {0, 0x1p63 - 1024, INT64_C(0x7ffffffffffffc00)},
      {5, inf, std::nullopt},
      {5, std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplySizeChange(c.size, c.change), c.result) << c.size << " " << c.change;
}

// Five families of one neutral species without capacity, in "Rainy"
// weather (factor 1) and far from the lake, so each rate is the species'
// own: every family draws once, the lone ones with a negative rate twice.
TEST(Feeding, PopulationChangeDrawByDraw) {
  RunContext run;
  Ecosystem eco = EmptyWorld();
  eco.weather = Weather::Rainy;
  // Replacing the species gives every family a rate of its own, and the x position serves as a
  // mark by which a survivor can be recognised.
  const auto family = [](double rate, int64_t size, double x) {
    Family f = MakeFamily("human", size, {x, 10});
    f.species = MakeSpecies(Role::Neutral, rate);
    return f;
  };
  eco.Families = {family(0.23, 10, 10), family(-0.23, 10, 40), family(-0.001, 1, 70),
                  family(-0.001, 1, 100), family(0, 5, 130), family(-1e30, 40, 160)};
  // A family's first draw rounds its change, and a lone one with a negative rate then draws for
  // its death: the third and fourth values belong to the family at x = 70, the next two to the one
  // at 100. The 0.0 for the zero rate shows that the comparison is strict, as a draw of 0 must not
  // add a head when there is no fraction.
  ScriptedDraws script(run.random, {ScriptedReal(0.29), ScriptedReal(0.31), ScriptedReal(0.5), ScriptedReal(0.05),
                                    ScriptedReal(0.5), ScriptedReal(0.5), ScriptedReal(0.0), ScriptedReal(0.99)});
  EXPECT_FALSE(updateFamilyPopulations(eco, run, {}, 1.0).has_value());
  EXPECT_EQ(script.Remaining(), 0u);
  std::vector<int64_t> sizes;
  for (const Family& f : eco.Families) sizes.push_back(f.Size);
  // 2.3 rounds up (0.29 < 0.3), -2.3 does not (0.31), the first lone family
  // dies (0.05 < 0.1), the second lives, the zero rate keeps 5, -1e30 kills.
  EXPECT_EQ(sizes, (std::vector<int64_t>{13, 8, 1, 5}));
  // The family at x = 70 died and was removed, so the one from 100 now stands in its place.
  EXPECT_EQ(eco.Families[2].Position.x, 100);
}

TEST(Feeding, GrowthRateTerms) {
  RunContext run;
  // Each rate shows as the change of family 0 over a time step of 1: its
  // size times the rate, truncated (draws of 0.999 round up only fractions
  // above that), so within one head.
  struct Case {
    std::string name;
    std::vector<Family> families;
    double expectedRate;  // of family 0, before any weather is drawn (factor 0.8)
  };
  // With a million heads, the tolerance of one head pins the rate down to a millionth.
  const int64_t million = 1000000;
  const Case cases[] = {
      {"crowded wolf: beyond capacity a negative base rate turns positive",
       {MakeFamily("wolf", million, {10, 10})}, -0.01 * 0.8 * (1 - 1e6 / 150.0)},
      {"sheep in the lake", {MakeFamily("sheep", 100, {250, 250})}, 0.08 * 0.8 * (1 - 100 / 800.0) + 0.1},
      {"human: no capacity, no crowding", {MakeFamily("human", million, {10, 10})}, 0},
      {"wolf within reach of two rabbits collects its contact rate twice",
       {MakeFamily("wolf", million, {10, 10}), MakeFamily("rabbit", 5, {20, 10}), MakeFamily("rabbit", 5, {10, 20})},
       -0.01 * 0.8 * (1 - 1e6 / 150.0) + 0.3 + 0.3},
      {"rabbit within reach of a wolf gets its own rate once",
       {MakeFamily("rabbit", 1000, {20, 10}), MakeFamily("wolf", 1, {10, 10})},
       0.02 * 0.8 * (1 - 1000 / 1200.0) - 0.4},
  };
  for (const Case& c : cases) {
    Ecosystem eco = EmptyWorld();
    eco.Families = c.families;
    const double size = static_cast<double>(c.families[0].Size);
    // Two draws per family are the most the phase can ask for. Some may be left over, which is why
    // this test does not check the remainder.
    std::vector<ScriptedDraw> draws(c.families.size() * 2, ScriptedReal(0.999));
    ScriptedDraws script(run.random, draws);
    updateFamilyPopulations(eco, run, {}, 1.0);
    EXPECT_NEAR(static_cast<double>(eco.Families[0].Size) - size, size * c.expectedRate, 1.0) << c.name;
  }
  // A prey family is credited half a head per unit of mass eaten.
  Ecosystem eco = EmptyWorld();
  eco.weather = Weather::Rainy;
  Family f = MakeFamily("sheep", 100, {10, 10});
  f.species = MakeSpecies(Role::Prey, 0.01);
  eco.Families = {f};
  // The base rate adds 1 head and the 0.2 eaten adds 10. The draw of 0.999 yields 11 even if the
  // product lands a hair to either side of it: a tiny excess is not rounded up, a tiny shortfall
  // is.
  ScriptedDraws script(run.random, {ScriptedReal(0.999)});
  updateFamilyPopulations(eco, run, {std::optional<double>(0.2)}, 1.0);
  EXPECT_EQ(eco.Families[0].Size, 100 + 11);
}

// The phase reports a count that no longer fits by returning the species' name, and returns
// nothing when all is well. A rate of 1e-19 on nearly 2^63 heads gives a change of about 0.92,
// which the draw of 0.0 rounds up to exactly one head.
TEST(Feeding, HeadCountsBeyondSixtyFourBitsDiverge) {
  RunContext run;
  const auto world = [](std::vector<std::pair<int64_t, double>> sizesAndRates) {
    Ecosystem eco = EmptyWorld();
    eco.weather = Weather::Rainy;
    for (auto [size, rate] : sizesAndRates) {
      Family f = MakeFamily("human", size, {10, 10});
      f.species = MakeSpecies(Role::Neutral, rate);
      eco.Families.push_back(f);
    }
    return eco;
  };
  {  // INT64_MAX heads fit.
    Ecosystem eco = world({{INT64_MAX - 1, 1e-19}});
    ScriptedDraws script(run.random, {ScriptedReal(0.0)});
    EXPECT_EQ(updateFamilyPopulations(eco, run, {}, 1.0), std::nullopt);
    EXPECT_EQ(eco.Families[0].Size, INT64_MAX);
  }
  {  // One more does not.
    Ecosystem eco = world({{INT64_MAX, 1e-19}});
    ScriptedDraws script(run.random, {ScriptedReal(0.0)});
    EXPECT_EQ(updateFamilyPopulations(eco, run, {}, 1.0), "human");
  }
  {  // Every family fits, their species total does not.
    // INT64_MAX / 2 is 2^62 - 1, so two such families make 2^63 - 2, which still fits. Each family
    // has a species object of its own here, yet they count towards one total.
    Ecosystem eco = world({{INT64_MAX / 2, 0}, {INT64_MAX / 2, 0}});
    ScriptedDraws script(run.random, {ScriptedReal(0.5), ScriptedReal(0.5)});
    EXPECT_EQ(updateFamilyPopulations(eco, run, {}, 1.0), std::nullopt);
    // Each grows by one head (0.46 rounded up): 2^63 in all.
    Ecosystem over = world({{INT64_MAX / 2, 1e-19}, {INT64_MAX / 2, 1e-19}});
    ScriptedDraws again(run.random, {ScriptedReal(0.0), ScriptedReal(0.0)});
    EXPECT_EQ(updateFamilyPopulations(over, run, {}, 1.0), "human");
    // The new sizes are already stored when the total is found too large, so after a divergence
    // the world holds counts that CountSpecies refuses to add up.
    EXPECT_EQ(over.Families[1].Size, INT64_MAX / 2 + 1);
    EXPECT_THROW(CountSpecies(over), std::overflow_error);
  }
}

// Only more than 100 heads split: the deer with 101 does, the one with 100 does not. The wolves'
// halves of 125 are above the limit again but stay, because a family splits once per pass. New
// families go to the end of the list, and for an odd size the child gets the extra head.
TEST(Families, SplitDrawByDraw) {
  RunContext run;
  Ecosystem eco = EmptyWorld();
  eco.Families = {MakeFamily("deer", 101, {100, 100}, {10, 0}), MakeFamily("deer", 100, {200, 200}),
                  MakeFamily("wolf", 250, {300, 300})};
  eco.Families[0].Acceleration = {1, 2};
  // Parent id 0 marks a family without a parent, and real ids start at 1.
  for (Family& f : eco.Families) GiveNextId(eco, f, 0);
  // Each split takes three draws: the angle of the boost, then the child's offset in x and in y.
  // For the deer, angle 0 with a boost of 30 turns the speed of 10 into 40 for the parent and -20
  // for the child, and 0.75 and 0.25 shift the child by 0.5 and -0.5.
  ScriptedDraws script(run.random, {ScriptedReal(0.0), ScriptedReal(0.75), ScriptedReal(0.25), ScriptedReal(0.5),
                                    ScriptedReal(0.5), ScriptedReal(0.5)});
  SplitLargeFamilies(eco, run.random);
  EXPECT_EQ(script.Remaining(), 0u);
  ASSERT_EQ(eco.Families.size(), 5u);
  const Family& parent = eco.Families[0];
  const Family& child = eco.Families[3];
  EXPECT_EQ(parent.Size, 50);
  EXPECT_EQ(child.Size, 51);
  EXPECT_EQ(parent.MovementSpeed.x, 40);
  EXPECT_EQ(parent.MovementSpeed.y, 0);
  EXPECT_EQ(child.MovementSpeed.x, -20);
  EXPECT_EQ(parent.Position.x, 100);
  EXPECT_EQ(child.Position.x, 100.5);
  EXPECT_EQ(child.Position.y, 99.5);
  EXPECT_EQ(parent.MovementDirection.x, 10);
  EXPECT_EQ(child.MovementDirection.x, 10);
  EXPECT_EQ(child.Acceleration.y, 2);
  EXPECT_EQ(child.PropulsionDirection.x, 0);
  EXPECT_EQ(parent.PropulsionDirection.x, 1);
  EXPECT_EQ(eco.Families[1].Size, 100);
  EXPECT_EQ(eco.Families[2].Size, 125);
  EXPECT_EQ(eco.Families[4].Size, 125);
  EXPECT_EQ(eco.Families[4].species->Name, "wolf");
  // The new families take the next ids in the order of their parents.
  EXPECT_EQ(child.id, 4u);
  EXPECT_EQ(child.parent, 1u);
  EXPECT_EQ(eco.Families[4].id, 5u);
  EXPECT_EQ(eco.Families[4].parent, 3u);
  EXPECT_EQ(parent.id, 1u);
  EXPECT_EQ(parent.parent, 0u);
  EXPECT_EQ(eco.lastFamilyId, 5u);
}

// Sizes from 1 to 250 crowded into a square of 100 by 100 give both phases plenty to do, and
// neither may create or lose a head.
TEST(Families, SplitAndMergeKeepEverySpeciesTotal) {
  RunContext run(17);
  const char* species[] = {"rabbit", "wolf", "human"};
  Ecosystem eco = EmptyWorld();
  for (int k = 0; k < 400; ++k) {
    // C++ leaves open the order in which these arguments are evaluated, so the draws may land
    // differently between compilers. The test therefore compares totals only, never single
    // families.
    eco.Families.push_back(
        MakeFamily(species[run.random.Int(3)], 1 + run.random.Int(250),
                   {100 * run.random.Real(), 100 * run.random.Real()}));
  }
  const auto before = CountSpecies(eco);
  SplitLargeFamilies(eco, run.random);
  MergeFamilies(eco, run.watch);
  EXPECT_EQ(CountSpecies(eco), before);
  for (const Family& f : eco.Families) EXPECT_GT(f.Size, 0);
}

// A family of fewer than 5 joins the first one in the list with its name at most 20 away; unlike
// for separation, exactly 20 counts. In the slot case the deer of 3 joins the 9 at distance 19,
// not the 8 right beside it, and the rabbit from the end of the list takes the freed place, giving
// 50, 12, 6, 8. Code that holds an index across a merge must allow for that move.
TEST(Families, MergeIntoFirstNearbyFamilyOfTheSameName) {
  struct Case {
    std::string name;
    std::vector<Family> families;
    std::vector<int64_t> sizesAfter;
  };
  const Case cases[] = {
      {"size 5 stays", {MakeFamily("deer", 5, {100, 100}), MakeFamily("deer", 7, {101, 100})}, {5, 7}},
      {"exactly 20 away", {MakeFamily("deer", 4, {100, 100}), MakeFamily("deer", 7, {120, 100})}, {11}},
      {"20.01 away", {MakeFamily("deer", 4, {100, 100}), MakeFamily("deer", 7, {120.01, 100})}, {4, 7}},
      {"same type, other name", {MakeFamily("deer", 4, {100, 100}), MakeFamily("sheep", 7, {101, 100})}, {4, 7}},
      {"two small ones", {MakeFamily("deer", 2, {100, 100}), MakeFamily("deer", 2, {110, 100})}, {4}},
      {"first partner, not nearest, last family fills the slot",
       {MakeFamily("wolf", 50, {300, 300}), MakeFamily("deer", 9, {119, 100}), MakeFamily("deer", 3, {100, 100}),
        MakeFamily("deer", 8, {101, 100}), MakeFamily("rabbit", 6, {0, 0})},
       {50, 12, 6, 8}},
      {"the last family merges", {MakeFamily("deer", 9, {100, 100}), MakeFamily("deer", 1, {100, 100})}, {10}},
  };
  for (const Case& c : cases) {
    for (PairSearch search : {PairSearch::Grid, PairSearch::Scan}) {
      Ecosystem eco = EmptyWorld();
      eco.Families = c.families;
      MergeFamilies(eco, StepWatch{}, search);
      std::vector<int64_t> sizes;
      for (const Family& f : eco.Families) sizes.push_back(f.Size);
      EXPECT_EQ(sizes, c.sizesAfter) << c.name;
    }
  }
}

}  // namespace
}  // namespace ecosim
