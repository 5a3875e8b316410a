// A whole seeded run held to digests of every field of its states, so that a
// phase of the time step dropped, repeated or moved to another place in the
// step, or any change to what a phase computes or draws, fails here even
// where every phase's own tests still pass. A deliberate change of the
// model's results updates the digests below, and says why in its commit.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "simulation/model/run_context.h"
#include "simulation/model/step.h"
#include "simulation/model/weather.h"
#include "tests/model_fixtures.h"

namespace ecosim {
namespace {

// FNV-1a over the bytes of each field, with the length before each text so
// that no two different sequences of fields give the same bytes.
class Digest {
 public:
  void Add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= (v >> (8 * i)) & 0xff;
      hash_ *= 0x100000001b3;
    }
  }
  void Add(int64_t v) { Add(static_cast<uint64_t>(v)); }
  void Add(double v) { Add(std::bit_cast<uint64_t>(v)); }
  void Add(OrderedPair p) {
    Add(p.x);
    Add(p.y);
  }
  void Add(std::string_view text) {
    Add(static_cast<uint64_t>(text.size()));
    for (char c : text) Add(static_cast<uint64_t>(static_cast<unsigned char>(c)));
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325;
};

void AddSpecies(Digest& d, const Species& s) {
  d.Add(s.Name);
  d.Add(RoleNames[static_cast<size_t>(s.Type)]);
  d.Add(RoleNames[static_cast<size_t>(s.Class)]);
  d.Add(s.GrowthRate);
  d.Add(s.ContactGrowthRate);
}

uint64_t DigestOf(const Ecosystem& e) {
  Digest d;
  d.Add(static_cast<uint64_t>(e.Families.size()));
  for (const Family& f : e.Families) {
    d.Add(f.Size);
    d.Add(f.MovementSpeed);
    d.Add(f.Position);
    d.Add(f.MovementDirection);
    d.Add(f.Acceleration);
    d.Add(f.PropulsionDirection);
    AddSpecies(d, *f.species);
  }
  d.Add(static_cast<uint64_t>(e.Plants.size()));
  for (const Plant& p : e.Plants) {
    d.Add(p.position);
    d.Add(p.size);
  }
  d.Add(e.width);
  d.Add(WeatherNames[static_cast<size_t>(e.weather)]);
  d.Add(e.Lake.Radius);
  d.Add(e.Lake.MaxRadius);
  d.Add(e.Lake.Position);
  // The capacities that are set, taken in name order.
  std::map<std::string_view, int64_t> capacities;
  for (size_t id = 0; id < kSpeciesCount; ++id) {
    if (e.CarryingCapacity && (*e.CarryingCapacity)[id]) capacities[kSpecies[id].name] = *(*e.CarryingCapacity)[id];
  }
  d.Add(static_cast<uint64_t>(capacities.size()));
  for (const auto& [name, capacity] : capacities) {
    d.Add(name);
    d.Add(capacity);
  }
  d.Add(e.weatherChangeCounter);
  return d.value();
}

// The starting world of the program, or a crowded one in which every phase
// acts within the run: pairs of a family of 1 to 4 heads beside a family of
// its species with 50 to 200, which merge and split, around and in the lake.
// No wolves: their contacts in such a crowd make the run diverge.
Ecosystem StartingWorld(RandomSource& random, bool crowded) {
  Ecosystem world = InitializeEcosystem(random);
  if (!crowded) return world;
  const char* const species[] = {"rabbit", "sheep", "deer", "human"};
  world.Families.clear();
  for (int pair = 0; pair < 30; ++pair) {
    const char* name = species[random.Int(4)];
    const OrderedPair small = {100 + 300 * random.Real(), 100 + 300 * random.Real()};
    const OrderedPair large = {small.x + 20 * random.Real() - 10, small.y + 20 * random.Real() - 10};
    const OrderedPair speed = {20 * random.Real() - 10, 20 * random.Real() - 10};
    world.Families.push_back(testing::MakeFamily(name, 1 + random.Int(4), small, speed));
    world.Families.push_back(testing::MakeFamily(name, 50 + random.Int(151), large, speed));
  }
  return world;
}

struct GoldenRunCase {
  uint64_t seed;
  bool crowded;
  double timeStep;
  uint64_t lastState;  // digest of state 200
  uint64_t allStates;  // digest of the digests of states 0 .. 200, in order
};

TEST(GoldenRun, TwoHundredStepsGiveTheRecordedStates) {
  const GoldenRunCase cases[] = {
      {23, false, 0.2, 0x53709c20cb1fc7be, 0xc6f88eed187d8e3d},
      {30, false, 0.3, 0xa6886bd5e1ed91fa, 0xd597a06f9b70cf59},
      {4, true, 0.1, 0x31d8ca64ef7723ea, 0x5056c3d3aad19f32},
  };
  for (const GoldenRunCase& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + (c.crowded ? ", crowded" : "") + ", time step " +
                 std::to_string(c.timeStep));
    RunContext run(c.seed);
    const Ecosystem initial = StartingWorld(run.random, c.crowded);
    Digest all;
    uint64_t last = 0;
    const auto diverged = RunEcosystem(initial, run, 200, c.timeStep, [&](int64_t, const Ecosystem& state) {
      last = DigestOf(state);
      all.Add(last);
    });
    ASSERT_FALSE(diverged);
    EXPECT_EQ(last, c.lastState) << std::hex << "0x" << last;
    EXPECT_EQ(all.value(), c.allStates) << std::hex << "0x" << all.value();
  }
}

}  // namespace
}  // namespace ecosim
