// Collection: reads every run of the job list into DIR/census.csv and
// DIR/summary.csv, and prints the divergence table. Runs are read one at a
// time in the list's order, so memory holds one run's log at most.
#pragma once

#include <filesystem>
#include <ostream>

namespace ecosim::sweep {

// Prints the table on `out` and each run left out, with the reason, on
// `problems`. Returns 0 when every run was done and read; 1 when runs were
// left out (the tables are written all the same, their rows empty) or
// nothing could be collected (the plan refused, a file not written), and
// then prints no table.
struct CollectSettings {
  // Where the tables go: the sweep's folder when empty, so that a sweep
  // that cannot be written (read-only, another user's) can be collected.
  std::filesystem::path outDir = {};
  bool compress = false;  // census.csv.gz, gzip-compressed, in place of census.csv
};

int CollectSweep(const std::filesystem::path& dir, const CollectSettings& settings, std::ostream& out,
                 std::ostream& problems);

}  // namespace ecosim::sweep
