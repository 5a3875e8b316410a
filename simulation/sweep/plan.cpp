#include "simulation/sweep/plan.h"

#include <fstream>
#include <iterator>

#include "simulation/sweep/atomic_file.h"
#include "simulation/sweep/job_list.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;

bool SameContents(const fs::path& a, const fs::path& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  std::istreambuf_iterator<char> end;
  return first && second && std::equal(std::istreambuf_iterator<char>(first), end,
                                       std::istreambuf_iterator<char>(second), end);
}

// The number of runs, or 0 when it passes kMaxRuns.
uint64_t RunCount(const PlanLists& lists) {
  Wide runs = 1;
  for (const ValueList* list : {&lists.seeds, &lists.numGens, &lists.timeSteps, &lists.canvasWidths,
                                &lists.imageFrequencies}) {
    runs *= list->Count();
    if (runs > static_cast<Wide>(kMaxRuns)) return 0;
  }
  return static_cast<uint64_t>(runs);
}

bool WriteJobs(AtomicFile& file, const PlanLists& lists) {
  if (!file.WriteLine(kJobsHeader)) return false;
  Job job;
  for (uint64_t g = 0; g < lists.numGens.Count(); ++g) {
    job.numGens = lists.numGens.At(g);
    for (uint64_t t = 0; t < lists.timeSteps.Count(); ++t) {
      job.timeStep = lists.timeSteps.At(t);
      for (uint64_t c = 0; c < lists.canvasWidths.Count(); ++c) {
        job.canvasWidth = lists.canvasWidths.At(c);
        for (uint64_t f = 0; f < lists.imageFrequencies.Count(); ++f) {
          job.imageFrequency = lists.imageFrequencies.At(f);
          for (uint64_t s = 0; s < lists.seeds.Count(); ++s) {
            job.seed = lists.seeds.At(s);
            ++job.id;
            if (!file.WriteLine(JobLine(job))) return false;
          }
        }
      }
    }
  }
  return true;
}

}  // namespace

PlanOutcome WritePlan(const fs::path& dir, const PlanLists& lists) {
  PlanOutcome outcome;
  outcome.runs = RunCount(lists);
  if (outcome.runs == 0) {
    outcome.error = "the plan holds more than " + std::to_string(kMaxRuns) + " runs";
    return outcome;
  }
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) {
    outcome.error = "cannot create the folder " + dir.string() + ": " + error.message();
    return outcome;
  }
  fs::path jobs = dir / kJobsFileName;
  AtomicFile file;
  if (!file.Open(jobs) || !WriteJobs(file, lists) || !file.Close()) {
    outcome.error = file.error();
    return outcome;
  }
  if (!fs::exists(jobs)) {
    if (!file.Commit()) outcome.error = file.error();
    return outcome;
  }
  outcome.unchanged = SameContents(file.temporaryPath(), jobs);
  if (!outcome.unchanged) {
    outcome.error = jobs.string() + " holds another plan, whose runs the folder keeps; plan into a new folder";
  }
  return outcome;
}

}  // namespace ecosim::sweep
