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
  // readlink adds no terminating null, so the string below is built from the returned size. A size
  // of -1 (the link cannot be read) or 0 skips the lookup and leaves the bare name.
  ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (size > 0) {
    std::filesystem::path beside = std::filesystem::path(std::string(self, static_cast<size_t>(size))).parent_path() / "ecosim";
    // A file that is missing or not executable is passed over, so the result is either a full path
    // that could be run just now or the plain name.
    if (access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "ecosim";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ecosim::sweep;
  SweepCommand command;
  // The default goes in before the options are read, so that a later --ecosim replaces it.
  if (std::string why; !ParseSweepCommand(argc, argv, DefaultEcosim(), &command, &why)) {
    // One line, as ecosim's own refusals: the help is a command away.
    Fail(std::cerr, why + " (see ecosim-sweep --help)");
    return kRefused;
  }
  switch (command.verb) {
    case Verb::Help:
      std::cout << UsageText();
      return 0;
    case Verb::Version:
      std::cout << VersionLine();
      return 0;
    case Verb::Plan: {
      std::string why;
      if (!CheckPlanParameters(command.planEcosim, command.plan, std::cout, std::cerr, &why)) {
        Fail(std::cerr, why);
        return kRefused;
      }
      // Declared outside the if below because command.plan.design points at it: WritePlan reads
      // the design through that pointer, so it must live until the case ends.
      PlannedDesign design;
      if (command.design.method != DesignMethod::None) {
        if (!MakeDesign(command.design, command.planEcosim, command.plan.baseParameters, &design, std::cout, &why)) {
          Fail(std::cerr, why);
          return kRefused;
        }
        command.plan.design = &design;
      }
      PlannedRuns planned;
      // From here on the command line has been accepted, so a failure ends with the status Fail
      // returns and not with kRefused.
      if (!WritePlan(command.dir, command.plan, &planned, &why)) return Fail(std::cerr, why);
      if (command.plan.design && !WriteDesignFiles(command.dir, design, &why)) return Fail(std::cerr, why);
      std::cout << ecosim::Shown((command.dir / kJobsFileName).string()) << (planned.unchanged ? " already holds these " : ": ")
                << planned.runs << " runs\n";
      return 0;
    }
    case Verb::Run:
      // The bar is asked for only when stderr is a terminal, which keeps it out of a redirected
      // log.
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
  // Each verb above returns by itself; this line is reached only by a value outside those cases.
  return kRefused;
}
