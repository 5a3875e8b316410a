#include "simulation/sweep/plan.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "simulation/sweep/input_file.h"
#include "simulation/sweep/job_list.h"
#include "simulation/sweep/plan_record.h"
#include "simulation/sweep/sweep_file.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;

bool SameContents(const fs::path& a, const fs::path& b) {
  std::ifstream first, second;
  std::istreambuf_iterator<char> end;
  return OpenRegularFile(first, a) && OpenRegularFile(second, b) && std::equal(std::istreambuf_iterator<char>(first), end,
                                       std::istreambuf_iterator<char>(second), end);
}

std::vector<const ValueList*> SweptValues(const PlanLists& lists) {
  std::vector<const ValueList*> values;
  for (const SweptParameter& parameter : lists.parameters) values.push_back(&parameter.values);
  return values;
}

// The number of runs, or 0 when it passes kMaxRuns.
uint64_t RunCount(const PlanLists& lists) {
  if (lists.design) return lists.design->rows() * lists.design->request.replicates;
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

// The design's rows, each with its replicate seeds, under the four
// arguments' single values.
template <typename WriteLine>
bool WriteDesignJobs(const PlannedDesign& design, const PlanLists& lists, WriteLine writeLine) {
  Job job;
  job.numGens = lists.numGens.At(0);
  job.timeStep = lists.timeSteps.At(0);
  job.canvasWidth = lists.canvasWidths.At(0);
  job.imageFrequency = lists.imageFrequencies.At(0);
  const size_t columns = design.ranges.size();
  job.parameters.resize(columns);
  for (uint64_t row = 0; row < design.rows(); ++row) {
    for (size_t k = 0; k < columns; ++k) job.parameters[k] = ShortestText(design.values[row * columns + k]);
    for (uint64_t r = 0; r < design.request.replicates; ++r) {
      job.seed = std::to_string(ReplicateSeed(row, r, design.request.replicates));
      ++job.id;
      if (!writeLine(JobLine(job))) return false;
    }
  }
  return true;
}

// Lines go to the file, and into its digest, a block at a time: zlib's
// CRC and the writer each cost something a call, and a design's plan may
// hold millions of short lines.
class DigestedLines {
 public:
  DigestedLines(SweepFile& file, Digest& digest) : file_(file), digest_(digest) {}
  bool Add(const std::string& line) {
    block_ += line;
    block_ += '\n';
    return block_.size() < kBlock || Flush();
  }
  bool Flush() {
    digest_.Extend(block_);
    const bool written = file_.Write(block_);
    block_.clear();
    return written;
  }

 private:
  static constexpr size_t kBlock = 1 << 16;
  SweepFile& file_;
  Digest& digest_;
  std::string block_;
};

// Writes the list, digesting it as it goes.
template <typename WriteLine>
bool WriteJobLines(const PlanLists& lists, WriteLine writeLine) {
  std::vector<std::string> keys;
  for (const SweptParameter& parameter : lists.parameters) keys.push_back(parameter.key);
  if (lists.design) {
    for (const ParameterRange& range : lists.design->ranges) keys.push_back(range.key);
  }
  if (!writeLine(JobsHeader(keys))) return false;
  if (lists.design) return WriteDesignJobs(*lists.design, lists, writeLine);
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
              if (!writeLine(JobLine(job))) return false;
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

bool WriteJobs(SweepFile& file, const PlanLists& lists, Digest& digest) {
  DigestedLines lines(file, digest);
  return WriteJobLines(lists, [&lines](const std::string& line) { return lines.Add(line); }) && lines.Flush();
}

// Writes `text` as the whole file at `path`.
bool WriteWhole(const fs::path& path, std::string_view text, std::string* err) {
  SweepFile file;
  if (!file.Create(path, err)) return false;
  file.Write(text);  // a failed write is reported by Commit
  return file.Commit(err);
}

// Whether the folder's base parameter file is the plan's: the same bytes,
// or none in either.
bool SameBase(const fs::path& copy, const PlanLists& lists) {
  return lists.baseParameters.empty() ? !fs::exists(copy) : SameContents(lists.baseParameters, copy);
}

}  // namespace

bool WritePlan(const fs::path& dir, const PlanLists& lists, PlannedRuns* planned, std::string* err) {
  *planned = {};
  planned->runs = RunCount(lists);
  if (planned->runs == 0) {
    *err = "the plan holds more than " + std::to_string(kMaxRuns) + " runs";
    return false;
  }
  std::optional<std::string> base;
  if (!lists.baseParameters.empty() && !(base = ReadParameterFile(lists.baseParameters))) {
    *err = "cannot read the parameter file " + Quoted(lists.baseParameters.string());
    return false;
  }
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) {
    *err = "cannot create the folder " + Quoted(dir.string()) + ": " + error.message();
    return false;
  }
  fs::path jobs = dir / kJobsFileName;
  SweepFile file;
  Digest jobsDigest;
  if (!file.Create(jobs, err)) return false;
  // A write that failed stops the list early, and Close says why.
  WriteJobs(file, lists, jobsDigest);
  if (!file.Close(err)) return false;
  std::optional<Digest> baseDigest;
  if (base) {
    baseDigest = Digest{};
    baseDigest->Extend(*base);
  }
  const std::string record = PlanRecordText(jobsDigest, baseDigest);
  fs::path copy = dir / kBaseParametersFileName;
  if (!fs::exists(fs::symlink_status(jobs))) {
    // The copy and the record go first: the job list's presence marks a
    // complete plan.
    if (!base && fs::exists(fs::symlink_status(copy))) {
      *err = Quoted(copy.string()) + " would be read by every run, but this plan has no --params; remove it, or give "
             "it with --params";
      return false;
    }
    if (base && !WriteWhole(copy, *base, err)) return false;
    if (!WriteWhole(dir / kPlanRecordFileName, record, err)) return false;
    return file.Commit(err);
  }
  bool sameJobs = SameContents(file.temporaryPath(), jobs);
  planned->unchanged = sameJobs && SameBase(copy, lists);
  if (!sameJobs) {
    *err = Quoted(jobs.string()) + " holds another plan, whose runs the folder keeps; plan into a new folder";
    return false;
  }
  if (!planned->unchanged) {
    *err = Quoted(dir.string()) + " holds the plan with another base parameter file (" + kBaseParametersFileName +
           "), whose runs the folder keeps; plan into a new folder";
    return false;
  }
  // A folder planned before plans kept their record gets it now, once its
  // job list and copy are found to be this very plan.
  return ReadParameterFile(dir / kPlanRecordFileName) == record || WriteWhole(dir / kPlanRecordFileName, record, err);
}

}  // namespace ecosim::sweep
