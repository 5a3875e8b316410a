// The command line of ecosim-sweep: a verb, the sweep's folder, then the
// verb's options, each as "--name value" or "--name=value".
#pragma once

#include <filesystem>
#include <string>

#include "simulation/sweep/plan.h"
#include "simulation/sweep/sweep_plot.h"
#include "simulation/sweep/sweep_run.h"

namespace ecosim::sweep {

enum class Verb { Plan, Run, Collect, Plot, Help };

struct SweepCommand {
  Verb verb = Verb::Help;
  std::filesystem::path dir;
  PlanLists plan;            // plan's lists
  std::string planEcosim;    // the program plan checks the swept parameters with
  SweepRunSettings run;      // run's engine and its settings
  PlotTime plotTime = PlotTime::Generations;  // plot's x axis
  std::string error;         // one line naming what was refused; empty when accepted
};

// `defaultEcosim` is the program the runs call unless --ecosim names another.
SweepCommand ParseSweepCommand(int argc, const char* const* argv, const std::string& defaultEcosim);

std::string UsageText();

}  // namespace ecosim::sweep
