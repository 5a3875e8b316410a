#include "simulation/sweep/plan.h"

#include <fstream>
#include <iterator>
#include <optional>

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

std::vector<const ValueList*> SweptValues(const PlanLists& lists) {
  std::vector<const ValueList*> values;
  for (const SweptParameter& parameter : lists.parameters) values.push_back(&parameter.values);
  return values;
}

// The number of runs, or 0 when it passes kMaxRuns.
uint64_t RunCount(const PlanLists& lists) {
  std::vector<const ValueList*> all = {&lists.seeds, &lists.numGens, &lists.timeSteps, &lists.canvasWidths,
                                       &lists.imageFrequencies};
  for (const ValueList* list : SweptValues(lists)) all.push_back(list);
  Wide runs = 1;
  for (const ValueList* list : all) {
    runs *= list->Count();
    if (runs > static_cast<Wide>(kMaxRuns)) return 0;
  }
  return static_cast<uint64_t>(runs);
}

bool WriteJobs(AtomicFile& file, const PlanLists& lists) {
  std::vector<std::string> keys;
  for (const SweptParameter& parameter : lists.parameters) keys.push_back(parameter.key);
  if (!file.WriteLine(JobsHeader(keys))) return false;
  std::vector<const ValueList*> swept = SweptValues(lists);
  Job job;
  for (uint64_t g = 0; g < lists.numGens.Count(); ++g) {
    job.numGens = lists.numGens.At(g);
    for (uint64_t t = 0; t < lists.timeSteps.Count(); ++t) {
      job.timeStep = lists.timeSteps.At(t);
      for (uint64_t c = 0; c < lists.canvasWidths.Count(); ++c) {
        job.canvasWidth = lists.canvasWidths.At(c);
        for (uint64_t f = 0; f < lists.imageFrequencies.Count(); ++f) {
          job.imageFrequency = lists.imageFrequencies.At(f);
          bool written = ForEachCombination(swept, [&](const std::vector<std::string>& values) {
            job.parameters = values;
            for (uint64_t s = 0; s < lists.seeds.Count(); ++s) {
              job.seed = lists.seeds.At(s);
              ++job.id;
              if (!file.WriteLine(JobLine(job))) return false;
            }
            return true;
          });
          if (!written) return false;
        }
      }
    }
  }
  return true;
}

// Whether the folder's base parameter file is the plan's: the same bytes,
// or none in either.
bool SameBase(const fs::path& copy, const PlanLists& lists) {
  return lists.baseParameters.empty() ? !fs::exists(copy) : SameContents(lists.baseParameters, copy);
}

}  // namespace

PlanOutcome WritePlan(const fs::path& dir, const PlanLists& lists) {
  PlanOutcome outcome;
  outcome.runs = RunCount(lists);
  if (outcome.runs == 0) {
    outcome.error = "the plan holds more than " + std::to_string(kMaxRuns) + " runs";
    return outcome;
  }
  std::optional<std::string> base;
  if (!lists.baseParameters.empty() && !(base = ReadParameterFile(lists.baseParameters))) {
    outcome.error = "cannot read the parameter file " + lists.baseParameters.string();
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
  fs::path copy = dir / kBaseParametersFileName;
  if (!fs::exists(jobs)) {
    // The copy goes first: the job list's presence marks a complete plan.
    AtomicFile baseCopy;
    if (!base && fs::exists(copy)) {
      outcome.error = copy.string() + " would be read by every run, but this plan has no --params; remove it, or "
                      "give it with --params";
    } else if (base && !(baseCopy.Open(copy) && baseCopy.Write(*base) && baseCopy.Commit())) {
      outcome.error = baseCopy.error();
    } else if (!file.Commit()) {
      outcome.error = file.error();
    }
    return outcome;
  }
  bool sameJobs = SameContents(file.temporaryPath(), jobs);
  outcome.unchanged = sameJobs && SameBase(copy, lists);
  if (!sameJobs) {
    outcome.error = jobs.string() + " holds another plan, whose runs the folder keeps; plan into a new folder";
  } else if (!outcome.unchanged) {
    outcome.error = dir.string() + " holds the plan with another base parameter file (" + kBaseParametersFileName +
                    "), whose runs the folder keeps; plan into a new folder";
  }
  return outcome;
}

}  // namespace ecosim::sweep
