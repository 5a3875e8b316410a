/*
 * Gathers run statistics into per-row means and into running sums that tell how much of the
 * variance comes from the seeds. Open learns the replicate count from the design record, Add is
 * then called once per run in job order, and Write turns the sums into the two tables. Rows are
 * recognised purely by counting runs, so a skipped or reordered run would shift every row after
 * it.
 */
#include "simulation/sweep/design_outputs.h"

#include "simulation/sweep/analyze_command.h"

#include <cmath>
#include <limits>

#include "simulation/sweep/design_plan.h"
#include "simulation/sweep/design_record.h"
#include "simulation/sweep/matrix_file.h"
#include "simulation/sweep/parameter_ranges.h"
#include "simulation/sweep/summary_statistics.h"
#include "simulation/sweep/sweep_file.h"
#include "text/quoting.h"

namespace ecosim::sweep {

bool DesignOutputs::Open(const std::filesystem::path& dir, std::string* err) {
  const std::filesystem::path record = dir / kDesignRecordFileName;
  // symlink_status does not follow links, so a dangling link still counts as a record and reading
  // it fails, rather than the folder passing for a grid.
  if (!std::filesystem::exists(std::filesystem::symlink_status(record))) return true;
  PlannedDesign design;
  if (!ReadDesignRecord(record, &design, err)) return false;
  replicates_ = design.request.replicates;
  const size_t count = StatisticNames().size();
  within_.assign(count, 0.0);
  total_.assign(count, 0.0);
  totalSquares_.assign(count, 0.0);
  return true;
}

// Needs an active design: with no replicates there is no row to fill and the mean would divide by
// zero. Runs left undone must be added too, as they hold their place in the row.
void DesignOutputs::Add(const RunRecord& record) {
  const size_t count = StatisticNames().size();
  std::vector<double> statistics(count, std::numeric_limits<double>::quiet_NaN());
  std::string ignored;  // a run whose log cannot be summed up counts as not done
  if (record.state == RunState::Done) RunStatistics(record.census, record.divergence, &statistics, &ignored);
  row_.push_back(std::move(statistics));
  if (row_.size() < replicates_) return;
  // The row is complete: its means, and its runs' part in the variances
  // when every run of it has a value.
  for (size_t s = 0; s < count; ++s) {
    double sum = 0;
    for (const std::vector<double>& run : row_) sum += run[s];
    const double mean = sum / static_cast<double>(replicates_);
    means_.push_back(mean);
    // One NaN run makes the mean NaN. The mean is still stored, to keep the output rows aligned,
    // but the row stays out of this statistic's sums.
    if (!std::isfinite(mean)) continue;
    for (const std::vector<double>& run : row_) {
      within_[s] += (run[s] - mean) * (run[s] - mean);
      total_[s] += run[s];
      totalSquares_[s] += run[s] * run[s];
    }
  }
  runsCounted_ += replicates_;
  row_.clear();
}

bool DesignOutputs::Write(const std::filesystem::path& tables, std::ostream& out, std::string* err) {
  NumberMatrix outputs;
  outputs.names = StatisticNames();
  outputs.columns = outputs.names.size();
  outputs.values = means_;
  if (!WriteMatrixFile(tables / kModelOutputFileName, outputs, err)) return false;
  SweepFile shares;
  if (!shares.Create(tables / kSeedVarianceFileName, err)) return false;
  shares.WriteLine("output,share_from_seeds");
  for (size_t s = 0; s < outputs.columns; ++s) {
    // Sums over rows whose runs all have the statistic; the total variance
    // about the grand mean, from the sums (runs are few against doubles'
    // precision).
    double share = std::numeric_limits<double>::quiet_NaN();
    // Two rows of two runs, {1, 3} and {5, 7}, have means 2 and 6, so within is 4; total is 84 -
    // 16 * 16 / 4 = 20 and the share 0.2. With a single replicate, or a statistic that does not
    // vary, the share stays NaN.
    if (replicates_ > 1 && runsCounted_ > 0) {
      const double n = static_cast<double>(runsCounted_);
      const double total = totalSquares_[s] - total_[s] * total_[s] / n;
      if (total > 0) share = within_[s] / total;
    }
    shares.WriteLine(outputs.names[s] + "," + ShortestText(share));
  }
  if (!shares.Commit(err)) return false;
  out << "wrote " << Shown((tables / kModelOutputFileName).string()) << " (" << means_.size() / outputs.columns
      << " design rows, the mean of " << replicates_ << (replicates_ == 1 ? " run" : " runs") << " each) and "
      << Shown((tables / kSeedVarianceFileName).string()) << '\n';
  return true;
}

}  // namespace ecosim::sweep
