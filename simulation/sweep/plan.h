// Expands a sweep's lists into its job list: every combination of the four
// arguments, each with every seed. The seeds vary fastest, so the runs of one
// argument set stand together and keep their ids when the plan is written
// again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "simulation/sweep/value_list.h"

namespace ecosim::sweep {

struct PlanLists {
  ValueList seeds;
  ValueList numGens;
  ValueList timeSteps;
  ValueList canvasWidths;
  ValueList imageFrequencies;
};

struct PlanOutcome {
  uint64_t runs = 0;
  bool unchanged = false;  // the folder already held this very plan
  std::string error;       // empty on success
};

// Writes DIR/jobs.tsv, creating DIR. A folder that holds another plan is
// refused: its run folders belong to that plan's ids.
PlanOutcome WritePlan(const std::filesystem::path& dir, const PlanLists& lists);

}  // namespace ecosim::sweep
