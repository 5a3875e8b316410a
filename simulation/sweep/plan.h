// Expands a sweep's lists into its job list: every combination of the four
// arguments and the swept parameters' values, each with every seed. The
// seeds vary fastest, so the runs of one argument set stand together and
// keep their ids when the plan is written again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <vector>

#include "simulation/sweep/design_plan.h"
#include "simulation/sweep/swept_parameter.h"
#include "simulation/sweep/value_list.h"

namespace ecosim::sweep {

struct PlanLists {
  ValueList seeds;
  ValueList numGens;
  ValueList timeSteps;
  ValueList canvasWidths;
  ValueList imageFrequencies;
  // In the order given, each varying more slowly than the next, all more
  // slowly than the seeds and faster than the four arguments.
  std::vector<SweptParameter> parameters;
  // The base parameter file copied into the folder for every run to read;
  // empty for none.
  std::filesystem::path baseParameters;
  // A sensitivity study's design in place of the seeds and the swept
  // parameters: each row with its replicate seeds (see ReplicateSeed), the
  // four arguments one value each. Owned by the caller; null for none.
  const PlannedDesign* design = nullptr;
};

struct PlannedRuns {
  uint64_t runs = 0;
  bool unchanged = false;  // the folder already held this very plan
};

// Writes DIR/jobs.tsv, creating DIR, and the copy of the base parameter file
// before it. A folder that holds another plan (other lists, another base
// file or none where this plan has one) is refused: its run folders belong
// to that plan's ids. False, with why in `err`, when the plan is refused or
// cannot be written.
bool WritePlan(const std::filesystem::path& dir, const PlanLists& lists, PlannedRuns* planned, std::string* err);

}  // namespace ecosim::sweep
