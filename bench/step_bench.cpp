// One time step (UpdateEcosystem) of worlds of growing size.
//
// Step/default is the starting world of 13 families; Step/spread/100 and
// Step/spread/500 report the time per pair of families ("s/pair"), the cost
// the pair loops of separation, grazing, contact and merging add up to.
// Step/<layout>/<families>/{grid,scan} run the same world with the uniform
// grid and with the plain scan of every pair, side by side, so their ratio
// is read off one run. "spread" scatters the families over the whole world,
// "clustered" packs them around a few points, as a population explosion
// does when every family splits where it stands.
//
// Separation/<layout>/<families>/{grid,scan} time the separation forces
// alone, the pair loop that dominates a large step, so the step's other,
// per-family work does not blur the grid's gain on the loop itself.
//
// Threads/{separation,step}/<families>/<threads> time the separation forces
// and the whole step of clustered worlds on 1 and 2 threads, in wall time:
// where the two meet is the family count above which the step splits its
// pair loops across threads (kMinSlotsToSplit and its kin).
//
// Feeding/<mode>/<families> time the whole step of a spread world with each
// way of feeding: "families" is the default (contact counted in families,
// predators gaining by their contact rate), "heads" counts contact in
// heads, "linear" and "holling" let predators eat the prey heads in reach
// (with a handling time for Holling). Each mode's ratio to "families" is
// read off one run.
//
// Every world comes from a fixed seed, and every timed step starts from a
// fresh copy of it with the random source reseeded, so each iteration does
// the very same work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "simulation/model/motion.h"
#include "simulation/model/neighbours.h"
#include "simulation/model/run_context.h"
#include "simulation/model/step.h"
#include "simulation/model/world.h"

