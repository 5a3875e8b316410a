// The command line of ecosim-sweep: a verb, the sweep's folder, then the
// verb's options, each as "--name value" or "--name=value".
#pragma once

#include <filesystem>
#include <string>

#include "simulation/sweep/analyze_command.h"
#include "simulation/sweep/collect.h"
#include "simulation/sweep/design_plan.h"
#include "simulation/sweep/plan.h"
#include "simulation/sweep/sweep_plot.h"
#include "simulation/sweep/sweep_run.h"

namespace ecosim::sweep {

enum class Verb { Plan, Run, Collect, Plot, Analyze, Help, Version };

struct SweepCommand {
  Verb verb = Verb::Help;
  std::filesystem::path dir;
  PlanLists plan;            // plan's lists
  DesignRequest design;      // plan's design, when it plans one
  AnalyzeSettings analyze;   // analyze's inputs
  std::string planEcosim;    // the program plan checks the swept parameters with
  SweepRunSettings run;      // run's engine and its settings
  CollectSettings collect;   // where collect writes its tables, and how
  PlotTime plotTime = PlotTime::Generations;  // plot's x axis
};

// `defaultEcosim` is the program the runs call unless --ecosim names another.
// False, with one line naming what was refused in `err`, when the line is
// refused (no verb given, for one).
bool ParseSweepCommand(int argc, const char* const* argv, const std::string& defaultEcosim, SweepCommand* command,
                       std::string* err);

std::string UsageText();
// "ecosim-sweep" and the version, as --version prints it.
std::string VersionLine();

}  // namespace ecosim::sweep
