// ecosim --serve: runs shown on a page as they go, one after another as the
// page asks, in one process. Each is the run its printed command replays:
// the page only watches it, and holds it between generations when paused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "simulation/model/world.h"
#include "simulation/program/arguments.h"
#include "simulation/program/options.h"

namespace ecosim {

// Called by a run after each generation, once its census is out: the
// generation, its state and its row of the population log.
using RunObserver = std::function<void(int64_t generation, const Ecosystem& state, const std::string& logRow)>;

// Runs the program's run with these options, parameters and seed under the
// observer, and returns its exit status.
using ObservedRun = std::function<int(const Options& options, const std::shared_ptr<const ModelParameters>& parameters,
                                      uint64_t seed, const RunObserver& observer)>;

// Serves the page at options.serve and runs the run, then each run the page
// asks for, until an interruption ends the program. `argumentWords` are the
// four arguments as a command line gives them.
int ServeRuns(const Arguments& args, const std::string& argumentWords, const Options& options,
              std::shared_ptr<const ModelParameters> parameters, uint64_t seed, const ObservedRun& run);

}  // namespace ecosim
