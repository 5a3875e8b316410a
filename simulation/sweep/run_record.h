// What a run's folder holds, read the one way both `run` and `collect` read
// it: its exit status, its record of what it ran with, ecosim's record of
// how it ended (where it diverged), its census log, checked row by row, and
// its GIF. A run is done when it ended complete or diverged, its record is
// its line of the plan, ecosim's record agrees, and both outputs are
// complete; `run` runs every other run again and `collect` leaves it out. A
// run of an older ecosim-sweep, which asked for no run record, is so run
// again (to the same bytes) rather than read from what ecosim said to
// people. The whole log of one run is held, so the memory is that of one
// log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "simulation/sweep/job_list.h"

namespace ecosim::sweep {

// Where a run diverged, as its run record says.
struct Divergence {
  std::string species;
  int64_t generation = 0;  // the first generation that did not fit
};

enum class RunState {
  Missing,  // no exit status: not run yet, or killed midway
  Failed,   // ecosim ended with a status that gives no result
  Broken,   // another run's record, or a result the outputs do not hold
  Done,     // complete or diverged, this very run, with sound outputs
};

struct RunRecord {
  RunState state = RunState::Missing;
  std::optional<int> exitStatus;
  std::optional<Divergence> divergence;
  // The log's rows without the header: "Generation,rabbit,...,plant_mass".
  std::vector<std::string> census;
  // For any state but Done, what is wrong, for the list of runs left out.
  std::string problem;
};

// `keys` are the plan's swept parameters, which the record names.
RunRecord ReadRun(const std::filesystem::path& runFolder, const Job& job, const std::vector<std::string>& keys);

}  // namespace ecosim::sweep
