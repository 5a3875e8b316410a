// Planning a sweep of model parameters asks ecosim whether it takes them,
// before anything is written. Only ecosim knows its parameters' names, types
// and ranges; a misspelt key or a value out of range would otherwise fail
// every run, found out on a cluster only once the whole array has run.
//
// Each combination of the swept values is run for no generations, in a
// temporary folder, with the base parameter file: a few milliseconds each.
// A range is checked at its two ends only, which holds its values between
// them in every parameter's range, and any bound one parameter sets on
// another, as long as ranges and bounds are intervals.
#pragma once

#include <ostream>
#include <string>

#include "simulation/sweep/plan.h"

namespace ecosim::sweep {

// With no swept parameter and no base file, checks nothing. Without
// `ecosim` found, says on `problems` that the runs will check them. Returns
// false, with ecosim's refusal on `problems`, when a combination is refused;
// `out` gets how many combinations were checked.
bool CheckPlanParameters(const std::string& ecosim, const PlanLists& lists, std::ostream& out, std::ostream& problems);

}  // namespace ecosim::sweep
