// ecosim-sweep: plans, runs and collects many ecosim runs.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <iostream>

#include "simulation/sweep/collect.h"
#include "text/quoting.h"
#include "simulation/sweep/failure.h"
#include "simulation/sweep/job_list.h"
#include "simulation/sweep/options.h"
#include "simulation/sweep/parameter_check.h"
#include "simulation/sweep/sweep_plot.h"

namespace {

// The ecosim installed beside this program, else the one on PATH.
std::string DefaultEcosim() {
  char self[PATH_MAX];
  ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (size > 0) {
    std::filesystem::path beside = std::filesystem::path(std::string(self, static_cast<size_t>(size))).parent_path() / "ecosim";
    if (access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "ecosim";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ecosim::sweep;
  SweepCommand command = ParseSweepCommand(argc, argv, DefaultEcosim());
  if (!command.error.empty()) {
    // One line, as ecosim's own refusals: the help is a command away.
    std::cerr << "ecosim-sweep: " << command.error << " (see ecosim-sweep --help)\n";
    return 2;
  }
  switch (command.verb) {
    case Verb::Help:
      std::cout << UsageText();
      return 0;
    case Verb::Version:
      std::cout << VersionLine();
      return 0;
    case Verb::Plan: {
      if (!CheckPlanParameters(command.planEcosim, command.plan, std::cout, std::cerr)) return 2;
      PlannedDesign design;
      if (command.design.method != DesignMethod::None) {
        std::string why;
        if (!MakeDesign(command.design, command.planEcosim, command.plan.baseParameters, &design, std::cout, &why)) {
          std::cerr << "ecosim-sweep: " << why << '\n';
          return 2;
        }
        command.plan.design = &design;
      }
      PlanOutcome outcome = WritePlan(command.dir, command.plan);
      if (!outcome.error.empty()) return Fail(std::cerr, outcome.error);
      std::string why;
      if (command.plan.design && !WriteDesignFiles(command.dir, design, &why)) return Fail(std::cerr, why);
      std::cout << ecosim::Shown((command.dir / kJobsFileName).string()) << (outcome.unchanged ? " already holds these " : ": ")
                << outcome.runs << " runs\n";
      return 0;
    }
    case Verb::Run:
      command.run.parallel.progressBar = isatty(STDERR_FILENO) == 1;
      return RunSweep(command.run, std::cout, std::cerr);
    case Verb::Collect:
      // A table piped into `head` must not end the program before the CSV
      // files are complete and renamed into place.
      signal(SIGPIPE, SIG_IGN);
      return CollectSweep(command.dir, command.collect, std::cout, std::cerr);
    case Verb::Plot:
      return PlotSweep(command.dir, command.plotTime, std::cout, std::cerr);
    case Verb::Analyze:
      return AnalyzeSweep(command.dir, command.analyze, std::cout, std::cerr);
  }
  return 2;
}
