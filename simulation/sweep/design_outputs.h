// What collection adds for a planned design: DIR/model_output.txt, one line
// per design row in the design's order (SALib's layout, its header naming
// each statistic, see StatisticNames), each statistic the mean over the
// row's replicates; and DIR/seed_variance.csv, the share of each
// statistic's variance over all runs that lies between the replicates of
// a row, the part the seeds alone make, against which the parameters'
// indices are read.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "simulation/sweep/run_record.h"

namespace ecosim::sweep {

inline constexpr const char* kSeedVarianceFileName = "seed_variance.csv";

class DesignOutputs {
 public:
  // Reads the folder's design record; the folder may hold none (a grid),
  // and then active() is false. False, with why, for a record it cannot read.
  bool Open(const std::filesystem::path& dir, std::string* err);
  bool active() const { return replicates_ > 0; }
  // The runs in the job list's order, replicates of a row together. A run
  // that is not done gives its row NaN throughout.
  void Add(const RunRecord& record);
  // Writes both tables into `tables` and prints the seeds' shares.
  bool Write(const std::filesystem::path& tables, std::ostream& out, std::string* err);

 private:
  uint64_t replicates_ = 0;
  std::vector<std::vector<double>> row_;  // the current row's runs' statistics
  std::vector<double> means_;             // rows x statistics
  std::vector<double> within_, total_, totalSquares_;
  uint64_t runsCounted_ = 0;
};

}  // namespace ecosim::sweep
