// Planning a sweep of model parameters asks ecosim whether it takes them,
// before anything is written. Only ecosim knows its parameters' names, types
// and ranges; a misspelt key or a value out of range would otherwise fail
// every run, found out on a cluster only once the whole array has run.
//
// ecosim --print-params reads the parameters as a run reads them, refuses
// them as a run would, and creates nothing: each combination of the swept
// values, with the base parameter file, costs a few milliseconds. A range is
// asked at its first two values and its last only. ecosim's ranges are
// intervals and the bounds one parameter sets on another are linear, so
// each allows a convex set of combinations, which holds them all when it
// holds the corners of their box; and a range's first value and its step
// decide whether all its values are whole numbers.
#pragma once

#include <ostream>
#include <string>

#include "simulation/sweep/plan.h"

namespace ecosim::sweep {

// With no swept parameter and no base file, checks nothing. Without
// `ecosim` found, notes on `notes` that the runs will check them. Returns
// false, with ecosim's refusal in `err`, when a combination is refused;
// `out` gets how many combinations were checked.
bool CheckPlanParameters(const std::string& ecosim, const PlanLists& lists, std::ostream& out, std::ostream& notes,
                         std::string* err);

}  // namespace ecosim::sweep
