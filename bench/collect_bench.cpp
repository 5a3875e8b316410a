// Collecting a large sweep: a generated sweep folder of runs of 300 steps,
// each with its record, a log of 301 rows and a GIF, collected into
// census.csv and summary.csv as `ecosim-sweep collect` does, plain and
// compressed. Reported per run of the benchmark: log rows collected per
// second (target: at least 100,000) and the process's peak resident memory
// after it (target: the same for 1,000 and 4,000 runs, whose rows differ
// fourfold: collection holds one run's log at a time, and 8 bytes a run
// while it checks the job list).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "simulation/sweep/collect.h"
#include "simulation/sweep/job_list.h"
#include "simulation/sweep/plan_record.h"
#include "simulation/program/run_record.h"
#include "simulation/sweep/run_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace ecosim::sweep;
using ecosim::kGifFileName;
using ecosim::kLogFileName;

constexpr int kSteps = 300;

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// ecosim's run record of a complete run of kSteps steps, as ecosim writes it.
std::string CompletedRecord() {
  ecosim::RunRecord record;
  record.ending = ecosim::RunEnding::Completed;
  record.generationsWritten = kSteps + 1;
  return ecosim::RunRecordText(record);
}

// A sweep of `runs` runs, all complete: seeds 1.. of `300 0.5 0 1000`.
fs::path MakeSweep(int runs) {
  fs::path dir = fs::temp_directory_path() / ("ecosim-collect-bench-" + std::to_string(runs));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string jobs = std::string(kJobsHeader) + "\n";
  std::string log = "Generation,rabbit,sheep,deer,wolf,human,plant_mass\n";
  for (int g = 0; g <= kSteps; ++g) {
    log += std::to_string(g) + ',' + std::to_string(50 + g % 97) + ",40,30," + std::to_string(80 + g) + ",2,1992.46\n";
  }
  for (int id = 1; id <= runs; ++id) {
    Job job{static_cast<uint64_t>(id), std::to_string(id), std::to_string(kSteps), "0.5", "0", "1000"};
    jobs += JobLine(job) + '\n';
    fs::path folder = RunFolder(dir, job.id);
    fs::create_directories(folder);
    Write(folder / kLogFileName, log);
    Write(folder / kGifFileName, "GIF89a;");
    Write(folder / kRecordFileName, RunRecordText(job, {}));
    Write(folder / kRunRecordFileName, CompletedRecord());
    Write(folder / kStderrFileName, "");
    Write(folder / kExitStatusFileName, "0\n");
  }
  Write(dir / kJobsFileName, jobs);
  Digest digest;
  digest.Extend(jobs);
  Write(dir / kPlanRecordFileName, PlanRecordText(digest, std::nullopt));
  return dir;
}

const fs::path& Sweep(int runs) {
  static std::map<int, fs::path> made;
  auto found = made.find(runs);
  if (found == made.end()) found = made.emplace(runs, MakeSweep(runs)).first;
  return found->second;
}

double PeakMiB() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Collect(benchmark::State& state) {
  int runs = static_cast<int>(state.range(0));
  bool compress = state.range(1) != 0;
  const fs::path& dir = Sweep(runs);
  CollectSettings settings{dir / "tables", compress};
  for (auto _ : state) {
    std::ostringstream out, problems;
    if (CollectSweep(dir, settings, out, problems) != 0) state.SkipWithError(problems.str().c_str());
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * runs * (kSteps + 1),
                                                benchmark::Counter::kIsRate);
  state.counters["peak MiB"] = PeakMiB();
}

}  // namespace

// Smaller first: the peak memory the larger sweep leaves is the one to read.
BENCHMARK(Collect)->ArgNames({"runs", "gzip"})->Args({1000, 0})->Args({4000, 0})->Args({4000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int runs : {1000, 4000}) fs::remove_all(Sweep(runs));
  return 0;
}
