// What a run's folder holds, read the one way both `run` and `collect` read
// it: its exit status, its record of what it ran with, its census log,
// checked row by row, its GIF, and the divergence ecosim reported. A run is
// done when it ended complete or diverged, its record is its line of the
// plan and both outputs are complete; `run` runs every other run again and
// `collect` leaves it out. The whole log of one run is held, so the memory
// is that of one log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/sweep/job_list.h"

namespace ecosim::sweep {

inline constexpr const char* kCensusLogHeader = "Generation,rabbit,sheep,deer,wolf,human,plant_mass";

// ecosim's last line on standard error when a head count left the 64-bit
// range: "ecosim: the wolf head count passed the 64-bit range in generation
// 216; the run ends at generation 215 of 300 ...".
struct Divergence {
  std::string species;
  int64_t generation = 0;  // the first generation that did not fit
};

std::optional<Divergence> ParseDivergenceLine(std::string_view line);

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