namespace {

using ecosim::Ecosystem;
using ecosim::Family;
using ecosim::OrderedPair;
using ecosim::PairSearch;

constexpr uint64_t kWorldSeed = 7;
constexpr uint64_t kStepSeed = 11;
constexpr double kTimeStep = 0.5;

enum class Layout { Spread, Clustered };

constexpr int kClusters = 5;
constexpr double kClusterRadius = 30;

// A point of the world: anywhere for a spread world, uniform in a disc
// around one of a few fixed centres for a clustered one.
OrderedPair RandomPlace(ecosim::RandomSource& random, Layout layout, double width) {
  if (layout == Layout::Spread) {
    const double x = width * random.Real();
    return {x, width * random.Real()};
  }
  static const OrderedPair kCentres[kClusters] = {{60, 80}, {420, 100}, {250, 430}, {90, 380}, {400, 360}};
  const OrderedPair centre = kCentres[random.Int(kClusters)];
  const double r = kClusterRadius * std::sqrt(random.Real());
  const double angle = 2 * std::numbers::pi * random.Real();
  return {centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
}

// A family of a random species, of a size a split family has, heading a
// random way.
Family RandomFamily(ecosim::RandomSource& random, Layout layout, const Ecosystem& world) {
  const ecosim::ModelParameters& defaults = *world.parameters;
  Family f;
  f.species = &(*world.speciesRegistry)[random.Int(ecosim::kSpeciesCount)];
  f.Size = 1 + random.Int(defaults.families.Max_Family_Size);
  f.Position = RandomPlace(random, layout, world.width);
  const double heading = 2 * std::numbers::pi * random.Real();
  f.MovementSpeed = {10 * std::cos(heading), 10 * std::sin(heading)};
  f.MovementDirection = f.MovementSpeed;
  const double propulsion = 2 * std::numbers::pi * random.Real();
  f.PropulsionDirection = {std::cos(propulsion), std::sin(propulsion)};
  return f;
}

// The starting world grown to `families` families, made once per shape.
const Ecosystem& World(int64_t families, Layout layout) {
  static std::map<std::pair<int64_t, Layout>, Ecosystem> worlds;
  auto found = worlds.find({families, layout});
  if (found != worlds.end()) return found->second;
  ecosim::RandomSource random(kWorldSeed);
  Ecosystem world = ecosim::InitializeEcosystem(random);
  while (static_cast<int64_t>(world.Families.size()) < families) {
    world.Families.push_back(RandomFamily(random, layout, world));
  }
  return worlds[{families, layout}] = std::move(world);
}

// Steps `batch` fresh copies of the world per timed stretch on `threads`
// threads: pausing the clock costs more than a step of a small world, so it
// is paused once per batch, not once per step.
void TimeSteps(benchmark::State& state, const Ecosystem& world, PairSearch search, int64_t batch, int threads = 1) {
  ecosim::RunContext run(kStepSeed, threads);
  std::vector<Ecosystem> copies;
  while (state.KeepRunningBatch(batch)) {
    state.PauseTiming();
    copies.assign(static_cast<size_t>(batch), world);
    run.random.Seed(kStepSeed);
    state.ResumeTiming();
    for (Ecosystem& copy : copies) {
      benchmark::DoNotOptimize(ecosim::UpdateEcosystem(copy, run, kTimeStep, search));
    }
  }
  state.counters["families"] = static_cast<double>(world.Families.size());
}

void SetTimePerPair(benchmark::State& state, int64_t families) {
  const double pairs = static_cast<double>(families) * static_cast<double>(families - 1) / 2;
  state.counters["s/pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StepDefaultWorld(benchmark::State& state) {
  ecosim::RandomSource random(kWorldSeed);
  const Ecosystem world = ecosim::InitializeEcosystem(random);
  TimeSteps(state, world, PairSearch::Grid, 256);
  SetTimePerPair(state, static_cast<int64_t>(world.Families.size()));
}

void BM_StepPairCost(benchmark::State& state) {
  const int64_t families = state.range(0);
  TimeSteps(state, World(families, Layout::Spread), PairSearch::Grid, 16);
  SetTimePerPair(state, families);
}

void BM_StepLargeWorld(benchmark::State& state, int64_t families, Layout layout, PairSearch search) {
  TimeSteps(state, World(families, layout), search, 1);
}

void BM_SeparationForces(benchmark::State& state, int64_t families, Layout layout, PairSearch search) {
  const Ecosystem& world = World(families, layout);
  ecosim::RunContext run;
  for (auto _ : state) benchmark::DoNotOptimize(ecosim::CalculateSeparationForces(world, run, search));
}

void RegisterLargeWorlds() {
  for (const auto& [layout, layoutName] : {std::pair{Layout::Spread, "spread"}, {Layout::Clustered, "clustered"}}) {
    for (int64_t families : {1000, 10000, 50000}) {
      for (const auto& [search, searchName] : {std::pair{PairSearch::Grid, "grid"}, {PairSearch::Scan, "scan"}}) {
        const std::string name =
            std::string("Step/") + layoutName + "/" + std::to_string(families) + "/" + searchName;
        benchmark::RegisterBenchmark(name.c_str(), BM_StepLargeWorld, families, layout, search)
            ->Unit(benchmark::kMillisecond);
        if (families != 50000) continue;
        const std::string separation = "Separation" + name.substr(name.find('/'));
        benchmark::RegisterBenchmark(separation.c_str(), BM_SeparationForces, families, layout, search)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

void BM_Feeding(benchmark::State& state, int64_t families, ecosim::Contact contact, ecosim::Predation predation) {
  Ecosystem world = World(families, Layout::Spread);
  auto parameters = std::make_shared<ecosim::ModelParameters>(*world.parameters);
  parameters->feeding.contact = contact;
  parameters->feeding.predation = predation;
  if (predation == ecosim::Predation::Holling) parameters->feeding.handlingTime = 1;
  world.parameters = parameters;
  TimeSteps(state, world, PairSearch::Grid, 4);
}

void RegisterFeeding() {
  using ecosim::Contact;
  using ecosim::Predation;
  const struct {
    const char* name;
    Contact contact;
    Predation predation;
  } modes[] = {{"families", Contact::Families, Predation::Contact},
               {"heads", Contact::Heads, Predation::Contact},
               {"linear", Contact::Families, Predation::Linear},
               {"holling", Contact::Heads, Predation::Holling}};
  for (int64_t families : {1000, 10000}) {
    for (const auto& mode : modes) {
      const std::string name = std::string("Feeding/") + mode.name + "/" + std::to_string(families);
      benchmark::RegisterBenchmark(name.c_str(), BM_Feeding, families, mode.contact, mode.predation)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

void BM_Threads(benchmark::State& state, bool wholeStep) {
  const Ecosystem& world = World(state.range(0), Layout::Clustered);
  const int threads = static_cast<int>(state.range(1));
  if (wholeStep) {
    TimeSteps(state, world, PairSearch::Grid, 1, threads);
  } else {
    ecosim::RunContext run(kStepSeed, threads);
    for (auto _ : state) benchmark::DoNotOptimize(ecosim::CalculateSeparationForces(world, run, PairSearch::Grid));
  }
}

void RegisterThreads() {
  for (const auto& [wholeStep, phase] : {std::pair{false, "separation"}, {true, "step"}}) {
    for (int64_t families : {250, 500, 1000, 2000, 4000, 8000, 16000}) {
      for (int64_t threads : {1, 2}) {
        const std::string name = std::string("Threads/") + phase;
        benchmark::RegisterBenchmark(name.c_str(), BM_Threads, wholeStep)
            ->Args({families, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

}  // namespace

BENCHMARK(BM_StepDefaultWorld)->Name("Step/default")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepPairCost)->Name("Step/spread")->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterLargeWorlds();
  RegisterThreads();
  RegisterFeeding();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
