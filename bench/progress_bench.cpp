// The cost of the progress line against the run it reports on.
//
// Run/plain is the program's generation loop as the run sequence drives it
// (200 time steps of 0.1 from the starting world, a census taken of every
// generation); Run/progress is the same loop telling a drawn progress line
// about every generation, and Run/hidden the same with the line hidden, as
// it is on a pipe. Their ratio, read off one run, is the progress's share of
// a run. OnGeneration/{line,hidden} time the call alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "simulation/model/run_context.h"
#include "simulation/model/step.h"
#include "simulation/program/census_report.h"
#include "simulation/program/progress.h"

namespace {

constexpr int64_t kSteps = 200;
constexpr double kTimeStep = 0.1;

// Lines are drawn to /dev/null at the pace they would be on a terminal.
ecosim::ProgressSetup Setup(ecosim::ProgressStyle style) {
  static const int devNull = open("/dev/null", O_WRONLY);
  return {style, devNull, false};
}

void Run(benchmark::State& state, std::optional<ecosim::ProgressStyle> style) {
  for (auto _ : state) {
    ecosim::RunContext run(3);
    std::vector<ecosim::CensusRow> census;
    std::optional<ecosim::Progress> progress;
    if (style) progress.emplace(Setup(*style), kSteps, 1, 3);
    ecosim::RunEcosystem(ecosim::InitializeEcosystem(run.random), run, kSteps, kTimeStep,
                         [&](int64_t generation, const ecosim::Ecosystem& world) {
                           census.push_back(ecosim::TakeCensus(generation, world));
                           if (progress) progress->OnGeneration(generation, world.Families.size());
                         });
    benchmark::DoNotOptimize(census.data());
  }
}
BENCHMARK_CAPTURE(Run, plain, std::nullopt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, progress, ecosim::ProgressStyle::Line)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, hidden, ecosim::ProgressStyle::Hidden)->Unit(benchmark::kMillisecond);

void OnGeneration(benchmark::State& state, ecosim::ProgressStyle style) {
  ecosim::Progress progress(Setup(style), INT64_MAX, 1, 3);
  int64_t generation = 0;
  for (auto _ : state) progress.OnGeneration(++generation, 13);
}
BENCHMARK_CAPTURE(OnGeneration, line, ecosim::ProgressStyle::Line);
BENCHMARK_CAPTURE(OnGeneration, hidden, ecosim::ProgressStyle::Hidden);

}  // namespace

BENCHMARK_MAIN();
