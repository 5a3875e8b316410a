// A sensitivity study at the sizes the targets name. Planning: a Sobol'
// design of 1,000,000 rows (three parameters in Saltelli's layout, N =
// 200,000) made, stretched over its ranges and written as jobs.tsv and
// model_input.txt (target: at most 1 s; the ecosim checks before it take a
// few milliseconds whatever the size). Analysis: Sobol' indices of
// 1,000,000 outputs with 1,000 bootstrap resamples (target: at most 10 s),
// and the peak resident memory after 100 and after 1,000 resamples, which
// must be the same: the intervals are kept as running sums.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>

#include "simulation/sweep/design_plan.h"
#include "simulation/sweep/plan.h"
#include "simulation/sweep/sensitivity_indices.h"
#include "simulation/sweep/unit_design.h"

namespace {

namespace fs = std::filesystem;
using namespace ecosim::sweep;

constexpr uint64_t kSamples = 200'000;  // x (3 + 2) rows = 1,000,000

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

void PlanMillionRows(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "ecosim-sensitivity-bench";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
    PlannedDesign design;
    design.request.method = DesignMethod::Sobol;
    design.request.samples = kSamples;
    design.ranges = {{"species.wolf.GrowthRate", -0.5, 0.5}, {"species.wolf.ContactGrowthRate", -1, 1},
                     {"species.wolf.initial_population", 10, 60, true}};
    UnitDesign unit;
    std::string err;
    if (!SaltelliDesign(3, kSamples, false, &unit, &err)) state.SkipWithError(err.c_str());
    design.values = StretchDesign(unit, design.ranges);
    PlanLists lists;
    lists.numGens = ParseValueList("300", ValueKind::Steps).list;
    lists.timeSteps = ParseValueList("0.1", ValueKind::TimeStep).list;
    lists.canvasWidths = ParseValueList("0", ValueKind::CanvasWidth).list;
    lists.imageFrequencies = ParseValueList("1000", ValueKind::ImageFrequency).list;
    lists.design = &design;
    PlanOutcome outcome = WritePlan(dir, lists);
    if (!outcome.error.empty() || !WriteDesignFiles(dir, design, &err)) state.SkipWithError("the plan failed");
    state.counters["rows"] = static_cast<double>(design.rows());
  }
  fs::remove_all(dir);
}
BENCHMARK(PlanMillionRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void AnalyzeMillionRows(benchmark::State& state) {
  UnitDesign unit;
  std::string err;
  SaltelliDesign(3, kSamples, false, &unit, &err);
  std::vector<double> y(unit.rows());
  for (size_t r = 0; r < y.size(); ++r) {
    const double* u = unit.Row(r);
    const double pi = 3.141592653589793;
    const double x1 = -pi + 2 * pi * u[0], x2 = -pi + 2 * pi * u[1], x3 = -pi + 2 * pi * u[2];
    y[r] = std::sin(x1) + 7 * std::sin(x2) * std::sin(x2) + 0.1 * std::pow(x3, 4) * std::sin(x1);
  }
  for (auto _ : state) {
    SobolIndices indices;
    if (!AnalyzeSobol(y, 3, false, static_cast<uint64_t>(state.range(0)), &indices, &err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(indices);
  }
  state.counters["peak_MB"] = PeakMegabytes();
}
// 100 first: the peak after it is the baseline the 1,000 must not pass.
BENCHMARK(AnalyzeMillionRows)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
