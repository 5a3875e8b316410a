/*
 * Gathers the runs of a sweep into its tables in one pass over the job list. Each job's folder is
 * read into a record, which goes to the census, the summary, the extinction table and, when there
 * is one, the design's outputs. Beside that a tally follows the current argument set and becomes a
 * line of the divergence table when the set changes, so the jobs of a set must stand together in
 * the list. The tables are committed after the last job, and the report is printed at the very
 * end.
 */
#include "simulation/sweep/collect.h"

#include <cstdint>
#include <optional>
#include <sstream>

#include "simulation/sweep/collected_rows.h"
#include "simulation/sweep/design_outputs.h"
#include "simulation/sweep/extinction_risk.h"
#include "simulation/sweep/divergence_table.h"
#include "simulation/sweep/failure.h"
#include "simulation/sweep/job_list.h"
#include "simulation/sweep/plan_record.h"
#include "simulation/sweep/run_folder.h"
#include "simulation/sweep/run_record.h"
#include "simulation/sweep/sweep_file.h"
#include "text/quoting.h"

namespace ecosim::sweep {
namespace {

namespace fs = std::filesystem;

struct Counts {
  uint64_t runs = 0;
  uint64_t done = 0;
  // A part of done, not a state beside it: the other four add up to runs.
  uint64_t diverged = 0;
  uint64_t missing = 0;
  uint64_t failed = 0;
  uint64_t broken = 0;
};

void Count(Counts& counts, const RunRecord& record) {
  ++counts.runs;
  switch (record.state) {
    case RunState::Done:
      ++counts.done;
      if (record.divergence) ++counts.diverged;
      break;
    case RunState::Missing:
      ++counts.missing;
      break;
    case RunState::Failed:
      ++counts.failed;
      break;
    case RunState::Broken:
      ++counts.broken;
      break;
  }
}

std::string Describe(const Job& job, const std::vector<std::string>& keys) {
  std::string run = "run " + std::to_string(job.id) + " (seed " + job.seed + "; " + job.numGens + " " + job.timeStep +
                    " " + job.canvasWidth + " " + job.imageFrequency;
  // Keys and values are paired by position, giving for example "run 7 (seed 42; 100 1 50 10;
  // speed=2)".
  for (size_t k = 0; k < keys.size(); ++k) run += (k == 0 ? "; " : " ") + keys[k] + "=" + job.parameters[k];
  return run + ")";
}

bool WriteRun(const Job& job, const RunRecord& record, SweepFile& census, SweepFile& summary) {
  std::string columns = JobColumns(job);
  for (const std::string& row : record.census) {
    if (!census.WriteLine(CensusRow(columns, row))) return false;
  }
  // Written for every record, so a run without census rows still has its line in the summary.
  return summary.WriteLine(SummaryRow(job, record));
}

}  // namespace

int CollectSweep(const fs::path& dir, const CollectSettings& settings, std::ostream& out, std::ostream& problems) {
  JobReader jobs;
  std::string why;
  if (!jobs.Open((dir / kJobsFileName).string(), &why)) return Fail(problems, why);
  // The plan record is checked against the job list before any table is created.
  if (!CheckPlanRecord(dir, jobs.digest(), &why)) return Fail(problems, why);
  const std::vector<std::string>& keys = jobs.keys();
  DesignOutputs design;
  if (!design.Open(dir, &why)) return Fail(problems, why);
  fs::path tables = settings.outDir.empty() ? dir : settings.outDir;
  std::error_code error;
  fs::create_directories(tables, error);
  if (error) return Fail(problems, "cannot create the folder " + Quoted(tables.string()) + ": " + error.message());
  fs::path censusPath = tables / (settings.compress ? kCompressedCensusFileName : kCensusFileName);
  fs::path otherCensusPath = tables / (settings.compress ? kCensusFileName : kCompressedCensusFileName);
  SweepFile census, summary, divergence;
  ExtinctionTable extinction;
  // All four are created before the first run is read, so a folder that cannot be written to fails
  // at once and not after a long pass.
  if (!census.Create(censusPath, &why, settings.compress) || !summary.Create(tables / kSummaryFileName, &why) ||
      !divergence.Create(tables / kDivergenceFileName, &why) || !extinction.Create(tables / kExtinctionFileName, &why)) {
    return Fail(problems, why);
  }
  census.WriteLine(CensusHeader(keys));
  summary.WriteLine(SummaryHeader(keys));
  divergence.WriteLine(DivergenceCsvHeader(keys));

  // The table is printed once every run is read and both files are in
  // place: a collection that fails prints no part of a table.
  std::ostringstream table;
  table << TableHeader(keys) << '\n';
  Counts counts;
  std::optional<SetTally> tally;
  Job job;
  while (jobs.Next(job)) {
    RunRecord record = ReadRun(RunFolder(dir, job.id), job, keys);
    // A file that failed says why when it is closed.
    if (!WriteRun(job, record, census, summary)) break;
    Count(counts, record);
    if (design.active()) design.Add(record);
    extinction.Add(job, record);
    if (record.state != RunState::Done) problems << Describe(job, keys) << " is left out: " << record.problem << '\n';
    ArgumentSet arguments = ArgumentsOf(job);
    // Jobs of sets A, A, B give a line for A with 2 runs when B arrives, and then a new tally for
    // B.
    if (tally && !(tally->arguments == arguments)) {
      table << TableRow(*tally, keys) << '\n';
      divergence.WriteLine(DivergenceCsvRow(*tally));
      tally.reset();
    }
    if (!tally) tally = SetTally{arguments};
    ++tally->runs;
    // Only finished runs enter counted, so diverged never exceeds it, while runs also includes
    // those left out.
    if (record.state == RunState::Done) ++tally->counted;
    if (record.state == RunState::Done && record.divergence) ++tally->diverged;
  }
  // Next also returns false when reading fails; this tells a failure from the end of the list
  // before anything is committed.
  if (!jobs.ReadToEnd(&why)) return Fail(problems, why);
  // The last set has no successor to trigger its line in the loop.
  if (tally) table << TableRow(*tally, keys) << '\n';
  if (tally) divergence.WriteLine(DivergenceCsvRow(*tally));
  // These three are closed before the first commit, so a write error that shows only on closing
  // leaves the earlier tables in place.
  if (!census.Close(&why) || !summary.Close(&why) || !divergence.Close(&why)) return Fail(problems, why);
  if (!census.Commit(&why) || !summary.Commit(&why) || !divergence.Commit(&why) || !extinction.Commit(&why)) {
    return Fail(problems, why);
  }
  // A census of an earlier collection in the other form would be read
  // beside this one as if it were as new.
  fs::remove(otherCensusPath, error);
  if (design.active() && !design.Write(tables, out, &why)) return Fail(problems, why);

  out << table.str() << counts.runs << " runs: " << counts.done << " done (" << counts.diverged << " diverged), "
      << counts.missing << " not ended, " << counts.failed << " failed, " << counts.broken
      << " with broken outputs; wrote " << Shown(censusPath.string()) << ", " << Shown((tables / kSummaryFileName).string())
      << " and " << Shown((tables / kDivergenceFileName).string()) << '\n';
  // The status is 1 when a run is not done, although the tables have been written from the rest.
  return counts.done == counts.runs ? 0 : 1;
}

}  // namespace ecosim::sweep
