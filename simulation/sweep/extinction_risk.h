// Extinction risk per species, over the runs of each argument set (as the
// divergence table groups them): for every generation, the share of runs
// in which the species has died out by then, with its 95% Wilson interval,
// and Kaplan and Meier's estimate of the chance it still lives. A run that
// ended or diverged with the species alive is censored at its last logged
// generation: it counts while it was watched, and not after. Written by
// collect as DIR/extinction.csv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulation/sweep/job_list.h"
#include "simulation/sweep/run_record.h"
#include "simulation/sweep/sweep_file.h"

namespace ecosim::sweep {

inline constexpr const char* kExtinctionFileName = "extinction.csv";
inline constexpr const char* kExtinctionHeader =
    "set,species,generation,runs_known,extinct_by,probability,low,high,at_risk,km_survival";

// One run's species: the generation it died out in, or the last generation
// the run logged with it alive.
struct SpeciesFate {
  int64_t generation = 0;
  bool extinct = false;
};

struct ExtinctionPoint {
  int64_t generation = 0;
  uint64_t known = 0;      // runs extinct by now, or watched through now
  uint64_t extinctBy = 0;  // of those, extinct by now
  double probability = 0, low = 0, high = 0;
  uint64_t atRisk = 0;     // alive and watched at the start of the generation
  double survival = 1;     // Kaplan-Meier
};

// The curve from generation 0 to the last any run reached.
std::vector<ExtinctionPoint> ExtinctionCurve(const std::vector<SpeciesFate>& fates);

// Collects the runs of a job list, in its order, and writes the table.
class ExtinctionTable {
 public:
  bool Create(const std::filesystem::path& path, std::string* err);
  // A run that is not done counts in no curve.
  void Add(const Job& job, const RunRecord& record);
  bool Commit(std::string* err);

 private:
  void WriteSet();

  SweepFile file_;
  uint64_t set_ = 0;
  std::string arguments_;  // the current set's, as its job columns but id and seed
  std::vector<std::vector<SpeciesFate>> fates_;  // per species
};

}  // namespace ecosim::sweep
